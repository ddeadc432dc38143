/*
 * Drives repaints of moving rectangles from one shared timer. Rectangles reported through `inked`
 * wait in `m_pending` until a tick moves them to `m_lastFrame` and asks their widgets to update.
 * The paint that follows drops what it covers, and whatever still moves is inked again for the
 * next tick. The timer runs only while there is such ink.
 */
#include "foundation/view/LiveInkClock.h"

#include "foundation/Clock.h"

#include <QtCore/QTimer>
#include <QtGui/QPaintEvent>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <chrono>

namespace tamb {

class LiveInkClock::PaintWatch final : public QObject {
public:
    explicit PaintWatch(LiveInkClock *clock) : m_clock(clock) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter runs before the widget handles its paint, so old rectangles go first and
        // those inked during the paint stay.
        if (event->type() == QEvent::Paint)
            m_clock->painting(static_cast<QWidget *>(watched), static_cast<QPaintEvent *>(event)->region());
        return false;
    }

private:
    LiveInkClock *m_clock;
};

LiveInkClock &LiveInkClock::shared()
{
    // Never deleted, so a widget destroyed late can still reach `forget`.
    static LiveInkClock *clock = new LiveInkClock;
    return *clock;
}

LiveInkClock::LiveInkClock()
{
    m_timer = new QTimer;
    m_watch = new PaintWatch(this);
    m_timer->setInterval(frameMilliseconds);
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { tickNow(); });
}

void LiveInkClock::setClock(Clock *clock) { m_clock = clock; }

double LiveInkClock::now() const
{
    const Clock &clock = m_clock ? *m_clock : Clock::system();
    return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

void LiveInkClock::inked(QWidget *widget, const QRect &rect)
{
    if (!widget || rect.isEmpty()) return;
    std::vector<QRect> &rects = m_pending[widget];
    if (std::find(rects.begin(), rects.end(), rect) == rects.end()) rects.push_back(rect);
    // One filter and one connection per widget, however often it inks.
    if (!m_watched.contains(widget)) {
        m_watched[widget] = widget;
        // A widget that goes takes its rectangles with it.
        QObject::connect(widget, &QObject::destroyed, m_timer, [this, widget] { forget(widget); });
        widget->installEventFilter(m_watch);
    }
    if (!m_timer->isActive()) {
        // Counts as a frame, so `rideFrame` measures the first wait from the start.
        m_lastFrameAt = now();
        m_timer->start();
    }
}

void LiveInkClock::forget(const QWidget *widget)
{
    m_pending.erase(widget);
    m_lastFrame.erase(widget);
    m_watched.erase(widget);
}

void LiveInkClock::painting(const QWidget *widget, const QRegion &region)
{
    // What the paint covers is inked again by the paint if it still moves;
    // a rectangle only within the paint's bounds, outside its region, is
    // not drawn by it (a painter may leave out what the region misses).
    for (auto *rects : {&m_pending, &m_lastFrame}) {
        const auto found = rects->find(widget);
        if (found == rects->end()) continue;
        // Dropped only when wholly covered: a rectangle 10 wide of which the region holds 5 stays.
        std::erase_if(found->second, [&](const QRect &rect) { return QRegion(rect).subtracted(region).isEmpty(); });
        if (found->second.empty()) rects->erase(found);
    }
}

bool LiveInkClock::moves(const QWidget *widget) const { return m_pending.contains(widget) || m_lastFrame.contains(widget); }

bool LiveInkClock::running() const { return m_timer->isActive(); }

std::vector<QRect> LiveInkClock::pendingRects(const QWidget *widget) const
{
    const auto found = m_pending.find(widget);
    return found == m_pending.end() ? std::vector<QRect>{} : found->second;
}

void LiveInkClock::rideFrame(std::chrono::milliseconds interval)
{
    if (!m_timer->isActive()) return;
    const double dueIn = m_lastFrameAt + frameMilliseconds / 1000.0 - now();
    // Ticks early when the frame is at most half the interval away: for 100 ms, due in 50 ms or
    // less, or overdue.
    if (dueIn > std::chrono::duration<double>(interval).count() / 2) return;
    tickNow();
    // Restarting puts the next frame a full period after this one.
    if (m_timer->isActive()) m_timer->start();
}

void LiveInkClock::tickNow()
{
    m_lastFrameAt = now();
    m_lastFrame.clear();
    std::map<const QWidget *, std::vector<QRect>> due;
    // Emptied before the loop, so ink reported from here on belongs to the next tick.
    due.swap(m_pending);
    for (auto &[key, rects] : due) {
        // Present for every pending key: `inked` adds to both maps and `forget` erases from both.
        QWidget *widget = m_watched[key];
        // Ink out of sight waits: its next paint inks it again.
        if (!widget->isVisible() || (widget->window() && widget->window()->isMinimized())) continue;
        for (const QRect &rect : rects) widget->update(rect);
        m_lastFrame.emplace(key, std::move(rects));
    }
    ++m_frames;
    // Updated rectangles keep the timer going one more tick, leaving their paints time to ink
    // again; if none does, that tick finds both maps empty and stops.
    if (m_lastFrame.empty() && m_pending.empty()) m_timer->stop();
}

} // namespace tamb
