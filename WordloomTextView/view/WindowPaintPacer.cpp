/*
 * Holds back a window's update requests while a visible text view in it has a running glide
 * driver, so that painting happens when drawNow is called. The event filter swallows the request
 * and notes it in m_waiting; drawNow posts a fresh one and delivers it at once. A timer calls
 * drawNow if the request is still held after longestWait.
 */
#include "WordloomTextView/view/WindowPaintPacer.h"

#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/EngineClock.h"
#include "WordloomTextView/timing/GlideFrameDriver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace wordloom {

namespace {
constexpr const char *kPacerName = "wordloom-window-paint-pacer";
} // namespace

// The window owns the pacer as its QObject parent, so m_window stays valid for the pacer's life.
WindowPaintPacer::WindowPaintPacer(QWidget &window) : QObject(&window), m_window(window)
{
    setObjectName(QLatin1String(kPacerName));
    window.installEventFilter(this);
}

WindowPaintPacer *WindowPaintPacer::existing(const QWidget &window)
{
    return window.findChild<WindowPaintPacer *>(QLatin1String(kPacerName), Qt::FindDirectChildrenOnly);
}

WindowPaintPacer &WindowPaintPacer::of(QWidget &window)
{
    if (WindowPaintPacer *pacer = existing(window))
        return *pacer;
    return *new WindowPaintPacer(window);
}

// Drops destroyed views first, then adds the view unless it is already listed.
void WindowPaintPacer::watch(TextView &view)
{
    std::erase_if(m_views, [](const QPointer<TextView> &watched) { return watched.isNull(); });
    if (std::none_of(m_views.begin(), m_views.end(), [&](const QPointer<TextView> &watched) { return watched == &view; }))
        m_views.emplace_back(&view);
}

TextView *WindowPaintPacer::pacingView() const
{
    // A view moved to another window stays listed but no longer paces this one.
    for (const QPointer<TextView> &view : m_views)
        if (view && view->window() == &m_window && view->isVisible() && view->glideDriver().isRunning())
            return view.data();
    return nullptr;
}

void WindowPaintPacer::drawNow()
{
    if (m_longestWait) {
        m_longestWait->cancel();
        m_longestWait.reset();
    }
    // The window's own request was held: one is posted again, and the
    // posted requests are delivered now (Qt keeps one a window).
    if (std::exchange(m_waiting, false))
        QCoreApplication::postEvent(&m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    // m_drawing lets the request through the filter, which would otherwise hold it again; a nested
    // call leaves the reset to the outermost.
    const bool outer = !std::exchange(m_drawing, true);
    QCoreApplication::sendPostedEvents(&m_window, QEvent::UpdateRequest);
    if (outer)
        m_drawing = false;
}

bool WindowPaintPacer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &m_window || event->type() != QEvent::UpdateRequest || m_drawing)
        return false;
    TextView *pacing = pacingView();
    if (!pacing) {
        m_waiting = false;
        return false;
    }
    m_waiting = true;
    // A pending timer is kept, so further held requests do not push the deadline back.
    if (!m_longestWait || !m_longestWait->isPending()) {
        QPointer<WindowPaintPacer> alive(this);
        m_longestWait = pacing->clock().schedule(longestWait, [alive] {
            if (alive && alive->m_waiting)
                alive->drawNow();
        });
    }
    return true;
}

} // namespace wordloom
