/*
 * Keeps one window's git picture current by copying what a scan needs, running it on the work
 * queue and applying the result on the main queue. Each change or branch refresh passes through a
 * running flag and a stale flag, so a request made during a scan becomes one follow-up scan when
 * it lands. A branch listing leads on to the HEAD signature and then to the merged-branch scan,
 * whose marks are written back into the same listing. A change scan leads on to the operation,
 * amend mode, the offered message and the conflict paths, in that order. Fields are stored before
 * their property is announced, so an observer reads the new value.
 */
#include "git/pane/GitPaneState.h"

#include <cmath>

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "git/GitLog.h"
#include "git/GitRepository.h"
#include "git/pane/GitCommitOptionsStore.h"

namespace tamb {

namespace {

// False without an operation. Both setAmending, which refuses to turn on, and reconcileAmend,
// which turns amending off, rest on this test, so the two have to agree on the kinds.
bool isMergeLike(const std::optional<GitOperation> &operation)
{
    return operation && (operation->kind == GitOperation::Kind::Merge ||
                         operation->kind == GitOperation::Kind::CherryPick ||
                         operation->kind == GitOperation::Kind::Revert);
}

std::string refreshErrorText(const GitFailure &failure)
{
    // The same four sentences as every status reader's failure.
    return failure.message();
}

} // namespace

std::shared_ptr<GitPaneState> GitPaneState::make(Services services)
{
    // The constructor is private, which rules out std::make_shared. The state has to be owned by a
    // shared_ptr because handBack calls shared_from_this.
    return std::shared_ptr<GitPaneState>(new GitPaneState(std::move(services)));
}

GitPaneState::GitPaneState(Services services) : m_services(std::move(services))
{
    // Filling the empty scanners once lets the scans call them without a check; calling an empty
    // std::function throws.
    if (!m_services.changeScanner) m_services.changeScanner = [](const std::string &root) { return GitChanges::scan(root); };
    if (!m_services.mergedScanner) m_services.mergedScanner = [](const std::string &root) { return GitBranches::mergedState(root); };
}

GitPaneState::~GitPaneState() = default;

// T is deduced from both the field and the value, so callers spell out the exact type, as in
// std::optional<std::string>(); a bare std::nullopt would not compile. An equal value returns
// before the emit, which lets callers assign freely without waking observers.
template<class T>
void GitPaneState::assign(T &field, T value, Property property)
{
    if (field == value) return;
    field = std::move(value);
    changed.emit(property);
}

DefaultsStore &GitPaneState::defaults() const
{
    return m_services.defaults ? *m_services.defaults : appDefaults();
}

DispatchQueue &GitPaneState::workQueue() const
{
    return m_services.workQueue ? *m_services.workQueue : subprocessQueue();
}

// Has to be called while a shared_ptr owns the state, so the scans build it before their job
// leaves the main thread. The job then holds only a weak pointer: a long scan does not keep a
// closed pane's state alive, and its result is discarded when the lock fails.
std::function<void(std::function<void(GitPaneState &)>)> GitPaneState::handBack() const
{
    auto main = (m_services.mainQueue ? *m_services.mainQueue : mainQueue()).handle();
    // shared_from_this() in a const method yields a pointer to const, while the work handed back
    // changes the state.
    std::weak_ptr<GitPaneState> weak = std::const_pointer_cast<GitPaneState>(shared_from_this());
    return [main, weak](std::function<void(GitPaneState &)> work) {
        DispatchQueue::asyncIfAlive(main, [weak, work = std::move(work)] {
            if (auto self = weak.lock()) work(*self);
        });
    };
}

// ---- Root and readers ----

void GitPaneState::setRoot(const std::optional<std::string> &root)
{
    if (root != m_root) {
        // Stored before the reset, which reads m_root to decide whether there may be a repository.
        // Results still in flight carry the old root and fail their comparison from here on.
        m_root = root;
        resetRepositoryState(root.value_or(""));
    }
    if (!m_changeReaders.empty()) refresh();
    else if (!m_hasLoadedBranches) refreshBranches();
}

void GitPaneState::resetRepositoryState(const std::string &root)
{
    // A root counts as a repository until a scan reports otherwise; without a root it is false at
    // once.
    assign(m_isRepo, m_root.has_value(), Property::IsRepo);
    assign(m_refreshError, std::optional<std::string>(), Property::RefreshError);
    // m_stageEpoch is not reset with the records. A command from the previous repository that
    // settles late carries a lower epoch than any record made from now on, so it cannot settle one
    // of those.
    m_pendingStage.clear();
    // With no signature the next listing counts as the first, so it calls onHeadKnown and not
    // onHeadMoved.
    m_headSignature.reset();
    assign(m_changes, std::vector<GitChange>(), Property::Changes);
    assign(m_operation, std::optional<GitOperation>(), Property::Operation);
    assign(m_conflictPaths, repoStringSet(root, kGitConflictPathsKey, defaults()), Property::ConflictPaths);
    setAmending(false);
    assign(m_hasLoaded, false, Property::HasLoaded);
    // What the store holds for the new repository is what it should hold:
    // the options are taken as they are, without writing them back.
    const GitCommitOptionsStore::Options options = GitCommitOptionsStore::load(root, defaults());
    assign(m_signOff, options.signOff, Property::SignOff);
    assign(m_bypassHooks, options.bypassHooks, Property::BypassHooks);
    // Empties the lists and marks them unloaded, which also stops a merged scan of the old root
    // from starting another before the new branches are listed.
    replaceListing({}, false);
    m_mergedState.reset();
    m_mergedSignature.reset();
    m_mergedFailures = 0;
    assign(m_commitMessage, std::string(), Property::CommitMessage);
    assign(m_commitBody, std::string(), Property::CommitBody);
    assign(m_commitNotice, std::optional<CommitNotice>(), Property::CommitNotice);
    m_prefilledMessage.reset();
    m_offeredMessageFor.reset();
}

void GitPaneState::addChangeReader(ChangeReader reader)
{
    if (m_changeReaders.insert(reader).second) changed.emit(Property::ChangeReaders);
    refresh();
}

void GitPaneState::removeChangeReader(ChangeReader reader)
{
    if (m_changeReaders.erase(reader)) changed.emit(Property::ChangeReaders);
    if (reader == ChangeReader::Sidebar) selectChange(std::nullopt);
}

void GitPaneState::refresh() { refreshThrough(m_services.changeScanner); }

bool GitPaneState::refreshThrough(ChangeScanner scanner)
{
    // Comes before the checks below, so branches are listed even when nobody reads the changes or
    // a checkout is running.
    refreshBranches();
    if (m_changeReaders.empty() || !m_root || m_isCheckingOut) return false;
    // Counts queued requests as well as started ones. The follow-up scan passes through here again
    // and gets a higher number, so its number is above any count recorded while it was waiting.
    ++m_changeScansAsked;
    if (m_changeScanRunning) {
        // The scanner passed in is dropped here: the follow-up goes through refresh(), which uses
        // the pane's own.
        m_changeScanStale = true;
        return false;
    }
    m_changeScanRunning = true;
    m_changeScanStale = false;
    const std::string root = *m_root;
    const int64_t epoch = m_checkoutEpoch;
    const int64_t asked = m_changeScansAsked;
    workQueue().async([scanner = std::move(scanner), root, epoch, asked, back = handBack()] {
        GitChanges::ScanResult result = scanner(root);
        // Read in the same job as the changes, so that the list and the operation are applied
        // together.
        std::optional<GitOperation> operation = GitOperation::read(root);
        back([root, epoch, asked, operation = std::move(operation), result = std::move(result)](GitPaneState &self) mutable {
            self.applyChangeScan(root, epoch, asked, operation, std::move(result));
        });
    });
    return true;
}

void GitPaneState::applyChangeScan(const std::string &root, int64_t epoch, int64_t asked,
                                   const std::optional<GitOperation> &operation, GitChanges::ScanResult result)
{
    // Cleared before the result is judged, because a dropped result must also free the slot;
    // otherwise no later scan could start.
    m_changeScanRunning = false;
    // A result for another root, or one begun before the latest checkout
    // started, says nothing about the repository as it is now.
    if (m_root == root && m_checkoutEpoch == epoch) {
        // A stage or unstage whose command ended before this scan was asked
        // for is in what it read; one that ended later still shows as
        // recorded.
        std::erase_if(m_pendingStage, [asked](const auto &entry) {
            // With the command ended at count 5, scan 5 may have read the index too early and
            // keeps the record, while scan 6 removes it (5 < 6). A record whose command still runs
            // has no count and stays.
            return entry.second.endedAtScansAsked && *entry.second.endedAtScansAsked < asked;
        });
        // The order matters: reconcileAmend reads m_operation, and by withdrawing an untouched
        // amend prefill it can leave the composer empty for the operation's message offered next.
        assign(m_operation, operation, Property::Operation);
        reconcileAmend();
        offerOperationMessage(operation);
        switch (result.kind) {
        case GitChanges::ScanResult::Kind::Changes:
            assign(m_isRepo, true, Property::IsRepo);
            assign(m_refreshError, std::optional<std::string>(), Property::RefreshError);
            // Has to run before the next line moves the changes out of the result.
            updateConflictPaths(result.changes, operation);
            assign(m_changes, overlayPendingStage(std::move(result.changes)), Property::Changes);
            assign(m_hasLoaded, true, Property::HasLoaded);
            break;
        case GitChanges::ScanResult::Kind::CommandFailed:
            // Leaves m_hasLoaded as it was, so a first scan that fails does not pass for an empty,
            // loaded repository.
            assign(m_refreshError, std::optional(refreshErrorText(result.failure)), Property::RefreshError);
            break;
        case GitChanges::ScanResult::Kind::NotRepository:
            assign(m_isRepo, false, Property::IsRepo);
            assign(m_refreshError, std::optional<std::string>(), Property::RefreshError);
            assign(m_changes, std::vector<GitChange>(), Property::Changes);
            assign(m_hasLoaded, true, Property::HasLoaded);
            break;
        }
    }
    if (m_changeScanStale) refresh();
}

void GitPaneState::updateConflictPaths(const std::vector<GitChange> &changes, const std::optional<GitOperation> &operation)
{
    std::set<std::string> unmerged;
    for (const GitChange &change : changes)
        if (change.status == GitStatusKind::Unmerged) unmerged.insert(change.relPath);
    std::set<std::string> paths;
    // While an operation lasts, paths only accumulate: with {a, b} recorded and only b still
    // unmerged, a stays in the set after it is resolved. Without an operation and without unmerged
    // files the set becomes empty, and that is stored too.
    if (operation || !unmerged.empty()) {
        paths = m_conflictPaths;
        paths.insert(unmerged.begin(), unmerged.end());
    }
    if (paths == m_conflictPaths) return;
    assign(m_conflictPaths, paths, Property::ConflictPaths);
    setRepoStringSet(m_conflictPaths, m_root.value_or(""), kGitConflictPathsKey, defaults());
}

void GitPaneState::selectChange(const std::optional<GitChange> &change)
{
    assign(m_selectedChange, change, Property::SelectedChange);
}

// ---- Optimistic staging ----

int64_t GitPaneState::markPendingStage(const std::vector<GitChange> &changes, StagedState target)
{
    ++m_stageEpoch;
    m_pendingStage.reserve(m_pendingStage.size() + changes.size());
    // A second mark replaces the whole record, including its end count. If a path is staged under
    // epoch 3 and unstaged under epoch 4, settling 3 leaves the newer record alone.
    for (const GitChange &change : changes) m_pendingStage[change.relPath] = PendingStage{target, m_stageEpoch};
    // In place: 20,000 changes are not copied to learn that some moved.
    bool moved = false;
    for (GitChange &change : m_changes)
        if (const auto found = m_pendingStage.find(change.relPath); found != m_pendingStage.end() && change.staged != found->second.state) {
            change.staged = found->second.state;
            moved = true;
        }
    // The rows were edited in place, past assign, so the notice is sent by hand, once for all of
    // them.
    if (moved) changed.emit(Property::Changes);
    return m_stageEpoch;
}

// Changes only rows present in the list; a recorded path that the scan did not report adds no row.
std::vector<GitChange> GitPaneState::overlayPendingStage(std::vector<GitChange> changes) const
{
    if (m_pendingStage.empty()) return changes;
    for (GitChange &change : changes)
        if (const auto found = m_pendingStage.find(change.relPath); found != m_pendingStage.end())
            change.staged = found->second.state;
    return changes;
}

// Removes nothing itself: it notes the current scan count, and applyChangeScan erases the record
// when a later scan lands. A count already noted is kept, since raising it would make the record
// wait for yet another scan.
void GitPaneState::settlePendingStage(int64_t epoch)
{
    for (auto &[path, pending] : m_pendingStage)
        if (pending.epoch <= epoch && !pending.endedAtScansAsked) pending.endedAtScansAsked = m_changeScansAsked;
}

// ---- Commit composer ----

void GitPaneState::setComposerFocus(std::optional<ComposerField> field)
{
    assign(m_composerFocus, field, Property::ComposerFocus);
}

void GitPaneState::setCommitMessage(std::string message)
{
    assign(m_commitMessage, std::move(message), Property::CommitMessage);
}

void GitPaneState::setCommitBody(std::string body)
{
    assign(m_commitBody, std::move(body), Property::CommitBody);
}

void GitPaneState::setCommitNotice(std::optional<CommitNotice> notice)
{
    assign(m_commitNotice, std::move(notice), Property::CommitNotice);
}

void GitPaneState::setSignOff(bool on)
{
    // Returning on an equal value also spares the store a write.
    if (on == m_signOff) return;
    assign(m_signOff, on, Property::SignOff);
    saveCommitOptions();
}

void GitPaneState::setBypassHooks(bool on)
{
    if (on == m_bypassHooks) return;
    assign(m_bypassHooks, on, Property::BypassHooks);
    saveCommitOptions();
}

void GitPaneState::saveCommitOptions()
{
    GitCommitOptionsStore::save({m_signOff, m_bypassHooks}, m_root.value_or(""), defaults());
}

// m_commitBody is not read here, so a description has to be part of `message` already. Each
// element is one argument; amending with hooks bypassed and the message "Fix it" gives commit,
// --amend, --no-verify, -m, Fix it.
std::vector<std::string> GitPaneState::commitArguments(const std::string &message) const
{
    std::vector<std::string> arguments{"commit"};
    if (m_isAmending) arguments.push_back("--amend");
    if (m_signOff) arguments.push_back("--signoff");
    if (m_bypassHooks) arguments.push_back("--no-verify");
    arguments.push_back("-m");
    arguments.push_back(message);
    return arguments;
}

void GitPaneState::setAmending(bool on)
{
    if (on == m_isAmending) return;
    // The refusal is silent: the flag stays off and nothing is announced.
    if (on && isMergeLike(m_operation)) return;
    // Amend mode is on before the commit has been read, so observers can see it without a target
    // until applyAmendTarget runs, or for as long as no commit is found.
    assign(m_isAmending, on, Property::IsAmending);
    if (on && m_root) {
        const std::string root = *m_root;
        workQueue().async([root, back = handBack()] {
            std::optional<GitCommit> commit;
            if (auto history = GitCommit::history(root, std::nullopt, std::nullopt, 0, 1); history && !history->empty())
                commit = std::move(history->front());
            back([root, commit = std::move(commit)](GitPaneState &self) { self.applyAmendTarget(root, commit); });
        });
        return;
    }
    // Turning off forgets the target and the prefill but leaves the composer's text; only
    // reconcileAmend withdraws that.
    assign(m_amendTarget, std::optional<std::string>(), Property::AmendTarget);
    assign(m_amendSha, std::optional<std::string>(), Property::AmendSha);
    m_amendPrefill.reset();
}

void GitPaneState::applyAmendTarget(const std::string &root, const std::optional<GitCommit> &commit)
{
    // The user may have left amend mode or changed the root while the commit was being read.
    if (!m_isAmending || m_root != root || !commit) return;
    assign(m_amendSha, std::optional(commit->shortHash), Property::AmendSha);
    assign(m_amendTarget, std::optional(commit->summary), Property::AmendTarget);
    if (m_commitMessage.empty() && m_commitBody.empty()) {
        setCommitMessage(commit->summary);
        setCommitBody(commit->body);
        // Kept as the exact text that was filled in, so that reconcileAmend can tell an untouched
        // prefill from one the user edited.
        m_amendPrefill = GitOperation::Draft{commit->summary, commit->body};
    }
}

void GitPaneState::reconcileAmend()
{
    if (!m_isAmending || !isMergeLike(m_operation)) return;
    // Has to precede setAmending(false), which resets m_amendPrefill.
    if (m_amendPrefill) clearComposerIfUnchanged(*m_amendPrefill);
    setAmending(false);
}

void GitPaneState::clearComposerIfUnchanged(const GitOperation::Draft &draft)
{
    // An edit to either field makes the whole draft the user's, and both fields are kept.
    if (m_commitMessage != draft.summary || m_commitBody != draft.body) return;
    setCommitMessage({});
    setCommitBody({});
}

void GitPaneState::offerOperationMessage(const std::optional<GitOperation> &operation)
{
    if (operation) {
        if (!operation->message || m_offeredMessageFor == operation->kind) return;
        // Recorded before the composer is looked at, so a message that was passed over counts as
        // offered. If a merge appears while "wip" is typed, "wip" stays, and clearing it later
        // does not bring the merge message in. An operation without a message is not recorded and
        // can still be offered on a later scan.
        m_offeredMessageFor = operation->kind;
        if (m_isAmending) return;
        if (m_commitMessage.empty() && m_commitBody.empty()) {
            setCommitMessage(operation->message->summary);
            setCommitBody(operation->message->body);
            m_prefilledMessage = operation->message;
        }
        return;
    }
    // The operation has ended. Text equal to what was filled in is withdrawn; edited text stays.
    if (m_prefilledMessage && m_commitMessage == m_prefilledMessage->summary &&
        m_commitBody == m_prefilledMessage->body) {
        setCommitMessage({});
        setCommitBody({});
    }
    m_prefilledMessage.reset();
    m_offeredMessageFor.reset();
}

// ---- Busy flags ----

void GitPaneState::setCheckingOut(bool on)
{
    if (on == m_isCheckingOut) return;
    assign(m_isCheckingOut, on, Property::IsCheckingOut);
    // A scan begun at epoch 2 is dropped once a checkout raises it to 3, and refreshThrough starts
    // none during the checkout. Turning the flag off starts no scan, so the caller has to ask for
    // a refresh afterwards.
    if (on) assign(m_checkoutEpoch, m_checkoutEpoch + 1, Property::CheckoutEpoch);
}

void GitPaneState::setCommitting(bool on) { assign(m_isCommitting, on, Property::IsCommitting); }
void GitPaneState::setSyncing(bool on) { assign(m_isSyncing, on, Property::IsSyncing); }
void GitPaneState::setRunningOperation(bool on) { assign(m_isRunningOperation, on, Property::IsRunningOperation); }

// ---- Branches ----

void GitPaneState::refreshBranches()
{
    if (!m_root) return;
    if (m_branchScanRunning) {
        m_branchScanStale = true;
        return;
    }
    m_branchScanRunning = true;
    m_branchScanStale = false;
    const int64_t generation = ++m_branchGeneration;
    assign(m_isLoadingBranches, true, Property::IsLoadingBranches);
    const std::string root = *m_root;
    workQueue().async([root, generation, back = handBack()] {
        std::optional<GitBranches::Listing> listing = GitBranches::list(root);
        back([root, generation, listing = std::move(listing)](GitPaneState &self) mutable {
            self.finishBranchScan(root, generation, std::move(listing));
        });
    });
}

void GitPaneState::finishBranchScan(const std::string &root, int64_t generation,
                                    std::optional<GitBranches::Listing> listing)
{
    // Freed even when the listing is dropped, so that the stale check below can start the next
    // scan.
    m_branchScanRunning = false;
    if (generation == m_branchGeneration && m_root == root) applyBranchListing(std::move(listing));
    if (m_branchScanStale) refreshBranches();
}

void GitPaneState::applyBranchListing(std::optional<GitBranches::Listing> listing)
{
    // Marks already known go onto the new listing before it is stored, so its rows need not wait
    // for the next merged scan.
    if (listing && m_mergedState) listing = GitBranches::applyMerged(std::move(*listing), *m_mergedState);
    const bool listed = listing.has_value();
    // A failed listing empties the lists but still counts as loaded.
    replaceListing(listed ? std::move(*listing) : GitBranches::Listing{}, true);
    assign(m_isLoadingBranches, false, Property::IsLoadingBranches);
    updateHeadSignature();
    if (listed) refreshMergedState();
}

void GitPaneState::replaceListing(GitBranches::Listing listing, bool loaded)
{
    // The whole listing is in place before anyone is told of any of it: an
    // observer that reads the tree at the first notice keeps what it read.
    std::vector<Property> told{Property::BranchListingVersion};
    const auto take = [&told](auto &field, auto value, Property property) {
        if (field == value) return;
        field = std::move(value);
        told.push_back(property);
    };
    take(m_branches, std::move(listing.branches), Property::Branches);
    take(m_remoteBranches, std::move(listing.remoteBranches), Property::RemoteBranches);
    take(m_currentBranch, std::move(listing.currentBranch), Property::CurrentBranch);
    take(m_detachedAt, std::move(listing.detachedAt), Property::DetachedAt);
    take(m_hasLoadedBranches, loaded, Property::HasLoadedBranches);
    m_headCommit = std::move(listing.headCommit);
    // Dropped before the notices go out, so an observer that calls branchTree gets a tree built
    // from the new lists.
    m_treeCache.reset();
    ++m_branchListingVersion;
    for (const Property property : told) changed.emit(property);
}

void GitPaneState::updateHeadSignature()
{
    long long seconds = 0;
    if (m_currentBranch)
        for (const GitBranches::Branch &branch : m_branches)
            if (branch.name == *m_currentBranch) {
                // Whole seconds keep the text stable. On main with a last commit at 1700000000.6
                // and head commit abc, the signature is "main@1700000000/#abc".
                seconds = static_cast<long long>(std::trunc(branch.lastCommit.unixTime()));
                break;
            }
    const std::string signature = m_currentBranch.value_or("") + "@" + std::to_string(seconds) + "/" +
                                  m_detachedAt.value_or("") + "#" + m_headCommit.value_or("");
    const bool first = !m_headSignature;
    const bool moved = m_headSignature && *m_headSignature != signature;
    // Stored before the callbacks, so that they read the new signature. At most one of the two
    // runs: a move needs an earlier signature, a first sighting needs none.
    m_headSignature = signature;
    if (moved && onHeadMoved) onHeadMoved();
    if (first && onHeadKnown) onHeadKnown();
}

void GitPaneState::refreshMergedState()
{
    if (!m_root) return;
    const std::string signature = GitBranches::signature(m_currentBranch, m_branches, m_remoteBranches);
    // m_mergedSignature is set only by a successful scan, so after a failure the next listing asks
    // again even if nothing changed.
    if (m_mergedSignature == signature) return;
    if (m_mergedScanRunning) {
        // Only the need is remembered; the follow-up computes its signature from the lists as they
        // are then.
        m_mergedScanAgain = true;
        return;
    }
    m_mergedScanRunning = true;
    const std::string root = *m_root;
    workQueue().async([root, signature, scanner = m_services.mergedScanner, back = handBack()] {
        std::optional<GitBranches::MergedState> state = scanner(root);
        back([root, signature, state = std::move(state)](GitPaneState &self) mutable {
            self.applyMergedState(root, signature, std::move(state));
        });
    });
}

void GitPaneState::applyMergedState(const std::string &root, const std::string &signature,
                                    std::optional<GitBranches::MergedState> state)
{
    m_mergedScanRunning = false;
    // Read and cleared together, before the call at the end can start a scan that sets it anew.
    bool again = std::exchange(m_mergedScanAgain, false);
    if (m_root == root) {
        if (state) {
            // The count covers failures in a row. Failures 1 and 2 each ask for another run and
            // the third does not, so an unlucky scan is tried three times before it waits for the
            // next listing.
            m_mergedFailures = 0;
            // This is the signature from when the scan began. If the lists changed meanwhile, the
            // follow-up finds a different one and scans again.
            m_mergedSignature = signature;
            if (state != m_mergedState) {
                m_mergedState = std::move(state);
                applyMergedFlags();
            }
        } else if (++m_mergedFailures <= 2) {
            // Git was busy or timed out: the marks are not "nothing merged".
            again = true;
        }
    }
    // After a root change this waits for the new listing, which asks for the merged scan itself.
    if (again && m_hasLoadedBranches) refreshMergedState();
}

void GitPaneState::applyMergedFlags()
{
    if (!m_mergedState) return;
    GitBranches::Listing listing{m_currentBranch, m_detachedAt, m_branches, m_remoteBranches, m_headCommit};
    listing = GitBranches::applyMerged(std::move(listing), *m_mergedState);
    // Replacing an equal listing would raise the version and drop the cached tree for nothing.
    if (listing.branches == m_branches && listing.remoteBranches == m_remoteBranches) return;
    replaceListing(std::move(listing), m_hasLoadedBranches);
}

std::pair<std::vector<GitBranchNode>, std::vector<GitBranchNode>> GitPaneState::branchTree(const std::string &filter)
{
    // Only the last filter is cached. Time passing does not rebuild the tree, so it keeps the
    // "now" it was built with.
    if (m_treeCache && m_treeCache->filter == filter) return {m_treeCache->local, m_treeCache->remote};
    Clock &clock = m_services.clock ? *m_services.clock : Clock::system();
    GitBranchNode::Forest forest = GitBranchNode::forest(m_branches, m_remoteBranches, filter, [&clock] {
        return clock.secondsSinceReferenceDate() + kReferenceDateUnixOffset;
    });
    // The cache takes copies before the return moves the trees out; the other way round it would
    // hold moved-from lists.
    m_treeCache = TreeCache{filter, forest.local, forest.remote};
    return {std::move(forest.local), std::move(forest.remote)};
}

} // namespace tamb
