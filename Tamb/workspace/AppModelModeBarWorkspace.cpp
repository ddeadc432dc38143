// The window as the sidebar's mode bar sees it.

#include "workspace/AppModelModeBarFace.h"

#include "sidebar/SidebarModeSpringLoad.h"
#include "workspace/AppModelSidebar.h"

namespace tamb {

// Passes the mode bar's calls on and keeps no state of its own: reads and spring loading go to the
// sidebar, a switch of mode to the window. The sidebar and the signal are held by reference, so
// both must outlive this object.
AppModelModeBarFace::AppModelModeBarFace(AppModelSidebar &sidebar, Signal<AppModelProperty> &changed, std::unique_ptr<Window> window)
    : m_sidebar(sidebar), m_changed(changed), m_window(std::move(window))
{
}

AppModelModeBarFace::~AppModelModeBarFace() = default;

SidebarMode AppModelModeBarFace::sidebarMode() const { return m_sidebar.mode(); }

void AppModelModeBarFace::activateSidebarMode(SidebarMode mode) { m_window->activateSidebarMode(mode); }

Connection AppModelModeBarFace::watchSidebarMode(std::function<void()> handler)
{
    // The signal tells of other properties too, which are dropped here; the handler gets no value
    // and has to read sidebarMode() itself.
    return m_changed.connect([handler = std::move(handler)](AppModelProperty property) {
        if (property == AppModelProperty::SidebarMode) handler();
    });
}

void AppModelModeBarFace::springLoadHover(std::optional<SidebarMode> mode) { m_sidebar.sidebarSpringLoad().hover(mode); }

void AppModelModeBarFace::springLoadCancel() { m_sidebar.sidebarSpringLoad().cancel(); }

std::optional<SidebarMode> AppModelModeBarFace::springLoadFlashing() { return m_sidebar.sidebarSpringLoad().flashing(); }

Connection AppModelModeBarFace::watchSpringLoad(std::function<void()> handler)
{
    return m_sidebar.sidebarSpringLoad().changed.connect(std::move(handler));
}

} // namespace tamb
