#pragma once

#include "language/formatting/FormatCaretMap.h"
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "foundation/ask/SelectionAskMenu.h"
#include "editor/model/DocMenuEntry.h"
#include "editor/model/EditorPane.h"
#include "editor/model/NavigationHistory.h"
#include "editor/model/OpenLanding.h"
#include "foundation/Observable.h"
#include "foundation/Uuid.h"
#include "git/GitChange.h"
#include "git/GitCommand.h"
#include "git/GitOperation.h"
#include "git/GitRepository.h"
#include "git/GitStatusKind.h"
#include "language/DocumentDiagnostics.h"
#include "language/LSPCompletionItem.h"
#include "language/presenter/DiagnosticsWorkspace.h"
#include "language/view/ProblemsWorkspace.h"
#include "workspace/AppModelGit.h"
#include "workspace/AppModelGitPaneFace.h"
#include "workspace/AppModelDiffPaneFace.h"
#include "workspace/AppModelQuickOpenFace.h"
#include "editor/host/EditorWorkspace.h"
#include "repository/RepositoryState.h"
#include "run/HeadlessRunner.h"
#include "terminal/TerminalWorkspace.h"
#include "foundation/panes/PaneLayout.h"
#include "foundation/panes/TabTransfer.h"
#include "workspace-tools/quick-open/PaletteCommand.h"
#include "workspace/AppModelProperty.h"
#include "workspace/AppModelCore.h"
#include "workspace/AppModelServices.h"
#include "workspace/AppModelTools.h"
#include "workspace/ChatPathRecord.h"
#include "workspace/DocumentFiles.h"
#include "editor/model/EditorWarning.h"
#include "workspace/PaneDrop.h"
#include "sidebar/SidebarMode.h"
#include "workspace/WindowFrame.h"
#include "workspace/WorkspaceFeatures.h"
#include "workspace/WorkspaceState.h"
#include "workspace/AppModelFileOutlineFace.h"
#include "workspace/AppModelModeBarFace.h"
#include "workspace/AppModelPreviewFace.h"
#include "workspace/AppModelRunPaneFace.h"
#include "workspace/AppModelSideChatFace.h"
#include "workspace/AppModelAssistantPaneFace.h"
#include "workspace/AppModelPanes.h"
#include "workspace/AppModelChats.h"
#include "workspace/AppModelPersistence.h"
#include "workspace/AppModelDocuments.h"
#include "workspace/AppModelFileOpens.h"
#include "workspace/AppModelFileRows.h"
#include "workspace/AppModelDiffEdits.h"
#include "workspace/AppModelDiffFiles.h"
#include "workspace/AppModelNavigation.h"
#include "workspace/AppModelLinks.h"
#include "workspace/AppModelSidebar.h"
#include "workspace/AppModelWatcher.h"

namespace tamb {

struct BlameCommit;
class DispatchQueue;
class DiagnosticsState;
class FileNode;
struct LaunchInputs;
class FileSystemWatcher;
class GitPaneState;
class HeadlessRunner;
class OpenFileWatcher;
class SidebarSplitController;
class SidebarModeSpringLoad;
class QuickOpenState;
class SideChatState;
class WorkItem;
class WorkspaceFileIndex;
class WorkspaceFileIndexRanker;

// Where the windows' saves write their files unless told otherwise: one
// thread, in the order the saves started.
DispatchQueue &documentSaveQueue();

// The model of one workspace window, without any view: the file tree's
// root, the panes of tabs and their split layout, the sidebar state, the
// prompts, and the bookkeeping that keeps the window's `WorkspaceState`
// in the workspace store and brings it back at the next launch.
//
// Main thread only. Created with make() and held by its window; every hook
// and deferred work item it installs holds it weakly, so nothing keeps it
// alive and nothing runs on it once it is gone.
//
// Observed properties notify `changed` with their key only when the value
// really changed; the properties with change handlers (root, sidebar mode,
// the two file-tree options, sidebarCollapsed) run the handler after every
// store.
class AppModel final : public EditorWorkspace,
                       public TerminalWorkspace,
                       public ProblemsWorkspace,
                       public std::enable_shared_from_this<AppModel> {
public:
    using Services = AppModelServices;
    using Hooks = AppModelHooks;
    using Property = AppModelProperty;
    using AssistantDeletePrompt = AppModelChats::AssistantDeletePrompt;
    using OpenRequest = AppModelFileOpens::OpenRequest;

    // The window's model: one empty pane as the whole layout.
    static std::shared_ptr<AppModel> make();
    static std::shared_ptr<AppModel> make(Services services);
    ~AppModel() override;
    AppModel(const AppModel &) = delete;
    AppModel &operator=(const AppModel &) = delete;

    Hooks hooks;
    // The window lets go of the hooks as it goes: a resize of the panes
    // still in flight gives the text engine's process-wide flag back first,
    // since its end will reach no hook.
    void releaseHooks();
    Signal<Property> changed;
    // The live editor's seams among the hooks, and its corner's changes
    // over `changed`.
    const EditorWorkspaceHooks &editorHooks() const override { return hooks; }
    Connection watchCorner(std::function<void(CornerChange)> handler) override;

    // Features that follow the folder, attached by their subsystems.
    struct Features {
        std::shared_ptr<WorkspaceRootFeature> workspaceSearch, repository, format, diagnostics, lsp;
    } features;
    std::shared_ptr<WorkspaceChats> chats;
    TerminalSessionFactory makeTerminalSession;

    // ---- Observed state ----
    const std::shared_ptr<FileNode> &root() const { return m_core.root; }
    void setRoot(std::shared_ptr<FileNode> root);
    const std::optional<std::string> &selectedURL() const { return m_sidebar.selectedURL(); }
    void setSelectedURL(std::optional<std::string> url);
    SidebarMode sidebarMode() const { return m_sidebar.mode(); }
    void setSidebarMode(SidebarMode mode);
    bool showIgnoredFiles() const { return m_sidebar.showsIgnoredFiles(); }
    void setShowIgnoredFiles(bool show);
    bool compactFolders() const { return m_sidebar.compactsFolders(); }
    void setCompactFolders(bool compact);
    bool sidebarCollapsed() const { return m_sidebar.collapsed(); }
    void setSidebarCollapsed(bool collapsed);

    const std::vector<std::shared_ptr<EditorPane>> &panes() const override { return m_core.panes; }
    void setPanes(std::vector<std::shared_ptr<EditorPane>> panes);
    const Uuid &activePaneID() const { return m_core.activePaneID; }
    void setActivePaneID(const Uuid &id);
    const std::optional<Uuid> &activeDocumentPaneID() const { return m_core.activeDocumentPaneID; }
    void setActiveDocumentPaneID(std::optional<Uuid> id);
    const PaneLayout &layout() const { return m_core.layout; }
    void setLayout(PaneLayout layout);
    bool panesResizing() const { return m_panesResizing; }
    void setPanesResizing(bool resizing);
    const std::set<Uuid> &collapsedPanes() const { return m_core.collapsedPanes; }
    void setCollapsedPanes(std::set<Uuid> panes);
    const std::optional<EditorWarning> &warning() const override { return m_warning.warning; }
    // A warning clears itself 10 s after it was raised, unless its detail
    // is open then; closing the detail clears it.
    void setWarning(std::optional<EditorWarning> warning);
    bool warningDetailShown() const { return m_warning.detailShown; }
    void setWarningDetailShown(bool shown) override;
    // Moves when a file path written in a chat may now name a file: judged
    // once per change of the folder's files (the file index's listing, or
    // a watcher batch outside .git), it moves when a recorded unresolved
    // path resolves, a missing picture appeared, or a record overflowed.
    // The chats' views build their transcripts again when it moves.
    int64_t pathResolveEpoch();
    // Records a path a chat named that resolved to no file (paths with a
    // space are not kept; past 400 the record gives up until the next move).
    void noteUnresolvedPath(const std::string &path);
    // Whether a path a chat named resolves to a file, relative to the
    // document pane (the active pane without one); one that does not is
    // recorded.
    bool resolveChatPath(const std::string &path);
    const std::set<std::string> &assistantUnresolvedPaths() const { return m_chatPaths.unresolvedPaths(); }
    bool assistantUnresolvedOverflowed() const { return m_chatPaths.overflowed(); }
    // A watcher batch outside .git: the next epoch is judged afresh.
    void noteFolderFilesChanged() { m_chatPaths.folderFilesChanged(); }
    bool launchOpenSettled() const { return m_launchOpenSettled; }
    // Ends the launch phase (the window's start-up does so 1.5 s after it
    // appears, when no document showed first).
    void settleLaunchOpen() { setLaunchOpenSettled(); }

    // ---- Problems ----
    // The window's lint and Problems-panel state (none without a formatter:
    // it shares the formatting state's registry).
    DiagnosticsState *diagnostics() const override { return m_diagnostics.get(); }
    // The document tab the Problems list refers to: the active document
    // tab, else the active pane's document, else the document tab of the
    // most recently focused pane.
    std::shared_ptr<EditorTab> diagnosticsDocumentTab() const override;
    std::shared_ptr<EditorPane> diagnosticsDocumentPane() const override;
    // The Problems command: opens the panel with its list asked to focus
    // and lints again; closes it when open with the list focused. Nothing
    // without a document tab that has a file.
    void toggleProblemsPanel() override;
    void closeProblemsPanel() override;
    // Lints the Problems document now (a full run).
    void refreshActiveDiagnostics() override;
    // After each edit of the active document: a live lint 0.7 s after the
    // typing stops, when the file has a linter that may lint unsaved text.
    void scheduleLiveLint() override;
    // Moves the editor to a problem (opening its file when needed) and
    // selects it; focus stays where it is when the file is already shown.
    void revealDiagnostic(const Diagnostic &diagnostic) override;
    // A problem's related place (1-based line and column); the editor takes
    // the focus.
    void revealLocation(const std::string &path, int64_t line, int64_t column) override;
    // The editor's fix, else a language server's quick fix; beeps when
    // nothing can be applied. True when applied or asked for.
    bool fixDiagnostic(const Diagnostic &diagnostic) override;
    // The problems views' watch of the panes, over `changed`, and their beep
    // (the beep hook; false without one).
    Connection watchPanes(std::function<void(PaneChange)> handler) override;
    bool beepForProblems() override;

    // ---- Prompts ----
    struct Prompts {
        bool saveConflict = false;
        std::shared_ptr<EditorTab> close;
        std::shared_ptr<EditorTab> assistantClose;
        // A terminal whose shell runs a program in front, which closing ends.
        std::shared_ptr<EditorTab> terminalClose;
        std::optional<std::string> trash;
        std::optional<std::vector<GitChange>> discard;
        std::optional<std::string> gitCheckoutError;
        // A failed branch rename's message: its alert names the rename.
        std::optional<std::string> gitRenameError;
        std::optional<std::string> rebase;
        std::optional<AssistantDeletePrompt> assistantDelete;
        std::optional<Uuid> runTaskDelete;
        // Closing a window without a folder whose tabs hold unsaved text.
        bool untitledClose = false;
    };
    const Prompts &prompts() const { return m_prompts; }
    void updatePrompts(const std::function<void(Prompts &)> &change);
    bool isShowingPrompt() const;

    // ---- Identity ----
    const std::optional<std::string> &workspaceRoot() const override { return m_core.workspaceRoot; }
    const WorkspaceState &workspace() const { return m_core.workspace; }
    const std::string &untitledStoreKey() const { return m_core.untitledStoreKey; }
    // The folder's path, or the untitled key.
    std::string storeKey() const;
    bool restoring() const override { return m_core.restoring; }
    void setRestoring(bool restoring) { m_core.restoring = restoring; }
    const std::optional<Uuid> &focusEditorOnSelect() const { return m_core.focusEditorOnSelect; }
    // The tab whose editor takes the keyboard once it shows it.
    void setFocusEditorOnSelect(std::optional<Uuid> tabID) { m_core.focusEditorOnSelect = std::move(tabID); }
    // The assistant tab selected last ("Ask Assistant" goes there when the
    // pane it asks from shows no chat); none before the first.
    const std::optional<Uuid> &lastFocusedAssistantTabID() const { return m_chatTabs.lastFocusedAssistantTabID(); }

    // ---- The window's MCP server ----

    // ---- Feature sub-models ----
    // The chats as the window keeps them: the chat tabs, skills run in new
    // chats, the editor context a turn carries, asking about a selection,
    // and the chat list's opens, forks and deletes.
    AppModelChats &chatTabs() { return m_chatTabs; }
    const AppModelChats &chatTabs() const { return m_chatTabs; }
    // The Assistant mode's face of the window; it holds the model alive as
    // the model itself did.
    std::shared_ptr<AssistantPaneWorkspace> assistantPaneFace() { return {shared_from_this(), &m_assistantPaneFace}; }
    WorkspaceFileIndex &fileIndex() const { return *m_core.fileIndex; }
    QuickOpenState &quickOpen() const { return m_quickOpenFace.quickOpenState(); }
    // Quick open's panel's face of the window; it holds the model alive
    // as the model itself did.
    std::shared_ptr<QuickOpenWorkspace> quickOpenFace() { return {shared_from_this(), &m_quickOpenFace}; }
    WorkspaceFileIndexRanker &mentionRanker() const { return *m_mentionRanker; }
    NavigationHistory &navigation() const override { return m_backAndForward.history(); }
    // Back and forward through the visited places.
    AppModelNavigation &backAndForward() { return m_backAndForward; }
    const AppModelNavigation &backAndForward() const { return m_backAndForward; }
    SideChatState &sideChat() const { return m_sideChatFace.sideChatState(); }
    // The side chat panel's face of the window; it holds the model alive
    // as the model itself did.
    std::shared_ptr<SideChatWorkspace> sideChatFace() { return {shared_from_this(), &m_sideChatFace}; }


    // ---- The window's tools ----
    // The lint's live runs and the Problems document's text, the window's
    // MCP server, the saved run tasks and their runs, and the dependency
    // installs.
    AppModelTools &tools() { return m_tools; }
    const AppModelTools &tools() const { return m_tools; }
    // The Tasks mode's face of the window; it holds the model alive as the
    // model itself did.
    std::shared_ptr<RunPaneWorkspace> runPaneFace() { return {shared_from_this(), &m_runPaneFace}; }

    // ---- Dependency installs ----
    // Starts the manifest's install (nothing without an install command)
    // and shows its output.
    void installDependencies(const std::string &manifest);

    // ---- The window's source control (AppModelGitActions.cpp) ----
    // The source-control state of the window, made with the model and
    // pointed at every folder it opens.
    GitPaneState &gitPane() const { return m_git.gitPane(); }
    const std::shared_ptr<GitPaneState> &gitPaneState() const { return m_git.gitPaneState(); }
    // The window's git: the status map, the tabs' marks and blame, the
    // source-control actions and the repository browser.
    AppModelGit &git() { return m_git; }
    const AppModelGit &git() const { return m_git; }
    // The source-control pane's face of the window; it holds the model
    // alive as the model itself did.
    std::shared_ptr<GitPaneWorkspace> gitPaneFace() { return {shared_from_this(), &m_gitPaneFace}; }
    // Commits the composer's message (summary, an empty line, the body),
    // then pushes when asked and the commit went through.
    void commit(bool push);
    // Branch switch, creation and rename: one at a time per window, under
    // the pane's checkout flag, then everything that follows the disk and
    // git is refreshed. A failure shows in the branch alert whose prompt
    // `failure` names (a rename's has its own title).
    using BranchOperation = AppModelGit::Window::BranchOperation;
    void runBranchOperation(BranchOperation operation,
                            std::optional<std::string> Prompts::*failure = &Prompts::gitCheckoutError);

    // ---- What terminal tabs need of the window ----
    std::optional<std::string> workspaceFolder() const override { return m_core.workspaceRoot; }
    std::map<std::string, std::string> childProcessEnvironment(const TerminalSession &session) const override;
    bool isTerminalShowing(const TerminalSession &session) const override;
    // The terminal tabs of every pane, in order, whose shell is free to be
    // shown: not started yet, or waiting at its prompt.
    std::vector<std::shared_ptr<EditorTab>> freeTerminalTabs() const;
    // Show Terminal: from a free terminal to the next one (wrapping), else
    // to a free terminal of the active pane, then of any pane, else a new
    // terminal tab in the active pane starting in `directory`.
    void showTerminal(const std::optional<std::string> &directory = std::nullopt);
    void showWarning(const std::string &message, const std::string &label, const std::optional<std::string> &detail) override;
    void openWebURL(const std::string &url) override;
    void revealInSidebar(const std::string &path) override;
    // Opens a file into the active pane (text read off the main thread);
    // a file already open brings its tab forward. Dropped when a later open
    // supersedes it. Files over the size limit are refused with a warning.
    void openFile(const std::string &path);
    // From a terminal's Ctrl+click: the file, shown in the active document
    // pane (which becomes the active pane), takes the keyboard as it shows,
    // as one opened at a line does; else the keys would stay at the prompt
    // of a terminal in another pane while the window acts on the file.
    void openListedFile(const std::string &path) override;
    std::string canonicalPath(const std::string &path) const override { return canonicalURL(path); }
    std::optional<std::string> activeDocumentSourcePath() const override;
    void revealInActiveDocument(int line, int column) override;
    void openAndReveal(const std::string &path, int line, int column) override;

    // ---- Panes and focus ----
    // The panes of tabs: focus, splits and closes, tab moves between panes
    // and windows, the drop highlight, new tabs, pane titles and the tabs'
    // menus.
    AppModelPanes &panesAndTabs() { return m_panes; }
    const AppModelPanes &panesAndTabs() const { return m_panes; }
    std::shared_ptr<EditorPane> activePane() const override;
    std::shared_ptr<EditorPane> activeDocumentPane() const override;
    bool hasMultiplePanes() const { return m_core.panes.size() > 1; }
    std::optional<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
    findOpenTab(const std::string &url, const std::shared_ptr<EditorPane> &preferred = nullptr) const override;
    // ---- Pane operations ----
    // Makes the pane the active one (and the active document pane when it
    // shows a document), syncs the title and the file-tree selection.
    // Nothing for a pane not in this window; the active pane again only
    // brings the document pane in step (a tab switch inside it).
    void activatePane(std::shared_ptr<EditorPane> pane) override;
    // Records the focused pane's file at the front of the workspace's
    // recent files.
    void recordRecentFile(const EditorPane &pane) override;

    // ---- Diff tabs ----
    // What the diff tabs show of their files: their loads, the whitespace
    // and staging-side choices, the browsing tab re-pointed from change to
    // change, hidden context and a closed diff built again.
    AppModelDiffFiles &diffFiles() { return m_diffFiles; }
    const AppModelDiffFiles &diffFiles() const { return m_diffFiles; }
    // The diff views' face of the window; it holds the model alive as the
    // model itself did.
    std::shared_ptr<DiffPaneWorkspace> diffPaneFace() { return {shared_from_this(), &m_diffPaneFace}; }
    // The edits of an editable diff tab's buffer: their undo and the
    // re-diff that follows them, and the base read again from git.
    AppModelDiffEdits &diffEdits() { return m_diffEdits; }
    const AppModelDiffEdits &diffEdits() const { return m_diffEdits; }

    // ---- Diff tab navigation (main thread) ----
    // The active pane's active tab when it is a diff tab with a document.
    struct ActiveDiff {
        std::shared_ptr<EditorTab> tab;
        std::shared_ptr<const DiffDocument> document;
    };
    std::optional<ActiveDiff> activeDiffTabWithDocument() const;
    // Selects the start of the next (previous) run of changed rows of the
    // active diff tab; nothing past the last (first) run.
    void jumpToDiffChange(bool forward);
    // Expands the expander whose row is nearest the selection (the earlier
    // on a tie).
    void expandNearestDiffContext();
    bool canExpandDiffContext() const;

    // ---- Line and cursor commands in an editable diff tab ----
    using DiffLineCommand = tamb::DiffLineCommand;
    // The active pane's active tab when it is a diff tab with an editable
    // side.
    std::shared_ptr<EditorTab> activeDiffTab() const;
    // The active diff tab's selection maps into its buffer.
    bool canPerformDiffLineCommand() const;
    // Runs the command on the active diff tab's buffer, as a typed edit
    // (undo, re-diff). False when it is not the diff's to run: no active
    // diff tab or no selection in its buffer; the editor's command runs.
    bool performDiffLineCommand(DiffLineCommand command);
    // The active diff tab's view has taken the cursor command; false leaves
    // it to the editor.
    bool performDiffCursorCommand(DiffCursorCommand command);
    bool canPerformDiffCursorCommand() const;

    // ---- Source and preview, document and diff ----
    // A previewed document switched to its source; with `remember` the file
    // is listed under "preview.sourceFiles" (and leaves
    // "preview.renderedFiles"), at most 200 each.
    void showSource(std::shared_ptr<EditorTab> tab, bool remember);
    // A markdown or web document switched to its rendered preview, the
    // choice listed under "preview.renderedFiles".
    void showPreview(std::shared_ptr<EditorTab> tab);
    // The user's last choice for a file: its preview (true), its source
    // (false), or none.
    std::optional<bool> rememberedPreviewChoice(const std::string &url) const;
    // Whether a file freshly opened into `pane` shows its preview: the
    // remembered choice, else markdown when "markdownOpensInPreview" is on;
    // never when the open is to show a place in it.
    bool opensInPreview(const std::string &url, const EditorPane &pane) const;
    // A document tab turned in place into the diff of its file (against
    // staging); its text, edits included, stays as the diff's editable side.
    void morphTabToDiff(std::shared_ptr<EditorTab> tab);
    // A diff tab turned back into its file: the pane's own tab of that file
    // selected instead when there is one (and the diff holds no edits of its
    // own), else the tab becomes the document, read from disk when its text
    // was never loaded. `done` gets the tab that shows the file once the
    // switch happened (later when read); it is not called when nothing
    // changed or the file could not be read.
    void morphDiffToDocument(std::shared_ptr<EditorTab> tab,
                             std::function<void(const std::shared_ptr<EditorTab> &shown)> done = {});
    // A tab in `target` showing the same document as `tab` of `source`,
    // selected; none for a tab without a file.
    std::shared_ptr<EditorTab> makeMirrorTab(std::shared_ptr<EditorTab> tab,
                                             std::shared_ptr<EditorPane> source,
                                             std::shared_ptr<EditorPane> target);

    // ---- Drop preview ----
    int64_t nextFocusSequence() override { return ++m_focusClock; }
    std::string fileTitle(const std::string &url) const override { return fileDisplayName(url); }
    // The path below the window's folder; the whole path outside it.
    std::string relativePath(const std::string &url) const override;
    std::string canonicalFileURL(const std::string &url) const override { return canonicalURL(url); }

    // ---- Queries ----
    // Links resolved, except that a link keeps its own name inside its
    // canonical folder; never fails.
    static std::string canonicalURL(const std::string &path);
    bool isInWorkspace(const std::string &url) const;
    std::string fileDisplayName(const std::string &url) const;
    bool tabIsDirty(const EditorTab &tab) const;
    bool isShowingDiff() const;
    bool hasActiveDocument() const;
    bool isEmptyWindow() const;
    std::string windowTitle() const;
    std::vector<std::string> unsavedBufferURLs() const;
    // `except`: a tab left out of the question (the one being filled).
    std::optional<std::string> unsavedBufferText(const std::string &url, const EditorTab *except = nullptr) const;
    // The same for a reader on another thread, which calls the answer
    // there: the document's bytes shared as they are, or the editor's or a
    // held text written out there from its snapshot. Empty when no tab has
    // unsaved edits of the file.
    std::function<std::shared_ptr<const std::string>()> unsavedBufferReader(const std::string &url, const EditorTab *except = nullptr) const;
    // The saved bytes of an open document of `url` without unsaved edits,
    // which are the file's text on disk; none when no such document is
    // open or its text is held unread.
    std::shared_ptr<const std::string> cleanBufferText(const std::string &url) const;
    std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>> tabsShowing(const std::string &url) const;
    // Every document tab with text that a language server may open: panes
    // in order, tabs in order; (url, text).
    std::vector<std::pair<std::string, std::string>> openDocuments() const;
    // Paths shown in more than one tab (kept in step by the editors).
    const std::set<std::string> &mirroredPaths() const override { return m_mirroredPaths; }
    void refreshMirroredPaths();
    // After a document was written or read again from disk: the other tabs
    // of its file take its text, saved text and date (and, from a pane,
    // its conflict flag; from a tab-held buffer, no conflict). The pane
    // form acts only on mirrored files.
    void syncMirrorsAfterSave(const std::shared_ptr<EditorPane> &source);
    void syncMirrorsFromTab(const std::shared_ptr<EditorTab> &source, const std::string &url);
    // The tabs holding a buffer of the file: documents, and diff tabs with
    // their buffer loaded.
    std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>> bufferTabsShowing(const std::string &url) const;
    // The undo manager of another pane's live editor that shows `url` as its
    // active document, when the file is mirrored; else none.
    std::shared_ptr<wordloom::WLUndoManager> sharedUndoManager(const std::string &url, const EditorPane &pane) const override;
    // Every buffer of `pane`'s file is marked at odds with the disk (Undo of
    // "Discard My Changes" brought the edits back) or no longer (Redo).
    void discardStepReplayed(const EditorPane &pane, bool undone) override;
    // Hands `pane`'s edits of its file to every other tab of that file: a
    // pane showing it takes them through its editor, or the whole text when
    // it has no live editor; a background tab takes the whole text. Nothing
    // when the file is not mirrored.
    void propagateMirroredEdits(const EditorPane &pane, const std::vector<MirroredEdit> &edits,
                                const MirroredVersions &versions = {}) override;
    // The files of every document and diff tab, for the open-file watcher.
    std::set<std::string> openFilePaths() const;
    bool canFind() const;
    bool canToggleBlockComment() const;
    // Quick open's command mode: the enabled palette commands, titles made
    // for this window, most recently run first.
    std::vector<PaletteCommand> quickActionCommands();

    // ---- Quick open ----
    // "Open Quickly…": shows quick open on the folder's files (none without
    // a folder), switches a command-mode panel to files, or hides a
    // file-mode one and gives the editor the focus back.
    void toggleQuickOpen();
    // "Go to Line…": quick open with ":", shown or switched; never hides.
    void showGoToLine();
    // "Quick Action…": quick open in command mode (also without a folder),
    // or hidden when it shows commands.
    void toggleCommandPalette();
    // Return in the panel: runs the selected command, or opens the selected
    // file (at the query's line, in place when it is the active file).
    void chooseQuickOpenResult();
    // Runs the selected palette command when it is still offered and
    // enabled; records it among the recent commands.
    void runSelectedCommand();
    // Closes quick open and hides its panel; with `focusEditor` the active
    // tab takes the keyboard focus.
    void closeQuickOpen(bool focusEditor);

    // ---- Find in workspace ----
    // Opens a search match: the file at the line, the match (UTF-16 column
    // and length in the line) selected and centred, found again by its text
    // when the file moved on. With `extend`, a match in the file the active
    // editor shows is added to its selection instead.
    void openSearchMatch(const std::string &url, int64_t line, int64_t column, int64_t length,
                         const std::optional<std::string> &lineText, bool extend);
    // An editor buffer of the file changed (not while restoring), and a
    // buffer was written: workspace search keeps its results true to them.
    void noteBufferEdited(const std::optional<std::string> &url) override;
    std::optional<std::string> activeLanguageOverride() const;
    // Whether the tab can show its changes: a diff, or a document whose
    // file differs from git or is new to it.
    bool canShowDiff(const EditorTab &tab) const;
    // The caret's line (1-based) in the active document's editor; none
    // without a live editor.
    std::optional<long long> caretLine() const;

    // ---- Window ----
    void windowBecameKey();
    // Tries up to retries + 1 times, 0.05 s apart, until the active document
    // pane's editor can take the focus.
    void focusEditor(int retries = 8);

    // ---- Opening folders and files ----
    bool openFolder(const std::string &path);
    bool switchWorkspace(const std::string &path);
    // The first window's launch inputs; true when they named a folder that
    // opened or a file.
    bool handleLaunch(const LaunchInputs &inputs);
    bool openLaunchFolder(const std::string &path, bool restoreDisabled);
    void newUntitledTab();
    // Makes `tab` the active tab of `pane` (its document becomes the live
    // one) and the pane the active pane; with `focus` the keyboard focus
    // moves into it.
    void selectTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab, bool focus = false);

    // ---- Git change marks and the language services ----
    // An edit of the active document: a dirty one is compared 0.12 s after
    // the typing pauses, a clean one at once. True when nothing is pending.
    bool scheduleGitDiff() override;
    // What follows a document's opening, saving and closing: its baseline
    // and marks, and the language services told.
    void documentOpened(const std::shared_ptr<EditorPane> &pane);
    // Says, in the window's warning, why a document shows without colour
    // when its colouring is held; nothing otherwise.
    void sayWhyColouringIsHeld(const EditorTab &tab);
    void documentSaved(const std::shared_ptr<EditorPane> &pane, const std::string &url);
    void documentClosed(const EditorTab &tab, const std::optional<std::string> &url);

    // ---- Documents ----
    // The documents in the panes: opening files into tabs, their saves,
    // reloads and closing, the closed-tab stack and the other pane a link
    // opens in.
    AppModelDocuments &documents() { return m_documents; }
    const AppModelDocuments &documents() const { return m_documents; }
    // Opening files into tabs: a file read and shown, several in order, the
    // debounced open, opens a restore puts off, and opens into one pane.
    AppModelFileOpens &fileOpens() { return m_fileOpens; }
    const AppModelFileOpens &fileOpens() const { return m_fileOpens; }
    // `preview`: a new tab shows its rendered preview (true) or its source
    // (false); none keeps the tab's own choice.
    void openFile(const std::string &path, const OpenRequest &request, std::optional<bool> preview = std::nullopt);
    // Save: a clean document writes nothing; an untitled one goes to Save As.
    void saveActiveDocument();

    // ---- New tabs and tab commands ----
    void newUntitledTab(std::shared_ptr<EditorPane> pane);
    // Shows a commit of the repository that holds `url` (a file or folder
    // in it): git's patch of the commit runs on the subprocess queue and
    // opens later as a transient "diff" document named after the commit,
    // placed in the repository's folder. Nothing opens for a URL in no
    // repository, a commit the repository lacks, or a git failure or
    // time-out; nor for a hash that is not hexadecimal, which never reaches
    // git and is logged. A result that arrives after the window went is
    // dropped.
    void showCommit(const BlameCommit &commit, const std::string &url) override;
    // The shown commit's tab name: the hash's first 8 characters, a space
    // and the summary, every "/" as "-", cut to 60 characters.
    static std::string commitTabName(const BlameCommit &commit);
    // The quick open panel shown: switched by `switchMode` when it shows
    // already, else presented afresh with `prefix` typed.
    void presentQuickOpen(void (QuickOpenState::*switchMode)(), const char *prefix);
    // Stages a reveal on `pane` (dropping one for the same file staged on
    // any other pane), opens or selects the file there, then asks the
    // editor to apply it.
    void stageReveal(const std::shared_ptr<EditorPane> &pane, EditorPane::StagedReveal reveal) override;

    // ---- Links clicked in a text ----
    // Where a link leads: its line anchor and the workspace file it names.
    const AppModelLinks &links() const { return m_links; }
    // The rendered previews' face of the window; it holds the model alive
    // as the model itself did.
    std::shared_ptr<PreviewWorkspace> previewFace() { return {shared_from_this(), &m_previewFace}; }
    // Whether a link resolves to a file.
    bool linkTargetsOtherFile(const std::string &link, const EditorPane &pane) const override;
    // Follows a link clicked in the pane: web and mail addresses go to the
    // system, file links open (and reveal their line) in the editor; with
    // the otherPane landing, in the pane otherPane picks (the active pane
    // avoided), or here when there is none.
    void openLink(const std::string &link, const std::shared_ptr<EditorPane> &pane,
                  OpenLanding landing = OpenLanding::here) override;

    // ---- Asking the assistant about a selection ----
    // The ask items of the pane's context menu: none when the pane has no
    // selection to offer (or a blank one). The context is taken now; firing
    // an item asks about it later.
    std::vector<SelectionAskMenu::Item> selectionAskMenuItems(const std::shared_ptr<EditorPane> &pane) override;

    // ---- Pane titles ----
    // The formatter's status flags changed: the pane titles show them anew.
    void formattingStatusChanged() { changed.emit(Property::FormattingStatus); }
    // ---- Context menus ----
    // Flips the stored "diffIgnoresWhitespace" (through the application's
    // hook, for every window) and loads the diffs again.
    void flipDiffIgnoresWhitespace();

    // ---- Sidebar modes (the rest is the sidebar's manager) ----
    // The sidebar's place in the window: its split view, reveal and focus
    // requests, collapse toggle, width and stored layout.
    AppModelSidebar &sidebar() { return m_sidebar; }
    const AppModelSidebar &sidebar() const { return m_sidebar; }
    // Shows the mode, as a click on its button does.
    void activateSidebarMode(SidebarMode mode);
    // The window as the sidebar's mode bar sees it.
    std::shared_ptr<SidebarModeBarWorkspace> modeBarFace() { return {shared_from_this(), &m_modeBarFace}; }

    // ---- The open folder's watcher ----
    // Its batches applied to the file index, the tree, the open documents,
    // the git state and the search results; watches of open files outside.
    AppModelWatcher &watcher() { return m_watcher; }
    const AppModelWatcher &watcher() const { return m_watcher; }

    // ---- Inline blame after a git change ----
    // The tab's inline blame 0.7 s from now, unless blame is off or a
    // restore runs; a later request for the tab replaces a pending one.
    void scheduleInlineBlame(const std::shared_ptr<EditorTab> &tab) override;
    bool inlineBlamePending(const Uuid &tabID) const { return m_blameDebounce.contains(tabID); }

    // ---- File operations of the tree ----
    // The tree's own: a row's commands, the name sheet's requests and the
    // creates and moves that end them, the row renamed in place and the
    // files cut or copied.
    AppModelFileRows &fileRows() { return m_fileRows; }
    const AppModelFileRows &fileRows() const { return m_fileRows; }
    // Their face for the rows' menus, the sidebar's title and the name
    // sheet; it holds the model alive as the model itself did.
    std::shared_ptr<AppModelFileRows> fileRowsFace() { return {shared_from_this(), &m_fileRows}; }
    // The Files mode's outline's face of the window; it holds the model
    // alive as the model itself did.
    std::shared_ptr<FileOutlineWorkspace> fileOutlineFace() { return {shared_from_this(), &m_fileOutlineFace}; }
    void renameActiveFile();
    void refreshFileTree();
    void repointTabs(const std::string &oldURL, const std::string &newURL);
    bool hasSelection() const { return m_sidebar.selectedURL().has_value(); }
    // ---- Moving items to the Trash ----
    const std::optional<std::string> &trashPrompt() const { return m_prompts.trash; }
    void trashSelection();
    void trashOrPrompt(const std::optional<std::string> &item);
    std::optional<std::string> trashWarning(const std::string &item) const;
    // Moves the item to the Trash and closes the document tabs of it (or
    // below it), except, with `keepUnsavedTabs`, those with unsaved edits.
    void trashItem(const std::string &item, bool refresh, bool keepUnsavedTabs = false);
    std::optional<std::string> nextSelectionAfterRemoving(const std::string &item) const;

    // ---- Persistence ----
    // The editor's face reaches the persistence piece (AppModelPersistence.h)
    // through these two: a pane's view state saved, and a text edit that
    // starts the debounced save of the unsaved edits.
    void saveFileViewState(const std::shared_ptr<EditorPane> &pane = nullptr) override;
    void noteTextEdited() override;
    // What the window keeps in the workspace store and brings back from it,
    // closing the window, and the restore at launch.
    AppModelPersistence &persistence() { return m_persistence; }
    const AppModelPersistence &persistence() const { return m_persistence; }

    // ---- What the pieces of the window share ----
    const Services &services() const { return m_core.services; }
    void notify(Property property) { changed.emit(property); }
    void debounce(std::shared_ptr<WorkItem> &slot, std::chrono::milliseconds delay,
                  std::function<void(AppModel &)> action);
    void afterCurrentWork(std::function<void(AppModel &)> action);
    void setLaunchOpenSettled();
    void restoreChatHistory();
    std::shared_ptr<EditorPane> makePane();
    std::shared_ptr<EditorTab> makeTerminalTab(const TerminalSessionRequest &request);
    std::shared_ptr<EditorTab> makeAssistantTab(std::shared_ptr<AssistantTabChat> chat);
    bool anyUnsavedText() const;
    void loadTabContent(EditorTab &tab, EditorPane &pane);
    void saveState();
    void perfLine(const std::string &line);
    bool copyModifierHeld() const { return hooks.copyModifierHeld && hooks.copyModifierHeld(); }
    // The window models alive in this process, in the order they were made.
    static std::vector<AppModel *> &liveModels();

private:
    explicit AppModel(Services services);
    void construct();
    // A document came into a pane or a pane became active: the Problems
    // list starts at its first row, and lints again while its panel is open.
    void problemsFollowDocument();
    template<class F>
    void timed(const char *label, F &&step);
    void applySidebarMode(SidebarMode previous);
    void rootChanged(const std::shared_ptr<FileNode> &previous);
    void showIgnoredFilesChanged(bool previous);
    void setLanguageToolRoots(const std::optional<std::string> &root);
    void restoreHubState();
    void resetToEmptyPane();
    // A tab that became a document again, settled in its pane when it is
    // the pane's active tab: the pane shows it, it is the active document,
    // its git state reloads, the language server opens it and the tree
    // selects it.
    void finishDiffToDocument(const std::shared_ptr<EditorTab> &tab, const std::shared_ptr<EditorPane> &pane);

    // What every piece of the window shares: its services, the folder and
    // its stored record, the panes and their layout.
    AppModelCore m_core;
    AppModelDocuments m_documents;
    AppModelFileOpens m_fileOpens;
    AppModelSidebar m_sidebar;
    AppModelChats m_chatTabs;
    AppModelWatcher m_watcher;
    AppModelTools m_tools;
    AppModelGit m_git;
    AppModelPersistence m_persistence;
    AppModelPanes m_panes;
    AppModelNavigation m_backAndForward;
    AppModelLinks m_links;
    AppModelDiffFiles m_diffFiles;
    AppModelDiffEdits m_diffEdits;
    AppModelFileRows m_fileRows;
    AppModelFileOutlineFace m_fileOutlineFace;
    AppModelQuickOpenFace m_quickOpenFace;
    AppModelDiffPaneFace m_diffPaneFace;
    AppModelAssistantPaneFace m_assistantPaneFace;
    AppModelGitPaneFace m_gitPaneFace;
    AppModelRunPaneFace m_runPaneFace;
    AppModelPreviewFace m_previewFace;
    AppModelSideChatFace m_sideChatFace;
    AppModelModeBarFace m_modeBarFace;
    std::unique_ptr<WorkspaceFileIndexRanker> m_mentionRanker;
    bool m_panesResizing = false;
    int64_t m_focusClock = 0;
    // The warning shown under the panes: the warning, whether the user has
    // its detail open (which holds it on screen), and its dismissal due.
    struct ShownWarning {
        std::optional<EditorWarning> warning;
        bool detailShown = false;
        std::shared_ptr<WorkItem> dismissWork;
    };
    ShownWarning m_warning;
    // The chats' paths: what they resolved to, and the epoch that tells
    // the chats' views when one may name a file now.
    ChatPathRecord m_chatPaths;
    std::unique_ptr<DiagnosticsState> m_diagnostics;
    std::shared_ptr<WorkItem> m_focusRetryWork;
    Prompts m_prompts;
    bool m_launchOpenSettled = false;
    std::map<Uuid, std::shared_ptr<WorkItem>> m_blameDebounce;
    std::set<std::string> m_mirroredPaths;
};

const char *rawName(AppModel::Property property);

} // namespace tamb
