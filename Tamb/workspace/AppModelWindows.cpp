// Each manager's window, over the model's own members.

#include "workspace/AppModelWindows.h"

#include "workspace/AppModel.h"
#include "workspace-tools/mcp/EditorContext.h"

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
    void saveWorkspaceStateSoon() override { m_model.persistence().saveWorkspaceStateSoon(); }
    std::shared_ptr<EditorPane> activePane() const override { return m_model.activePane(); }
    std::shared_ptr<EditorPane> activeDocumentPane() const override { return m_model.activeDocumentPane(); }
    bool activeTabIsNonDocument() const override { return m_model.panesAndTabs().activeTabIsNonDocument(); }
    std::shared_ptr<EditorPane> focusedPane() const override { return m_model.panesAndTabs().focusedPane(); }
    std::optional<std::string> currentFileURL() const override { return m_model.panesAndTabs().currentFileURL(); }
    void revealInSidebar(const std::string &path) override { m_model.revealInSidebar(path); }
    void afterOpensLand(std::function<void()> action) override { m_model.fileOpens().afterOpensLand(std::move(action)); }
    std::shared_ptr<WorkspaceRootFeature> workspaceSearch() const override { return m_model.features.workspaceSearch; }
    GitPaneState &gitPane() const override { return m_model.gitPane(); }

private:
    AppModel &m_model;
};

class ChatsWindow final : public AppModelChats::Window {
public:
    explicit ChatsWindow(AppModel &model) : m_model(model) {}

    std::weak_ptr<void> lifetime() override { return m_model.weak_from_this(); }
    void notify(AppModelProperty property) override { m_model.notify(property); }
    std::shared_ptr<EditorPane> pane(const Uuid &id) const override { return m_model.panesAndTabs().pane(id); }
    std::shared_ptr<EditorPane> activePane() const override { return m_model.activePane(); }
    std::shared_ptr<EditorPane> activeDocumentPane() const override { return m_model.activeDocumentPane(); }
    std::shared_ptr<EditorTab> activeTab() const override { return m_model.panesAndTabs().activeTab(); }
    std::shared_ptr<EditorTab> activeDocumentTab() const override { return m_model.panesAndTabs().activeDocumentTab(); }
    std::shared_ptr<EditorPane> paneContaining(const EditorTab &tab) const override { return m_model.panesAndTabs().paneContaining(tab); }
    std::shared_ptr<EditorPane> adjacentPane(const std::shared_ptr<EditorPane> &from, int step) const override
    {
        return m_model.panesAndTabs().adjacentPane(from, step);
    }
    std::shared_ptr<EditorPane> splitPane(std::shared_ptr<EditorPane> pane, SplitOrientation axis, bool before) override
    {
        return m_model.panesAndTabs().splitPane(std::move(pane), axis, before);
    }
    std::shared_ptr<EditorPane> paneForDrop(const std::shared_ptr<EditorPane> &target, const std::optional<SplitEdge> &edge,
                                            const std::optional<Uuid> &outerNode) override
    {
        return m_model.tools().paneForDrop(target, edge, outerNode);
    }
    void activatePane(std::shared_ptr<EditorPane> pane) override { m_model.activatePane(std::move(pane)); }
    void selectTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab, bool focus) override
    {
        m_model.selectTab(pane, tab, focus);
    }
    void revealTab(const std::shared_ptr<EditorTab> &tab) override { m_model.panesAndTabs().revealTab(tab); }
    void insertTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab) override
    {
        m_model.documents().insertTab(pane, tab);
    }
    void closeTab(const std::shared_ptr<EditorTab> &tab) override { m_model.documents().closeTab(tab); }
    void dropPristineUntitledTab(const std::shared_ptr<EditorTab> &newTab) override { m_model.panesAndTabs().dropPristineUntitledTab(newTab); }
    std::shared_ptr<EditorTab> newAssistantTab(std::shared_ptr<EditorPane> pane) override
    {
        return m_model.panesAndTabs().newAssistantTab(std::move(pane));
    }
    std::shared_ptr<EditorTab> tabOfKind(TabKind kind) override { return m_model.panesAndTabs().tabOfKind(kind); }
    std::shared_ptr<EditorTab> makeAssistantTab(std::shared_ptr<AssistantTabChat> chat) override
    {
        return m_model.makeAssistantTab(std::move(chat));
    }
    const std::optional<Uuid> &lastFocusedAssistantTabID() const override { return m_model.lastFocusedAssistantTabID(); }
    bool isInWorkspace(const std::string &url) const override { return m_model.isInWorkspace(url); }
    EditorContext editorContext() const override { return m_model.tools().editorContext(); }
    void persistTabs() override { m_model.persistence().persistTabs(); }
    void persistAssistantSessions() override { m_model.persistence().persistAssistantSessions(); }

private:
    AppModel &m_model;
};

class WatcherWindow final : public AppModelWatcher::Window {
public:
    explicit WatcherWindow(AppModel &model) : m_model(model) {}

    std::weak_ptr<void> lifetime() override { return m_model.weak_from_this(); }
    void notify(AppModelProperty property) override { m_model.notify(property); }
    void setWarning(EditorWarning warning) override { m_model.setWarning(std::move(warning)); }
    SidebarMode sidebarMode() const override { return m_model.sidebarMode(); }
    bool sidebarCollapsed() const override { return m_model.sidebarCollapsed(); }
    void repointTabs(const std::string &oldURL, const std::string &newURL) override { m_model.repointTabs(oldURL, newURL); }
    void checkActiveDocumentOnDisk(const std::shared_ptr<EditorPane> &pane) override { m_model.documents().checkActiveDocumentOnDisk(pane); }
    void checkDocumentsOnDisk() override { m_model.documents().checkDocumentsOnDisk(); }
    void refreshTabsFromDisk(const std::function<bool(const std::string &url)> &filter) override
    {
        m_model.documents().refreshTabsFromDisk(filter);
    }
    void refreshBackgroundTabsFromDisk(const std::function<bool(const std::string &url)> &filter) override
    {
        m_model.documents().refreshBackgroundTabsFromDisk(filter);
    }
    void noteFolderFilesChanged() override { m_model.noteFolderFilesChanged(); }
    std::shared_ptr<WorkspaceRootFeature> workspaceSearch() const override { return m_model.features.workspaceSearch; }
    GitPaneState &gitPane() const override { return m_model.gitPane(); }
    void refreshGitFileStatus() override { m_model.git().refreshGitFileStatus(); }
    void reloadGitBaselines(const std::vector<std::shared_ptr<EditorTab>> &tabs) override { m_model.git().reloadGitBaselines(tabs); }
    void scheduleInlineBlame(const std::shared_ptr<EditorTab> &tab) override { m_model.scheduleInlineBlame(tab); }
    bool watchedRootOwnsItsGitDir() const override { return m_model.git().watchedRootOwnsItsGitDir; }
    void setWatchedRootOwnsItsGitDir(bool owns) override { m_model.git().watchedRootOwnsItsGitDir = owns; }

private:
    AppModel &m_model;
};

class ToolsWindow final : public AppModelTools::Window {
public:
    explicit ToolsWindow(AppModel &model) : m_model(model) {}

    std::weak_ptr<void> lifetime() override { return m_model.weak_from_this(); }
    void notify(AppModelProperty property) override { m_model.notify(property); }
    void debounce(std::shared_ptr<WorkItem> &slot, std::chrono::milliseconds delay, std::function<void()> action) override
    {
        m_model.debounce(slot, delay, [action = std::move(action)](AppModel &) { action(); });
    }
    DiagnosticsState *diagnostics() const override { return m_model.diagnostics(); }
    std::shared_ptr<EditorTab> diagnosticsDocumentTab() const override { return m_model.diagnosticsDocumentTab(); }
    std::shared_ptr<EditorTab> activeDocumentTab() const override { return m_model.panesAndTabs().activeDocumentTab(); }
    std::shared_ptr<EditorPane> activeDocumentPane() const override { return m_model.activeDocumentPane(); }
    std::shared_ptr<EditorPane> activePane() const override { return m_model.activePane(); }
    void activatePane(std::shared_ptr<EditorPane> pane) override { m_model.activatePane(std::move(pane)); }
    void selectTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab, bool focus) override
    {
        m_model.selectTab(pane, tab, focus);
    }
    std::shared_ptr<EditorTab> addTerminalTab(std::shared_ptr<EditorPane> pane, const std::optional<std::string> &directory) override
    {
        return m_model.panesAndTabs().addTerminalTab(std::move(pane), directory);
    }
    std::shared_ptr<EditorPane> addPaneAtOuterEdge(const Uuid &nodeID, SplitEdge edge) override
    {
        return m_model.panesAndTabs().addPaneAtOuterEdge(nodeID, edge);
    }
    std::shared_ptr<EditorPane> splitPane(std::shared_ptr<EditorPane> pane, SplitOrientation axis, bool before) override
    {
        return m_model.panesAndTabs().splitPane(std::move(pane), axis, before);
    }
    void openTransientDocument(const std::string &name, const std::string &extension, const std::string &text) override
    {
        m_model.panesAndTabs().openTransientDocument(name, extension, text);
    }
    void showTasksMode() override
    {
        if (m_model.sidebarCollapsed()) m_model.setSidebarCollapsed(false);
        m_model.setSidebarMode(SidebarMode::Run);
    }
    void askToDeleteRunTask(const Uuid &id) override
    {
        m_model.updatePrompts([&](AppModel::Prompts &prompts) { prompts.runTaskDelete = id; });
    }
    void persistTabs() override { m_model.persistence().persistTabs(); }
    void saveState() override { m_model.saveState(); }

private:
    AppModel &m_model;
};

class GitWindow final : public AppModelGit::Window {
public:
    explicit GitWindow(AppModel &model) : m_model(model) {}

    std::weak_ptr<void> lifetime() override { return m_model.weak_from_this(); }
    void notify(AppModelProperty property) override { m_model.notify(property); }
    void setWarning(EditorWarning warning) override { m_model.setWarning(std::move(warning)); }
    std::shared_ptr<EditorTab> tab(const Uuid &id) const override { return m_model.panesAndTabs().tab(id); }
    std::shared_ptr<EditorPane> paneContaining(const EditorTab &tab) const override { return m_model.panesAndTabs().paneContaining(tab); }
    std::shared_ptr<EditorPane> activeDocumentPane() const override { return m_model.activeDocumentPane(); }
    std::shared_ptr<EditorTab> activeDocumentTab() const override { return m_model.panesAndTabs().activeDocumentTab(); }
    const std::set<std::string> &mirroredPaths() const override { return m_model.mirroredPaths(); }
    std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
    bufferTabsShowing(const std::string &url) const override
    {
        return m_model.bufferTabsShowing(url);
    }
    bool unsavedTabsUnder(const std::string &url) const override { return m_model.persistence().unsavedTabsUnder(url); }
    SidebarMode sidebarMode() const override { return m_model.sidebarMode(); }
    const std::optional<std::string> &selectedURL() const override { return m_model.selectedURL(); }
    bool sidebarHasFocus() const override { return m_model.sidebar().sidebarHasFocus(); }
    void showSourceControl() override { m_model.sidebar().showSourceControl(); }
    void revealInSidebar(const std::string &path) override { m_model.revealInSidebar(path); }
    void openFile(const std::string &path, bool newTab) override
    {
        AppModel::OpenRequest request;
        request.newTab = newTab;
        m_model.openFile(path, request);
    }
    void openChangeDiff(const std::string &url, bool newTab) override { m_model.diffFiles().openChangeDiff(url, newTab); }
    void openDiff(const DiffSpec &spec, std::shared_ptr<EditorPane> pane) override { m_model.diffFiles().openDiff(spec, std::move(pane)); }
    void loadDiff(const std::shared_ptr<EditorTab> &tab) override { m_model.diffFiles().loadDiff(tab); }
    void prewarmCommitDiff(const DiffSpec &compared) override { m_model.diffFiles().prewarmCommitDiff(compared); }
    void flushDeferredWatcherWork() override { m_model.watcher().flushDeferredWatcherWork(); }
    void runBranchOperation(BranchOperation operation) override { m_model.runBranchOperation(std::move(operation)); }
    void runBranchRename(BranchOperation operation) override
    {
        m_model.runBranchOperation(std::move(operation), &AppModel::Prompts::gitRenameError);
    }
    void askToRebase(const std::string &branch) override
    {
        m_model.updatePrompts([&](AppModel::Prompts &prompts) { prompts.rebase = branch; });
    }
    void askToDiscard(std::vector<GitChange> changes) override
    {
        m_model.updatePrompts([&](AppModel::Prompts &prompts) { prompts.discard = std::move(changes); });
    }
    const std::optional<std::vector<GitChange>> &discardPrompt() const override { return m_model.prompts().discard; }
    void checkActiveDocumentOnDisk(const std::shared_ptr<EditorPane> &pane) override { m_model.documents().checkActiveDocumentOnDisk(pane); }
    void refreshTabsFromDisk() override { m_model.documents().refreshTabsFromDisk(); }
    void refreshFileTree() override { m_model.refreshFileTree(); }
    void trashItem(const std::string &item, bool refresh, bool keepUnsavedTabs) override
    {
        m_model.trashItem(item, refresh, keepUnsavedTabs);
    }

private:
    AppModel &m_model;
};

class PersistenceWindow final : public AppModelPersistence::Window {
public:
    explicit PersistenceWindow(AppModel &model) : m_model(model) {}

    std::weak_ptr<void> lifetime() override { return m_model.weak_from_this(); }
    void setWarning(EditorWarning warning) override { m_model.setWarning(std::move(warning)); }
    void saveState() override { m_model.saveState(); }
    void debounce(std::shared_ptr<WorkItem> &slot, std::chrono::milliseconds delay, std::function<void()> action) override
    {
        m_model.debounce(slot, delay, [action = std::move(action)](AppModel &) { action(); });
    }
    void afterCurrentWork(std::function<void()> action) override
    {
        m_model.afterCurrentWork([action = std::move(action)](AppModel &) { action(); });
    }
    void perfLine(const std::string &line) override { m_model.perfLine(line); }
    void refreshMirroredPaths() override { m_model.refreshMirroredPaths(); }
    std::set<std::string> openFilePaths() const override { return m_model.openFilePaths(); }
    void syncOpenFileWatches() override { m_model.watcher().syncOpenFileWatches(); }
    std::string fileDisplayName(const std::string &url) const override { return m_model.fileDisplayName(url); }
    void saveFileViewState(const std::shared_ptr<EditorPane> &pane) override { m_model.saveFileViewState(pane); }
    void takeEditorEdits() override { m_model.documents().takeEditorEdits(); }
    bool anyUnsavedText() const override { return m_model.anyUnsavedText(); }
    bool tabIsDirty(const EditorTab &tab) const override { return m_model.tabIsDirty(tab); }
    void setUntitledClosePrompt(bool shown) override
    {
        m_model.updatePrompts([shown](AppModel::Prompts &prompts) { prompts.untitledClose = shown; });
    }
    void collapseSidebar() override { m_model.sidebar().collapseSidebar(); }
    void newUntitledTab() override { m_model.newUntitledTab(); }
    void focusEditor(int retries) override { m_model.focusEditor(retries); }
    bool openFolder(const std::string &path) override { return m_model.openFolder(path); }
    void restoreChatHistory() override { m_model.restoreChatHistory(); }
    std::shared_ptr<EditorTab> makeTerminalTab(const TerminalSessionRequest &request) override
    {
        return m_model.makeTerminalTab(request);
    }
    std::shared_ptr<EditorTab> makeAssistantTab(std::shared_ptr<AssistantTabChat> chat) override
    {
        return m_model.makeAssistantTab(std::move(chat));
    }
    std::shared_ptr<EditorPane> pane(const Uuid &id) const override { return m_model.panesAndTabs().pane(id); }
    std::shared_ptr<EditorPane> makePane() override { return m_model.makePane(); }
    bool canSplitPane(const EditorPane &pane, SplitOrientation axis) const override { return m_model.panesAndTabs().canSplitPane(pane, axis); }
    void setLayout(PaneLayout layout) override { m_model.setLayout(std::move(layout)); }
    void setPanes(std::vector<std::shared_ptr<EditorPane>> panes) override { m_model.setPanes(std::move(panes)); }
    std::vector<std::shared_ptr<EditorPane>>
    panesInLayoutOrder(const std::vector<std::shared_ptr<EditorPane>> &extra) const override
    {
        return m_model.panesAndTabs().panesInLayoutOrder(extra);
    }
    void setActivePaneID(const Uuid &id) override { m_model.setActivePaneID(id); }
    std::shared_ptr<EditorPane> activePane() const override { return m_model.activePane(); }
    std::shared_ptr<EditorPane> activeDocumentPane() const override { return m_model.activeDocumentPane(); }
    std::shared_ptr<EditorTab> activeDocumentTab() const override { return m_model.panesAndTabs().activeDocumentTab(); }
    void loadTabContent(EditorTab &tab, EditorPane &pane) override { m_model.loadTabContent(tab, pane); }
    void setLaunchOpenSettled() override { m_model.setLaunchOpenSettled(); }
    void openFilesAskedDuringRestore() override
    {
        for (AppModelFileOpens::DeferredOpen &open : m_model.fileOpens().takeOpensAfterRestore()) {
            const auto &panes = m_model.panes();
            if (open.request.pane && std::find(panes.begin(), panes.end(), open.request.pane) == panes.end())
                open.request.pane.reset();
            m_model.fileOpens().openFileThen(open.path, open.request, open.preview, std::move(open.then));
        }
    }

private:
    AppModel &m_model;
};

class PanesWindow final : public AppModelPanes::Window {
public:
    explicit PanesWindow(AppModel &model) : m_model(model) {}

    std::weak_ptr<void> lifetime() override { return m_model.weak_from_this(); }
    void notify(AppModelProperty property) override { m_model.notify(property); }
    void debounce(std::shared_ptr<WorkItem> &slot, std::chrono::milliseconds delay, std::function<void()> action) override
    {
        m_model.debounce(slot, delay, [action = std::move(action)](AppModel &) { action(); });
    }
    void afterCurrentWork(std::function<void()> action) override
    {
        m_model.afterCurrentWork([action = std::move(action)](AppModel &) { action(); });
    }
    std::shared_ptr<EditorPane> activePane() const override { return m_model.activePane(); }
    std::shared_ptr<EditorPane> activeDocumentPane() const override { return m_model.activeDocumentPane(); }
    void activatePane(std::shared_ptr<EditorPane> pane) override { m_model.activatePane(std::move(pane)); }
    void setActivePaneID(const Uuid &id) override { m_model.setActivePaneID(id); }
    void setActiveDocumentPaneID(std::optional<Uuid> id) override { m_model.setActiveDocumentPaneID(std::move(id)); }
    void setLayout(PaneLayout layout) override { m_model.setLayout(std::move(layout)); }
    void setPanes(std::vector<std::shared_ptr<EditorPane>> panes) override { m_model.setPanes(std::move(panes)); }
    void setSelectedURL(std::optional<std::string> url) override { m_model.setSelectedURL(std::move(url)); }
    void focusEditor(int retries) override { m_model.focusEditor(retries); }
    bool sidebarHasFocus() const override { return m_model.sidebar().sidebarHasFocus(); }
    void revealInSidebar(const std::string &path) override { m_model.revealInSidebar(path); }
    std::shared_ptr<EditorPane> makePane() override { return m_model.makePane(); }
    std::shared_ptr<EditorTab> makeTerminalTab(const TerminalSessionRequest &request) override
    {
        return m_model.makeTerminalTab(request);
    }
    std::shared_ptr<EditorTab> makeAssistantTab(std::shared_ptr<AssistantTabChat> chat) override
    {
        return m_model.makeAssistantTab(std::move(chat));
    }
    void selectTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab, bool focus) override
    {
        m_model.selectTab(pane, tab, focus);
    }
    void insertTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab) override
    {
        m_model.documents().insertTab(pane, tab);
    }
    void loadTabContent(EditorTab &tab, EditorPane &pane) override { m_model.loadTabContent(tab, pane); }
    void closeTab(const std::shared_ptr<EditorTab> &tab) override { m_model.documents().closeTab(tab); }
    void requestCloseTabs(std::vector<std::shared_ptr<EditorTab>> tabs) override { m_model.documents().requestCloseTabs(std::move(tabs)); }
    bool canCloseTabsToTheLeft(const std::shared_ptr<EditorTab> &tab) const override { return m_model.documents().canCloseTabsToTheLeft(tab); }
    bool canCloseTabsToTheRight(const std::shared_ptr<EditorTab> &tab) const override
    {
        return m_model.documents().canCloseTabsToTheRight(tab);
    }
    std::vector<std::shared_ptr<EditorTab>> savedTabs(const std::shared_ptr<EditorTab> &tab) const override
    {
        return m_model.documents().savedTabs(tab);
    }
    void closeOtherTabs(const std::shared_ptr<EditorTab> &tab) override { m_model.documents().closeOtherTabs(tab); }
    void closeSavedTabs(const std::shared_ptr<EditorTab> &tab) override { m_model.documents().closeSavedTabs(tab); }
    void closeTabsToTheRight(const std::shared_ptr<EditorTab> &tab) override { m_model.documents().closeTabsToTheRight(tab); }
    void closeTabsToTheLeft(const std::shared_ptr<EditorTab> &tab) override { m_model.documents().closeTabsToTheLeft(tab); }
    void morphTabToDiff(std::shared_ptr<EditorTab> tab) override { m_model.morphTabToDiff(std::move(tab)); }
    void saveActiveDocument() override { m_model.saveActiveDocument(); }
    void uncollapseSidebar() override { m_model.sidebar().uncollapseSidebar(); }
    void beginRename(const std::optional<std::string> &item) override { m_model.beginRename(item); }
    void beginMove(const std::optional<std::string> &item) override { m_model.beginMove(item); }
    void requestTrash(const std::optional<std::string> &item) override { m_model.requestTrash(item); }
    bool tabIsDirty(const EditorTab &tab) const override { return m_model.tabIsDirty(tab); }
    bool canShowDiff(const EditorTab &tab) const override { return m_model.canShowDiff(tab); }
    bool isInWorkspace(const std::string &url) const override { return m_model.isInWorkspace(url); }
    std::string workspaceRelativePath(const std::string &url) const override { return m_model.workspaceRelativePath(url); }
    const std::map<std::string, GitStatusKind> &gitFileStatus() const override { return m_model.git().gitFileStatus(); }
    std::shared_ptr<EditorTab> makeMirrorTab(std::shared_ptr<EditorTab> tab, std::shared_ptr<EditorPane> source,
                                             std::shared_ptr<EditorPane> target) override
    {
        return m_model.makeMirrorTab(std::move(tab), std::move(source), std::move(target));
    }
    std::shared_ptr<EditorTab> mirrorDocument(std::shared_ptr<EditorTab> tab, std::shared_ptr<EditorPane> target) override
    {
        return m_model.documents().mirrorDocument(std::move(tab), std::move(target));
    }
    void morphDiffToDocument(std::shared_ptr<EditorTab> tab,
                             std::function<void(const std::shared_ptr<EditorTab> &shown)> done) override
    {
        m_model.morphDiffToDocument(std::move(tab), std::move(done));
    }
    void showPreview(std::shared_ptr<EditorTab> tab) override { m_model.showPreview(std::move(tab)); }
    void showSource(std::shared_ptr<EditorTab> tab, bool remember) override { m_model.showSource(std::move(tab), remember); }
    std::shared_ptr<EditorTab> openDiff(const DiffSpec &spec, std::shared_ptr<EditorPane> pane) override
    {
        return m_model.diffFiles().openDiff(spec, std::move(pane));
    }
    void flipDiffIgnoresWhitespace() override { m_model.flipDiffIgnoresWhitespace(); }
    void openLink(const std::string &link, const std::shared_ptr<EditorPane> &pane, OpenLanding landing) override
    {
        m_model.openLink(link, pane, landing);
    }
    std::optional<std::string> fileLinkPath(const std::string &link, const EditorPane &pane) const override
    {
        const std::optional<AppModelLinks::FileLink> file = m_model.links().resolveFileLink(link, pane);
        return file ? std::optional(file->path) : std::nullopt;
    }
    void copyPath(const std::string &item) override { m_model.copyPath(item); }
    void copyRelativePath(const std::string &item) override { m_model.copyRelativePath(item); }
    bool copyModifierHeld() const override { return m_model.copyModifierHeld(); }
    std::shared_ptr<EditorPane> paneForDrop(const std::shared_ptr<EditorPane> &target, const std::optional<SplitEdge> &edge,
                                            const std::optional<Uuid> &outerNode) override
    {
        return m_model.tools().paneForDrop(target, edge, outerNode);
    }
    std::shared_ptr<EditorTab> resumeAssistantSession(const std::string &conversationID, std::shared_ptr<EditorPane> pane,
                                                      bool focus) override
    {
        return m_model.chatTabs().resumeAssistantSession(conversationID, std::move(pane), focus);
    }
    void saveFileViewState(const std::shared_ptr<EditorPane> &pane) override { m_model.saveFileViewState(pane); }
    void refreshMirroredPaths() override { m_model.refreshMirroredPaths(); }
    void setLaunchOpenSettled() override { m_model.setLaunchOpenSettled(); }
    void persistTabs() override { m_model.persistence().persistTabs(); }
    void persistAssistantSessions() override { m_model.persistence().persistAssistantSessions(); }
    bool hasUnsavedChanges() const override { return m_model.persistence().hasUnsavedChanges(); }
    bool unsavedTabsUnder(const std::string &url) const override { return m_model.persistence().unsavedTabsUnder(url); }

private:
    AppModel &m_model;
};

class NavigationWindow final : public AppModelNavigation::Window {
public:
    explicit NavigationWindow(AppModel &model) : m_model(model) {}

    std::shared_ptr<EditorPane> pane(const Uuid &id) const override { return m_model.panesAndTabs().pane(id); }
    std::shared_ptr<EditorPane> activePane() const override { return m_model.activePane(); }
    std::shared_ptr<EditorPane> activeDocumentPane() const override { return m_model.activeDocumentPane(); }
    std::shared_ptr<EditorTab> activeTab() const override { return m_model.panesAndTabs().activeTab(); }
    bool isShowingDiff() const override { return m_model.isShowingDiff(); }
    void selectTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab, bool focus) override
    {
        m_model.selectTab(pane, tab, focus);
    }
    void showSource(std::shared_ptr<EditorTab> tab, bool remember) override { m_model.showSource(std::move(tab), remember); }
    void placeStagedReveal(const std::shared_ptr<EditorPane> &pane, EditorPane::StagedReveal reveal) override
    {
        m_model.persistence().placeStagedReveal(pane, std::move(reveal));
    }
    void openFileForStop(const std::string &path) override
    {
        AppModel::OpenRequest request;
        request.newTab = true;
        request.focusAfterLoad = true;
        request.focusEditor = true;
        m_model.openFile(path, request);
    }

private:
    AppModel &m_model;
};

class DiffFilesWindow final : public AppModelDiffFiles::Window {
public:
    explicit DiffFilesWindow(AppModel &model) : m_model(model) {}

    std::weak_ptr<void> lifetime() override { return m_model.weak_from_this(); }
    void debounce(std::shared_ptr<WorkItem> &slot, std::chrono::milliseconds delay, std::function<void()> action) override
    {
        m_model.debounce(slot, delay, [action = std::move(action)](AppModel &) { action(); });
    }
    std::shared_ptr<EditorPane> pane(const Uuid &id) const override { return m_model.panesAndTabs().pane(id); }
    std::shared_ptr<EditorPane> paneContaining(const EditorTab &tab) const override { return m_model.panesAndTabs().paneContaining(tab); }
    std::shared_ptr<EditorPane> activePane() const override { return m_model.activePane(); }
    std::shared_ptr<EditorPane> activeDocumentPane() const override { return m_model.activeDocumentPane(); }
    void selectTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab, bool focus) override
    {
        m_model.selectTab(pane, tab, focus);
    }
    void insertTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab) override
    {
        m_model.documents().insertTab(pane, tab);
    }
    void takeKeyboardForReopened(const std::shared_ptr<EditorPane> &target, const std::shared_ptr<EditorTab> &tab) override
    {
        m_model.documents().takeKeyboardForReopened(target, tab);
    }
    void openFileForReopen(const std::string &path, const std::shared_ptr<EditorPane> &pane) override
    {
        m_model.openFile(path, AppModel::OpenRequest{true, true, true, pane});
    }
    std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
    tabsShowing(const std::string &url) const override
    {
        return m_model.tabsShowing(url);
    }
    void morphDiffToDocument(std::shared_ptr<EditorTab> tab) override { m_model.morphDiffToDocument(std::move(tab)); }
    void rereadDiffBase(const std::shared_ptr<EditorTab> &tab) override { m_model.rereadDiffBase(tab); }
    void scheduleRediff(const std::shared_ptr<EditorTab> &tab) override { m_model.scheduleRediff(tab); }
    void persistTabs() override { m_model.persistence().persistTabs(); }

private:
    AppModel &m_model;
};

class DocumentsWindow final : public AppModelDocuments::Window {
public:
    explicit DocumentsWindow(AppModel &model) : m_model(model) {}

    std::weak_ptr<void> lifetime() override { return m_model.weak_from_this(); }
    void setWarning(std::optional<EditorWarning> warning) override { m_model.setWarning(std::move(warning)); }
    std::string fileDisplayName(const std::string &url) const override { return m_model.fileDisplayName(url); }
    void setSelectedURL(std::optional<std::string> url) override { m_model.setSelectedURL(std::move(url)); }
    void setSaveConflictPrompt(bool shown) override
    {
        m_model.updatePrompts([shown](AppModel::Prompts &prompts) { prompts.saveConflict = shown; });
    }
    const std::shared_ptr<EditorTab> &closePrompt() const override { return m_model.prompts().close; }
    void clearClosePrompt() override
    {
        m_model.updatePrompts([](AppModel::Prompts &prompts) { prompts.close.reset(); });
    }
    void askBeforeClosing(AppModelDocuments::ClosePrompt prompt, std::shared_ptr<EditorTab> tab) override
    {
        using ClosePrompt = AppModelDocuments::ClosePrompt;
        std::shared_ptr<EditorTab> AppModel::Prompts::*shown = prompt == ClosePrompt::UnsavedEdits ? &AppModel::Prompts::close
                                                               : prompt == ClosePrompt::ChatAtWork ? &AppModel::Prompts::assistantClose
                                                                                                   : &AppModel::Prompts::terminalClose;
        m_model.updatePrompts([&](AppModel::Prompts &prompts) { prompts.*shown = tab; });
    }
    std::shared_ptr<EditorPane> pane(const Uuid &id) const override { return m_model.panesAndTabs().pane(id); }
    std::shared_ptr<EditorPane> paneContaining(const EditorTab &tab) const override { return m_model.panesAndTabs().paneContaining(tab); }
    std::shared_ptr<EditorPane> activePane() const override { return m_model.activePane(); }
    std::shared_ptr<EditorPane> activeDocumentPane() const override { return m_model.activeDocumentPane(); }
    std::shared_ptr<EditorTab> activeDocumentTab() const override { return m_model.panesAndTabs().activeDocumentTab(); }
    std::shared_ptr<EditorPane> adjacentPane(const std::shared_ptr<EditorPane> &from, int step) const override
    {
        return m_model.panesAndTabs().adjacentPane(from, step);
    }
    bool canSplitPane(const EditorPane &pane, SplitOrientation axis) const override { return m_model.panesAndTabs().canSplitPane(pane, axis); }
    std::shared_ptr<EditorPane> splitPane(std::shared_ptr<EditorPane> pane, SplitOrientation axis, bool before) override
    {
        return m_model.panesAndTabs().splitPane(std::move(pane), axis, before);
    }
    std::shared_ptr<EditorPane> makePane() override { return m_model.makePane(); }
    void setLayout(PaneLayout layout) override { m_model.setLayout(std::move(layout)); }
    void setPanes(std::vector<std::shared_ptr<EditorPane>> panes) override { m_model.setPanes(std::move(panes)); }
    std::vector<std::shared_ptr<EditorPane>>
    panesInLayoutOrder(const std::vector<std::shared_ptr<EditorPane>> &extra) const override
    {
        return m_model.panesAndTabs().panesInLayoutOrder(extra);
    }
    void pruneEmptyPanes() override { m_model.panesAndTabs().pruneEmptyPanes(); }
    void activatePane(std::shared_ptr<EditorPane> pane) override { m_model.activatePane(std::move(pane)); }
    void selectTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab, bool focus) override
    {
        m_model.selectTab(pane, tab, focus);
    }
    std::optional<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
    findOpenTab(const std::string &url, const std::shared_ptr<EditorPane> &preferred) const override
    {
        return m_model.findOpenTab(url, preferred);
    }
    std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
    tabsShowing(const std::string &url) const override
    {
        return m_model.tabsShowing(url);
    }
    std::shared_ptr<EditorTab> reusableBlankTab(const EditorPane &pane, const EditorTab &newTab) const override
    {
        return m_model.panesAndTabs().reusableBlankTab(pane, newTab);
    }
    bool tabIsDirty(const EditorTab &tab) const override { return m_model.tabIsDirty(tab); }
    void loadTabContent(EditorTab &tab, EditorPane &pane) override { m_model.loadTabContent(tab, pane); }
    void saveFileViewState(const std::shared_ptr<EditorPane> &pane) override { m_model.saveFileViewState(pane); }
    bool sidebarHasFocus() const override { return m_model.sidebar().sidebarHasFocus(); }
    void focusActiveTabSoon() override { m_model.sidebar().focusActiveTabSoon(); }
    std::shared_ptr<EditorTab> makeMirrorTab(std::shared_ptr<EditorTab> tab, std::shared_ptr<EditorPane> source,
                                             std::shared_ptr<EditorPane> target) override
    {
        return m_model.makeMirrorTab(std::move(tab), std::move(source), std::move(target));
    }
    void syncMirrorsAfterSave(const std::shared_ptr<EditorPane> &source) override { m_model.syncMirrorsAfterSave(source); }
    void syncMirrorsFromTab(const std::shared_ptr<EditorTab> &source, const std::string &url) override
    {
        m_model.syncMirrorsFromTab(source, url);
    }
    void reopenDiff(const DiffSpec &compared, const std::shared_ptr<EditorPane> &target) override
    {
        m_model.diffFiles().reopenDiff(compared, target);
    }
    bool canMakeTerminalSession() const override { return bool(m_model.makeTerminalSession); }
    std::shared_ptr<EditorTab> addTerminalTab(std::shared_ptr<EditorPane> pane, const std::optional<std::string> &directory) override
    {
        return m_model.panesAndTabs().addTerminalTab(std::move(pane), directory);
    }
    std::shared_ptr<EditorTab> makeAssistantTab(std::shared_ptr<AssistantTabChat> chat) override
    {
        return m_model.makeAssistantTab(std::move(chat));
    }
    void forgetMCPSessionFiles(const Uuid &sessionID) override { m_model.tools().forgetMCPSessionFiles(sessionID); }
    void saveActiveDocument() override { m_model.saveActiveDocument(); }
    void openFileForReopen(const std::string &path, const std::shared_ptr<EditorPane> &pane, std::function<void()> then) override
    {
        m_model.fileOpens().openFileThen(path, AppModel::OpenRequest{true, true, true, pane}, std::nullopt, std::move(then));
    }
    void documentSaved(const std::shared_ptr<EditorPane> &pane, const std::string &url) override { m_model.documentSaved(pane, url); }
    void documentClosed(const EditorTab &tab, const std::optional<std::string> &url) override { m_model.documentClosed(tab, url); }
    void noteTextEdited() override { m_model.noteTextEdited(); }
    void reloadWebPreviewsOfSavedFile(const std::string &url) override { m_model.watcher().reloadWebPreviewsOfSavedFile(url); }
    std::optional<GitStatusKind> gitStatus(const std::string &url) const override { return m_model.git().gitStatus(url); }
    void refreshGitFileStatus() override { m_model.git().refreshGitFileStatus(); }
    void reloadGitBaseline(const std::shared_ptr<EditorTab> &tab) override { m_model.git().reloadGitBaseline(tab); }
    void recomputeGitDiffForFile(const std::string &url) override { m_model.git().recomputeGitDiffForFile(url); }
    void refreshInlineBlame(const std::shared_ptr<EditorTab> &tab) override { m_model.git().refreshInlineBlame(tab); }
    void refreshInlineBlameOfFile(const std::string &url) override { m_model.git().refreshInlineBlameOfFile(url); }
    void refreshFileTree() override { m_model.refreshFileTree(); }
    std::shared_ptr<FileNode> expandTreeTo(const std::string &url) override { return m_model.sidebar().expandTreeTo(url); }
    void persistTabs() override { m_model.persistence().persistTabs(); }
    void persistAssistantSessions() override { m_model.persistence().persistAssistantSessions(); }

private:
    AppModel &m_model;
};

class FileOpensWindow final : public AppModelFileOpens::Window {
public:
    explicit FileOpensWindow(AppModel &model) : m_model(model) {}

    std::weak_ptr<void> lifetime() override { return m_model.weak_from_this(); }
    void debounce(std::shared_ptr<WorkItem> &slot, std::chrono::milliseconds delay, std::function<void()> action) override
    {
        m_model.debounce(slot, delay, [action = std::move(action)](AppModel &) { action(); });
    }
    void afterCurrentWork(std::function<void()> action) override
    {
        m_model.afterCurrentWork([action = std::move(action)](AppModel &) { action(); });
    }
    void setWarning(std::optional<EditorWarning> warning) override { m_model.setWarning(std::move(warning)); }
    std::string fileDisplayName(const std::string &url) const override { return m_model.fileDisplayName(url); }
    void setSelectedURL(std::optional<std::string> url) override { m_model.setSelectedURL(std::move(url)); }
    void setLaunchOpenSettled() override { m_model.setLaunchOpenSettled(); }
    std::shared_ptr<EditorPane> pane(const Uuid &id) const override { return m_model.panesAndTabs().pane(id); }
    std::shared_ptr<EditorPane> activePane() const override { return m_model.activePane(); }
    std::shared_ptr<EditorPane> activeDocumentPane() const override { return m_model.activeDocumentPane(); }
    std::shared_ptr<EditorPane> adjacentPane(const std::shared_ptr<EditorPane> &from, int step) const override
    {
        return m_model.panesAndTabs().adjacentPane(from, step);
    }
    std::shared_ptr<EditorPane> splitPane(std::shared_ptr<EditorPane> pane, SplitOrientation axis, bool before) override
    {
        return m_model.panesAndTabs().splitPane(std::move(pane), axis, before);
    }
    void activatePane(std::shared_ptr<EditorPane> pane) override { m_model.activatePane(std::move(pane)); }
    void setActiveDocumentPaneID(std::optional<Uuid> id) override { m_model.setActiveDocumentPaneID(std::move(id)); }
    void selectTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab, bool focus) override
    {
        m_model.selectTab(pane, tab, focus);
    }
    void stageReveal(const std::shared_ptr<EditorPane> &pane, EditorPane::StagedReveal reveal) override
    {
        m_model.stageReveal(pane, std::move(reveal));
    }
    std::optional<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
    findOpenTab(const std::string &url, const std::shared_ptr<EditorPane> &preferred) const override
    {
        return m_model.findOpenTab(url, preferred);
    }
    std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
    tabsShowing(const std::string &url) const override
    {
        return m_model.tabsShowing(url);
    }
    std::shared_ptr<EditorTab> reusableBlankTab(const EditorPane &pane, const EditorTab &newTab) const override
    {
        return m_model.panesAndTabs().reusableBlankTab(pane, newTab);
    }
    void saveFileViewState(const std::shared_ptr<EditorPane> &pane) override { m_model.saveFileViewState(pane); }
    void recordRecentFile(const EditorPane &pane) override { m_model.recordRecentFile(pane); }
    void focusActiveTabSoon() override { m_model.sidebar().focusActiveTabSoon(); }
    bool opensInPreview(const std::string &url, const EditorPane &pane) const override { return m_model.opensInPreview(url, pane); }
    void showPreview(std::shared_ptr<EditorTab> tab) override { m_model.showPreview(std::move(tab)); }
    void showSource(std::shared_ptr<EditorTab> tab, bool remember) override { m_model.showSource(std::move(tab), remember); }
    std::shared_ptr<EditorTab> makeMirrorTab(std::shared_ptr<EditorTab> tab, std::shared_ptr<EditorPane> source,
                                             std::shared_ptr<EditorPane> target) override
    {
        return m_model.makeMirrorTab(std::move(tab), std::move(source), std::move(target));
    }
    std::shared_ptr<EditorTab> mirrorDocument(std::shared_ptr<EditorTab> tab, std::shared_ptr<EditorPane> target) override
    {
        return m_model.documents().mirrorDocument(std::move(tab), std::move(target));
    }
    void morphTabToDiff(std::shared_ptr<EditorTab> tab) override { m_model.morphTabToDiff(std::move(tab)); }
    void morphDiffToDocument(std::shared_ptr<EditorTab> tab,
                             std::function<void(const std::shared_ptr<EditorTab> &shown)> done) override
    {
        m_model.morphDiffToDocument(std::move(tab), std::move(done));
    }
    std::shared_ptr<EditorTab> openDiff(const DiffSpec &spec, std::shared_ptr<EditorPane> pane) override
    {
        return m_model.diffFiles().openDiff(spec, std::move(pane));
    }
    void documentOpened(const std::shared_ptr<EditorPane> &pane) override { m_model.documentOpened(pane); }
    void persistTabs() override { m_model.persistence().persistTabs(); }
    void loadFileText(const std::string &path, std::function<void(FileLoadResult)> completion) override
    {
        m_model.documents().loadFileText(path, std::move(completion));
    }
    void closeTab(const std::shared_ptr<EditorTab> &tab) override { m_model.documents().closeTab(tab); }

private:
    AppModel &m_model;
};

} // namespace

std::unique_ptr<AppModelSidebar::Window> sidebarWindowOf(AppModel &model) { return std::make_unique<SidebarWindow>(model); }

std::unique_ptr<AppModelChats::Window> chatsWindowOf(AppModel &model) { return std::make_unique<ChatsWindow>(model); }

std::unique_ptr<AppModelWatcher::Window> watcherWindowOf(AppModel &model) { return std::make_unique<WatcherWindow>(model); }

std::unique_ptr<AppModelTools::Window> toolsWindowOf(AppModel &model) { return std::make_unique<ToolsWindow>(model); }

std::unique_ptr<AppModelGit::Window> gitWindowOf(AppModel &model) { return std::make_unique<GitWindow>(model); }

std::unique_ptr<AppModelPersistence::Window> persistenceWindowOf(AppModel &model)
{
    return std::make_unique<PersistenceWindow>(model);
}

std::unique_ptr<AppModelPanes::Window> panesWindowOf(AppModel &model) { return std::make_unique<PanesWindow>(model); }

std::unique_ptr<AppModelNavigation::Window> navigationWindowOf(AppModel &model)
{
    return std::make_unique<NavigationWindow>(model);
}

std::unique_ptr<AppModelDiffFiles::Window> diffFilesWindowOf(AppModel &model)
{
    return std::make_unique<DiffFilesWindow>(model);
}

std::unique_ptr<AppModelDocuments::Window> documentsWindowOf(AppModel &model)
{
    return std::make_unique<DocumentsWindow>(model);
}

std::unique_ptr<AppModelFileOpens::Window> fileOpensWindowOf(AppModel &model)
{
    return std::make_unique<FileOpensWindow>(model);
}

} // namespace tamb
