/*
 * Runs the glides as a chain of single scheduled frames rather than a repeating timer. glideTo or
 * startLink arms the first frame; its callback measures the elapsed time, calls stepFrame and arms
 * the next one unless the link was paused meanwhile. The public target and current and the private
 * m_paused are shared by these steps, so a jump, a suspend and a finished glide end in
 * pauseUnlessNeeded or pauseLink, which cancel the pending frame.
 */
#include "foundation/ScrollSmoother.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/PerfLog.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tamb {

ScrollSmoother::ScrollSmoother(Surface surface, Clock *clock)
    : m_surface(std::move(surface))
    , m_clock(clock ? clock : &Clock::system())
    , m_alive(std::make_shared<ScrollSmoother *>(this))
{
}

// Nulling the shared pointer first means a frame callback that still gets to run finds no object
// and returns.
ScrollSmoother::~ScrollSmoother()
{
    *m_alive = nullptr;
    if (m_frame) m_frame->cancel();
}

double ScrollSmoother::frameFraction(double rate, double dt)
{
    // At rate 0.24 a frame of 1/60 s gives 1 - 0.76 = 0.24, and one of 1/30 s gives 1 - 0.76^2 =
    // 0.4224, the same as two short frames in a row.
    const double interval = std::max(dt, shortestFrame);
    return 1.0 - std::pow(1.0 - std::clamp(rate, 0.0, 1.0), 60.0 * interval);
}

bool ScrollSmoother::textGlidesActive() const
{
    return surfaceAlive() && m_surface.textGlidesActive && m_surface.textGlidesActive();
}

void ScrollSmoother::glideTo(Point point)
{
    if (!surfaceAlive()) return;
    const Point origin = m_surface.origin();
    const Point size = m_surface.clipSize();
    // The larger side serves both axes: a clip of 800 by 600 jumps beyond 1200 in x or in y.
    const double far = 1.5 * std::max(size.x, size.y);
    if (std::abs(point.x - origin.x) > far || std::abs(point.y - origin.y) > far) {
        scrollTo(point);
        return;
    }
    target = point;
    // A live scroll owns the view: the target is kept, nothing moves.
    if (suspended) return;
    // Only a new glide reads the clip's origin. A retarget in mid-glide goes on from the unrounded
    // current, so pixel snapping does not build up in the motion.
    if (!viewportGliding) {
        current = origin;
        viewportGliding = true;
    }
    startLink();
}

void ScrollSmoother::snappedMove(Point point)
{
    Point constrained = m_surface.constrain ? m_surface.constrain(point) : point;
    // With scale 2, a y of 10.3 becomes 20.6, rounds to 21 and lands at 10.5.
    const double scale = m_surface.backingScale ? m_surface.backingScale() : 2.0;
    // y on the device pixel grid (halves away from zero); x as it is.
    if (scale > 0) constrained.y = std::round(constrained.y * scale) / scale;
    m_surface.scrollTo(constrained);
}

void ScrollSmoother::scrollTo(Point point)
{
    // Cleared before the surface check, so a jump ends the glide even when there is nothing left
    // to move.
    viewportGliding = false;
    if (!surfaceAlive()) return;
    target = point;
    current = point;
    snappedMove(point);
    pauseUnlessNeeded();
}

void ScrollSmoother::setPosition(Point point)
{
    viewportGliding = false;
    target = point;
    current = point;
    pauseUnlessNeeded();
}

void ScrollSmoother::startLink()
{
    if (!m_hasLink && !surfaceAlive()) return;
    m_hasLink = true;
    // A running link keeps its m_lastFrame; resetting it here would lose time already elapsed
    // towards the next frame.
    if (!m_paused) return;
    m_paused = false;
    // Time spent paused must not count as the first frame's dt, or the glide would leap at its
    // start.
    m_lastFrame = m_clock->now();
    scheduleFrame();
}

void ScrollSmoother::suspend()
{
    // Counts changes into suspension, not repeated calls.
    if (!suspended) ++suspendCount;
    viewportGliding = false;
    suspended = true;
    pauseUnlessNeeded();
}

// Restarts nothing: suspend ended the glide, so motion needs a new glideTo.
void ScrollSmoother::resume() { suspended = false; }

void ScrollSmoother::pauseLink()
{
    m_paused = true;
    if (m_frame) m_frame->cancel();
    m_frame.reset();
}

void ScrollSmoother::pauseUnlessNeeded()
{
    if (viewportGliding || textGlidesActive()) return;
    pauseLink();
}

void ScrollSmoother::scheduleFrame()
{
    if (m_frame || m_paused) return;
    double interval = m_surface.frameInterval ? m_surface.frameInterval() : frameInterval;
    // Written as a negation so that NaN falls back too.
    if (!(interval > 0)) interval = frameInterval;
    std::weak_ptr<ScrollSmoother *> alive = m_alive;
    m_frame = m_clock->schedule(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(interval)), mainQueue(),
                                [alive] {
                                    auto strong = alive.lock();
                                    if (!strong || !*strong) return;
                                    ScrollSmoother &self = **strong;
                                    // Must be cleared before scheduleFrame below, which returns
                                    // early while a frame is held.
                                    self.m_frame.reset();
                                    if (self.m_paused) return;
                                    // The real time since the last frame.
                                    const auto now = self.m_clock->now();
                                    const double dt = std::chrono::duration<double>(now - self.m_lastFrame).count();
                                    self.m_lastFrame = now;
                                    self.stepFrame(dt);
                                    if (!self.m_paused) self.scheduleFrame();
                                });
}

bool ScrollSmoother::stepFrame(double dt)
{
    // The turn log counts this turn as the glide frame's, with its paint.
    PerfLog::noteGlideStep();
    if (!surfaceAlive()) {
        pauseLink();
        return false;
    }
    const double rate = std::max({glideBase, m_surface.textGlideRate ? m_surface.textGlideRate() : 0.0, 0.0});
    const double fraction = frameFraction(rate, dt);
    bool moved = false;
    if (viewportGliding && !suspended && target && current) {
        current = Point{current->x + (target->x - current->x) * fraction, current->y + (target->y - current->y) * fraction};
        // Both axes must be within the distance; the last step then lands on the exact target.
        if (std::abs(target->x - current->x) < settleDistance && std::abs(target->y - current->y) < settleDistance) {
            current = target;
            snappedMove(*target);
            viewportGliding = false;
            if (onSettle) onSettle();
        } else {
            snappedMove(*current);
            moved = true;
            if (onTick) onTick();
        }
    }
    // The settle above may have released the view.
    const bool textRunning = surfaceAlive() && m_surface.stepTextGlides && m_surface.stepTextGlides(fraction);
    if (!moved && !textRunning) pauseLink();
    return moved || textRunning;
}

} // namespace tamb
