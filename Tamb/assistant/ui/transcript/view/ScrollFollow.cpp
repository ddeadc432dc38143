/*
 * Keeps the state of following, glides and holds, and computes positions from the clock times the
 * view passes in. A glide's target is set first, then `startGlide` raises the hold, each tick asks
 * `glideFrame` for a position, and `endGlide` releases the hold. One flag, `m_held`, serves both
 * glides and toggles.
 */
#include "assistant/ui/transcript/view/ScrollFollow.h"

#include "assistant/ui/transcript/view/StreamingReveal.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tamb {

ScrollFollow::ScrollFollow(QObject *owner, std::function<void()> glideTick, std::function<void()> toggleHoldFired)
    : m_glideTimer(new QTimer(owner))
    , m_toggleHoldTimer(new QTimer(owner))
{
    m_glideTimer->setTimerType(Qt::PreciseTimer);
    m_glideTimer->setInterval(8);
    QObject::connect(m_glideTimer, &QTimer::timeout, owner, std::move(glideTick));
    m_toggleHoldTimer->setSingleShot(true);
    QObject::connect(m_toggleHoldTimer, &QTimer::timeout, owner, std::move(toggleHoldFired));
}

bool ScrollFollow::scheduleEvaluation()
{
    if (m_evaluationScheduled) return false;
    m_evaluationScheduled = true;
    return true;
}

bool ScrollFollow::takeEvaluation()
{
    if (!m_evaluationScheduled) return false;
    m_evaluationScheduled = false;
    return true;
}

bool ScrollFollow::takeCardReveal(bool grew)
{
    // A call without growth leaves the reveal pending for a later one.
    const bool reveal = m_cardReveal && grew;
    if (reveal) m_cardReveal = false;
    return reveal;
}

void ScrollFollow::startGlide(double from, double now)
{
    m_held = true;
    m_glideFrom = from;
    m_glideStarted = now;
    m_glideTimer->start();
}

ScrollFollow::GlideFrame ScrollFollow::glideFrame(double now, double bottom) const
{
    const double t = std::min((now - m_glideStarted) / glideDuration, 1.0);
    // The cube of the time left slows the end: from 100 to 500, halfway through the time, e is
    // 0.125 and the position 450.
    const double e = (1 - t) * (1 - t) * (1 - t);
    // A glide to a row goes where the row stands at this step.
    const double target = m_glideTarget ? std::min(*m_glideTarget, bottom) : bottom;
    return {*m_glideFrom + (1 - e) * (target - *m_glideFrom), t >= 1};
}

ScrollFollow::GlideEnd ScrollFollow::endGlide()
{
    m_glideTimer->stop();
    // Without a glide the hold may belong to something else, so it stays.
    if (!m_glideFrom) return {};
    m_glideFrom.reset();
    m_held = false;
    m_glideRow.reset();
    return {true, std::exchange(m_glideTarget, std::nullopt)};
}

void ScrollFollow::holdForToggle(double now)
{
    m_held = true;
    m_toggleHoldUntil = now + toggleHoldSeconds;
    m_toggleHoldTimer->start(int(std::lround(toggleHoldSeconds * 1000)));
}

bool ScrollFollow::toggleHoldDue(double now)
{
    if (!m_toggleHoldUntil) return false;
    // The timer and the view's clock can differ, so an early wake starts a short wait again.
    if (now + StreamingReveal::slack < *m_toggleHoldUntil) {
        m_toggleHoldTimer->start(int(std::lround(StreamingReveal::interval * 1000)));
        return false;
    }
    // Only the deadline is cleared here; `m_held` stays set for the caller to release.
    m_toggleHoldUntil.reset();
    return true;
}

} // namespace tamb
