/*
 * Keeps what the repository browser shows: scope, commit log, files of the selected commit,
 * comparison, refs, focus and the detail tab. Calls change the members and emit the matching
 * property; git work goes to the subprocess queue with copies of its inputs, and its result
 * returns to the main thread. There a result is applied only if this object still lives and the
 * root, and a generation or scope, still match. File, comparison and ref scans run one at a time
 * with a stale flag for a rerun, while log loads overtake one another through m_logGeneration.
 */
#include "repository/RepositoryState.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <cmath>

#include "editor/model/EditorTab.h"
#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/KeyRepeatDelay.h"
#include "foundation/PerfLog.h"
#include "foundation/Dispatch.h"
#include "foundation/WhiteSpace.h"
#include "git/GitRepository.h"
#include "git/GitChanges.h"
#include "git/GitHistoryWalk.h"
#include "git/pane/GitBranchNode.h"
#include "git/pane/GitPaneState.h"

namespace tamb {

// The detail tab is made once and changed in place by showDetail, so whoever holds it keeps seeing
// the current diff.
RepositoryState::RepositoryState() : m_detailTab(std::make_shared<EditorTab>(TabKind::Diff)) {}

// Queued closures hold a plain `this` and a weak pointer to m_alive, which expires when the
// members go. That check works only while nothing else keeps a strong copy of m_alive and the
// object is destroyed on the main thread, where the closures test it.
RepositoryState::~RepositoryState()
{
    *m_alive = false;
    if (m_fileScanWork) m_fileScanWork->cancel();
}

std::string RepositoryState::RefDelete::prompt() const
{
    return std::string(kind == Kind::Branch ? "Delete branch \u201C" : "Delete tag \u201C") + name + "\u201D?";
}

// Leaves no commit, files or detail selected. m_followedPath is kept on purpose, so that the next
// commit can open the same file; showScope and setRoot clear it themselves.
void RepositoryState::resetSelection()
{
    const bool hadCommit = m_selectedCommit.has_value();
    m_selectedCommit.reset();
    if (m_fileScanWork) m_fileScanWork->cancel();
    m_fileScanWork.reset();
    // A listing still running for the old commit now carries an outdated generation and is dropped
    // when it returns.
    ++m_filesGeneration;
    m_isLoadingFiles = false;
    if (hadCommit) changed.emit(Property::SelectedCommit);
    if (!(m_files == GitCommitFiles::Listing{})) {
        m_files = {};
        changed.emit(Property::Files);
    }
    if (m_selectedFilePath) {
        m_selectedFilePath.reset();
        changed.emit(Property::SelectedFile);
    }
    showDetail(std::nullopt);
}

void RepositoryState::showDetail(const std::optional<DiffSpec> &spec)
{
    m_detailTab->url = spec ? std::optional(spec->url) : std::nullopt;
    // An equal spec returns before loadDetail, so selecting the same file again does not run the
    // diff anew.
    if (spec == m_detailTab->diffSpec) return;
    m_detailTab->diffSpec = spec;
    if (!spec) m_detailTab->resetDiff();
    else if (loadDetail) loadDetail(m_detailTab);
    changed.emit(Property::Detail);
}

// The selection itself changes at once, but the file listing is held back while selections follow
// each other quickly, as with a held arrow key. A null commit goes through resetSelection.
void RepositoryState::selectCommit(const std::optional<GitCommit> &commit)
{
    if (commit == m_selectedCommit) return;
    if (!commit) {
        resetSelection();
        return;
    }
    m_selectedCommit = commit;
    changed.emit(Property::SelectedCommit);
    Clock &time = clock ? *clock : Clock::system();
    const auto now = time.now();
    const std::chrono::milliseconds delay = fileLoadDelay();
    // The time is measured from the previous selection, not the previous load, so a run of quick
    // steps keeps pushing the listing back. With a delay of 300 ms and selections at 0, 100 and
    // 200 ms, the first loads at once, the second is scheduled and cancelled, and the third loads
    // at 500 ms.
    const bool rapid = m_lastSelectionAt && now - *m_lastSelectionAt < delay;
    m_lastSelectionAt = now;
    if (m_fileScanWork) m_fileScanWork->cancel();
    m_fileScanWork.reset();
    if (!rapid) {
        loadFiles();
        return;
    }
    // The listing of the row left behind is dropped; the shown one waits.
    ++m_filesGeneration;
    std::weak_ptr<bool> alive = m_alive;
    m_fileScanWork = time.schedule(delay, mainQueue(), [this, alive] {
        // This test must come before any member is touched, as the timer may fire after the object
        // is gone.
        if (alive.expired()) return;
        m_fileScanWork.reset();
        loadFiles();
    });
}

std::chrono::milliseconds RepositoryState::fileLoadDelay(double keyRepeatSeconds)
{
    return keyRepeatSettleDelay(keyRepeatSeconds);
}

// Starts the listing of the selected commit's files, or notes that one is wanted when a listing is
// already running. However many requests come meanwhile, one rerun follows, and it reads the
// commit selected by then.
void RepositoryState::loadFiles()
{
    if (!m_root || !m_selectedCommit) return;
    // One listing at a time: one asked for meanwhile runs after it.
    if (m_fileScanRunning) {
        m_fileScanStale = true;
        m_isLoadingFiles = true;
        changed.emit(Property::Files);
        return;
    }
    m_fileScanRunning = true;
    m_fileScanStale = false;
    ++m_fileScansStarted;
    const int generation = ++m_filesGeneration;
    m_isLoadingFiles = true;
    changed.emit(Property::Files);
    std::weak_ptr<bool> alive = m_alive;
    // The hash and root are copied here on the calling thread, since the members may change while
    // the worker runs.
    subprocessQueue().async([this, alive, generation, hash = m_selectedCommit->hash, root = *m_root] {
        GitCommitFiles::Listing listing = GitCommitFiles::listing(hash, root);
        runOnMain([this, alive, generation, hash, root, listing = std::move(listing)]() mutable {
            if (alive.expired()) return;
            m_fileScanRunning = false;
            // The generation alone is not enough: a request that only sets the stale flag leaves
            // it as it was, so the hash is compared too, and files of one commit never appear
            // under another.
            const bool current = generation == m_filesGeneration && m_root == root && m_selectedCommit &&
                                 m_selectedCommit->hash == hash;
            if (current) applyFiles(std::move(listing));
            // The rerun happens whether or not this result was used, for the request may have been
            // for the commit that is selected now.
            if (m_fileScanStale) {
                m_fileScanStale = false;
                loadFiles();
            }
        });
    });
}

void RepositoryState::applyFiles(GitCommitFiles::Listing listing)
{
    m_isLoadingFiles = false;
    m_files = std::move(listing);
    changed.emit(Property::Files);
    if (m_files.files.empty()) {
        selectFile(std::nullopt);
        return;
    }
    // The file followed from commit to commit, else the first.
    std::string chosen = m_files.files.front().relPath;
    if (m_followedPath)
        for (const GitCommitFile &file : m_files.files)
            if (file.relPath == *m_followedPath) chosen = file.relPath;
    // selectFile overwrites m_followedPath with the file it shows, so the old one is saved first.
    // Following "a.c" into a commit that has only "b.c" shows "b.c" yet keeps "a.c", and the next
    // commit that touches "a.c" opens it again.
    const std::optional<std::string> followed = m_followedPath;
    selectFile(chosen);
    // Following survives commits that lack the followed file.
    if (followed && chosen != *followed) m_followedPath = followed;
}

// Gives the followed path only when files are listed and it is not among them; an empty listing,
// as while nothing is loaded, gives none.
std::optional<std::string> RepositoryState::followedPathMissing() const
{
    if (!m_followedPath || m_files.files.empty()) return std::nullopt;
    for (const GitCommitFile &file : m_files.files)
        if (file.relPath == *m_followedPath) return std::nullopt;
    return m_followedPath;
}

// Goes on even when the path is unchanged, because the commit may be another one and the detail
// then needs a new spec. A path that is not in the listing clears the detail.
void RepositoryState::selectFile(const std::optional<std::string> &relPath)
{
    if (relPath != m_selectedFilePath) {
        m_selectedFilePath = relPath;
        changed.emit(Property::SelectedFile);
    }
    const GitCommitFile *file = nullptr;
    size_t index = 0;
    for (size_t i = 0; relPath && i < m_files.files.size(); ++i)
        if (m_files.files[i].relPath == *relPath) {
            file = &m_files.files[i];
            index = i;
        }
    if (!file || !m_selectedCommit) {
        showDetail(std::nullopt);
        return;
    }
    // Set before the binary check, so a binary file is followed to the next commit too, though it
    // has no diff to show here.
    m_followedPath = file->relPath;
    if (file->isBinary) {
        showDetail(std::nullopt);
        return;
    }
    const DiffBase base = DiffBase::commit(m_selectedCommit->hash);
    showDetail(DiffSpec{file->url, base});
    if (!prewarmDiff) return;
    // The neighbours in the list, the next one first.
    for (const size_t neighbour : {index + 1, index - 1}) {
        // For the first file, index - 1 wraps round to the largest size_t and fails this bounds
        // test, so no separate check is needed.
        if (neighbour >= m_files.files.size() || m_files.files[neighbour].isBinary) continue;
        prewarmDiff(DiffSpec{m_files.files[neighbour].url, base});
    }
}

// The reference points into this object or into the pane and is good only until that list is next
// replaced.
const std::vector<GitChange> &RepositoryState::shownChanges(const GitPaneState &pane) const
{
    return m_scope.kind == Scope::Kind::Compare ? m_compareChanges : pane.changes();
}

// Compares the working copy with the ref named by the scope, one comparison at a time. A request
// made during a run sets the stale flag and is answered by a rerun, which takes the root and scope
// of that moment.
void RepositoryState::loadCompare()
{
    if (!m_root || m_scope.kind != Scope::Kind::Compare) return;
    if (m_compareScanRunning) {
        m_compareScanStale = true;
        return;
    }
    m_compareScanRunning = true;
    m_compareScanStale = false;
    if (!m_isLoadingCompare) {
        m_isLoadingCompare = true;
        changed.emit(Property::Compare);
    }
    std::weak_ptr<bool> alive = m_alive;
    subprocessQueue().async([this, alive, root = *m_root, base = m_scope.name] {
        std::optional<GitChanges::Comparison> comparison = GitChanges::compare(root, base);
        runOnMain([this, alive, root, base, comparison = std::move(comparison)]() mutable {
            if (alive.expired()) return;
            m_compareScanRunning = false;
            // The answer counts only if the same root is still compared with the same ref; after a
            // change of either it is dropped.
            if (m_root == root && m_scope == Scope::compare(base)) {
                // A comparison that failed is shown as an empty one without a base.
                GitChanges::Comparison result = comparison.value_or(GitChanges::Comparison{});
                m_isLoadingCompare = false;
                // Must be worked out before the move below, which empties result.changes.
                const bool listChanged = result.changes != m_compareChanges;
                m_compareChanges = std::move(result.changes);
                m_compareBase = result.base;
                changed.emit(Property::Compare);
                if (listChanged && m_selectedChangePath) {
                    bool still = false;
                    // The selected change survives a new list as long as its path is still in it;
                    // otherwise the selection and its diff go together.
                    for (const GitChange &change : m_compareChanges) still = still || change.relPath == *m_selectedChangePath;
                    if (!still) {
                        m_selectedChangePath.reset();
                        changed.emit(Property::SelectedChange);
                        showDetail(std::nullopt);
                    }
                }
            }
            if (m_compareScanStale) loadCompare();
        });
    });
}

void RepositoryState::reloadCompareIfShown()
{
    if (m_host != Host::Absent && m_scope.kind == Scope::Kind::Compare) loadCompare();
}

void RepositoryState::selectChange(const std::optional<std::string> &relPath, const GitPaneState &pane)
{
    if (relPath != m_selectedChangePath) {
        m_selectedChangePath = relPath;
        changed.emit(Property::SelectedChange);
    }
    const GitChange *change = nullptr;
    for (const GitChange &each : shownChanges(pane))
        if (relPath && each.relPath == *relPath) change = &each;
    // A directory can be selected as a row but has no diff of its own.
    if (!change || change->isDirectory) {
        showDetail(std::nullopt);
        return;
    }
    // In a comparison the diff is taken against the ref of the scope, otherwise against the
    // staging area, in line with the list that shownChanges picked.
    showDetail(DiffSpec{change->url, m_scope.kind == Scope::Kind::Compare ? DiffBase::branch(m_scope.name) : DiffBase::staging()});
}

// Reads tags and remotes in one go, with the same running and stale flags as the other scans.
// m_hasLoadedRefs tells an empty result from one not read yet.
void RepositoryState::scanRefs()
{
    if (!m_root) return;
    if (m_refScanRunning) {
        m_refScanStale = true;
        return;
    }
    m_refScanRunning = true;
    m_refScanStale = false;
    std::weak_ptr<bool> alive = m_alive;
    subprocessQueue().async([this, alive, root = *m_root] {
        std::vector<GitRefs::Tag> tags = GitRefs::tags(root);
        std::vector<GitRefs::Remote> remotes = GitRefs::remotes(root);
        runOnMain([this, alive, root, tags = std::move(tags), remotes = std::move(remotes)]() mutable {
            if (alive.expired()) return;
            m_refScanRunning = false;
            // The root changed during the scan, so its refs belong to another repository. The scan
            // setRoot asked for in the meantime was only noted as stale and has to be started
            // here.
            if (m_root != root) {
                if (m_refScanStale) scanRefs();
                return;
            }
            if (tags != m_tags) m_tags = std::move(tags);
            if (remotes != m_remotes) m_remotes = std::move(remotes);
            m_hasLoadedRefs = true;
            // Part of the navigator's cache key, so the tree is built again with the new tags and
            // remotes.
            ++m_refsVersion;
            changed.emit(Property::Refs);
            // Needs the remotes just stored.
            fetchUnfetchedRemotes();
            if (m_refScanStale) scanRefs();
        });
    });
}

// Asks for a fetch of each remote that has no remote-tracking branches, once per root; setRoot
// clears the record of those tried.
void RepositoryState::fetchUnfetchedRemotes()
{
    if (m_host == Host::Absent || !gitPaneForRemotes) return;
    bool allTried = !m_triedFetching.empty();
    for (const GitRefs::Remote &remote : m_remotes) allTried = allTried && m_triedFetching.count(remote.name);
    // Leaves early when all remotes were tried, which spares building the branch tree after each
    // ref scan.
    if (allTried) return;
    // The empty filter is essential: under the user's filter, a fetched remote without matching
    // branches would look unfetched.
    const std::set<std::string> tracked = RepositoryNavigatorTree::remoteTreeNames(gitPaneForRemotes->branchTree("").second);
    for (const GitRefs::Remote &remote : m_remotes) {
        if (tracked.count(remote.name) || m_triedFetching.count(remote.name)) continue;
        // Recorded before the fetch and whatever its outcome, so a remote that cannot be reached
        // is not asked again at each scan.
        m_triedFetching.insert(remote.name);
        if (fetchRemote) fetchRemote(remote.name);
    }
}

void RepositoryState::requestNewRef(NewRefKind kind, const std::string &source)
{
    m_newRefKind = kind;
    m_newRefSource = source;
    // The counter makes each request distinct, so asking twice for the same kind and source is
    // still noticed.
    ++m_newRefRequest;
    changed.emit(Property::NewRefRequest);
}

void RepositoryState::setFilter(const std::string &filter)
{
    if (storeIfChanged(m_filter, filter)) changed.emit(Property::Filter);
}

void RepositoryState::setCollapsedNodes(const std::set<std::string> &nodes)
{
    if (!storeIfChanged(m_collapsedNodes, nodes)) return;
    // Folds are stored per repository, under the key setRoot reads them back from; without a root
    // they last only in memory.
    if (m_root) setRepoStringSet(m_collapsedNodes, *m_root, kRepositoryNavigatorCollapsedKey, defaults ? *defaults : appDefaults());
    changed.emit(Property::CollapsedNodes);
}

void RepositoryState::requestFilterFocus()
{
    // The navigator, where the filter lies, is a column on the wide rung only.
    if (m_rung != Rung::Wide) return;
    ++m_filterFocusRequest;
    changed.emit(Property::FilterFocusRequest);
}

// Both limits belong to the narrower side: a width of exactly 1000 is Medium and exactly 700 is
// Narrow.
RepositoryState::Rung RepositoryState::rungForWidth(double width)
{
    if (width > 1000) return Rung::Wide;
    if (width > 700) return Rung::Medium;
    return Rung::Narrow;
}

std::vector<RepositoryState::Column> RepositoryState::visibleColumns(Rung rung)
{
    if (rung == Rung::Wide) return {Column::Navigator, Column::List, Column::Detail};
    return {Column::List, Column::Detail};
}

void RepositoryState::layout(double width)
{
    const Rung rung = rungForWidth(width);
    if (!storeIfChanged(m_rung, rung)) return;
    changed.emit(Property::Rung);
    // The focused column is about to vanish from the view, so the focus moves to the list; m_rung
    // is already the new one here.
    if (rung != Rung::Wide && m_focusedColumn == Column::Navigator) focus(Column::List);
}

// Asks the view to move the keyboard focus. The request number rises even when the column stays
// the same, so a view that lost the focus takes it again.
void RepositoryState::focus(Column column)
{
    if (column != m_focusedColumn) {
        m_focusedColumn = column;
        changed.emit(Property::FocusedColumn);
    }
    ++m_focusRequest;
    changed.emit(Property::FocusRequest);
}

// Records a focus the view has already moved. It raises no request, which would send the focus
// back to the view that reported it.
void RepositoryState::noteFocusedColumn(Column column)
{
    if (storeIfChanged(m_focusedColumn, column)) changed.emit(Property::FocusedColumn);
}

// Steps through the columns shown, without wrapping at either end; from a column that is not shown
// it goes to the first.
void RepositoryState::moveFocus(bool backward)
{
    const std::vector<Column> shown = visibleColumns(m_rung);
    const auto at = std::find(shown.begin(), shown.end(), m_focusedColumn);
    if (at == shown.end()) {
        focus(shown.front());
        return;
    }
    if (backward) {
        if (at != shown.begin()) focus(*(at - 1));
    } else if (at + 1 != shown.end()) {
        focus(*(at + 1));
    }
}

// Only the focused column gets a token, and each focus() call changes it, so a column can tell a
// new request from one it has answered.
std::optional<int> RepositoryState::focusToken(Column column) const
{
    if (column != m_focusedColumn) return std::nullopt;
    return m_focusRequest;
}

bool RepositoryState::canSearch(Column column) const
{
    switch (column) {
    case Column::Navigator: return m_rung == Rung::Wide;
    case Column::List: return m_scope.kind == Scope::Kind::Ref;
    case Column::Detail: return false;
    }
    return false;
}

// Returns the navigator's forest, built again only when the key differs from the cached one. The
// filter, the compact setting, both ref versions and the change count make up the key; an input
// added to the build needs its part in it, or the old forest goes on being returned.
std::shared_ptr<const std::vector<RepositoryNode>> RepositoryState::navigatorNodes(GitPaneState &pane, bool compact)
{
    // -1 stands for a pane that has not loaded, which must differ from a loaded one with 0
    // changes.
    TreeKey key{m_filter, compact, pane.branchListingVersion(), m_refsVersion,
                pane.hasLoaded() ? static_cast<long long>(pane.changes().size()) : -1};
    if (m_treeCache && m_treeCache->first == key) return m_treeCache->second;
    auto [local, remote] = pane.branchTree(m_filter);
    RepositoryNavigatorTree::Inputs inputs;
    inputs.localTree = std::move(local);
    inputs.remoteTree = std::move(remote);
    inputs.currentBranch = pane.currentBranch();
    inputs.detachedAt = pane.detachedAt();
    if (pane.hasLoaded()) inputs.changeCount = pane.changes().size();
    inputs.tags = m_tags;
    inputs.remotes = m_remotes;
    inputs.filter = m_filter;
    inputs.compact = compact;
    // The clock counts from the reference date, the tags' ages from the Unix epoch, hence the
    // offset. Ages are as of the build and do not make the cache stale.
    inputs.now = (clock ? *clock : Clock::system()).secondsSinceReferenceDate() + Date::kUnixOffset;
    ++m_navigatorBuilds;
    // The forest is shared and const, so a caller still holding the previous one, and pointers
    // into it, is unharmed when the cache moves on.
    m_treeCache.emplace(std::move(key), std::make_shared<const std::vector<RepositoryNode>>(RepositoryNavigatorTree::build(inputs)));
    return m_treeCache->second;
}

// A query of blanks alone becomes empty here, which runCommitSearch takes as a wish for the plain
// log.
std::string RepositoryState::activeCommitQuery() const
{
    return std::string(trimmed(m_commitQuery, WhiteSpace::Unicode));
}

void RepositoryState::setCommitQuery(const std::string &query)
{
    if (!storeIfChanged(m_commitQuery, query)) return;
    changed.emit(Property::CommitQuery);
    if (!m_suppressCommitQueryRun) runCommitSearch();
}

void RepositoryState::clearCommitSearch()
{
    if (m_commitQuery.empty() && !m_isSearchingCommits) return;
    // Emptying the query would otherwise start loading the plain log; showScope and setRoot, which
    // call this, decide themselves what is loaded next.
    m_suppressCommitQueryRun = true;
    setCommitQuery("");
    m_suppressCommitQueryRun = false;
    m_isSearchingCommits = false;
}

std::optional<std::string> RepositoryState::logRef() const
{
    if (m_scope.kind == Scope::Kind::WorkingCopy) return std::nullopt;
    const std::string &name = m_scope.name;
    // A tag may be named like an option ("-x"); git reads its full name,
    // which no check can mistake for one.
    if (name.starts_with('-'))
        for (const GitRefs::Tag &tag : m_tags)
            if (tag.name == name) return "refs/tags/" + name;
    return name;
}

// Replaces the log with the commits that match the query, or loads the plain log again when the
// query is empty. Partial results come through foundSoFar and the final one through apply.
void RepositoryState::runCommitSearch()
{
    const std::string query = activeCommitQuery();
    if (query.empty()) {
        m_isSearchingCommits = false;
        loadCommits(true);
        return;
    }
    if (!m_root || m_scope.kind != Scope::Kind::Ref) return;
    perfLog([] { return "[search] start @" + PerfLog::fixed(PerfLog::now(), 4); });
    m_isSearchingCommits = true;
    // Every page, refresh or search still running compares its own number with this one, and is
    // dropped when it returns.
    const int generation = ++m_logGeneration;
    m_isLoadingCommits = true;
    // The log listed before goes at once (the list says it is searching),
    // and the commits found come in as git finds them.
    m_commits.clear();
    m_commitsHaveMore = false;
    changed.emit(Property::Commits);
    std::weak_ptr<bool> alive = m_alive;
    // logRef() is evaluated while the closure is made, on the calling thread, as it reads the
    // scope and the tags.
    subprocessQueue().async([this, alive, generation, root = *m_root, ref = logRef(), query] {
        // The commits found so far reach the list once a turn at most: git
        // writes a common query's matches a few at a time, and a list built
        // again for each few kept the main thread from drawing the last.
        // What came while a turn was waiting goes with it; the newest wins.
        struct Newest {
            std::mutex lock;
            std::optional<std::vector<GitCommit>> commits;
        };
        // Shared, because a turn posted to the main thread may run after the worker's frame is
        // gone. The two callbacks below capture that frame by reference and so are valid only
        // while the search runs.
        const auto newest = std::make_shared<Newest>();
        const auto foundSoFar = [&](const std::vector<GitCommit> &soFar) {
            {
                std::lock_guard<std::mutex> hold(newest->lock);
                // A filled slot means a turn is already posted and will take whatever lies there.
                // If 10, 25 and then 40 commits are reported before it runs, one turn shows the
                // 40.
                const bool waiting = newest->commits.has_value();
                newest->commits = soFar;
                if (waiting) return;
            }
            runOnMain([this, alive, generation, root, newest] {
                std::optional<std::vector<GitCommit>> commits;
                {
                    std::lock_guard<std::mutex> hold(newest->lock);
                    // Taking the commits out leaves the slot empty, so the next report posts a
                    // turn of its own. The lock is held only for the swap, not while the list is
                    // redrawn.
                    commits.swap(newest->commits);
                }
                if (!commits || alive.expired() || generation != m_logGeneration || m_root != root) return;
                m_commits = std::move(*commits);
                changed.emit(Property::Commits);
            });
        };
        // The answer is applied once, as soon as it is certain: often
        // before the search returns, while its gits end.
        std::atomic<bool> applied{false};
        const auto apply = [&](std::optional<std::vector<GitCommit>> found) {
            // The early answer and the returned value both arrive here; the exchange lets just the
            // first one through.
            if (applied.exchange(true)) return;
            runOnMain([this, alive, generation, root, found = std::move(found)]() mutable {
                if (alive.expired() || generation != m_logGeneration || m_root != root) return;
                perfLog([&] {
                    return "[search] ended, " + (found ? std::to_string(found->size()) + " commits" : std::string("failed")) + " @" +
                           PerfLog::fixed(PerfLog::now(), 4);
                });
                m_isLoadingCommits = false;
                // A failed search lists nothing, as one without matches does, and is not marked as
                // failed.
                m_commits = found ? std::move(*found) : std::vector<GitCommit>();
                m_commitsFailed = false;
                m_commitsHaveMore = false;
                changed.emit(Property::Commits);
                perfLog([] { return "[search] rows applied @" + PerfLog::fixed(PerfLog::now(), 4); });
                // Only now is the final list in place; the partial lists leave the selection
                // alone, so it does not jump while matches come in.
                reselectCommit();
                perfLog([] { return "[search] selected @" + PerfLog::fixed(PerfLog::now(), 4); });
                keepOrderGraph();
            });
        };
        apply(GitCommit::search(root, ref, std::nullopt, query, searchLimit, foundSoFar,
                                [&](const std::vector<GitCommit> &answer) { apply(answer); }));
    });
}

// Loads the first page of the scope's log when reset is true, else the page after those listed.
// The list shown stays until the answer arrives.
void RepositoryState::loadCommits(bool reset)
{
    if (!m_root || m_scope.kind != Scope::Kind::Ref) return;
    const int generation = ++m_logGeneration;
    // With 200 commits listed, the next page begins after skipping 200, so the list must hold the
    // log from its start without gaps.
    const long long skip = reset ? 0 : static_cast<long long>(m_commits.size());
    m_isLoadingCommits = true;
    changed.emit(Property::Commits);
    std::weak_ptr<bool> alive = m_alive;
    subprocessQueue().async([this, alive, generation, root = *m_root, ref = logRef(), skip, reset] {
        std::optional<std::vector<GitCommit>> page = GitCommit::history(root, ref, std::nullopt, skip, pageSize);
        runOnMain([this, alive, generation, root, skip, reset, page = std::move(page)]() mutable {
            if (alive.expired() || generation != m_logGeneration || m_root != root) return;
            m_isLoadingCommits = false;
            if (page) {
                // A full page is taken to mean that more may follow. When the log ends exactly at
                // a page's end, one further load returns an empty page and settles it.
                m_commitsHaveMore = static_cast<long long>(page->size()) == pageSize;
                if (skip != 0) {
                    for (GitCommit &commit : *page) m_commits.push_back(std::move(commit));
                } else {
                    m_commits = std::move(*page);
                }
                changed.emit(Property::Commits);
                // A further page leaves the commits already listed in place, so the selection
                // needs no second look.
                if (skip == 0) reselectCommit();
                return;
            }
            // A failed further page keeps what is listed; a failed first
            // page lists nothing.
            if (reset) m_commits.clear();
            m_commitsFailed = m_commits.empty();
            m_commitsHaveMore = false;
            changed.emit(Property::Commits);
            if (reset) reselectCommit();
        });
    });
}

void RepositoryState::loadMoreCommits()
{
    // Without the loading check, a second call would raise the generation, drop the page under way
    // and ask for the same one again. Search results are not paged.
    if (m_scope.kind != Scope::Kind::Ref || !m_commitsHaveMore || m_isSearchingCommits || m_isLoadingCommits) return;
    loadCommits(false);
}

// Counts the commits of the ref shown. Unless forced, it counts once per pair of root and ref
// name; a scope that is no ref clears the count.
void RepositoryState::countCommits(bool force)
{
    if (!m_root || m_scope.kind != Scope::Kind::Ref) {
        const bool had = m_commitCount.has_value();
        m_commitCount.reset();
        m_counted.reset();
        if (had) changed.emit(Property::CommitCount);
        return;
    }
    std::pair<std::string, std::string> key{*m_root, m_scope.name};
    if (!force && m_counted == key) return;
    m_commitCount.reset();
    // Noted before the count is done, so another unforced call in the meantime does not queue the
    // same work.
    m_counted = key;
    changed.emit(Property::CommitCount);
    std::weak_ptr<bool> alive = m_alive;
    // After pages and searches waiting on the same queue.
    subprocessQueue().asyncAtLowPriority([this, alive, root = *m_root, name = m_scope.name, ref = logRef()] {
        std::optional<long long> count = GitCommit::commitCount(root, ref, std::nullopt);
        runOnMain([this, alive, root, name, count] {
            // Checked against the root and scope instead of the log's generation, since paging and
            // searching do not change the total.
            if (alive.expired() || m_root != root || m_scope.kind != Scope::Kind::Ref || m_scope.name != name) return;
            m_commitCount = count;
            changed.emit(Property::CommitCount);
        });
    });
}

// Brings the listed log up to date by reading its first page again and merging that, so pages
// loaded further down need not be lost. It does nothing during a search, whose results are not the
// log.
void RepositoryState::refresh()
{
    if (m_host == Host::Absent || m_scope.kind != Scope::Kind::Ref || m_isSearchingCommits || !m_root) return;
    // A list that failed, or was never loaded, loads again from the top.
    if (m_commits.empty()) {
        loadCommits(true);
        return;
    }
    const int generation = ++m_logGeneration;
    m_isLoadingCommits = true;
    changed.emit(Property::Commits);
    std::weak_ptr<bool> alive = m_alive;
    subprocessQueue().async([this, alive, generation, root = *m_root, ref = logRef()] {
        std::optional<std::vector<GitCommit>> page = GitCommit::history(root, ref, std::nullopt, 0, pageSize);
        runOnMain([this, alive, generation, root, page = std::move(page)]() mutable {
            if (alive.expired() || generation != m_logGeneration || m_root != root) return;
            m_isLoadingCommits = false;
            // A failed refresh keeps the list as it was and only ends the loading state.
            if (!page) {
                changed.emit(Property::Commits);
                return;
            }
            auto [merged, replaced] = GitCommit::mergeRefreshedPage(*page, m_commits);
            // Only when the page took the place of the whole list does its length say whether more
            // follows; otherwise the earlier answer still holds.
            if (replaced) m_commitsHaveMore = static_cast<long long>(page->size()) == pageSize;
            m_commits = std::move(merged);
            changed.emit(Property::Commits);
            if (!m_selectedCommit) return;
            for (const GitCommit &commit : m_commits)
                if (commit.hash == m_selectedCommit->hash) {
                    // The listed copy: its refs are fresh; its files stay.
                    if (!(commit == *m_selectedCommit)) {
                        // Assigned directly, as selectCommit would see a different commit and load
                        // its files again.
                        m_selectedCommit = commit;
                        changed.emit(Property::SelectedCommit);
                    }
                    return;
                }
            // The selected commit is no longer in the list, for example after history was
            // rewritten.
            resetSelection();
        });
    });
}

// Keeps the selection if its hash is in the new list. Otherwise the first commit is selected,
// which also loads its files, or the selection is cleared when the list is empty.
void RepositoryState::reselectCommit()
{
    if (m_selectedCommit)
        for (const GitCommit &commit : m_commits)
            if (commit.hash == m_selectedCommit->hash) return;
    if (!m_commits.empty()) selectCommit(m_commits.front());
    else resetSelection();
}

void RepositoryState::emptyCommits()
{
    ++m_logGeneration;
    // Worked out before the fields are cleared, so that emptying an already empty log emits
    // nothing.
    const bool had = !m_commits.empty() || m_commitsHaveMore || m_commitsFailed || m_isLoadingCommits;
    m_commits.clear();
    m_commitsHaveMore = false;
    m_commitsFailed = false;
    m_isLoadingCommits = false;
    if (had) changed.emit(Property::Commits);
}

// Moves the browser to another repository, or to none, and drops all that belonged to the old one.
// The new root is stored first because the steps below read m_root, from the stored folds to the
// ref scan.
void RepositoryState::setRoot(const std::optional<std::string> &root)
{
    if (!storeIfChanged(m_root, root)) return;
    m_filter.clear();
    changed.emit(Property::Filter);
    emptyCommits();
    clearCommitSearch();
    m_treeCache.reset();
    m_collapsedNodes = m_root ? repoStringSet(*m_root, kRepositoryNavigatorCollapsedKey, defaults ? *defaults : appDefaults())
                              : std::set<std::string>();
    changed.emit(Property::CollapsedNodes);
    // Taken from the old scope before it is overwritten: a browser that showed a log goes to the
    // new repository's head at the next headMoved, while one on the working copy stays there.
    wantsHeadLanding = m_scope.kind == Scope::Kind::Ref;
    m_scope = Scope::workingCopy();
    m_pendingDelete.reset();
    resetSelection();
    m_followedPath.reset();
    m_compareChanges.clear();
    m_compareBase.reset();
    m_selectedChangePath.reset();
    m_tags.clear();
    m_remotes.clear();
    m_hasLoadedRefs = false;
    m_triedFetching.clear();
    changed.emit(Property::Compare);
    changed.emit(Property::Refs);
    if (m_host != Host::Absent) scanRefs();
    // The scope is the working copy by now, so this just clears the old count.
    countCommits(false);
    ++m_dataGeneration;
    changed.emit(Property::Root);
    changed.emit(Property::Data);
}

void RepositoryState::setPendingDelete(std::optional<RefDelete> pending)
{
    if (storeIfChanged(m_pendingDelete, std::move(pending))) changed.emit(Property::PendingDelete);
}

void RepositoryState::setHost(Host host)
{
    if (!storeIfChanged(m_host, host)) return;
    changed.emit(Property::Host);
    if (hostChanged) hostChanged(host);
}

// Shows the browser in its window at the given scope, and returns false without doing anything
// when there is no root.
bool RepositoryState::presentInWindow(const Scope &scope, bool focusList, std::function<void()> restoreFocus)
{
    if (!m_root) return false;
    // A browser already shown keeps the restore action of its first
    // presentation.
    if (m_host == Host::Absent) m_restoreFocus = std::move(restoreFocus);
    // A browser already shown is told its host again, so that its window
    // comes forward.
    if (m_host != Host::Window) {
        // Set here rather than through setHost, which would skip hostChanged for a window already
        // shown.
        m_host = Host::Window;
        changed.emit(Property::Host);
    }
    if (hostChanged) hostChanged(m_host);
    showScope(scope);
    focus(focusList || m_rung != Rung::Wide ? Column::List : Column::Navigator);
    scanRefs();
    // Of this and the refresh below at most one does any work, since each checks for its own kind
    // of scope.
    reloadCompareIfShown();
    refresh();
    keepOrderGraph();
    return true;
}

void RepositoryState::keepOrderGraph()
{
    // The commit search lists the history's order through a commit-graph,
    // which costs a walk to write once and little to bring up to date; for
    // a repository without one of its own it is written while the window
    // shows, before the first search asks for it. The refs of the commits
    // it lists are read alike, and only read again once they changed.
    if (!m_root) return;
    // So is what a search of the ref shown reads first, which a common
    // query's matches fill. The three run in turn on one worker: a machine
    // of two cores has two, and a search the user asks for meanwhile
    // starts on the other rather than behind them.
    const std::optional<std::string> ref = m_scope.kind == Scope::Kind::Ref ? logRef() : std::nullopt;
    // The closure holds copies and no `this`, so it needs no check that the object still lives.
    subprocessQueue().asyncAtLowPriority([root = *m_root, ref] {
        (void)GitHistoryWalk::decorations(root);
        if (ref) (void)GitCommit::keepSearchedNewest(root, *ref);
        // The order past the kept stretch is kept with it once a graph
        // lists it: the keep above may have come before the graph was
        // written.
        if (GitHistoryWalk::keepOrderGraph(root) && ref) (void)GitCommit::keepSearchedNewest(root, *ref);
    });
}

void RepositoryState::closeWindow(bool restoreFocus)
{
    if (m_host != Host::Window) return;
    // Taken out before the host changes, so the action runs at most once and is also forgotten
    // when the focus is not to be restored.
    std::function<void()> restore = std::exchange(m_restoreFocus, {});
    setHost(Host::Absent);
    if (restoreFocus && restore) restore();
}

// Switches what the browser shows and starts the loading for it. A ref's selection is settled
// later, by reselectCommit when its first page arrives; the other kinds clear the log and
// selection at once.
void RepositoryState::showScope(const Scope &scope)
{
    // Cleared even if the scope turns out unchanged: once a scope is asked for, the browser should
    // not jump to the head later.
    wantsHeadLanding = false;
    if (!storeIfChanged(m_scope, scope)) return;
    // Before any loading, so that refresh and loadMoreCommits are not held back by a search of the
    // old scope.
    clearCommitSearch();
    if (m_selectedChangePath) {
        m_selectedChangePath.reset();
        changed.emit(Property::SelectedChange);
    }
    m_followedPath.reset();
    if (scope.kind != Scope::Kind::Ref) {
        emptyCommits();
        resetSelection();
        if (scope.kind == Scope::Kind::Compare) {
            loadCompare();
        } else if (!m_compareChanges.empty() || m_compareBase) {
            m_compareChanges.clear();
            m_compareBase.reset();
            changed.emit(Property::Compare);
        }
    }
    ++m_dataGeneration;
    changed.emit(Property::Scope);
    changed.emit(Property::Data);
    if (scope.kind == Scope::Kind::Ref) loadCommits(true);
    countCommits(false);
}

// Called with the scope of the current head, whether it moved or not. If the log of "main" is
// shown and was the head, a switch to "topic" takes the browser along; had it shown a third
// branch, it would stay there and only reload.
void RepositoryState::headMoved(const Scope &head)
{
    const std::optional<Scope> before = std::exchange(m_headScope, head);
    // The first call has no earlier head to compare with, so only a pending landing can move the
    // browser then.
    const bool followsHead = before && m_scope == *before && head != *before;
    if (wantsHeadLanding || followsHead) showScope(head);
    else reload();
}

void RepositoryState::reload()
{
    if (m_host != Host::Absent) scanRefs();
    reloadCompareIfShown();
    refresh();
    // Forced, because the ref may have gained commits under the same name, which the unforced
    // count would take as already done.
    countCommits(true);
    ++m_dataGeneration;
    changed.emit(Property::Data);
}

} // namespace tamb
