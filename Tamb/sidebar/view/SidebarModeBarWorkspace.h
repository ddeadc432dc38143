#pragma once

#include <functional>
#include <optional>

#include "foundation/Observable.h"
#include "sidebar/SidebarMode.h"

namespace tamb {

// What the sidebar's mode bar needs of its window's model: the mode shown,
// its switch, and the window's spring loading of the bar's buttons. The
// workspace model implements it; the bar depends on nothing more of it.
// Main thread only.
class SidebarModeBarWorkspace {
public:
    virtual ~SidebarModeBarWorkspace() = default;

    virtual SidebarMode sidebarMode() const = 0;
    // Shows the mode, as a click on its button does.
    virtual void activateSidebarMode(SidebarMode mode) = 0;
    // Calls `handler` after each change of the mode shown.
    virtual Connection watchSidebarMode(std::function<void()> handler) = 0;

    // The spring loading: the pointer of a drag is over this mode's button,
    // or over none; the drag left the bar or ended; the button drawn with
    // its pressed look for the flash; and a call after each change of what
    // it arms or flashes.
    virtual void springLoadHover(std::optional<SidebarMode> mode) = 0;
    virtual void springLoadCancel() = 0;
    virtual std::optional<SidebarMode> springLoadFlashing() = 0;
    virtual Connection watchSpringLoad(std::function<void()> handler) = 0;
};

} // namespace tamb
