#include "WordloomTextView/timing/WindowFramePacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace wordloom {

WindowFramePacer::WindowFramePacer(QWidget *window) : QObject(window), m_window(window)
{
    // On the application, not the window: a filter installed later runs
    // first, so a paint that waits is not seen by anything as drawn.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

WindowFramePacer *WindowFramePacer::existing(const QWidget *window)
{
    if (!window)
        return nullptr;
    for (QObject *child : window->children())
        if (auto *pacer = dynamic_cast<WindowFramePacer *>(child))
            return pacer;
    return nullptr;
}

WindowFramePacer &WindowFramePacer::of(QWidget *window)
{
    if (WindowFramePacer *pacer = existing(window))
        return *pacer;
    return *new WindowFramePacer(window);
}

void WindowFramePacer::holdFor(const void *link)
{
    m_holders.insert(link);
}

void WindowFramePacer::releaseFor(const void *link)
{
    if (!m_holders.erase(link) || holding() || !m_paintWaiting)
        return;
    m_paintWaiting = false;
    // Qt still counts its request as on its way and asks for no other.
    if (m_window)
        QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

void WindowFramePacer::drawFrame()
{
    if (!m_window || m_drawing)
        return;
    m_drawing = true;
    if (m_paintWaiting) {
        m_paintWaiting = false;
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(m_window, &request);
    } else {
        // What the frame itself moved asked for a paint of its own.
        QCoreApplication::sendPostedEvents(m_window, QEvent::UpdateRequest);
    }
    m_drawing = false;
}

void WindowFramePacer::drawPendingNow(QWidget *window)
{
    if (!window)
        return;
    if (WindowFramePacer *pacer = existing(window))
        pacer->drawFrame();
    else
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
}

bool WindowFramePacer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::UpdateRequest || watched != m_window || m_drawing || !holding())
        return false;
    m_paintWaiting = true;
    return true;
}

} // namespace wordloom
