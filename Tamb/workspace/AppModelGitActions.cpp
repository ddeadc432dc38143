// The git commands the window runs for its source-control pane, its branch
// bar and its repository window: sync, staging, commit, the verbs of a
// paused operation, tags, branch deletion and branch switches, and the
// discard of changes. Each finds the repository on the main thread, runs git
// on the subprocess queue and comes back to the main thread to report a
// failure and refresh what git may have changed.

#include "workspace/AppModel.h"

#include <map>
#include <unordered_set>

#include "foundation/Dispatch.h"
#include "foundation/WhiteSpace.h"
#include "git/GitBranches.h"
#include "git/GitFolderTools.h"
#include "git/GitRepository.h"
#include "git/GitPromptText.h"
#include "git/GitText.h"
#include "git/pane/GitPaneLayout.h"
#include "git/pane/GitPaneState.h"
#include "git/pane/GitSyncAction.h"
#include "workspace-tools/FileNode.h"

namespace tamb {

namespace {

constexpr std::string_view kNotARemote = "Not a configured remote.";
constexpr std::string_view kNotABranch = "Not a valid branch name.";

// The changes of one repository, with their paths relative to it.
struct RepositoryPaths {
    std::string root;
    std::vector<std::string> paths;
    std::vector<size_t> changes; // indices into the list given
};

std::string parentOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

// Groups changes by the repository that holds each one (a nested
// repository is a repository of its own). A file is located through its
// folder, so a symbolic link is staged as the link. Changes in no
// repository are left out. Blocking: reads the file system.
std::vector<RepositoryPaths> groupByRepository(const std::vector<GitChange> &changes)
{
    std::vector<RepositoryPaths> groups;
    std::map<std::string, std::optional<GitRepositoryLocation>> folders;
    std::map<std::string, size_t> groupOf;
    for (size_t index = 0; index < changes.size(); ++index) {
        const std::string &url = changes[index].url;
        const std::string folder = parentOf(url);
        auto known = folders.find(folder);
        if (known == folders.end()) known = folders.emplace(folder, enclosingGitRepository(folder)).first;
        if (!known->second) continue;
        const GitRepositoryLocation &location = *known->second;
        const std::string name = url.substr(url.find_last_of('/') + 1);
        if (name.empty()) continue;
        std::string relative = location.relativePath.empty() ? name : location.relativePath + "/" + name;
        auto [slot, added] = groupOf.try_emplace(location.root, groups.size());
        if (added) groups.push_back(RepositoryPaths{location.root, {}, {}});
        groups[slot->second].paths.push_back(std::move(relative));
        groups[slot->second].changes.push_back(index);
    }
    return groups;
}

// Runs a git command over the paths of one repository, in it. The paths go
// through standard input, separated by NUL, as literal pathspecs: there is
// no limit to their number, and a file called "*" is that file alone.
GitResult<GitOutput> runWithPaths(const std::vector<std::string> &command, const RepositoryPaths &group,
                                  std::chrono::milliseconds timeout)
{
    std::vector<std::string> arguments{"--literal-pathspecs"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    arguments.push_back("--pathspec-from-file=-");
    arguments.push_back("--pathspec-file-nul");
    std::string input;
    for (const std::string &path : group.paths) {
        input += path;
        input.push_back('\0');
    }
    return GitCommand::run(arguments, group.root, timeout, input);
}

// Stage All or Unstage All as git's whole-tree form over the folder (no
// pathspec at the repository's top, else the folder's one path): git
// matches each literal pathspec against every path, so a list of every
// change costs the square of its count.
struct WholeTree {
    std::string repositoryRoot;
    std::string folder; // relative to the repository; empty at its top
};

// Whether the index holds no conflict (which `add -A` would mark resolved
// and `reset` drop), also one that arose after the pane's scan: read from
// the index file, else asked of git. Blocking.
bool indexHoldsNoConflict(const std::string &repositoryRoot)
{
    if (const std::optional<bool> conflict = indexHoldsConflict(repositoryRoot)) return !*conflict;
    const GitResult<std::string> unmerged = GitCommand::runData({"ls-files", "-u", "-z"}, repositoryRoot);
    return unmerged && unmerged->empty();
}

GitResult<GitOutput> runOverWholeTree(const WholeTree &tree, bool stage)
{
    std::vector<std::string> arguments{"--literal-pathspecs"};
    if (stage) arguments.insert(arguments.end(), {"add", "-A"});
    else arguments.insert(arguments.end(), {"reset", "-q"});
    if (!tree.folder.empty()) arguments.insert(arguments.end(), {"--", tree.folder});
    return GitCommand::run(arguments, tree.repositoryRoot, GitCommand::kActionTimeout);
}

// Whether every listed change is one of the pane's and every change of the
// pane is listed or at `target` already. A list in the pane's order (its
// own menu's) is walked beside the pane's; any other is looked up.
bool listsEveryChangeToMove(const std::vector<GitChange> &paneChanges, const std::vector<GitChange> &listed,
                            StagedState target)
{
    size_t next = 0;
    bool inOrder = true;
    for (const GitChange &change : paneChanges) {
        if (change.status == GitStatusKind::Unmerged) return false;
        if (next < listed.size() && listed[next].url == change.url) {
            ++next;
        } else if (change.staged != target) {
            inOrder = false;
            break;
        }
    }
    if (inOrder && next == listed.size()) return true;
    std::unordered_set<std::string_view> unmatched;
    unmatched.reserve(listed.size());
    for (const GitChange &change : listed) unmatched.insert(change.url);
    for (const GitChange &change : paneChanges) {
        if (change.status == GitStatusKind::Unmerged) return false;
        if (!unmatched.erase(change.url) && change.staged != target) return false;
    }
    return unmatched.empty();
}

// The whole-tree form of staging (or unstaging) `changes` in the folder
// `folderURL`, when they are the changes the pane lists there that the
// action would change (and perhaps some it would not) and none is in
// conflict; none otherwise. Every change the pane lists lies in the
// folder's repository and below the folder, so the list needs no grouping
// by repository.
std::optional<WholeTree> wholeTreeFor(const GitPaneState &pane, const std::string &folderURL,
                                      const std::vector<GitChange> &changes, bool stage)
{
    if (pane.root() != folderURL || !pane.isRepo() || !pane.hasLoaded() || !pane.conflictPaths().empty())
        return std::nullopt;
    if (!listsEveryChangeToMove(pane.changes(), changes, stage ? StagedState::Staged : StagedState::Unstaged))
        return std::nullopt;
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(folderURL);
    if (!location) return std::nullopt;
    return WholeTree{location->root, location->relativePath};
}

bool isConfiguredRemote(const std::string &remote, const std::string &root)
{
    if (remote.empty()) return false;
    for (const GitRefs::Remote &configured : GitRefs::remotes(root))
        if (configured.name == remote) return true;
    return false;
}

bool timedOut(const GitResult<GitOutput> &result) { return result && result->timedOut; }

bool isNew(const GitChange &change)
{
    return change.status == GitStatusKind::Untracked || change.status == GitStatusKind::Added;
}

} // namespace

// ---- Running and reporting ----

std::optional<std::string> AppModelGit::gitRepositoryRoot() const
{
    if (!m_core.root) return std::nullopt;
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(m_core.root->url);
    if (!location) return std::nullopt;
    return location->root;
}

bool AppModelGit::reportGitFailure(const std::string &label, const GitResult<GitOutput> &result)
{
    const std::optional<std::string> detail = GitCommand::failureMessage(result, "git failed.");
    if (!detail) return false;
    m_window->setWarning(EditorWarning::make(label + " failed: " + *detail));
    return true;
}

AppModelGit::TrackedGitRun AppModelGit::runGitTrackingOperation(const std::vector<std::string> &arguments,
                                                                const std::string &root)
{
    const std::optional<GitOperation> before = GitOperation::read(root);
    TrackedGitRun run;
    run.result = GitCommand::run(arguments, root, GitCommand::kOperationTimeout);
    const std::optional<GitOperation> after = GitOperation::read(root);
    run.paused = after && (!before || before->kind != after->kind || before->progress != after->progress);
    return run;
}

// ---- Sync ----

void AppModelGit::runGitSync(GitSyncAction action, const std::optional<std::string> &remote)
{
    const std::optional<std::string> root = gitRepositoryRoot();
    if (!root || gitPane().isSyncing()) return;
    gitPane().setSyncing(true);
    std::weak_ptr<void> life = m_window->lifetime();
    auto main = m_core.services.mainQueue->handle();
    gitQueue().async([this, life, main, action, remote, root = *root] {
        std::vector<std::string> arguments;
        std::optional<TrackedGitRun> run;
        switch (action) {
        case GitSyncAction::Fetch:
            arguments = {"fetch", "--prune"};
            if (remote) {
                // Only a remote the repository names is fetched: a name such
                // as "--upload-pack=…" never reaches git.
                if (isConfiguredRemote(*remote, root)) arguments.insert(arguments.end(), {"--end-of-options", *remote});
                else arguments.clear();
            }
            break;
        case GitSyncAction::Pull: arguments = {"pull", "--ff-only"}; break;
        case GitSyncAction::Push: arguments = {"push"}; break;
        case GitSyncAction::Rebase: arguments = {"pull", "--rebase", "--autostash"}; break;
        }
        if (!arguments.empty()) run = runGitTrackingOperation(arguments, root);
        DispatchQueue::asyncIfAlive(main, [this, life, action, run = std::move(run)] {
            auto alive = life.lock();
            if (!alive) return;
            gitPane().setSyncing(false);
            const std::string label(gitSyncFailureLabel(action));
            if (!run) {
                m_window->setWarning(EditorWarning::make(label + " failed: " + std::string(kNotARemote)));
                return;
            }
            // A stop at a conflict shows in the operation banner; a run
            // that was cut off is news whatever state it left.
            if (!run->paused || timedOut(run->result)) reportGitFailure(label, run->result);
            refreshGitState();
            // A shown browser lists the refs again: a fetch or pull brings
            // tags and prunes remote branches.
            rescanShownRepositoryRefs();
        });
    });
}

void AppModelGit::fetchRemote(const std::string &remote)
{
    const std::optional<std::string> root = gitRepositoryRoot();
    if (!root) return;
    std::weak_ptr<void> life = m_window->lifetime();
    auto main = m_core.services.mainQueue->handle();
    gitQueue().async([this, life, main, remote, root = *root] {
        if (!isConfiguredRemote(remote, root)) return;
        const GitResult<GitOutput> result =
            GitCommand::run({"fetch", "--prune", "--end-of-options", remote}, root, GitCommand::kActionTimeout);
        if (!result || result->timedOut || result->status != 0) return;
        DispatchQueue::asyncIfAlive(main, [this, life] {
            auto alive = life.lock();
            if (!alive) return;
            refreshGitState();
            rescanShownRepositoryRefs();
        });
    });
}

void AppModelGit::requestGitSync(GitSyncAction action, const std::string &branch)
{
    if (action != GitSyncAction::Rebase) {
        runGitSync(action);
        return;
    }
    if (gitPane().isSyncing()) return;
    m_window->askToRebase(branch);
}

// ---- Staging ----

void AppModelGit::stage(std::vector<GitChange> changes, bool stage, bool everyChange)
{
    const std::optional<std::string> root = gitRepositoryRoot();
    if (!root || changes.empty()) return;
    std::optional<WholeTree> wholeTree =
        everyChange && m_core.root ? wholeTreeFor(gitPane(), m_core.root->url, changes, stage) : std::nullopt;
    // The pane's changes all lie in the folder's repository (or one nested
    // in it), and a list the whole tree serves holds nothing else; in any
    // other list the rest is looked up now, so that a change in no
    // repository is never shown as pending.
    std::vector<GitChange> staged;
    if (wholeTree) {
        // Moved, not copied: 20,000 changes take milliseconds to copy, and
        // git starts only after.
        staged = std::move(changes);
    } else {
        const std::string prefix = *root + "/";
        staged.reserve(changes.size());
        for (const GitChange &change : changes)
            if (change.url.starts_with(prefix) || enclosingGitRepository(parentOf(change.url))) staged.push_back(change);
        if (staged.empty()) return;
    }
    // After a whole tree is staged nothing below it is untracked: one scan
    // lists the changes both for the file tree and for the pane.
    const bool wholeTreeStaged = wholeTree && stage;
    std::weak_ptr<void> life = m_window->lifetime();
    auto main = m_core.services.mainQueue->handle();
    // Counted until the result lands, also when the model is gone by then.
    std::shared_ptr<std::atomic<int>> inFlight = wholeTreeStaged ? m_wholeTreeStagesInFlight : nullptr;
    if (inFlight) ++*inFlight;
    // Git starts before the list shows the pending state, which 20,000 rows
    // take a while to; the epoch is set in this turn, before the result's.
    const auto listed = std::make_shared<const std::vector<GitChange>>(std::move(staged));
    const auto epoch = std::make_shared<int64_t>(0);
    gitQueue().async([this, life, main, listed, stage, epoch, wholeTree = std::move(wholeTree), wholeTreeStaged,
                      inFlight, root = *root] {
        std::optional<GitResult<GitOutput>> failure;
        if (wholeTree && indexHoldsNoConflict(wholeTree->repositoryRoot)) {
            GitResult<GitOutput> result = runOverWholeTree(*wholeTree, stage);
            if (GitCommand::failureMessage(result, "")) failure = std::move(result);
        } else {
            for (const RepositoryPaths &group : groupByRepository(*listed)) {
                GitResult<GitOutput> result = runWithPaths(stage ? std::vector<std::string>{"add"}
                                                                 : std::vector<std::string>{"reset", "-q"},
                                                           group, GitCommand::kActionTimeout);
                if (!failure && GitCommand::failureMessage(result, "")) failure = std::move(result);
            }
        }
        const auto gitDone = std::chrono::steady_clock::now();
        // The index git left: a scan whose git reads it needs no other.
        std::optional<FileStamp> index = wholeTreeStaged ? indexStamp(root) : std::nullopt;
        DispatchQueue::asyncIfAlive(main, [this, life, stage, epoch, failure = std::move(failure), wholeTreeStaged, gitDone,
                                           index = std::move(index), landed = std::shared_ptr<void>(nullptr, [inFlight](void *) {
                                               if (inFlight) --*inFlight;
                                           })] {
            auto alive = life.lock();
            if (!alive) return;
            if (failure) reportGitFailure(stage ? "Stage" : "Unstage", *failure);
            if (!gitPane().pendingStage().empty()) gitPane().settlePendingStage(*epoch);
            // Over 20,000 staged files each scan is a whole `git status`:
            // after a whole-tree stage one serves the file tree and the
            // pane; otherwise the two run side by side rather than one
            // after the other, and the pane waits for its own.
            if (wholeTreeStaged && !failure) {
                refreshGitFileStatusAndChanges(gitDone, index);
            } else {
                refreshGitFileStatus();
                gitPane().refresh();
            }
            reloadStagingDiffTabs();
        });
    });
    *epoch = gitPane().markPendingStage(*listed, stage ? StagedState::Staged : StagedState::Unstaged);
}

void AppModelGit::toggleStage(const GitChange &change)
{
    stage({change}, change.staged != StagedState::Staged);
}

void AppModelGit::openGitChange(const GitChange &change, bool newTab)
{
    if (change.isDirectory) {
        m_window->revealInSidebar(change.url);
        return;
    }
    if (change.status == GitStatusKind::Unmerged) {
        m_window->openFile(change.url, newTab);
        return;
    }
    m_window->openChangeDiff(change.url, newTab);
}

void AppModelGit::reloadStagingDiffTabs()
{
    if (!m_hooks.loadDiff) return;
    for (const auto &pane : std::vector(m_core.panes))
        for (const auto &tab : std::vector(pane->tabs())) {
            if (tab->kind != TabKind::Diff || !tab->diffSpec) continue;
            const DiffBase &base = tab->diffSpec->base;
            if (base.as<DiffBase::Side>() || base.as<DiffBase::Staging>()) m_hooks.loadDiff(tab);
        }
}

void AppModelGit::reloadEveryDiffTab()
{
    if (!m_hooks.loadDiff) return;
    for (const auto &pane : std::vector(m_core.panes))
        for (const auto &tab : std::vector(pane->tabs()))
            if (tab->kind == TabKind::Diff) m_hooks.loadDiff(tab);
}

// ---- Commit, operation verbs, tags and branches ----

void AppModel::commit(bool push)
{
    const std::optional<std::string> root = m_git.gitRepositoryRoot();
    if (!root || gitPane().isCommitting()) return;
    const std::string summary(trimmed(gitPane().commitMessage(), WhiteSpace::Unicode));
    if (summary.empty()) return;
    const std::string body(trimmed(gitPane().commitBody(), WhiteSpace::Unicode));
    const std::string message = body.empty() ? summary : summary + "\n\n" + body;
    gitPane().setCommitting(true);
    // What the last attempt said stands until this one ends.
    gitPane().setCommitNotice(std::nullopt);
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto main = m_core.services.mainQueue->handle();
    m_git.gitQueue().async([weak, main, push, root = *root, bypass = gitPane().bypassHooks(), arguments = gitPane().commitArguments(message)] {
        // The folder's hooks a commit runs, and whether this one runs them:
        // an untrusted folder's are switched off by GitCommand.
        const std::vector<std::string> hooks = bypass ? std::vector<std::string>() : GitFolderTools::of(root, GitCommand::runner()).commitHooks();
        const bool hooksRun = !hooks.empty() && GitFolderTools::isTrusted(root);
        GitResult<GitOutput> result = GitCommand::run(arguments, root, GitCommand::kActionTimeout);
        std::optional<GitPaneState::CommitNotice> notice;
        if (std::optional<std::string> failure = GitCommitRules::commitFailure(result, hooksRun ? hooks : std::vector<std::string>()))
            notice = GitPaneState::CommitNotice{std::move(*failure), true};
        else if (!hooks.empty() && !hooksRun)
            notice = GitPaneState::CommitNotice{GitCommitRules::skippedHooksNotice(hooks), false};
        DispatchQueue::asyncIfAlive(main, [weak, push, result = std::move(result), notice = std::move(notice)] {
            auto model = weak.lock();
            if (!model) return;
            model->gitPane().setCommitting(false);
            model->gitPane().setCommitNotice(notice);
            if (!model->git().reportGitFailure("Commit", result)) {
                model->gitPane().setCommitMessage({});
                model->gitPane().setCommitBody({});
                model->gitPane().setAmending(false);
                if (push) model->git().runGitSync(GitSyncAction::Push);
            }
            model->git().refreshGitState();
            model->git().reloadEveryDiffTab();
        });
    });
}

void AppModelGit::runOperationVerb(GitOperation::Verb verb)
{
    const std::optional<std::string> root = gitRepositoryRoot();
    if (!root) return;
    const std::optional<GitOperation> &operation = gitPane().operation();
    if (!operation || gitPane().isRunningOperation()) return;
    gitPane().setRunningOperation(true);
    const std::vector<std::string> arguments{std::string(GitOperation::command(operation->kind)),
                                             std::string(GitOperation::argument(verb))};
    std::string label;
    switch (verb) {
    case GitOperation::Verb::Resume: label = "Continue"; break;
    case GitOperation::Verb::Skip: label = "Skip"; break;
    case GitOperation::Verb::Abort: label = "Abort"; break;
    case GitOperation::Verb::Reset: label = "Reset"; break;
    }
    std::weak_ptr<void> life = m_window->lifetime();
    auto main = m_core.services.mainQueue->handle();
    gitQueue().async([this, life, main, arguments, label, root = *root] {
        TrackedGitRun run = runGitTrackingOperation(arguments, root);
        DispatchQueue::asyncIfAlive(main, [this, life, label, run = std::move(run)] {
            auto alive = life.lock();
            if (!alive) return;
            gitPane().setRunningOperation(false);
            if (!run.paused || timedOut(run.result)) reportGitFailure(label, run.result);
            refreshGitState();
            reloadEveryDiffTab();
        });
    });
}

void AppModelGit::createTag(const std::string &name, const std::string &commit)
{
    runGitAction("New tag", {"tag", "--", name, commit + "^{commit}"});
}

void AppModelGit::rescanShownRepositoryRefs()
{
    if (repository().host() != RepositoryState::Host::Absent) repository().scanRefs();
}

void AppModelGit::runGitAction(const std::string &label, const std::vector<std::string> &arguments)
{
    const std::optional<std::string> root = gitRepositoryRoot();
    if (!root) return;
    std::weak_ptr<void> life = m_window->lifetime();
    auto main = m_core.services.mainQueue->handle();
    gitQueue().async([this, life, main, label, arguments, root = *root] {
        GitResult<GitOutput> result = GitCommand::run(arguments, root, GitCommand::kActionTimeout);
        DispatchQueue::asyncIfAlive(main, [this, life, label, result = std::move(result)] {
            auto alive = life.lock();
            if (!alive) return;
            reportGitFailure(label, result);
            // A shown browser lists the tags again (one may be new or gone).
            rescanShownRepositoryRefs();
        });
    });
}

void AppModelGit::deleteBranches(const std::vector<std::string> &names)
{
    const std::optional<std::string> root = gitRepositoryRoot();
    if (!root) return;
    std::vector<std::string> arguments{"branch", "-D", "--end-of-options"};
    bool refused = false;
    for (const std::string &name : names) {
        if (name == gitPane().currentBranch()) continue;
        // A name that is no branch name (such as "-x") never reaches git.
        if (!isValidRefName(name)) {
            refused = true;
            continue;
        }
        arguments.push_back(name);
    }
    if (refused) m_window->setWarning(EditorWarning::make("Delete branches failed: " + std::string(kNotABranch)));
    if (arguments.size() == 3) return;
    std::weak_ptr<void> life = m_window->lifetime();
    auto main = m_core.services.mainQueue->handle();
    gitQueue().async([this, life, main, arguments, root = *root] {
        GitResult<GitOutput> result = GitCommand::run(arguments, root, GitCommand::kActionTimeout);
        DispatchQueue::asyncIfAlive(main, [this, life, result = std::move(result)] {
            auto alive = life.lock();
            if (!alive) return;
            reportGitFailure("Delete branches", result);
            gitPane().refresh();
        });
    });
}

// ---- Branch switch, creation and rename ----

void AppModel::runBranchOperation(BranchOperation operation, std::optional<std::string> Prompts::*failure)
{
    if (!m_core.root || gitPane().isCheckingOut()) return;
    gitPane().setCheckingOut(true);
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto main = m_core.services.mainQueue->handle();
    m_git.gitQueue().async([weak, main, failure, operation = std::move(operation), root = m_core.root->url] {
        const GitResult<void> outcome = operation(root);
        std::optional<std::string> error;
        if (!outcome) error = outcome.error().message();
        DispatchQueue::asyncIfAlive(main, [weak, failure, root, error = std::move(error)] {
            auto model = weak.lock();
            if (!model) return;
            model->gitPane().setCheckingOut(false);
            if (!model->root() || model->root()->url != root) return;
            if (error) model->updatePrompts([&](Prompts &prompts) { prompts.*failure = error; });
            // Shown as far as the operation got, also after a failure.
            model->watcher().flushWatcherBatch(root);
            for (const auto &pane : std::vector(model->panes())) model->documents().checkActiveDocumentOnDisk(pane);
            model->documents().refreshTabsFromDisk();
            model->refreshFileTree();
            model->git().refreshGitState();
            model->git().reloadEveryDiffTab();
            // A shown repository browser lists its history again with the
            // refs as they now are: a renamed or new branch does not move
            // HEAD, and without this the commit rows kept the old name's
            // chip.
            if (model->git().repository().host() != RepositoryState::Host::Absent) model->git().repository().refresh();
        });
    });
}

void AppModelGit::switchBranch(const std::string &name)
{
    m_window->runBranchOperation([name](const std::string &root) { return GitBranches::checkout(name, root); });
}

void AppModelGit::createBranch(const std::string &name, const std::string &startPoint)
{
    const std::string trimmedName(trimmed(name, WhiteSpace::SpacesAndTabs));
    if (trimmedName.empty()) return;
    m_window->runBranchOperation([trimmedName, startPoint](const std::string &root) {
        return GitBranches::create(trimmedName, startPoint, root);
    });
}

void AppModelGit::renameBranch(const std::string &oldName, const std::string &newName)
{
    const std::string trimmedName(trimmed(newName, WhiteSpace::SpacesAndTabs));
    if (trimmedName.empty() || trimmedName == oldName) return;
    m_window->runBranchRename([oldName, trimmedName](const std::string &root) { return GitBranches::rename(oldName, trimmedName, root); });
}

// ---- Discarding ----

void AppModelGit::promptDiscard(const std::vector<GitChange> &changes)
{
    std::vector<GitChange> kept;
    for (const GitChange &change : changes)
        if (change.status != GitStatusKind::Unmerged) kept.push_back(change);
    if (kept.empty()) return;
    m_window->askToDiscard(std::move(kept));
}

std::string AppModelGit::discardPromptMessage() const
{
    return discardTitle(m_window->discardPrompt().value_or(std::vector<GitChange>{}));
}

std::string AppModelGit::discardPromptDetail() const
{
    const std::vector<GitChange> changes = m_window->discardPrompt().value_or(std::vector<GitChange>{});
    // New files go to the Trash, but edits of them not yet saved stay in
    // their tabs, and the prompt says so.
    std::vector<GitChange> unsaved;
    for (const GitChange &change : changes)
        if (isNew(change) && m_window->unsavedTabsUnder(AppModel::canonicalURL(change.url))) unsaved.push_back(change);
    const std::string note = discardUnsavedNote(changes, unsaved);
    const std::string message = discardMessage(changes);
    return note.empty() ? message : message + " " + note;
}

void AppModelGit::discard(const std::vector<GitChange> &changes)
{
    std::vector<GitChange> fresh, tracked, added;
    for (const GitChange &change : changes) {
        if (change.status == GitStatusKind::Unmerged) continue;
        if (isNew(change)) {
            fresh.push_back(change);
            if (change.status == GitStatusKind::Added) added.push_back(change);
        } else {
            tracked.push_back(change);
        }
    }
    if (fresh.empty() && tracked.empty()) return;
    std::weak_ptr<void> life = m_window->lifetime();
    auto main = m_core.services.mainQueue->handle();
    gitQueue().async([this, life, main, fresh, tracked, added] {
        std::optional<GitResult<GitOutput>> failure;
        std::set<std::string> kept; // added files still in the index
        // Added files leave the index first; one whose reset failed would
        // lose its only copy in the Trash's eyes, so it stays.
        for (const RepositoryPaths &group : groupByRepository(added)) {
            GitResult<GitOutput> result = runWithPaths({"reset", "-q"}, group, GitCommand::kActionTimeout);
            if (!GitCommand::failureMessage(result, "")) continue;
            for (const size_t index : group.changes) kept.insert(added[index].url);
            if (!failure) failure = std::move(result);
        }
        for (const RepositoryPaths &group : groupByRepository(tracked)) {
            GitResult<GitOutput> result = runWithPaths({"checkout", "HEAD"}, group, GitCommand::kActionTimeout);
            if (!failure && GitCommand::failureMessage(result, "")) failure = std::move(result);
        }
        DispatchQueue::asyncIfAlive(main, [this, life, fresh, tracked, kept, failure = std::move(failure)] {
            auto alive = life.lock();
            if (!alive) return;
            if (failure) reportGitFailure("Discard", *failure);
            bool trashed = false;
            for (const GitChange &change : fresh) {
                if (kept.contains(change.url)) continue;
                // A tab with unsaved edits of the file stays open with them,
                // at its path: saving it writes the file again.
                m_window->trashItem(change.url, false, true);
                trashed = true;
            }
            if (trashed) m_window->refreshFileTree();
            if (!tracked.empty()) {
                for (const auto &pane : std::vector(m_core.panes)) m_window->checkActiveDocumentOnDisk(pane);
                m_window->refreshTabsFromDisk();
                reloadEveryDiffTab();
            }
            refreshGitFileStatus();
        });
    });
}

std::optional<GitChange> AppModelGit::gitChangeForURL(const std::string &url) const
{
    const std::string canonical = AppModel::canonicalURL(url);
    for (const GitChange &change : gitPane().changes())
        if (change.url == canonical) return change;
    const std::optional<GitStatusKind> status = gitStatus(canonical);
    if (!status || !m_core.root) return std::nullopt;
    GitChange change;
    change.url = canonical;
    change.relPath = canonical.substr(m_core.root->url.size() + 1);
    change.status = *status;
    change.staged = StagedState::Unstaged;
    return change;
}

std::optional<GitChange> AppModelGit::gitChangeForCommand() const
{
    if (!m_window->sidebarHasFocus()) return std::nullopt;
    std::optional<GitChange> change;
    if (m_window->sidebarMode() == SidebarMode::Git) change = gitPane().selectedChange();
    else if (m_window->sidebarMode() == SidebarMode::Files && m_window->selectedURL()) change = gitChangeForURL(*m_window->selectedURL());
    if (change && change->status == GitStatusKind::Unmerged) return std::nullopt;
    return change;
}

std::optional<GitChange> AppModelGit::gitChangeForActiveDocument() const
{
    auto tab = m_window->activeDocumentTab();
    auto pane = m_window->activeDocumentPane();
    if (!tab || !pane || !pane->openedURL()) return std::nullopt;
    return gitChangeForURL(*pane->openedURL());
}

} // namespace tamb
