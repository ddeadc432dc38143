#pragma once

// The window's git as a piece of its model: the folder's status map and
// the source-control pane's state, the git state of its tabs, its
// source-control actions, the change marks and inline blame of its
// documents, and the repository browser. Its bodies are in
// AppModelGitState.cpp, AppModelGitActions.cpp and AppModelRepository.cpp;
// the members that answer a face's virtuals stay in the model. It sees the
// window through its own face.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/AtomicFile.h"
#include "foundation/Uuid.h"
#include "git/GitChange.h"
#include "git/GitCommand.h"
#include "git/GitHunk.h"
#include "git/GitOperation.h"
#include "git/GitRepository.h"
#include "git/GitStatusKind.h"
#include "git/pane/GitSyncAction.h"
#include "repository/RepositoryState.h"
#include "workspace/AppModelManagerWindow.h"
#include "workspace/AppModelProperty.h"

namespace tamb {

struct AppModelCore;
struct AppModelHooks;
class DispatchQueue;
class EditorPane;
class EditorTab;
struct EditorWarning;
class GitPaneState;
class RepositoryWindowControl;
class WorkItem;
struct BlameData;
struct DiffSpec;
enum class SidebarMode;

class AppModelGit {
public:
    // What git asks of its window: the tabs whose marks it keeps, the
    // documents and the tree it refreshes after git changed the disk, the
    // files and diffs it opens, the sidebar's selection a command acts on,
    // and the window's prompts and warning. The model answers.
    class Window : public AppModelManagerWindow {
    public:
        // Its lifetime is held weakly by git's deferred work: none of it lands
        // once the window is gone.

        virtual void setWarning(EditorWarning warning) = 0;
        virtual std::shared_ptr<EditorTab> tab(const Uuid &id) const = 0;
        virtual std::shared_ptr<EditorPane> paneContaining(const EditorTab &tab) const = 0;
        virtual std::shared_ptr<EditorPane> activeDocumentPane() const = 0;
        virtual std::shared_ptr<EditorTab> activeDocumentTab() const = 0;
        virtual const std::set<std::string> &mirroredPaths() const = 0;
        virtual std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
        bufferTabsShowing(const std::string &url) const = 0;
        virtual bool unsavedTabsUnder(const std::string &url) const = 0;
        virtual SidebarMode sidebarMode() const = 0;
        virtual const std::optional<std::string> &selectedURL() const = 0;
        virtual bool sidebarHasFocus() const = 0;
        virtual void showSourceControl() = 0;
        virtual void revealInSidebar(const std::string &path) = 0;
        virtual void openFile(const std::string &path, bool newTab) = 0;
        virtual void openChangeDiff(const std::string &url, bool newTab) = 0;
        virtual void openDiff(const DiffSpec &spec, std::shared_ptr<EditorPane> pane) = 0;
        virtual void loadDiff(const std::shared_ptr<EditorTab> &tab) = 0;
        virtual void prewarmCommitDiff(const DiffSpec &compared) = 0;
        virtual void flushDeferredWatcherWork() = 0;
        // The branch operations run by the window, which owns their alert:
        // a rename's failure shows under its own title.
        using BranchOperation = std::function<GitResult<void>(const std::string &root)>;
        virtual void runBranchOperation(BranchOperation operation) = 0;
        virtual void runBranchRename(BranchOperation operation) = 0;
        // The window asks whether to rebase onto `branch`'s upstream, or
        // to discard the changes; the discard it asks about.
        virtual void askToRebase(const std::string &branch) = 0;
        virtual void askToDiscard(std::vector<GitChange> changes) = 0;
        virtual const std::optional<std::vector<GitChange>> &discardPrompt() const = 0;
        virtual void checkActiveDocumentOnDisk(const std::shared_ptr<EditorPane> &pane) = 0;
        virtual void refreshTabsFromDisk() = 0;
        virtual void refreshFileTree() = 0;
        virtual void trashItem(const std::string &item, bool refresh, bool keepUnsavedTabs) = 0;
    };

    // `hooks` are the window's own, shared with its other pieces.
    AppModelGit(AppModelCore &core, const AppModelHooks &hooks, std::unique_ptr<Window> window);
    ~AppModelGit();
    AppModelGit(const AppModelGit &) = delete;
    AppModelGit &operator=(const AppModelGit &) = delete;

    // The repository view keeps its folds in the window's defaults.
    void attachRepositoryDefaults();
    // The source-control pane's state, made once the services are known
    // and pointed at every folder the window opens.
    void makeGitPane();
    GitPaneState &gitPane() const { return *m_gitPane; }
    const std::shared_ptr<GitPaneState> &gitPaneState() const { return m_gitPane; }
    // Where git runs: the window's subprocess queue.
    DispatchQueue &gitQueue() const;

    // ---- The folder's status map ----
    const std::map<std::string, GitStatusKind> &gitFileStatus() const { return m_gitFileStatus; }
    void setGitFileStatus(std::map<std::string, GitStatusKind> status);
    int64_t gitStatusGeneration() const { return m_gitStatusGeneration; }
    // The status of a path below the folder, as the map holds it.
    std::optional<GitStatusKind> gitStatus(const std::string &url) const;
    // Scans the folder's git status in the background: one scan at a time,
    // calls during it make exactly one more. Nothing without a folder or
    // during a branch operation; a scan overtaken by a branch operation or
    // another folder is dropped. Only "not a repository" empties the map; a
    // failed scan keeps it.
    void refreshGitFileStatus();
    bool gitStatusScanRunning() const { return m_gitStatusScanRunning; }
    // The active document's change marks compared again, at once when it
    // is clean, else kGitDiffDelay after the typing pauses; true when
    // nothing is pending.
    bool scheduleActiveGitDiff();
    static constexpr std::chrono::milliseconds kGitDiffDelay{120};
    void reloadEveryDiffTab();

    // ---- Git state of the tabs ----
    // After git changed the repository: the front tabs' baselines and
    // blame, every diff tab, then the status map. Nothing while restoring.
    void refreshGitState();
    // The watched folder holds its own git directory: files inside it
    // refresh from the watcher instead.
    bool watchedRootOwnsItsGitDir = false;

    // ---- The window's source control (AppModelGitActions.cpp) ----
    // The repository that holds the open folder; none without a folder or
    // outside every repository. Reads the file system.
    std::optional<std::string> gitRepositoryRoot() const;

    using GitSyncAction = tamb::GitSyncAction;

    // A git run of an action that may leave an operation paused: the run,
    // and whether it stopped in a new operation or at a new step of one.
    struct TrackedGitRun {
        GitResult<GitOutput> result = GitFailure::launch();
        bool paused = false;
    };
    // Blocking; runs on the subprocess queue.
    static TrackedGitRun runGitTrackingOperation(const std::vector<std::string> &arguments, const std::string &root);

    // Each action runs git on the subprocess queue and reports a failure
    // as the warning "<label> failed: <cause>"; none does anything without
    // a repository. Sync, commit and operation verbs are dropped while one
    // of their kind runs.
    //
    // Fetch (of `remote`, which must be a configured remote), pull
    // (fast-forward only), push, or rebase onto the upstream; then the
    // window's git state is refreshed. A run that leaves an operation
    // paused is not reported, unless it timed out.
    void runGitSync(GitSyncAction action, const std::optional<std::string> &remote = std::nullopt);
    // A quiet fetch of one configured remote; refreshes only on success.
    void fetchRemote(const std::string &remote);
    // Lists the repository browser's tags and remotes again while it is
    // shown; nothing while it is closed.
    void rescanShownRepositoryRefs();
    // Stages (or unstages) the changes: one git run per repository, the
    // paths fed as literal pathspecs; the list shows the new state at once.
    // `everyChange` (Stage All, Unstage All): when the list holds every
    // change of the folder's repository the pane lists that the action
    // changes and nothing is in conflict, git acts on the folder's whole
    // tree instead, whose cost does not grow with the square of the count.
    void stage(std::vector<GitChange> changes, bool stage, bool everyChange = false);
    // Continue, skip, abort or reset the operation in progress.
    void runOperationVerb(GitOperation::Verb verb);
    // A lightweight tag of the commit a revision names.
    void createTag(const std::string &name, const std::string &commit);
    // Any git command, reported under `label`; rescans nothing but refs.
    void runGitAction(const std::string &label, const std::vector<std::string> &arguments);
    // Deletes local branches, never the current one; names that are not
    // valid branch names are refused.
    void deleteBranches(const std::vector<std::string> &names);
    // Sets the warning "<label> failed: <cause>" unless git exited with 0;
    // true when it did.
    bool reportGitFailure(const std::string &label, const GitResult<GitOutput> &result);

    // Branch switch, creation and rename, each through the window's
    // runBranchOperation.
    void switchBranch(const std::string &name);
    void createBranch(const std::string &name, const std::string &startPoint);
    void renameBranch(const std::string &oldName, const std::string &newName);
    // Fetch, pull and push run at once; a rebase asks first (the window's
    // rebase alert for `branch`), unless a sync runs.
    void requestGitSync(GitSyncAction action, const std::string &branch);

    // Stages a change that is not fully staged, unstages one that is.
    void toggleStage(const GitChange &change);
    // A listed change: a folder is revealed in the sidebar, a file in
    // conflict opens as itself (in a tab of its own when `newTab`), any
    // other change opens its diff.
    void openGitChange(const GitChange &change, bool newTab);
    // Asks to discard the changes (unmerged ones left out).
    void promptDiscard(const std::vector<GitChange> &changes);
    std::string discardPromptMessage() const;
    std::string discardPromptDetail() const;
    // Tracked files go back to HEAD and new ones to the Trash; an added
    // file whose reset failed stays where it is. Failures are reported.
    void discard(const std::vector<GitChange> &changes);
    // The change a menu command acts on: the selection of the focused
    // sidebar (source control or file tree); never an unmerged one.
    std::optional<GitChange> gitChangeForCommand() const;
    std::optional<GitChange> gitChangeForURL(const std::string &url) const;
    std::optional<GitChange> gitChangeForActiveDocument() const;

    // ---- Git change marks ----
    // Reads the git baseline of a document tab's file in the background,
    // then marks the tab's changes against it. A tab without a file, or a
    // binary one, gets no baseline and no marks.
    void reloadGitBaseline(const std::shared_ptr<EditorTab> &tab);
    // The same for many tabs, with one git run per repository.
    void reloadGitBaselines(const std::vector<std::shared_ptr<EditorTab>> &tabs);
    // Marks the tab's changes in `text` against the baseline it holds, and
    // whether the saved file differs from it. True when the marks are
    // current on return; a text or baseline over kGitDiffInlineBytes is
    // compared off the main thread, and only the tab's newest comparison
    // lands.
    bool recomputeGitDiff(const std::shared_ptr<EditorTab> &tab, const std::string &text);
    // The same for the tab's live text. A large text that the editor holds
    // (the pane keeping none of it) is written out off the main thread too,
    // from a snapshot of the editor's storage taken now.
    bool recomputeGitDiff(const std::shared_ptr<EditorTab> &tab);
    static constexpr size_t kGitDiffInlineBytes = 128000;
    // The same, for every pane's active document of a file (canonical
    // paths compared).
    void recomputeGitDiffForFile(const std::string &url);
    bool gitDiffPending() const { return m_gitDiffDebounce != nullptr; }
    // The comparison of the two recomputeGitDiff: with `text`, or else with
    // what `readLater` answers on the compute queue.
    bool compareWithGitBaseline(const std::shared_ptr<EditorTab> &tab, const std::string *text,
                                std::function<std::shared_ptr<const std::string>()> readLater);
    // The saved text of a tab as its pane holds it live (the tab's own
    // when no pane shows it).
    const std::string &liveSavedText(const EditorTab &tab) const;

    // ---- Inline blame ----
    // Whether inline blame is on: the setting, or TAMB_FORCE_BLAME=1.
    bool inlineBlameOn() const;
    // Blames the tab's live text in the background; a tab without a file,
    // binary or transient loses its blame instead. Nothing while blame is
    // off. Of a tab's overlapping loads the newest lands.
    void refreshInlineBlame(const std::shared_ptr<EditorTab> &tab);
    // The same for every pane that shows `url` in front: each view of the
    // file is blamed for the text it now holds.
    void refreshInlineBlameOfFile(const std::string &url);
    // Stores a load's answer: none clears, the same data changes nothing.
    static void applyBlame(const std::optional<BlameData> &data, EditorTab &tab);

    // ---- The repository browser (AppModelRepository.cpp) ----
    RepositoryState &repository() const { return *m_repository; }
    // Whether the window's folder lies in a git repository; remembered per
    // folder. Reads the file system.
    bool isBrowsableRepo();
    // Makes the browser's panel on first use (wiring its handlers) and
    // points the browser and the source-control pane at the folder. Shows
    // nothing by itself.
    void showRepositoryWindow();
    // HEAD's scope: the current branch, else the detached commit, else the
    // working copy.
    RepositoryState::Scope currentRefScope() const;
    // Closes the browser's window when it shows, else presents it at
    // `scope` (HEAD's scope when none); nothing outside a repository.
    void toggleRepositoryBrowser(const std::optional<RepositoryState::Scope> &scope, bool focusList);
    // Carries out the ref delete the browser's confirmation holds.
    void confirmRefDelete();
    // Opens the diff the browser's detail shows in the active document's
    // pane (else the first); the browser closes unless `keepOpen`.
    void openRepositoryDetailInEditor(bool keepOpen);
    // The window goes away: the browser closes and lets go of the model.
    void tearDownRepositoryWindow();
    RepositoryWindowControl *repositoryWindow() const { return m_repositoryWindow.get(); }

private:
    // The window's shared state, owned by the model.
    AppModelCore &m_core;
    const AppModelHooks &m_hooks;
    std::unique_ptr<Window> m_window;
    std::shared_ptr<GitPaneState> m_gitPane;
    std::map<std::string, GitStatusKind> m_gitFileStatus;
    int64_t m_gitStatusGeneration = 0;

    std::shared_ptr<WorkItem> m_gitDiffDebounce;
    // The newest change-mark comparison and blame load of each tab.
    std::map<Uuid, int64_t> m_gitDiffTokens;
    std::map<Uuid, int64_t> m_blameLoads;
    // The newest blame load of each tab whose answer is shown.
    std::map<Uuid, int64_t> m_blameShown;
    // Which text of a tab a blame was made of: the pane's version and edit
    // count for its live tab, the tab's own version otherwise.
    static std::pair<uint64_t, uint64_t> blamedTextMark(const EditorPane *holder, const EditorTab &tab);
    int64_t m_gitDiffGen = 0;
    std::unique_ptr<RepositoryState> m_repository = std::make_unique<RepositoryState>();
    std::unique_ptr<RepositoryWindowControl> m_repositoryWindow;
    std::optional<std::pair<std::string, bool>> m_browsableRepoRoot;
    void repositoryHostChanged(RepositoryState::Host host);
    void applyGitHunks(std::vector<GitHunk> hunks, EditorTab &tab);
    struct GitScanRead;
    struct GitStatusScanResult {
        GitFileStatusScan::Kind kind;
        std::map<std::string, GitStatusKind> map;
        GitFailure failure;
        // The pane's changes, when the scan's `git status` listed them too.
        std::shared_ptr<GitScanRead> changes;
    };
    void afterGitStatusScan(const std::string &folder, int64_t epoch, int64_t paneScansAsked, GitStatusScanResult scan);
    // refreshGitFileStatus() and the pane's refresh() after git changed the
    // index at `changed`, leaving the index `index`, through one `git status`
    // where it serves both (GitChanges::scanWithFileStatus). A scan of the
    // files running already reads the index as git left it when it began
    // after `changed`, or when its git reads the index `index` or has not
    // read one yet (the watcher's, begun at git's lock on the index, waits
    // for git to let it go): the files are not scanned again.
    void refreshGitFileStatusAndChanges(std::chrono::steady_clock::time_point changed, const std::optional<FileStamp> &index);
    // Whether the running scan of the files reads the index `index`, or
    // reads none yet.
    bool gitStatusScanReads(const std::optional<FileStamp> &index) const;
    // Refreshes the pane from the changes the running scan of the files
    // lists: one that lists them already, or that still waits to read the
    // index and is asked to. False when the scan does neither (or is not
    // yet running).
    bool shareRunningGitStatusScan();
    void reloadStagingDiffTabs();
    bool m_gitStatusScanRunning = false;
    // When the running scan of the files began.
    std::chrono::steady_clock::time_point m_gitStatusScanBegan;
    // The index the running scan's git reads, told from its thread.
    std::shared_ptr<GitScanRead> m_gitStatusScanRead;
    // Whole-tree stages queued whose result has not landed: a scan of the
    // files that reads the index meanwhile lists the pane's changes too.
    std::shared_ptr<std::atomic<int>> m_wholeTreeStagesInFlight = std::make_shared<std::atomic<int>>(0);
    bool m_gitStatusScanStale = false;
};

} // namespace tamb
