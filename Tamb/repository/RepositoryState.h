#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Observable.h"
#include "git/GitBranches.h"
#include "git/GitChange.h"
#include "git/GitCommitFiles.h"
#include "git/GitLog.h"
#include "git/diff/DiffComparison.h"
#include "repository/RepositoryNode.h"
#include "repository/RepositoryScope.h"

namespace tamb {

class Clock;
class DefaultsStore;
class EditorTab;
class GitPaneState;
struct DiffSpec;
class WorkItem;

// The state of a window's repository browser: the repository it shows,
// where it is shown (nowhere, its own window, docked), the scope it shows
// (a ref, a comparison with a ref, or the working copy), a ref delete
// waiting for its confirmation, and the callbacks through which the
// workspace reaches it. It knows nothing of the workspace: the workspace
// model wires it up. Main thread only.
class RepositoryState {
public:
    enum class Host { Absent, Window };

    // The browser's three columns, in focus order, and the layout steps
    // its width picks: wide shows all three, medium and narrow hide the
    // navigator (narrow stacks the list over the detail).
    enum class Column { Navigator, List, Detail };
    enum class Rung { Wide, Medium, Narrow };

    using Scope = RepositoryScope;

    struct RefDelete {
        enum class Kind { Branch, Tag };
        Kind kind = Kind::Branch;
        std::string name;
        bool merged = false;
        static RefDelete branch(std::string name, bool merged) { return {Kind::Branch, std::move(name), merged}; }
        static RefDelete tag(std::string name) { return {Kind::Tag, std::move(name), false}; }
        // The title of the confirmation: "Delete branch “name”?" or
        // "Delete tag “name”?"; the merged flag does not change it.
        std::string prompt() const;
        friend bool operator==(const RefDelete &, const RefDelete &) = default;
    };

    enum class NewRefKind { Branch, Tag };

    enum class Property {
        Root, Host, Scope, PendingDelete, Data, FocusRequest,
        SelectedCommit, Files, SelectedFile, Detail, Compare, SelectedChange, Refs, NewRefRequest,
        Filter, CollapsedNodes, CommitQuery, FilterFocusRequest, Rung, FocusedColumn, Commits, CommitCount
    };
    Signal<Property> changed;

    const std::optional<std::string> &root() const { return m_root; }
    // Points the browser at a root; a new root resets its scope and data.
    void setRoot(const std::optional<std::string> &root);

    Host host() const { return m_host; }
    const Scope &scope() const { return m_scope; }
    // Whether the next move of HEAD selects HEAD's scope.
    bool wantsHeadLanding = false;
    // HEAD's scope as the workspace last knew it (its branch, else its
    // detached commit, else the working copy).
    void noteHeadScope(const Scope &head) { m_headScope = head; }
    // HEAD moved to `head`: a browser waiting to land on HEAD, or showing
    // the branch HEAD was on, follows it to `head` (a checkout made
    // outside shows the branch checked out); any other scope the user
    // chose stays and is brought up to date.
    void headMoved(const Scope &head);
    const std::optional<RefDelete> &pendingDelete() const { return m_pendingDelete; }
    void setPendingDelete(std::optional<RefDelete> pending);

    // The source-control state whose remotes the browser fetches.
    GitPaneState *gitPaneForRemotes = nullptr;
    // Set by the workspace's hook-up.
    std::function<void(Host)> hostChanged;
    std::function<void(const std::string &remote)> fetchRemote;
    std::function<void(const std::shared_ptr<EditorTab> &)> loadDetail;
    std::function<void(const DiffSpec &)> prewarmDiff;

    RepositoryState();
    ~RepositoryState();
    RepositoryState(const RepositoryState &) = delete;
    RepositoryState &operator=(const RepositoryState &) = delete;

    // The diff tab that shows the selected file or change; the same tab for
    // the state's whole life.
    const std::shared_ptr<EditorTab> &detailTab() const { return m_detailTab; }
    // Points the detail tab at a diff (loading it through loadDetail), or
    // clears it. The diff it already shows loads nothing again.
    void showDetail(const std::optional<DiffSpec> &spec);

    // ---- A commit and its files ----
    const std::optional<GitCommit> &selectedCommit() const { return m_selectedCommit; }
    const GitCommitFiles::Listing &files() const { return m_files; }
    bool isLoadingFiles() const { return m_isLoadingFiles; }
    const std::optional<std::string> &selectedFilePath() const { return m_selectedFilePath; }
    // The file followed from commit to commit when the selected commit's
    // listing (not empty) lacks it; none otherwise.
    std::optional<std::string> followedPathMissing() const;
    // Selects a commit and lists its files in the background; then its
    // followed file (or its first) is shown. A selection that follows
    // another within the load delay lists its files only once the
    // selections pause for that long, so a held arrow key runs git for the
    // row it stops on. A listing asked for while one runs runs once more
    // after it, for the commit selected by then.
    void selectCommit(const std::optional<GitCommit> &commit);
    // The key-repeat interval plus 0.03 s, between 0.06 and 0.25 s.
    static std::chrono::milliseconds fileLoadDelay(double keyRepeatSeconds);
    std::chrono::milliseconds fileLoadDelay() const { return fileLoadDelay(keyRepeatInterval); }
    // The desktop's key-repeat interval in seconds (the view sets it).
    double keyRepeatInterval = 1.0 / 30;
    // The clock of that pause (the system's when null).
    Clock *clock = nullptr;
    // How many listings of a commit's files have started.
    int fileScansStarted() const { return m_fileScansStarted; }
    // Shows a file of the selected commit against the commit and prewarms
    // the diffs of its neighbours in the list (the next one first). A
    // binary file shows nothing.
    void selectFile(const std::optional<std::string> &relPath);

    // ---- The comparison and the working copy ----
    const std::vector<GitChange> &compareChanges() const { return m_compareChanges; }
    const std::optional<std::string> &compareBase() const { return m_compareBase; }
    bool isLoadingCompare() const { return m_isLoadingCompare; }
    const std::optional<std::string> &selectedChangePath() const { return m_selectedChangePath; }
    // The changes the list shows: the comparison's, else the working
    // copy's from the source-control pane.
    const std::vector<GitChange> &shownChanges(const GitPaneState &pane) const;
    // Rescans a shown comparison in the background; a scan asked for while
    // one runs runs once more after it.
    void loadCompare();
    void reloadCompareIfShown();
    // Shows a change against the comparison's base (the chosen ref, not
    // the resolved one), or the working copy's against staging.
    void selectChange(const std::optional<std::string> &relPath, const GitPaneState &pane);

    // ---- Tags and remotes ----
    const std::vector<GitRefs::Tag> &tags() const { return m_tags; }
    const std::vector<GitRefs::Remote> &remotes() const { return m_remotes; }
    bool hasLoadedRefs() const { return m_hasLoadedRefs; }
    int refsVersion() const { return m_refsVersion; }
    // Lists tags and remotes in the background; folds requests made while
    // a scan runs into one more scan.
    void scanRefs();

    // ---- The navigator ----
    // The navigator's filter text; it narrows branches, tags and remotes.
    const std::string &filter() const { return m_filter; }
    void setFilter(const std::string &filter);
    // Ids of the navigator's folds that differ from their default (Tags
    // and remotes open, other sections and folders closed), kept per
    // repository in the defaults.
    const std::set<std::string> &collapsedNodes() const { return m_collapsedNodes; }
    void setCollapsedNodes(const std::set<std::string> &nodes);
    // The store those folds live in (the application's when null).
    DefaultsStore *defaults = nullptr;
    // The navigator's forest, rebuilt only when the filter, the compact
    // flag, the branch listing, the refs or the change count moved.
    // Shared, so that a view keeps the forest it shows while a newer one
    // is built.
    std::shared_ptr<const std::vector<RepositoryNode>> navigatorNodes(GitPaneState &pane, bool compact);
    // How many times the forest was built (a rebuild shows in tests).
    int navigatorBuilds() const { return m_navigatorBuilds; }
    // Grows each time the navigator's filter field is asked for the keyboard.
    int filterFocusRequest() const { return m_filterFocusRequest; }
    // Asks the filter field for the keyboard; only in the wide rung, where
    // the navigator shows.
    void requestFilterFocus();

    // ---- Layout and focus ----
    Rung rung() const { return m_rung; }
    // The rung for the view's width: wide above 1000 points, medium above
    // 700, narrow otherwise. A rung that hides the focused navigator moves
    // the focus to the list.
    void layout(double width);
    static Rung rungForWidth(double width);
    // The columns a rung shows, in focus order.
    static std::vector<Column> visibleColumns(Rung rung);
    Column focusedColumn() const { return m_focusedColumn; }
    // Focuses a column; each call is a new request, even for the column
    // that has the focus.
    void focus(Column column);
    // The keyboard went into a column by the user's own click or key: it
    // becomes the focused one, with no request to the views.
    void noteFocusedColumn(Column column);
    // To the next (or previous) shown column; nothing past either end.
    void moveFocus(bool backward);
    // The request counter while `column` is the focused one, else none: a
    // column's view takes the keyboard when its token changes.
    std::optional<int> focusToken(Column column) const;
    // Whether a column has a search: the navigator its filter (when
    // shown), the list the commit search (for a ref's log).
    bool canSearch(Column column) const;

    // ---- The commit search ----
    // The commit search text: a non-blank query lists the ref's commits
    // whose message, author or hash match it; changing it starts a search.
    const std::string &commitQuery() const { return m_commitQuery; }
    void setCommitQuery(const std::string &query);
    // The query, trimmed.
    std::string activeCommitQuery() const;
    // The list holds search results (paging is off) until the query is
    // emptied or the search cleared.
    bool isSearchingCommits() const { return m_isSearchingCommits; }
    // Empties the search without searching or loading anything.
    void clearCommitSearch();
    static constexpr long long searchLimit = 300;

    // ---- The commit log of a ref scope ----
    static constexpr long long pageSize = 200;
    const std::vector<GitCommit> &commits() const { return m_commits; }
    bool commitsHaveMore() const { return m_commitsHaveMore; }
    bool isLoadingCommits() const { return m_isLoadingCommits; }
    // The last failed page left the list empty.
    bool commitsFailed() const { return m_commitsFailed; }
    // The ref's number of commits; none while unknown.
    const std::optional<long long> &commitCount() const { return m_commitCount; }
    // The first page (reset) or the page after the listed commits, in the
    // background; a later load, search or refresh overtakes it.
    void loadCommits(bool reset);
    // The next page, when there is one and nothing runs or is searched.
    void loadMoreCommits();
    // Counts the scope's ref (again when forced).
    void countCommits(bool force);
    // Writes or brings up to date, in the background, the commit-graph the
    // commit search lists the history's order through.
    void keepOrderGraph();
    // After HEAD moved: folds the fresh first page into the list, keeping
    // the selection while it is listed.
    void refresh();
    // The ref whose log the scope shows, as git is given it: a tag named
    // like an option by its full name.
    std::optional<std::string> logRef() const;

    // ---- Naming a new ref ----
    NewRefKind newRefKind() const { return m_newRefKind; }
    const std::string &newRefSource() const { return m_newRefSource; }
    int newRefRequest() const { return m_newRefRequest; }
    // Asks the navigator to name a new branch or tag from `source`.
    void requestNewRef(NewRefKind kind, const std::string &source);

    // Shows the browser in its window at `scope`; the keyboard goes to the
    // list when `focusList`, else to the navigator when it shows.
    // `restoreFocus` runs when the window closes with a restore. False, and
    // nothing done, without a root.
    bool presentInWindow(const Scope &scope, bool focusList, std::function<void()> restoreFocus);
    // When shown in a window: the host becomes absent. Runs the restore
    // action when `restoreFocus`; always forgets it.
    void closeWindow(bool restoreFocus);
    // Selects a scope (nothing when it is selected) and stops landing on
    // HEAD.
    void showScope(const Scope &scope);
    // Brings a shown browser up to date: refs, comparison and the log.
    void reload();
    int dataGeneration() const { return m_dataGeneration; }
    // Grows with every focus request (see focus).
    int focusRequest() const { return m_focusRequest; }

private:
    void setHost(Host host);
    void runCommitSearch();
    void reselectCommit();
    void emptyCommits();
    void resetSelection();
    void loadFiles();
    void applyFiles(GitCommitFiles::Listing listing);
    void fetchUnfetchedRemotes();

    std::optional<std::string> m_root;
    std::optional<Scope> m_headScope;
    Host m_host = Host::Absent;
    Scope m_scope;
    std::optional<RefDelete> m_pendingDelete;
    std::function<void()> m_restoreFocus;
    int m_dataGeneration = 0;
    int m_focusRequest = 0;
    Column m_focusedColumn = Column::List;
    Rung m_rung = Rung::Wide;
    std::shared_ptr<EditorTab> m_detailTab;
    std::optional<GitCommit> m_selectedCommit;
    GitCommitFiles::Listing m_files;
    bool m_isLoadingFiles = false;
    int m_filesGeneration = 0;
    std::optional<std::chrono::steady_clock::time_point> m_lastSelectionAt;
    std::shared_ptr<WorkItem> m_fileScanWork;
    bool m_fileScanRunning = false;
    bool m_fileScanStale = false;
    int m_fileScansStarted = 0;
    std::optional<std::string> m_selectedFilePath;
    std::optional<std::string> m_followedPath;
    std::vector<GitChange> m_compareChanges;
    std::optional<std::string> m_compareBase;
    bool m_isLoadingCompare = false;
    bool m_compareScanRunning = false;
    bool m_compareScanStale = false;
    std::optional<std::string> m_selectedChangePath;
    std::vector<GitRefs::Tag> m_tags;
    std::vector<GitRefs::Remote> m_remotes;
    bool m_hasLoadedRefs = false;
    int m_refsVersion = 0;
    bool m_refScanRunning = false;
    bool m_refScanStale = false;
    std::set<std::string> m_triedFetching;
    std::string m_filter;
    std::set<std::string> m_collapsedNodes;
    struct TreeKey {
        std::string filter;
        bool compact = true;
        int64_t branches = 0;
        int refs = 0;
        long long changes = -1;
        friend bool operator==(const TreeKey &, const TreeKey &) = default;
    };
    std::optional<std::pair<TreeKey, std::shared_ptr<const std::vector<RepositoryNode>>>> m_treeCache;
    int m_navigatorBuilds = 0;
    int m_filterFocusRequest = 0;
    std::string m_commitQuery;
    bool m_isSearchingCommits = false;
    bool m_suppressCommitQueryRun = false;
    std::vector<GitCommit> m_commits;
    bool m_commitsHaveMore = false;
    bool m_isLoadingCommits = false;
    bool m_commitsFailed = false;
    std::optional<long long> m_commitCount;
    int m_logGeneration = 0;
    // The root and ref last counted.
    std::optional<std::pair<std::string, std::string>> m_counted;
    NewRefKind m_newRefKind = NewRefKind::Branch;
    std::string m_newRefSource;
    int m_newRefRequest = 0;
    // Background results hold this weakly and are dropped once it is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
