#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "foundation/Observable.h"
#include "sidebar/SidebarMode.h"

namespace tamb {

class Clock;
class DispatchQueue;
class WorkItem;

// The spring loading of the sidebar's mode bar, one per window: a drag that
// rests on a mode's button for 0.8 s makes the button flash twice (0.1 s on,
// 0.1 s off) and then, 1.2 s after it came to rest, shows that mode. Moving
// to another button starts over; leaving every button, or the end of the
// drag, cancels. The mode already shown is armed but never switched to.
// Main thread only.
class SidebarModeSpringLoad {
public:
    static constexpr double restSeconds = 0.8;
    static constexpr double flashSeconds = 0.1;

    // `shownMode` answers the mode the sidebar shows; `activate` switches;
    // none when the window's model is gone (the flashes still run).
    SidebarModeSpringLoad(Clock &clock, DispatchQueue &queue, std::function<std::optional<SidebarMode>()> shownMode,
                          std::function<void(SidebarMode)> activate);
    ~SidebarModeSpringLoad();
    SidebarModeSpringLoad(const SidebarModeSpringLoad &) = delete;
    SidebarModeSpringLoad &operator=(const SidebarModeSpringLoad &) = delete;

    // The pointer of a drag is now over this mode's button, or over none.
    void hover(std::optional<SidebarMode> mode);
    void cancel();

    const std::optional<SidebarMode> &armed() const { return m_armed; }
    // The button drawn with its pressed look for the flash.
    const std::optional<SidebarMode> &flashing() const { return m_flashing; }
    bool running() const { return m_run != nullptr; }
    // Told after each change of `armed` or `flashing`.
    Signal<> changed;

private:
    void setArmed(std::optional<SidebarMode> mode);
    void setFlashing(std::optional<SidebarMode> mode);
    void step(SidebarMode mode, int phase);

    Clock &m_clock;
    DispatchQueue &m_queue;
    std::function<std::optional<SidebarMode>()> m_shownMode;
    std::function<void(SidebarMode)> m_activate;
    std::optional<SidebarMode> m_armed;
    std::optional<SidebarMode> m_flashing;
    std::shared_ptr<WorkItem> m_run;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
