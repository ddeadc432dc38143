#include "WordloomTextView/timing/WindowFramePacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <utility>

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

void WindowFramePacer::holdFor(const void *link, std::function<bool()> mayWait)
{
    m_holders[link] = std::move(mayWait);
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
    // The paint goes in a turn of its own, as any paint Qt asks for.
    m_framePaintDue = true;
    if (std::exchange(m_paintWaiting, false) && m_window)
        QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

void WindowFramePacer::drawPendingNow(QWidget *window)
{
    if (!window)
        return;
    WindowFramePacer *pacer = existing(window);
    if (!pacer) {
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
        return;
    }
    pacer->m_drawing = true;
    if (std::exchange(pacer->m_paintWaiting, false)) {
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window, &request);
    } else {
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
    }
    pacer->m_drawing = false;
}

bool WindowFramePacer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::UpdateRequest || watched != m_window || m_drawing)
        return false;
    if (std::exchange(m_framePaintDue, false) || !holding()) {
        m_paintWaiting = false;
        return false;
    }
    for (const auto &[link, mayWait] : m_holders) {
        if (mayWait && !mayWait()) {
            // This request draws what waited too.
            m_paintWaiting = false;
            return false;
        }
    }
    m_paintWaiting = true;
    return true;
}

} // namespace wordloom
