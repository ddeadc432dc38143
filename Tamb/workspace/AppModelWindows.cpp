// Each manager's window, over the model's own members.

#include "workspace/AppModelWindows.h"

#include "workspace/AppModel.h"

namespace tamb {

namespace {

class SidebarWindow final : public AppModelSidebar::Window {
public:
    explicit SidebarWindow(AppModel &model) : m_model(model) {}

    std::weak_ptr<void> lifetime() override { return m_model.weak_from_this(); }
    SidebarMode sidebarMode() const override { return m_model.sidebarMode(); }
    void setSidebarMode(SidebarMode mode) override { m_model.setSidebarMode(mode); }
    void activateSidebarMode(SidebarMode mode) override { m_model.activateSidebarMode(mode); }
    void setSidebarCollapsed(bool collapsed) override { m_model.setSidebarCollapsed(collapsed); }
    void setPanesResizing(bool resizing) override { m_model.setPanesResizing(resizing); }
    void notify(AppModelProperty property) override { m_model.notify(property); }
    void saveWorkspaceStateSoon() override { m_model.saveWorkspaceStateSoon(); }
    std::shared_ptr<EditorPane> activePane() const override { return m_model.activePane(); }
    std::shared_ptr<EditorPane> activeDocumentPane() const override { return m_model.activeDocumentPane(); }
    bool activeTabIsNonDocument() const override { return m_model.activeTabIsNonDocument(); }
    std::shared_ptr<EditorPane> focusedPane() const override { return m_model.focusedPane(); }
    std::optional<std::string> currentFileURL() const override { return m_model.currentFileURL(); }
    void revealInSidebar(const std::string &path) override { m_model.revealInSidebar(path); }
    void afterOpensLand(std::function<void()> action) override { m_model.afterOpensLand(std::move(action)); }
    std::shared_ptr<WorkspaceRootFeature> workspaceSearch() const override { return m_model.features.workspaceSearch; }
    GitPaneState &gitPane() const override { return m_model.gitPane(); }

private:
    AppModel &m_model;
};

} // namespace

std::unique_ptr<AppModelSidebar::Window> sidebarWindowOf(AppModel &model) { return std::make_unique<SidebarWindow>(model); }

} // namespace tamb
