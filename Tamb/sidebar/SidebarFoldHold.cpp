/*
 * Delays a list's row update until the deadline set by the latest arm() has passed.
 * applyWhenFree() runs the body at once or leaves it to a single pending check, which reads the
 * deadline again when it fires.
 */
#include "sidebar/SidebarFoldHold.h"

#include <algorithm>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {

namespace {

std::chrono::nanoseconds seconds(double value)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(value));
}

} // namespace

SidebarFoldHold::SidebarFoldHold(Clock &clock, DispatchQueue &queue) : m_clock(clock), m_queue(queue) {}

SidebarFoldHold::~SidebarFoldHold() { *m_alive = false; }

void SidebarFoldHold::arm(double foldSeconds) { m_until = m_clock.now() + seconds(std::max(foldSeconds, minimumFoldSeconds)); }

bool SidebarFoldHold::holding() const { return m_until > m_clock.now(); }

void SidebarFoldHold::applyWhenFree(std::function<void()> body)
{
    if (!holding()) {
        body();
        return;
    }
    schedule(std::chrono::duration<double>(m_until - m_clock.now()).count(), std::move(body));
}

void SidebarFoldHold::schedule(double delaySeconds, std::function<void()> body)
{
    // While a check is pending a further body is dropped, so a body must read the current rows
    // instead of capturing them.
    if (m_scheduled) return;
    m_scheduled = true;
    std::weak_ptr<bool> alive = m_alive;
    m_clock.schedule(seconds(delaySeconds + checkSlackSeconds), m_queue, [this, alive, body = std::move(body)] {
        if (alive.expired()) return;
        m_scheduled = false;
        const double left = std::chrono::duration<double>(m_until - m_clock.now()).count();
        // A check that fires at 10.21 after another fold moved the deadline to 10.29 finds 0.08 s
        // left and waits again.
        if (left > 0) schedule(left, body);
        else body();
    });
}

} // namespace tamb
