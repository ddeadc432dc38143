/*
 * Turns a drag resting on a mode button into a timed run of steps that ends in a mode switch.
 * hover() arms a button and starts the run; each step schedules the next one into m_run, so
 * cancel() can stop the run at any phase. Listeners follow the armed and flashing buttons through
 * `changed`.
 */
#include "sidebar/SidebarModeSpringLoad.h"

#include <chrono>

#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {

namespace {

std::chrono::nanoseconds seconds(double value)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(value));
}

} // namespace

SidebarModeSpringLoad::SidebarModeSpringLoad(Clock &clock, DispatchQueue &queue,
                                             std::function<std::optional<SidebarMode>()> shownMode,
                                             std::function<void(SidebarMode)> activate)
    : m_clock(clock), m_queue(queue), m_shownMode(std::move(shownMode)), m_activate(std::move(activate))
{
}

SidebarModeSpringLoad::~SidebarModeSpringLoad()
{
    *m_alive = false;
    if (m_run) m_run->cancel();
}

void SidebarModeSpringLoad::hover(std::optional<SidebarMode> mode)
{
    // Repeated hovers over the same button end here, so small pointer moves do not restart the
    // rest time.
    if (mode == m_armed) return;
    cancel();
    setArmed(mode);
    if (!mode) return;
    if (m_shownMode && m_shownMode() == mode) return;
    // Phases: 0 rests, 1 and 3 flash on, 2 and 4 flash off, 5 switches.
    step(*mode, 0);
}

void SidebarModeSpringLoad::step(SidebarMode mode, int phase)
{
    // Counted from the hover, the flash goes on at 0.8 s, off at 0.9, on at 1.0 and off at 1.1,
    // and the switch comes at 1.2.
    const double delay = phase == 0 ? restSeconds : flashSeconds;
    std::weak_ptr<bool> alive = m_alive;
    m_run = m_clock.schedule(seconds(delay), m_queue, [this, alive, mode, phase] {
        // Checked before any member is touched, since the object may be gone by the time the item
        // runs.
        if (alive.expired()) return;
        const int next = phase + 1;
        if (next == 1 || next == 3) {
            setFlashing(mode);
        } else if (next == 2 || next == 4) {
            setFlashing(std::nullopt);
        }
        if (next < 5) {
            step(mode, next);
            return;
        }
        // The run and the armed button are cleared before m_activate, so a hover made from that
        // callback is not wiped afterwards.
        m_run.reset();
        setArmed(std::nullopt);
        if (m_activate) m_activate(mode);
    });
}

void SidebarModeSpringLoad::cancel()
{
    if (m_run) {
        m_run->cancel();
        m_run.reset();
    }
    setArmed(std::nullopt);
    setFlashing(std::nullopt);
}

void SidebarModeSpringLoad::setArmed(std::optional<SidebarMode> mode)
{
    if (storeIfChanged(m_armed, mode)) changed.emit();
}

void SidebarModeSpringLoad::setFlashing(std::optional<SidebarMode> mode)
{
    if (storeIfChanged(m_flashing, mode)) changed.emit();
}

} // namespace tamb
