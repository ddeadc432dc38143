#pragma once

// The window as the sidebar's mode bar sees it: the mode shown, its switch,
// and the spring loading of the bar's buttons. The model owns it and hands
// it to the bar; its bodies are in AppModelModeBarWorkspace.cpp.

#include <memory>

#include "foundation/Observable.h"
#include "sidebar/view/SidebarModeBarWorkspace.h"
#include "workspace/AppModelProperty.h"

namespace tamb {

class AppModelSidebar;

class AppModelModeBarFace final : public SidebarModeBarWorkspace {
public:
    // What the bar asks of the window beyond the sidebar: the switch to a
    // mode, as the menus run it too. The model answers.
    class Window {
    public:
        virtual ~Window() = default;
        virtual void activateSidebarMode(SidebarMode mode) = 0;
    };

    // `changed` is the model's own, which tells of the mode.
    AppModelModeBarFace(AppModelSidebar &sidebar, Signal<AppModelProperty> &changed, std::unique_ptr<Window> window);
    ~AppModelModeBarFace() override;
    AppModelModeBarFace(const AppModelModeBarFace &) = delete;
    AppModelModeBarFace &operator=(const AppModelModeBarFace &) = delete;

    SidebarMode sidebarMode() const override;
    void activateSidebarMode(SidebarMode mode) override;
    Connection watchSidebarMode(std::function<void()> handler) override;
    void springLoadHover(std::optional<SidebarMode> mode) override;
    void springLoadCancel() override;
    std::optional<SidebarMode> springLoadFlashing() override;
    Connection watchSpringLoad(std::function<void()> handler) override;

private:
    AppModelSidebar &m_sidebar;
    Signal<AppModelProperty> &m_changed;
    std::unique_ptr<Window> m_window;
};

} // namespace tamb
