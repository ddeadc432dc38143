#include "foundation/ScrollSmoother.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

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

ScrollSmoother::~ScrollSmoother()
{
    *m_alive = nullptr;
    if (m_frame) m_frame->cancel();
}

void ScrollSmoother::glideTo(Point point)
{
    if (!surfaceAlive()) return;
    const Point origin = m_surface.origin();
    const Point size = m_surface.clipSize();
    const double far = 1.5 * std::max(size.x, size.y);
    if (std::abs(point.x - origin.x) > far || std::abs(point.y - origin.y) > far) {
        scrollTo(point);
        return;
    }
    target = point;
    if (!suspended && !viewportGliding) {
        current = origin;
        viewportGliding = true;
    }
    startLink();
}

void ScrollSmoother::scrollTo(Point point)
{
    if (!surfaceAlive()) return;
    viewportGliding = false;
    target = point;
    current = point;
    Point constrained = m_surface.constrain ? m_surface.constrain(point) : point;
    const double scale = m_surface.backingScale ? m_surface.backingScale() : 2.0;
    if (scale > 0) constrained.y = std::round(constrained.y * scale) / scale;
    m_surface.scrollTo(constrained);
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
    m_hasLink = true;
    if (!m_paused) return;
    m_paused = false;
    scheduleFrame();
}

void ScrollSmoother::stopLink()
{
    m_hasLink = false;
    m_paused = true;
    viewportGliding = false;
    if (m_frame) m_frame->cancel();
    m_frame.reset();
}

void ScrollSmoother::suspend()
{
    if (!suspended) ++suspendCount;
    viewportGliding = false;
    suspended = true;
    pauseUnlessNeeded();
}

void ScrollSmoother::resume() { suspended = false; }

void ScrollSmoother::pauseUnlessNeeded()
{
    if (viewportGliding) return;
    m_paused = true;
    if (m_frame) m_frame->cancel();
    m_frame.reset();
}

void ScrollSmoother::scheduleFrame()
{
    if (m_frame || m_paused) return;
    std::weak_ptr<ScrollSmoother *> alive = m_alive;
    m_frame = m_clock->schedule(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(frameInterval)), mainQueue(),
                                [alive] {
                                    auto strong = alive.lock();
                                    if (!strong || !*strong) return;
                                    ScrollSmoother &self = **strong;
                                    self.m_frame.reset();
                                    if (self.m_paused) return;
                                    self.stepFrame();
                                    if (!self.m_paused) self.scheduleFrame();
                                });
}

bool ScrollSmoother::stepFrame(double dt)
{
    if (!surfaceAlive()) {
        stopLink();
        return false;
    }
    if (viewportGliding && target && current) {
        const double share = 1.0 - std::pow(1.0 - std::clamp(glideBase, 0.0, 1.0), dt * 60.0);
        Point next{current->x + (target->x - current->x) * share, current->y + (target->y - current->y) * share};
        const bool settled = std::abs(target->x - next.x) < settleDistance && std::abs(target->y - next.y) < settleDistance;
        if (settled) next = *target;
        current = next;
        m_surface.scrollTo(m_surface.constrain ? m_surface.constrain(next) : next);
        if (onTick) onTick();
        if (settled) {
            viewportGliding = false;
            pauseUnlessNeeded();
            if (onSettle) onSettle();
            return false;
        }
        return true;
    }
    if (onTick) onTick();
    pauseUnlessNeeded();
    return false;
}

} // namespace tamb
