// Each manager's window, over the model's own members.

#include "workspace/AppModelWindows.h"

#include "workspace/AppModel.h"
#include "workspace-tools/mcp/EditorContext.h"

namespace tamb {

namespace {

// The model calls that more than one manager's window makes, each written once.
// A window takes from here those its face declares (each overrides the face's
// member of the same signature); a member its face does not declare stays an
// ordinary function nothing calls, and is never instantiated.
template<class Face>
class ModelForwards : public Face {
public:
    // Stores a reference only, so a window never keeps the model alive and must not outlive it.
    // Nothing on the model is called here, which means a window can be built while the model
    // itself is still being constructed. The windows below inherit this constructor, explicit
    // included, through their using lines.
    explicit ModelForwards(AppModel &model) : m_model(model) {}

    // The members of this template carry no override keyword, because a face that lacks one of
    // them would then fail to compile. The price is that a changed signature stops overriding
    // without a message at this spot; where the face's member is pure, the error shows up later,
    // when the window is made and its class is still abstract. The weak pointer is empty until a
    // shared_ptr owns the model, so fetch it when work is deferred and not during the model's
    // construction.
    std::weak_ptr<void> lifetime() { return m_model.weak_from_this(); }
    SidebarMode sidebarMode() const { return m_model.sidebarMode(); }
    // Passes the property on to the model's own notify, so what a manager announces goes out from
    // the model and not from the manager.
    void notify(AppModelProperty property) { m_model.notify(property); }
    std::shared_ptr<EditorPane> activePane() const { return m_model.activePane(); }
    std::shared_ptr<EditorPane> activeDocumentPane() const { return m_model.activeDocumentPane(); }
    void revealInSidebar(const std::string &path) { m_model.revealInSidebar(path); }
    // Reads the model's field at the moment of the call and returns a shared owner. The pointer
    // can be null if the feature is not set, and a caller that goes on using it should hold the
    // returned pointer instead of asking twice.
    std::shared_ptr<WorkspaceRootFeature> workspaceSearch() const { return m_model.features.workspaceSearch; }
    // Hands out a mutable reference from a const member: the state belongs to the model, so
    // constness of the window says nothing about whether the git pane's state may be changed
    // through it.
    GitPaneState &gitPane() const { return m_model.gitPane(); }
    // This lookup and the tab and pane queries after it go to the panes manager, while activePane
    // and activeDocumentPane above are asked of the model itself. Which object answers is decided
    // here alone, so a query can move between managers without touching its callers.
    std::shared_ptr<EditorPane> pane(const Uuid &id) const { return m_model.panesAndTabs().pane(id); }
    std::shared_ptr<EditorTab> activeTab() const { return m_model.panesAndTabs().activeTab(); }
    std::shared_ptr<EditorTab> activeDocumentTab() const { return m_model.panesAndTabs().activeDocumentTab(); }
    std::shared_ptr<EditorPane> paneContaining(const EditorTab &tab) const { return m_model.panesAndTabs().paneContaining(tab); }
    std::shared_ptr<EditorPane> adjacentPane(const std::shared_ptr<EditorPane> &from, int step) const
    {
        return m_model.panesAndTabs().adjacentPane(from, step);
    }
    // The pane is taken by value and moved on, which spares a second reference count change and
    // keeps the pane owned for the length of the call, even if the caller's own pointer is reset
    // by the split.
    std::shared_ptr<EditorPane> splitPane(std::shared_ptr<EditorPane> pane, SplitOrientation axis, bool before)
    {
        return m_model.panesAndTabs().splitPane(std::move(pane), axis, before);
    }
    // Answered by the tools manager, not the panes manager that does the splitting above. Both the
    // edge and the outer node are optional and are passed through untouched, so their empty cases
    // are settled there.
    std::shared_ptr<EditorPane> paneForDrop(const std::shared_ptr<EditorPane> &target, const std::optional<SplitEdge> &edge,
                                            const std::optional<Uuid> &outerNode)
    {
        return m_model.tools().paneForDrop(target, edge, outerNode);
    }
    void activatePane(std::shared_ptr<EditorPane> pane) { m_model.activatePane(std::move(pane)); }
    void selectTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab, bool focus)
    {
        m_model.selectTab(pane, tab, focus);
    }
    // Inserting and closing go to the documents manager, whereas selecting a tab goes to the
    // model. Inserting here does not select: a caller that wants the tab in front has to call
    // selectTab as well, unless the documents manager does so itself.
    void insertTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab)
    {
        m_model.documents().insertTab(pane, tab);
    }
    void closeTab(const std::shared_ptr<EditorTab> &tab) { m_model.documents().closeTab(tab); }
    std::shared_ptr<EditorTab> makeAssistantTab(std::shared_ptr<AssistantTabChat> chat)
    {
        return m_model.makeAssistantTab(std::move(chat));
    }
    bool isInWorkspace(const std::string &url) const { return m_model.isInWorkspace(url); }
    std::string relativePath(const std::string &url) const { return m_model.relativePath(url); }
    void persistTabs() { m_model.persistence().persistTabs(); }
    void persistAssistantSessions() { m_model.persistence().persistAssistantSessions(); }
    void checkActiveDocumentOnDisk(const std::shared_ptr<EditorPane> &pane) { m_model.documents().checkActiveDocumentOnDisk(pane); }
    void refreshGitFileStatus() { m_model.git().refreshGitFileStatus(); }
    // The slot is passed by reference all the way through, so the model works on the calling
    // manager's own field and each field debounces separately. Two managers that use different
    // slots do not cancel each other's work.
    void debounce(std::shared_ptr<WorkItem> &slot, std::chrono::milliseconds delay, std::function<void()> action)
    {
        // The model's debounce gives its callback the model, which a manager must not see, so this
        // lambda drops the argument and runs the plain action. The action is moved into the
        // closure because it runs after this call has returned, when the parameter is gone.
        m_model.debounce(slot, delay, [action = std::move(action)](AppModel &) { action(); });
    }
    std::shared_ptr<EditorTab> addTerminalTab(std::shared_ptr<EditorPane> pane, const std::optional<std::string> &directory)
    {
        return m_model.panesAndTabs().addTerminalTab(std::move(pane), directory);
    }
    void saveState() { m_model.saveState(); }
    bool unsavedTabsUnder(const std::string &url) const { return m_model.persistence().unsavedTabsUnder(url); }
    bool sidebarHasFocus() const { return m_model.sidebar().sidebarHasFocus(); }
    void refreshFileTree() { m_model.refreshFileTree(); }
    // Adapts the callback in the same way as debounce, but takes no slot, so the caller gets no
    // handle here with which to replace or cancel the action. Anything the action captures must
    // stay valid until it runs; lifetime() gives a manager the means to check.
    void afterCurrentWork(std::function<void()> action)
    {
        m_model.afterCurrentWork([action = std::move(action)](AppModel &) { action(); });
    }
    void refreshMirroredPaths() { m_model.refreshMirroredPaths(); }
    std::string fileDisplayName(const std::string &url) const { return m_model.fileDisplayName(url); }
    void saveFileViewState(const std::shared_ptr<EditorPane> &pane) { m_model.saveFileViewState(pane); }
    bool tabIsDirty(const EditorTab &tab) const { return m_model.tabIsDirty(tab); }
    void focusEditor(int retries) { m_model.focusEditor(retries); }
    std::shared_ptr<EditorTab> makeTerminalTab(const TerminalSessionRequest &request)
    {
        return m_model.makeTerminalTab(request);
    }
    std::shared_ptr<EditorPane> makePane() { return m_model.makePane(); }
    bool canSplitPane(const EditorPane &pane, SplitOrientation axis) const { return m_model.panesAndTabs().canSplitPane(pane, axis); }
    void setLayout(PaneLayout layout) { m_model.setLayout(std::move(layout)); }
    void setPanes(std::vector<std::shared_ptr<EditorPane>> panes) { m_model.setPanes(std::move(panes)); }
    std::vector<std::shared_ptr<EditorPane>>
    panesInLayoutOrder(const std::vector<std::shared_ptr<EditorPane>> &extra) const
    {
        return m_model.panesAndTabs().panesInLayoutOrder(extra);
    }
    // Takes an id and not a pane, so the pane has to be findable by that id for the later lookups
    // through pane() to succeed. The document pane has its own setter further down, which also
    // accepts an empty id.
    void setActivePaneID(const Uuid &id) { m_model.setActivePaneID(id); }
    // Takes plain references, so neither the tab nor the pane is kept alive by the call. A caller
    // whose load can drop the tab or pane must hold its own shared pointer meanwhile.
    void loadTabContent(EditorTab &tab, EditorPane &pane) { m_model.loadTabContent(tab, pane); }
    void setLaunchOpenSettled() { m_model.setLaunchOpenSettled(); }
    void setActiveDocumentPaneID(std::optional<Uuid> id) { m_model.setActiveDocumentPaneID(std::move(id)); }
    void setSelectedURL(std::optional<std::string> url) { m_model.setSelectedURL(std::move(url)); }
    void morphTabToDiff(std::shared_ptr<EditorTab> tab) { m_model.morphTabToDiff(std::move(tab)); }
    void saveActiveDocument() { m_model.saveActiveDocument(); }
    // All three pointers are handed over by value. This one makes the mirror through the model,
    // while mirrorDocument below goes through the documents manager and takes no source pane.
    std::shared_ptr<EditorTab> makeMirrorTab(std::shared_ptr<EditorTab> tab, std::shared_ptr<EditorPane> source,
                                             std::shared_ptr<EditorPane> target)
    {
        return m_model.makeMirrorTab(std::move(tab), std::move(source), std::move(target));
    }
    std::shared_ptr<EditorTab> mirrorDocument(std::shared_ptr<EditorTab> tab, std::shared_ptr<EditorPane> target)
    {
        return m_model.documents().mirrorDocument(std::move(tab), std::move(target));
    }
    void showPreview(std::shared_ptr<EditorTab> tab) { m_model.showPreview(std::move(tab)); }
    void showSource(std::shared_ptr<EditorTab> tab, bool remember) { m_model.showSource(std::move(tab), remember); }
    // Returns pairs, not just tabs, because one file can be open in several panes. The vector owns
    // its panes and tabs, so a caller may close some of them while walking it without the rest
    // going stale.
    std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
    tabsShowing(const std::string &url) const
    {
        return m_model.tabsShowing(url);
    }
    std::optional<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
    findOpenTab(const std::string &url, const std::shared_ptr<EditorPane> &preferred) const
    {
        return m_model.findOpenTab(url, preferred);
    }
    std::shared_ptr<EditorTab> reusableBlankTab(const EditorPane &pane, const EditorTab &newTab) const
    {
        return m_model.panesAndTabs().reusableBlankTab(pane, newTab);
    }
    void focusActiveTabSoon() { m_model.sidebar().focusActiveTabSoon(); }

protected:
    // Protected so that the windows below can reach the parts of the model their own face needs.
    // As a reference member it does not become const inside const members, which is why a const
    // query such as gitPane() can still return something mutable.
    AppModel &m_model;
};

// What the sidebar manager may ask of the rest of the model. Each class below follows the same
// pattern: the base supplies the calls shared between faces, and only the calls particular to this
// face are written out, with override so that the compiler checks them against it.
class SidebarWindow final : public ModelForwards<AppModelSidebar::Window> {
public:
    using ModelForwards::ModelForwards;

    void setSidebarMode(SidebarMode mode) override { m_model.setSidebarMode(mode); }
    // Kept apart from setSidebarMode above: the two reach different members of the model, so one
    // cannot stand in for the other. The mode bar's window uses this one, and showTasksMode in the
    // tools window uses the other.
    void activateSidebarMode(SidebarMode mode) override { m_model.activateSidebarMode(mode); }
    void setSidebarCollapsed(bool collapsed) override { m_model.setSidebarCollapsed(collapsed); }
    void setPanesResizing(bool resizing) override { m_model.setPanesResizing(resizing); }
    void saveWorkspaceStateSoon() override { m_model.persistence().saveWorkspaceStateSoon(); }
    bool activeTabIsNonDocument() const override { return m_model.panesAndTabs().activeTabIsNonDocument(); }
    std::shared_ptr<EditorPane> focusedPane() const override { return m_model.panesAndTabs().focusedPane(); }
    std::optional<std::string> currentFileURL() const override { return m_model.panesAndTabs().currentFileURL(); }
    // The action is moved into the file opens manager and may run after this call returns, so it
    // must not capture the caller's locals by reference.
    void afterOpensLand(std::function<void()> action) override { m_model.fileOpens().afterOpensLand(std::move(action)); }
};

// Gives the chats manager its tab operations from the panes manager, and the editor context from
// the tools manager. The context is returned by value, so it is a snapshot that does not follow
// later edits or tab changes.
class ChatsWindow final : public ModelForwards<AppModelChats::Window> {
public:
    using ModelForwards::ModelForwards;

    void revealTab(const std::shared_ptr<EditorTab> &tab) override { m_model.panesAndTabs().revealTab(tab); }
    void dropPristineUntitledTab(const std::shared_ptr<EditorTab> &newTab) override { m_model.panesAndTabs().dropPristineUntitledTab(newTab); }
    std::shared_ptr<EditorTab> newAssistantTab(std::shared_ptr<EditorPane> pane) override
    {
        return m_model.panesAndTabs().newAssistantTab(std::move(pane));
    }
    std::shared_ptr<EditorTab> tabOfKind(TabKind kind) override { return m_model.panesAndTabs().tabOfKind(kind); }
    EditorContext editorContext() const override { return m_model.tools().editorContext(); }
};

// The watcher's way out to the documents, git and sidebar. A batch of disk changes comes in at the
// watcher and leaves through these calls, so the watcher itself needs no knowledge of which
// manager does the work.
class WatcherWindow final : public ModelForwards<AppModelWatcher::Window> {
public:
    using ModelForwards::ModelForwards;

    void setWarning(EditorWarning warning) override { m_model.setWarning(std::move(warning)); }
    bool sidebarCollapsed() const override { return m_model.sidebarCollapsed(); }
    void repointTabs(const std::string &oldURL, const std::string &newURL) override { m_model.repointTabs(oldURL, newURL); }
    void checkDocumentsOnDisk() override { m_model.documents().checkDocumentsOnDisk(); }
    // The filter gets a file's path and decides whether that tab is to be reread. It is passed by
    // reference without a copy, so it lives only as long as the caller's function object; the same
    // goes for the background variant below.
    void refreshTabsFromDisk(const std::function<bool(const std::string &url)> &filter) override
    {
        m_model.documents().refreshTabsFromDisk(filter);
    }
    void refreshBackgroundTabsFromDisk(const std::function<bool(const std::string &url)> &filter) override
    {
        m_model.documents().refreshBackgroundTabsFromDisk(filter);
    }
    void noteFolderFilesChanged() override { m_model.noteFolderFilesChanged(); }
    void reloadGitBaselines(const std::vector<std::shared_ptr<EditorTab>> &tabs) override { m_model.git().reloadGitBaselines(tabs); }
    void scheduleInlineBlame(const std::shared_ptr<EditorTab> &tab) override { m_model.scheduleInlineBlame(tab); }
    // The flag is a plain field of the git manager, not of the watcher that works it out. Reading
    // and writing the same field here keeps one copy, so git sees the watcher's answer as soon as
    // it is set.
    bool watchedRootOwnsItsGitDir() const override { return m_model.git().watchedRootOwnsItsGitDir; }
    // A bare assignment that announces nothing. Code that must react to a changed answer has to be
    // called separately after this.
    void setWatchedRootOwnsItsGitDir(bool owns) override { m_model.git().watchedRootOwnsItsGitDir = owns; }
};

// What the tools manager may ask for: diagnostics, panes at the outer edge, transient documents,
// and the two calls that change the sidebar and the prompts.
class ToolsWindow final : public ModelForwards<AppModelTools::Window> {
public:
    using ModelForwards::ModelForwards;

    DiagnosticsState *diagnostics() const override { return m_model.diagnostics(); }
    // Returned as a shared pointer, unlike the raw diagnostics pointer above, which gives no
    // ownership and must not be kept beyond the model's life. Both can be null as far as their
    // types go, so check them before use.
    std::shared_ptr<EditorTab> diagnosticsDocumentTab() const override { return m_model.diagnosticsDocumentTab(); }
    std::shared_ptr<EditorPane> addPaneAtOuterEdge(const Uuid &nodeID, SplitEdge edge) override
    {
        return m_model.panesAndTabs().addPaneAtOuterEdge(nodeID, edge);
    }
    void openTransientDocument(const std::string &name, const std::string &extension, const std::string &text) override
    {
        m_model.panesAndTabs().openTransientDocument(name, extension, text);
    }
    void showTasksMode() override
    {
        // Only a collapsed sidebar is opened, so an already open one gets no needless call. It is
        // opened before the mode is set: with a collapsed sidebar the calls are
        // setSidebarCollapsed(false), then setSidebarMode(Run); with an open one, just the second.
        if (m_model.sidebarCollapsed()) m_model.setSidebarCollapsed(false);
        m_model.setSidebarMode(SidebarMode::Run);
    }
    void askToDeleteRunTask(const Uuid &id) override
    {
        // Prompts are changed only inside updatePrompts, which hands the callback the state to
        // edit. The lambda captures the id by reference, so this relies on updatePrompts running
        // it before it returns; a deferred call would need a capture by value.
        m_model.updatePrompts([&](AppModel::Prompts &prompts) { prompts.runTaskDelete = id; });
    }
};

// Carries the git manager's requests to the tabs, the diffs, the watcher, the sidebar and the
// prompts. Branch operations and discards are started or asked about here, but carried out by the
// model.
class GitWindow final : public ModelForwards<AppModelGit::Window> {
public:
    using ModelForwards::ModelForwards;

    void setWarning(EditorWarning warning) override { m_model.setWarning(std::move(warning)); }
    std::shared_ptr<EditorTab> tab(const Uuid &id) const override { return m_model.panesAndTabs().tab(id); }
    // A reference into the model's own set, not a copy. Do not keep it, or an iterator into it,
    // across a call that can change which files are mirrored, such as refreshMirroredPaths.
    const std::set<std::string> &mirroredPaths() const override { return m_model.mirroredPaths(); }
    std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
    bufferTabsShowing(const std::string &url) const override
    {
        return m_model.bufferTabsShowing(url);
    }
    const std::optional<std::string> &selectedURL() const override { return m_model.selectedURL(); }
    void showSourceControl() override { m_model.sidebar().showSourceControl(); }
    void openFile(const std::string &path, bool newTab) override
    {
        // Starts from the default request and sets just one field, so the remaining fields keep
        // whatever OpenRequest gives them by default and a field added later needs no change here.
        AppModel::OpenRequest request;
        request.newTab = newTab;
        m_model.openFile(path, request);
    }
    void openChangeDiff(const std::string &url, bool newTab) override { m_model.diffFiles().openChangeDiff(url, newTab); }
    // The diff manager returns the opened tab, as the panes window's version shows, but this face
    // does not need it and the result is dropped.
    void openDiff(const DiffSpec &spec, std::shared_ptr<EditorPane> pane) override { m_model.diffFiles().openDiff(spec, std::move(pane)); }
    void loadDiff(const std::shared_ptr<EditorTab> &tab) override { m_model.diffFiles().loadDiff(tab); }
    void prewarmCommitDiff(const DiffSpec &compared) override { m_model.diffFiles().prewarmCommitDiff(compared); }
    // Git and the watcher reach each other in both directions: the watcher asks for a status
    // refresh through its window, and git can ask for the watcher's deferred work through this
    // call. Keep that in mind when changing either side, so that one does not start the other
    // without end.
    void flushDeferredWatcherWork() override { m_model.watcher().flushDeferredWatcherWork(); }
    void runBranchOperation(BranchOperation operation) override { m_model.runBranchOperation(std::move(operation)); }
    void runBranchRename(BranchOperation operation) override
    {
        // Same entry point as runBranchOperation above, with a pointer to a member of Prompts as a
        // second argument. That picks the prompt field the model is to use for this operation,
        // gitRenameError, where the plain call leaves the choice to the default.
        m_model.runBranchOperation(std::move(operation), &AppModel::Prompts::gitRenameError);
    }
    void askToRebase(const std::string &branch) override
    {
        m_model.updatePrompts([&](AppModel::Prompts &prompts) { prompts.rebase = branch; });
    }
    void askToDiscard(std::vector<GitChange> changes) override
    {
        // The list is moved out of the parameter, so the callback may run only once: a second run
        // would store an empty or unspecified list. discardPrompt below reads the same field back.
        m_model.updatePrompts([&](AppModel::Prompts &prompts) { prompts.discard = std::move(changes); });
    }
    // An empty optional means no discard is being asked about, which differs from a present but
    // empty list. The reference points at the live prompt state, so copy the changes before
    // anything clears or replaces the prompt.
    const std::optional<std::vector<GitChange>> &discardPrompt() const override { return m_model.prompts().discard; }
    // The unfiltered form: the watcher's window passes a filter to the same manager to limit which
    // tabs are reread, while git passes none.
    void refreshTabsFromDisk() override { m_model.documents().refreshTabsFromDisk(); }
    void trashItem(const std::string &item, bool refresh, bool keepUnsavedTabs) override
    {
        m_model.trashItem(item, refresh, keepUnsavedTabs);
    }
};

// What saving and restoring need from the model: the open paths and unsaved text on the way out,
// and opening a folder, tabs and chat history on the way back.
class PersistenceWindow final : public ModelForwards<AppModelPersistence::Window> {
public:
    using ModelForwards::ModelForwards;

    void setWarning(EditorWarning warning) override { m_model.setWarning(std::move(warning)); }
    void perfLine(const std::string &line) override { m_model.perfLine(line); }
    std::set<std::string> openFilePaths() const override { return m_model.openFilePaths(); }
    void syncOpenFileWatches() override { m_model.watcher().syncOpenFileWatches(); }
    // Has the documents manager collect edits still held by the editor. Code that saves text
    // should call this first, or the saved copy can miss what was typed last.
    void takeEditorEdits() override { m_model.documents().takeEditorEdits(); }
    bool anyUnsavedText() const override { return m_model.anyUnsavedText(); }
    void setUntitledClosePrompt(bool shown) override
    {
        // The flag is captured by value, so this callback, unlike those that capture by reference,
        // would stay valid even if it ran later.
        m_model.updatePrompts([shown](AppModel::Prompts &prompts) { prompts.untitledClose = shown; });
    }
    void collapseSidebar() override { m_model.sidebar().collapseSidebar(); }
    void newUntitledTab() override { m_model.newUntitledTab(); }
    bool openFolder(const std::string &path) override { return m_model.openFolder(path); }
    void restoreChatHistory() override { m_model.restoreChatHistory(); }
    void openFilesAskedDuringRestore() override
    {
        // The deferred list is taken once, before the first pass, and the loop then works on what
        // was taken. Each entry is opened in list order with its own request, preview choice and
        // callback.
        for (AppModelFileOpens::DeferredOpen &open : m_model.fileOpens().takeOpensAfterRestore()) {
            const auto &panes = m_model.panes();
            // The restore can replace the panes, so a pane remembered with the request may no
            // longer be in the layout. If the request names pane A and the panes are now B and C,
            // the search reaches the end and the pane is cleared, so the file is not opened into a
            // detached pane. A request with no pane skips the search. The list is fetched again on
            // each pass because an open can change it.
            if (open.request.pane && std::find(panes.begin(), panes.end(), open.request.pane) == panes.end())
                open.request.pane.reset();
            // Only the callback is moved, since nothing else reads it; path, request and preview
            // stay in the entry and are passed along as they are.
            m_model.fileOpens().openFileThen(open.path, open.request, open.preview, std::move(open.then));
        }
    }
};

// The widest of these windows: commands on tabs and panes go from the panes manager to the
// documents, file rows, diffs, links and chats. The checks that enable a command and the command
// itself go to the same manager, so that they judge by the same state.
class PanesWindow final : public ModelForwards<AppModelPanes::Window> {
public:
    using ModelForwards::ModelForwards;

    void requestCloseTabs(std::vector<std::shared_ptr<EditorTab>> tabs) override { m_model.documents().requestCloseTabs(std::move(tabs)); }
    bool canCloseTabsToTheLeft(const std::shared_ptr<EditorTab> &tab) const override { return m_model.documents().canCloseTabsToTheLeft(tab); }
    bool canCloseTabsToTheRight(const std::shared_ptr<EditorTab> &tab) const override
    {
        return m_model.documents().canCloseTabsToTheRight(tab);
    }
    // Returns the tabs as shared pointers, so the list stays usable while closing them; canClose
    // queries above only answer yes or no.
    std::vector<std::shared_ptr<EditorTab>> savedTabs(const std::shared_ptr<EditorTab> &tab) const override
    {
        return m_model.documents().savedTabs(tab);
    }
    void closeOtherTabs(const std::shared_ptr<EditorTab> &tab) override { m_model.documents().closeOtherTabs(tab); }
    void closeSavedTabs(const std::shared_ptr<EditorTab> &tab) override { m_model.documents().closeSavedTabs(tab); }
    void closeTabsToTheRight(const std::shared_ptr<EditorTab> &tab) override { m_model.documents().closeTabsToTheRight(tab); }
    void closeTabsToTheLeft(const std::shared_ptr<EditorTab> &tab) override { m_model.documents().closeTabsToTheLeft(tab); }
    void uncollapseSidebar() override { m_model.sidebar().uncollapseSidebar(); }
    // The item is optional for rename, move and trash, and the empty case is passed on for the
    // file rows manager to settle. The copy commands further down take a plain string, so they
    // need an actual item.
    void beginRename(const std::optional<std::string> &item) override { m_model.fileRows().beginRename(item); }
    void beginMove(const std::optional<std::string> &item) override { m_model.fileRows().beginMove(item); }
    void requestTrash(const std::optional<std::string> &item) override { m_model.fileRows().requestTrash(item); }
    bool canShowDiff(const EditorTab &tab) const override { return m_model.canShowDiff(tab); }
    std::string workspaceRelativePath(const std::string &url) const override { return m_model.fileRows().workspaceRelativePath(url); }
    // A reference to git's live status map. Look up what is needed and let it go: a status refresh
    // may change the map, and iterators held across it would not be reliable.
    const std::map<std::string, GitStatusKind> &gitFileStatus() const override { return m_model.git().gitFileStatus(); }
    // The result comes through the callback and not as a return value, so code that depends on the
    // document being shown belongs in done, not after this call.
    void morphDiffToDocument(std::shared_ptr<EditorTab> tab,
                             std::function<void(const std::shared_ptr<EditorTab> &shown)> done) override
    {
        m_model.morphDiffToDocument(std::move(tab), std::move(done));
    }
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
        // Resolving needs the pane as well as the link text, so the same link can give different
        // files in different panes.
        const std::optional<AppModelLinks::FileLink> file = m_model.links().resolveFileLink(link, pane);
        // Keeps only the path and drops whatever else the resolved link holds; nullopt means the
        // link did not resolve to a file. The path is wrapped in an optional because the two
        // branches of the conditional need a common type, which a string and nullopt do not have.
        return file ? std::optional(file->path) : std::nullopt;
    }
    void copyPath(const std::string &item) override { m_model.fileRows().copyPath(item); }
    void copyRelativePath(const std::string &item) override { m_model.fileRows().copyRelativePath(item); }
    bool copyModifierHeld() const override { return m_model.copyModifierHeld(); }
    std::shared_ptr<EditorTab> resumeAssistantSession(const std::string &conversationID, std::shared_ptr<EditorPane> pane,
                                                      bool focus) override
    {
        return m_model.chatTabs().resumeAssistantSession(conversationID, std::move(pane), focus);
    }
    bool hasUnsavedChanges() const override { return m_model.persistence().hasUnsavedChanges(); }
};

// Lets the navigation manager open a file and place the reveal that goes with it. The two are
// separate calls, one to the model and one to the persistence manager.
class NavigationWindow final : public ModelForwards<AppModelNavigation::Window> {
public:
    using ModelForwards::ModelForwards;

    bool isShowingDiff() const override { return m_model.isShowingDiff(); }
    void placeStagedReveal(const std::shared_ptr<EditorPane> &pane, EditorPane::StagedReveal reveal) override
    {
        m_model.persistence().placeStagedReveal(pane, std::move(reveal));
    }
    void openFileForStop(const std::string &path) override
    {
        // Fields are set by name, so reordering the request's fields cannot change what is asked
        // for here. No pane is given, which leaves that choice to openFile.
        AppModel::OpenRequest request;
        request.newTab = true;
        request.focusAfterLoad = true;
        request.focusEditor = true;
        m_model.openFile(path, request);
    }
};

// Serves the diff manager when it reopens closed tabs, turns a diff into its document, or needs a
// diff's base reread or the diff recomputed.
class DiffFilesWindow final : public ModelForwards<AppModelDiffFiles::Window> {
public:
    using ModelForwards::ModelForwards;

    void takeKeyboardForReopened(const std::shared_ptr<EditorPane> &target, const std::shared_ptr<EditorTab> &tab) override
    {
        m_model.documents().takeKeyboardForReopened(target, tab);
    }
    // The request is filled by position: three flags, then the pane. A flag inserted or reordered
    // in OpenRequest would still compile here and silently change the meaning, so check this call
    // and the one in the documents window whenever that struct changes.
    void openFileForReopen(const std::string &path, const std::shared_ptr<EditorPane> &pane) override
    {
        // The reopen made `pane` active while the keyboard may be in
        // another pane, and an open into the active pane leaves the
        // keyboard where it is (the file may even be in front there
        // already): once the file shows, its pane's view takes it.
        m_model.fileOpens().openFileThen(path, AppModel::OpenRequest{true, true, true, pane}, std::nullopt, [&model = m_model] {
            // The active pane is read when the file shows, not when the open was asked for, so if
            // another pane has become active by then, that one gets the keyboard. With no active
            // pane nothing happens. The closure binds the model and not this window, so it does
            // not depend on the window object, only on the model being alive.
            if (auto shown = model.activePane()) shown->focusActiveTab();
        });
    }
    // The form without a callback: the diff manager is not told when the document is shown, unlike
    // callers of the versions that take done.
    void morphDiffToDocument(std::shared_ptr<EditorTab> tab) override { m_model.morphDiffToDocument(std::move(tab)); }
    void rereadDiffBase(const std::shared_ptr<EditorTab> &tab) override { m_model.diffEdits().rereadDiffBase(tab); }
    void scheduleRediff(const std::shared_ptr<EditorTab> &tab) override { m_model.diffEdits().scheduleRediff(tab); }
};

// Links the documents manager to everything that follows a document's life: prompts before
// closing, mirrors and git after saving, previews, and reopening. Saving and closing are decided
// in the manager; the consequences elsewhere go through here.
class DocumentsWindow final : public ModelForwards<AppModelDocuments::Window> {
public:
    using ModelForwards::ModelForwards;

    // This face and the file opens face pass an optional warning, so they can also send an empty
    // one; the others take a plain EditorWarning. The differing signatures are why setWarning is
    // written out in each window and not shared in ModelForwards.
    void setWarning(std::optional<EditorWarning> warning) override { m_model.setWarning(std::move(warning)); }
    void setSaveConflictPrompt(bool shown) override
    {
        m_model.updatePrompts([shown](AppModel::Prompts &prompts) { prompts.saveConflict = shown; });
    }
    // Returns the live prompt field by reference. After clearClosePrompt below the same reference
    // reads null, so a caller that still needs the tab, for example to close it once the user has
    // answered, must copy the pointer before clearing.
    const std::shared_ptr<EditorTab> &closePrompt() const override { return m_model.prompts().close; }
    void clearClosePrompt() override
    {
        m_model.updatePrompts([](AppModel::Prompts &prompts) { prompts.close.reset(); });
    }
    void askBeforeClosing(AppModelDocuments::ClosePrompt prompt, std::shared_ptr<EditorTab> tab) override
    {
        using ClosePrompt = AppModelDocuments::ClosePrompt;
        // Chooses the prompt field through a pointer to member, so the update below is written
        // once. UnsavedEdits gives close, ChatAtWork gives assistantClose, and every other value
        // falls through to terminalClose. A new ClosePrompt value would therefore show the
        // terminal prompt until a branch is added for it.
        std::shared_ptr<EditorTab> AppModel::Prompts::*shown = prompt == ClosePrompt::UnsavedEdits ? &AppModel::Prompts::close
                                                               : prompt == ClosePrompt::ChatAtWork ? &AppModel::Prompts::assistantClose
                                                                                                   : &AppModel::Prompts::terminalClose;
        // Sets just the chosen field: for ChatAtWork, assistantClose receives the tab while close
        // and terminalClose keep what they held. The prompt owns the tab from then on, so the tab
        // cannot vanish while the question is open.
        m_model.updatePrompts([&](AppModel::Prompts &prompts) { prompts.*shown = tab; });
    }
    void pruneEmptyPanes() override { m_model.panesAndTabs().pruneEmptyPanes(); }
    void syncMirrorsAfterSave(const std::shared_ptr<EditorPane> &source) override { m_model.syncMirrorsAfterSave(source); }
    void syncMirrorsFromTab(const std::shared_ptr<EditorTab> &source, const std::string &url) override
    {
        m_model.syncMirrorsFromTab(source, url);
    }
    void reopenDiff(const DiffSpec &compared, const std::shared_ptr<EditorPane> &target) override
    {
        m_model.diffFiles().reopenDiff(compared, target);
    }
    // Tests whether the model has been given a way to make terminal sessions, without making one.
    // Ask this before reopening a terminal tab.
    bool canMakeTerminalSession() const override { return bool(m_model.makeTerminalSession); }
    void forgetMCPSessionFiles(const Uuid &sessionID) override { m_model.tools().forgetMCPSessionFiles(sessionID); }
    // Like the diff window's reopen, but the caller brings the callback, so moving the keyboard is
    // up to the caller here. The positional request is the same and has the same dependence on
    // field order.
    void openFileForReopen(const std::string &path, const std::shared_ptr<EditorPane> &pane, std::function<void()> then) override
    {
        m_model.fileOpens().openFileThen(path, AppModel::OpenRequest{true, true, true, pane}, std::nullopt, std::move(then));
    }
    void documentSaved(const std::shared_ptr<EditorPane> &pane, const std::string &url) override { m_model.documentSaved(pane, url); }
    void documentClosed(const EditorTab &tab, const std::optional<std::string> &url) override { m_model.documentClosed(tab, url); }
    void noteTextEdited() override { m_model.noteTextEdited(); }
    void noteOnlyCopyMade() override { m_model.persistence().noteOnlyCopyMade(); }
    // A save reaches the web previews directly through the watcher manager, without waiting for
    // the change to be noticed on disk.
    void reloadWebPreviewsOfSavedFile(const std::string &url) override { m_model.watcher().reloadWebPreviewsOfSavedFile(url); }
    // An empty result means git has no status for the file, which callers must tell apart from any
    // actual status kind.
    std::optional<GitStatusKind> gitStatus(const std::string &url) const override { return m_model.git().gitStatus(url); }
    void reloadGitBaseline(const std::shared_ptr<EditorTab> &tab) override { m_model.git().reloadGitBaseline(tab); }
    void recomputeGitDiffForFile(const std::string &url) override { m_model.git().recomputeGitDiffForFile(url); }
    void refreshInlineBlame(const std::shared_ptr<EditorTab> &tab) override { m_model.git().refreshInlineBlame(tab); }
    void refreshInlineBlameOfFile(const std::string &url) override { m_model.git().refreshInlineBlameOfFile(url); }
    std::shared_ptr<FileNode> expandTreeTo(const std::string &url) override { return m_model.sidebar().expandTreeTo(url); }
};

// What opening a file needs: its text from the documents manager, staged reveals, recent files,
// and the choice between source, preview and diff.
class FileOpensWindow final : public ModelForwards<AppModelFileOpens::Window> {
public:
    using ModelForwards::ModelForwards;

    void setWarning(std::optional<EditorWarning> warning) override { m_model.setWarning(std::move(warning)); }
    // Goes to the model's stageReveal, not to placeStagedReveal of the persistence manager that
    // the navigation window uses. The reveal is moved, so the caller's copy is spent.
    void stageReveal(const std::shared_ptr<EditorPane> &pane, EditorPane::StagedReveal reveal) override
    {
        m_model.stageReveal(pane, std::move(reveal));
    }
    void recordRecentFile(const EditorPane &pane) override { m_model.recordRecentFile(pane); }
    bool opensInPreview(const std::string &url, const EditorPane &pane) const override { return m_model.opensInPreview(url, pane); }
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
    // The text arrives in the completion and not as a return value. The completion is moved along
    // and may outlive the caller's frame, so it should own what it captures and check that its tab
    // or pane is still wanted.
    void loadFileText(const std::string &path, std::function<void(FileLoadResult)> completion) override
    {
        m_model.documents().loadFileText(path, std::move(completion));
    }
};

class QuickOpenFaceWindow final : public ModelForwards<AppModelQuickOpenFace::Window> {
public:
    using ModelForwards::ModelForwards;

    void chooseQuickOpenResult() override { m_model.chooseQuickOpenResult(); }
    void closeQuickOpen(bool focusEditor) override { m_model.closeQuickOpen(focusEditor); }
};

class SideChatFaceWindow final : public ModelForwards<AppModelSideChatFace::Window> {
public:
    using ModelForwards::ModelForwards;

    // Passes no landing, so the model's default decides where the link opens; the panes and
    // preview windows hand one on explicitly.
    void openLink(const std::string &link, const std::shared_ptr<EditorPane> &pane) override { m_model.openLink(link, pane); }
    void showCommit(const BlameCommit &commit, const std::string &url) override { m_model.showCommit(commit, url); }
};

// Derives straight from the face and not through ModelForwards, since it forwards a single call
// and uses none of the shared ones. It therefore keeps its own reference, under the same rule: the
// model must outlive it.
class ModeBarFaceWindow final : public AppModelModeBarFace::Window {
public:
    explicit ModeBarFaceWindow(AppModel &model) : m_model(model) {}

    void activateSidebarMode(SidebarMode mode) override { m_model.activateSidebarMode(mode); }

private:
    AppModel &m_model;
};

class PreviewFaceWindow final : public ModelForwards<AppModelPreviewFace::Window> {
public:
    using ModelForwards::ModelForwards;

    void openLink(const std::string &link, const std::shared_ptr<EditorPane> &pane, OpenLanding landing) override
    {
        m_model.openLink(link, pane, landing);
    }
    void showCommit(const BlameCommit &commit, const std::string &url) override { m_model.showCommit(commit, url); }
    std::vector<SelectionAskMenu::Item> selectionAskMenuItems(const std::shared_ptr<EditorPane> &pane) override
    {
        return m_model.selectionAskMenuItems(pane);
    }
};

class GitPaneFaceWindow final : public ModelForwards<AppModelGitPaneFace::Window> {
public:
    using ModelForwards::ModelForwards;

    void commit(bool push) override { m_model.commit(push); }
    // The item being renamed is kept by the file rows manager, so the git pane and the file tree
    // share one rename at a time. The reference follows that state: after setRenamingURL it reads
    // the new value, so copy the old one first if it is still needed.
    const std::optional<std::string> &renamingURL() const override { return m_model.fileRows().renamingURL(); }
    void setRenamingURL(std::optional<std::string> url) override { m_model.fileRows().setRenamingURL(std::move(url)); }
    void renameItem(const std::string &item, const std::string &newName) override { m_model.fileRows().renameItem(item, newName); }
};

class AssistantPaneFaceWindow final : public ModelForwards<AppModelAssistantPaneFace::Window> {
public:
    using ModelForwards::ModelForwards;

    void setWarning(EditorWarning warning) override { m_model.setWarning(std::move(warning)); }
    void askToDeleteChat(AppModelChats::AssistantDeletePrompt prompt) override
    {
        // The prompt is copied, not moved, into the model's state, and the reference capture again
        // needs updatePrompts to run the callback before it returns.
        m_model.updatePrompts([&](AppModel::Prompts &prompts) { prompts.assistantDelete = prompt; });
    }
};

class DiffPaneFaceWindow final : public ModelForwards<AppModelDiffPaneFace::Window> {
public:
    using ModelForwards::ModelForwards;

    void flipDiffIgnoresWhitespace() override { m_model.flipDiffIgnoresWhitespace(); }
    bool performDiffLineCommand(DiffLineCommand command) override { return m_model.performDiffLineCommand(command); }
    void morphDiffToDocument(std::shared_ptr<EditorTab> tab,
                             std::function<void(const std::shared_ptr<EditorTab> &shown)> done) override
    {
        m_model.morphDiffToDocument(std::move(tab), std::move(done));
    }
    void stageReveal(const std::shared_ptr<EditorPane> &pane, EditorPane::StagedReveal reveal) override
    {
        m_model.stageReveal(pane, std::move(reveal));
    }
    bool sidebarCollapsed() const override { return m_model.sidebarCollapsed(); }
};

class DiffEditsWindow final : public ModelForwards<AppModelDiffEdits::Window> {
public:
    using ModelForwards::ModelForwards;

    // The url is optional and passed on even when empty, so an edit to a buffer without a file is
    // still reported.
    void noteBufferEdited(const std::optional<std::string> &url) override { m_model.noteBufferEdited(url); }
    void noteTextEdited() override { m_model.noteTextEdited(); }
    std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
    bufferTabsShowing(const std::string &url) const override
    {
        return m_model.bufferTabsShowing(url);
    }
};

class FileRowsWindow final : public ModelForwards<AppModelFileRows::Window> {
public:
    using ModelForwards::ModelForwards;

    void installDependencies(const std::string &manifest) override { m_model.installDependencies(manifest); }
    void setWarning(EditorWarning warning) override { m_model.setWarning(std::move(warning)); }
    void repointTabs(const std::string &oldURL, const std::string &newURL) override { m_model.repointTabs(oldURL, newURL); }
    void askToTrash(std::string item) override
    {
        // The parameter is captured by reference and copied into the prompt. Nothing is deleted
        // here: this only records what to ask about, and the trashing itself is a separate call.
        m_model.updatePrompts([&item](AppModel::Prompts &prompts) { prompts.trash = item; });
    }
};

class FileOutlineFaceWindow final : public ModelForwards<AppModelFileOutlineFace::Window> {
public:
    using ModelForwards::ModelForwards;

    std::shared_ptr<FileRowWorkspace> fileRowsFace() override { return m_model.fileRowsFace(); }
    bool compactFolders() const override { return m_model.compactFolders(); }
    const std::optional<std::string> &selectedURL() const override { return m_model.selectedURL(); }
    bool isShowingPrompt() const override { return m_model.isShowingPrompt(); }
    // The choice between trashing at once and asking first is made in the model, so the outline
    // must not assume the item is gone when this returns; isShowingPrompt above tells whether a
    // question is open.
    void trashOrPrompt(const std::optional<std::string> &item) override { m_model.trashOrPrompt(item); }
    void setWarning(EditorWarning warning) override { m_model.setWarning(std::move(warning)); }
};

} // namespace

// These factories are the only way to get a window from outside, because the classes are in an
// unnamed namespace. The caller owns the result as a pointer to the face and destroys it through
// that type, so every face needs a virtual destructor.
std::unique_ptr<AppModelSidebar::Window> sidebarWindowOf(AppModel &model) { return std::make_unique<SidebarWindow>(model); }

std::unique_ptr<AppModelChats::Window> chatsWindowOf(AppModel &model) { return std::make_unique<ChatsWindow>(model); }

// Building the window is also where completeness is checked: if the watcher's face gains a pure
// member that neither WatcherWindow nor ModelForwards implements, this line stops compiling.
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

std::unique_ptr<AppModelDiffEdits::Window> diffEditsWindowOf(AppModel &model) { return std::make_unique<DiffEditsWindow>(model); }

std::unique_ptr<AppModelFileRows::Window> fileRowsWindowOf(AppModel &model) { return std::make_unique<FileRowsWindow>(model); }

std::unique_ptr<AppModelQuickOpenFace::Window> quickOpenFaceWindowOf(AppModel &model)
{
    return std::make_unique<QuickOpenFaceWindow>(model);
}

std::unique_ptr<AppModelSideChatFace::Window> sideChatFaceWindowOf(AppModel &model) { return std::make_unique<SideChatFaceWindow>(model); }

// The caller cannot tell that this window skips the shared base; a shared call added to the mode
// bar's face would have to be written in ModeBarFaceWindow, or the class moved onto ModelForwards.
std::unique_ptr<AppModelModeBarFace::Window> modeBarFaceWindowOf(AppModel &model) { return std::make_unique<ModeBarFaceWindow>(model); }

std::unique_ptr<AppModelPreviewFace::Window> previewFaceWindowOf(AppModel &model) { return std::make_unique<PreviewFaceWindow>(model); }

std::unique_ptr<AppModelGitPaneFace::Window> gitPaneFaceWindowOf(AppModel &model) { return std::make_unique<GitPaneFaceWindow>(model); }

std::unique_ptr<AppModelAssistantPaneFace::Window> assistantPaneFaceWindowOf(AppModel &model) { return std::make_unique<AssistantPaneFaceWindow>(model); }

std::unique_ptr<AppModelDiffPaneFace::Window> diffPaneFaceWindowOf(AppModel &model) { return std::make_unique<DiffPaneFaceWindow>(model); }

// For a new manager, add a window class above and a factory like this one, and put a call in
// ModelForwards only once a second face declares it with the same signature.
std::unique_ptr<AppModelFileOutlineFace::Window> fileOutlineFaceWindowOf(AppModel &model) { return std::make_unique<FileOutlineFaceWindow>(model); }

} // namespace tamb
