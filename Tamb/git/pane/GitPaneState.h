#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Observable.h"
#include "git/GitBranches.h"
#include "git/GitChange.h"
#include "git/GitChanges.h"
#include "git/GitOperation.h"
#include "git/pane/GitBranchNode.h"

namespace tamb {

class Clock;
class DefaultsStore;
class DispatchQueue;
struct GitCommit;

// The source-control state of one window: the change list of the workspace
// repository and who reads it, the operation in progress with the paths
// seen in conflict during it, the commit composer (message, amend mode,
// options), the branch lists with their merged marks and a cached branch
// tree, and the busy flags of the window's git actions.
//
// The state runs its scans (changes, branches, merged branches, the amend
// target) on the work queue, at most one of each kind at a time; a refresh
// during a scan asks for exactly one more. Results come back on the main
// queue and are dropped when the state is gone, the root changed, a newer
// branch scan started or a checkout began meanwhile. The git actions
// themselves belong to the window model, which sets the busy flags.
//
// Main thread only. Observed fields notify `changed` with their property
// only when the value really changed; plain fields never notify.
class GitPaneState final : public std::enable_shared_from_this<GitPaneState> {
public:
    enum class ChangeReader { Sidebar, Repository };
    enum class ComposerField { Summary, Description };
    using ChangeScanner = std::function<GitChanges::ScanResult(const std::string &root)>;
    // Which branches are merged into the default base; none when git could
    // not tell (a query failed or timed out, or there is no base).
    using MergedScanner = std::function<std::optional<GitBranches::MergedState>(const std::string &root)>;

    struct Services {
        DispatchQueue *mainQueue = nullptr; // hand-backs; null: the main thread's queue
        DispatchQueue *workQueue = nullptr; // scans; null: "org.tamb.subprocess"
        DefaultsStore *defaults = nullptr;  // conflict paths and commit options; null: appDefaults()
        Clock *clock = nullptr;             // "now" of the branch tree; null: the system clock
        ChangeScanner changeScanner;        // empty: GitChanges::scan
        MergedScanner mergedScanner;        // empty: GitBranches::mergedState
    };

    enum class Property {
        ChangeReaders, Changes, IsRepo, RefreshError, Operation, IsRunningOperation, ConflictPaths, IsAmending,
        AmendTarget, AmendSha, SignOff, BypassHooks, Branches, RemoteBranches, CurrentBranch, DetachedAt, HasLoaded,
        HasLoadedBranches, IsLoadingBranches, IsCheckingOut, CheckoutEpoch, ComposerFocus, CommitMessage, CommitBody,
        IsCommitting, IsSyncing, SelectedChange, BranchListingVersion, CommitNotice,
    };

    // A pending stage or unstage of one path: the state it will reach, the
    // epoch of its record and, once its command has ended, how many change
    // scans had been asked for by then (a scan asked for later reads the
    // index as the command left it).
    struct PendingStage {
        StagedState state = StagedState::Staged;
        int64_t epoch = 0;
        std::optional<int64_t> endedAtScansAsked;
        friend bool operator==(const PendingStage &, const PendingStage &) = default;
    };

    static std::shared_ptr<GitPaneState> make(Services services);
    ~GitPaneState();
    GitPaneState(const GitPaneState &) = delete;
    GitPaneState &operator=(const GitPaneState &) = delete;

    Signal<Property> changed;

    // ---- Root and readers ----
    const std::optional<std::string> &root() const { return m_root; }
    // Points the state at a workspace root. A new root resets everything
    // that belongs to the repository (and reads its stored conflict paths
    // and commit options); the same root resets nothing. Then refreshes
    // when someone reads the changes, else lists the branches when they
    // have not been listed yet.
    void setRoot(const std::optional<std::string> &root);
    const std::set<ChangeReader> &changeReaders() const { return m_changeReaders; }
    // Registering refreshes, also for a reader already registered.
    void addChangeReader(ChangeReader reader);
    // The sidebar leaving clears the selection; scans in flight go on.
    void removeChangeReader(ChangeReader reader);
    // Rescans the branches, then the changes while someone reads them and
    // no checkout runs.
    void refresh();
    // As refresh(), the changes scanned by `scanner` in place of the pane's
    // own (a scan whose reading serves others as well); false when no scan
    // of the changes began with it (none wanted, or one running: the next
    // is then the pane's own).
    bool refreshThrough(ChangeScanner scanner);

    // ---- Changes ----
    const std::vector<GitChange> &changes() const { return m_changes; }
    bool isRepo() const { return m_isRepo; }
    // "Git status failed." and the like after a failed scan; the list stays.
    const std::optional<std::string> &refreshError() const { return m_refreshError; }
    bool hasLoaded() const { return m_hasLoaded; }
    const std::optional<GitOperation> &operation() const { return m_operation; }
    // Repository-relative paths seen unmerged during the operation; kept
    // across restarts.
    const std::set<std::string> &conflictPaths() const { return m_conflictPaths; }
    const std::optional<GitChange> &selectedChange() const { return m_selectedChange; }
    void selectChange(const std::optional<GitChange> &change);
    bool changeScanRunning() const { return m_changeScanRunning; }
    // How many change scans have been asked for (begun, or queued behind the
    // one running): a count that moved since a moment means a scan that
    // reads the disk after that moment is on its way.
    int64_t changeScansAsked() const { return m_changeScansAsked; }

    // ---- Optimistic staging ----
    const std::unordered_map<std::string, PendingStage> &pendingStage() const { return m_pendingStage; }
    int64_t stageEpoch() const { return m_stageEpoch; }
    // Records `target` for every change's path under a new epoch, shows it
    // in `changes` at once and returns the epoch.
    int64_t markPendingStage(const std::vector<GitChange> &changes, StagedState target);
    // The list with every recorded path shown in its recorded state.
    std::vector<GitChange> overlayPendingStage(std::vector<GitChange> changes) const;
    // The command of `epoch` has ended: its records and older ones go once
    // a change scan asked for from now on lands (one that began before may
    // have read the index before the command wrote it, and still shows
    // them); newer ones stay.
    void settlePendingStage(int64_t epoch);

    // ---- Commit composer ----
    const std::optional<ComposerField> &composerFocus() const { return m_composerFocus; }
    void setComposerFocus(std::optional<ComposerField> field);
    const std::string &commitMessage() const { return m_commitMessage; }
    void setCommitMessage(std::string message);
    const std::string &commitBody() const { return m_commitBody; }
    void setCommitBody(std::string body);
    // What the last commit has to tell: why it failed and what to do, or
    // what it left out. Kept until the next commit begins.
    struct CommitNotice {
        std::string text;
        bool failed = true;
        friend bool operator==(const CommitNotice &, const CommitNotice &) = default;
    };
    const std::optional<CommitNotice> &commitNotice() const { return m_commitNotice; }
    void setCommitNotice(std::optional<CommitNotice> notice);
    bool signOff() const { return m_signOff; }
    bool bypassHooks() const { return m_bypassHooks; }
    // A change is saved for the root's repository at once.
    void setSignOff(bool on);
    void setBypassHooks(bool on);
    void saveCommitOptions();
    // "commit", then "--amend", "--signoff", "--no-verify" as set, "-m" and
    // the message.
    std::vector<std::string> commitArguments(const std::string &message) const;

    bool isAmending() const { return m_isAmending; }
    const std::optional<std::string> &amendTarget() const { return m_amendTarget; }
    const std::optional<std::string> &amendSha() const { return m_amendSha; }
    const std::optional<GitOperation::Draft> &amendPrefill() const { return m_amendPrefill; }
    // Turning on reads the HEAD commit in the background and fills an
    // empty composer with its message; refused while a merge, cherry-pick
    // or revert is in progress.
    void setAmending(bool on);
    // Leaves amend mode (withdrawing an untouched prefill) when a merge,
    // cherry-pick or revert is in progress.
    void reconcileAmend();
    void clearComposerIfUnchanged(const GitOperation::Draft &draft);
    // Offers the operation's prepared message once per operation kind to
    // an empty composer; withdraws an untouched one when the operation ends.
    void offerOperationMessage(const std::optional<GitOperation> &operation);
    const std::optional<GitOperation::Kind> &offeredMessageFor() const { return m_offeredMessageFor; }
    const std::optional<GitOperation::Draft> &prefilledMessage() const { return m_prefilledMessage; }

    // ---- Busy flags of the window's git actions ----
    bool isCheckingOut() const { return m_isCheckingOut; }
    // Turning it on raises the checkout epoch, so that scans begun before
    // the checkout are dropped.
    void setCheckingOut(bool on);
    int64_t checkoutEpoch() const { return m_checkoutEpoch; }
    bool isCommitting() const { return m_isCommitting; }
    void setCommitting(bool on);
    bool isSyncing() const { return m_isSyncing; }
    void setSyncing(bool on);
    bool isRunningOperation() const { return m_isRunningOperation; }
    void setRunningOperation(bool on);

    // ---- Branches ----
    const std::vector<GitBranches::Branch> &branches() const { return m_branches; }
    const std::vector<GitBranches::Branch> &remoteBranches() const { return m_remoteBranches; }
    const std::optional<std::string> &currentBranch() const { return m_currentBranch; }
    const std::optional<std::string> &detachedAt() const { return m_detachedAt; }
    bool hasLoadedBranches() const { return m_hasLoadedBranches; }
    bool isLoadingBranches() const { return m_isLoadingBranches; }
    // Grows every time the branch lists are replaced.
    int64_t branchListingVersion() const { return m_branchListingVersion; }
    const std::optional<GitBranches::MergedState> &mergedState() const { return m_mergedState; }
    const std::optional<std::string> &headSignature() const { return m_headSignature; }
    // Told when HEAD moved (another branch, a new commit on it).
    std::function<void()> onHeadMoved;
    // Told once HEAD is first known after a root change (never a move).
    std::function<void()> onHeadKnown;
    void refreshBranches();
    // The branch trees for a name filter, cached until the filter or the
    // branch lists change.
    std::pair<std::vector<GitBranchNode>, std::vector<GitBranchNode>> branchTree(const std::string &filter);

private:
    explicit GitPaneState(Services services);
    template<class T>
    void assign(T &field, T value, Property property);
    void resetRepositoryState(const std::string &root);
    // `asked`: the count of scans asked for when this one began.
    void applyChangeScan(const std::string &root, int64_t epoch, int64_t asked, const std::optional<GitOperation> &operation,
                         GitChanges::ScanResult result);
    void updateConflictPaths(const std::vector<GitChange> &changes, const std::optional<GitOperation> &operation);
    void finishBranchScan(const std::string &root, int64_t generation, std::optional<GitBranches::Listing> listing);
    void applyBranchListing(std::optional<GitBranches::Listing> listing);
    void replaceListing(GitBranches::Listing listing, bool loaded);
    void updateHeadSignature();
    void refreshMergedState();
    void applyMergedState(const std::string &root, const std::string &signature,
                          std::optional<GitBranches::MergedState> state);
    void applyMergedFlags();
    void applyAmendTarget(const std::string &root, const std::optional<GitCommit> &commit);
    DefaultsStore &defaults() const;
    DispatchQueue &workQueue() const;
    // Runs `work` on the main queue while the state lives.
    std::function<void(std::function<void(GitPaneState &)>)> handBack() const;

    Services m_services;
    std::set<ChangeReader> m_changeReaders;
    std::vector<GitChange> m_changes;
    bool m_isRepo = true;
    std::optional<std::string> m_refreshError;
    std::optional<GitOperation> m_operation;
    bool m_isRunningOperation = false;
    std::optional<GitOperation::Draft> m_amendPrefill;
    std::optional<GitOperation::Kind> m_offeredMessageFor;
    std::optional<GitOperation::Draft> m_prefilledMessage;
    std::set<std::string> m_conflictPaths;
    bool m_isAmending = false;
    std::optional<std::string> m_amendTarget;
    std::optional<std::string> m_amendSha;
    bool m_signOff = false;
    bool m_bypassHooks = false;
    std::vector<GitBranches::Branch> m_branches;
    std::vector<GitBranches::Branch> m_remoteBranches;
    std::optional<std::string> m_currentBranch;
    std::optional<std::string> m_detachedAt;
    std::optional<std::string> m_headCommit;
    bool m_hasLoaded = false;
    bool m_hasLoadedBranches = false;
    bool m_isLoadingBranches = false;
    bool m_isCheckingOut = false;
    int64_t m_checkoutEpoch = 0;
    std::optional<ComposerField> m_composerFocus;
    std::string m_commitMessage;
    std::string m_commitBody;
    std::optional<CommitNotice> m_commitNotice;
    bool m_isCommitting = false;
    bool m_isSyncing = false;
    struct TreeCache {
        std::string filter;
        std::vector<GitBranchNode> local;
        std::vector<GitBranchNode> remote;
    };
    std::optional<TreeCache> m_treeCache;
    std::optional<std::string> m_headSignature;
    std::optional<std::string> m_root;
    bool m_changeScanRunning = false;
    bool m_changeScanStale = false;
    int64_t m_changeScansAsked = 0;
    int64_t m_branchGeneration = 0;
    bool m_branchScanRunning = false;
    bool m_branchScanStale = false;
    std::optional<GitBranches::MergedState> m_mergedState;
    std::optional<std::string> m_mergedSignature;
    bool m_mergedScanRunning = false;
    // A listing that came while a scan ran is scanned once it ends; a scan
    // that found nothing is run again, twice at most.
    bool m_mergedScanAgain = false;
    int m_mergedFailures = 0;
    std::optional<GitChange> m_selectedChange;
    int64_t m_branchListingVersion = 0;
    std::unordered_map<std::string, PendingStage> m_pendingStage;
    int64_t m_stageEpoch = 0;
};

} // namespace tamb
