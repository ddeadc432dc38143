#pragma once

// The sidebar's place in the window: the split view that hosts it, the
// reveal and focus requests its views follow, its collapse toggle and the
// settling of its width, the spring loading of its mode bar, and the
// layout kept in the workspace state and put back when the folder opens
// again. It keeps the sidebar's observed state (the file selected, the
// mode, the tree's choices, the collapsed flag); the model's setters change
// it and announce the change, and the sidebar sets them through its window.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "workspace/AppModelManagerWindow.h"
#include "workspace/AppModelProperty.h"

namespace tamb {

struct AppModelCore;
class EditorPane;
class FileNode;
class GitPaneState;
enum class SidebarMode;
class SidebarModeSpringLoad;
class SidebarSplitController;
class WorkItem;
class WorkspaceRootFeature;

class AppModelSidebar {
public:
    // What the sidebar asks of its window; the model answers.
    class Window : public AppModelManagerWindow {
    public:
        // Its lifetime is held weakly by the sidebar's deferred work: none of
        // it runs once the window is gone.

        virtual void setSidebarMode(SidebarMode mode) = 0;
        virtual void activateSidebarMode(SidebarMode mode) = 0;
        virtual void setSidebarCollapsed(bool collapsed) = 0;
        virtual void setPanesResizing(bool resizing) = 0;
        virtual void saveWorkspaceStateSoon() = 0;
        virtual std::shared_ptr<EditorPane> activePane() const = 0;
        virtual std::shared_ptr<EditorPane> activeDocumentPane() const = 0;
        virtual bool activeTabIsNonDocument() const = 0;
        virtual std::shared_ptr<EditorPane> focusedPane() const = 0;
        virtual std::optional<std::string> currentFileURL() const = 0;
        virtual void revealInSidebar(const std::string &path) = 0;
        // Runs once the files being opened for the user are in their tabs.
        virtual void afterOpensLand(std::function<void()> action) = 0;
        virtual std::shared_ptr<WorkspaceRootFeature> workspaceSearch() const = 0;
        virtual GitPaneState &gitPane() const = 0;
    };

    AppModelSidebar(AppModelCore &core, std::unique_ptr<Window> window);
    ~AppModelSidebar();
    AppModelSidebar(const AppModelSidebar &) = delete;
    AppModelSidebar &operator=(const AppModelSidebar &) = delete;

    // The observed state: the file selected in the tree, the mode shown,
    // whether the tree lists ignored files and compacts single-child
    // folders, and whether the sidebar is collapsed. Set here by the
    // model's setters, which announce and apply each change.
    const std::optional<std::string> &selectedURL() const { return m_selectedURL; }
    void setSelectedURL(std::optional<std::string> url) { m_selectedURL = std::move(url); }
    SidebarMode mode() const { return m_mode; }
    void setMode(SidebarMode mode) { m_mode = mode; }
    bool showsIgnoredFiles() const { return m_showIgnoredFiles; }
    void setShowsIgnoredFiles(bool show) { m_showIgnoredFiles = show; }
    bool compactsFolders() const { return m_compactFolders; }
    void setCompactsFolders(bool compact) { m_compactFolders = compact; }
    bool collapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed) { m_collapsed = collapsed; }

    // The split view that hosts the sidebar; it registers itself and
    // unregisters before it goes. None: the window has no sidebar yet.
    SidebarSplitController *splitController() const { return m_splitController; }
    void setSplitController(SidebarSplitController *controller) { m_splitController = controller; }
    // Installed by the split view: told true when a sidebar resize starts
    // and false when it ends.
    std::function<void(bool)> slideDetailPane;
    const std::optional<std::string> &sidebarRevealTarget() const { return m_sidebarRevealTarget; }
    void setSidebarRevealTarget(std::optional<std::string> target);
    int sidebarFocusRequest() const { return m_sidebarFocusRequest; }
    int assistantRevealRequest() const { return m_assistantRevealRequest; }
    bool sidebarToggling() const { return m_sidebarToggling; }
    int sidebarToggleGen() const { return m_sidebarToggleGen; }
    bool sidebarDividerMoved() const { return m_sidebarDividerMoved; }
    bool sidebarResizePending() const { return m_sidebarResizeEnd != nullptr; }
    bool pendingSidebarRestore() const { return m_pendingSidebarRestore; }
    // A folder opens: the sidebar's stored layout is put back when the
    // split view shows it, and nothing of it is stored before.
    void expectSidebarRestore() { m_pendingSidebarRestore = true; }
    // The mode bar's spring loading of this window, made on first use.
    SidebarModeSpringLoad &sidebarSpringLoad();
    std::shared_ptr<FileNode> expandTreeTo(const std::string &url);
    void revealAssistantInSidebar(bool revealChat);
    void showSourceControl();

    void showWorkspaceSearch();
    void focusFileTree();
    void focusActiveTabSoon();
    bool sidebarHasFocus() const;
    void toggleSidebar();
    // The split view's report after the sidebar resized or (un)collapsed.
    void sidebarLayoutChanged();
    void saveSidebarMode();
    void restoreSidebarLayout();
    void scheduleSidebarResizeEnd(std::optional<double> delaySeconds = std::nullopt);
    void endSidebarResize();
    void scheduleSidebarSettle(int generation);
    void settleSidebarWidth(int generation);
    bool sidebarAtStoredWidth() const;
    // The sidebar shown again when it is collapsed (no animation).
    void uncollapseSidebar();
    // The sidebar collapsed at once (a window opened on a file alone).
    void collapseSidebar();

private:
    // The window's shared state, owned by the model.
    AppModelCore &m_core;
    std::unique_ptr<Window> m_window;
    std::optional<std::string> m_selectedURL;
    SidebarMode m_mode; // Files until set
    bool m_showIgnoredFiles = true;
    bool m_compactFolders = true;
    bool m_collapsed = false;
    SidebarSplitController *m_splitController = nullptr;
    std::unique_ptr<SidebarModeSpringLoad> m_sidebarSpringLoad;
    std::optional<std::string> m_sidebarRevealTarget;
    int m_sidebarFocusRequest = 0;
    int m_assistantRevealRequest = 0;
    bool m_sidebarToggling = false;
    int m_sidebarToggleGen = 0;
    bool m_sidebarDividerMoved = false;
    bool m_pendingSidebarRestore = false;
    std::shared_ptr<WorkItem> m_sidebarToggleClear, m_sidebarResizeEnd, m_sidebarResetWork;
};

} // namespace tamb
