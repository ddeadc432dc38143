/*
 * Decides what the source-control pane shows, as functions from state to rows, sizes, labels and
 * messages, without drawing anything. The layout part orders the changes and places headings
 * between them. GitBranchStatus::of condenses the pane state into one value, from which the sync
 * action, hint and menu are derived. The commit rules decide when committing is possible and turn
 * the outcome of a commit into text.
 */
#include "git/pane/GitPaneLayout.h"

#include "foundation/WhiteSpace.h"
#include "git/pane/GitPaneState.h"
#include "foundation/LineUtilities.h"

#include <algorithm>
#include <cmath>

namespace tamb {

namespace GitPaneLayout {

int Rows::total() const
{
    int headings = 0;
    // Headings are stored apart from the changes, keyed by the index of the change they come
    // before, so both are added: 5 changes under two headings make 7 rows.
    for (const auto &[index, headingRows] : betweenRows) headings += int(headingRows.size());
    return int(changes.size()) + headings;
}

Rows rows(const std::vector<GitChange> &changes, const std::set<std::string> &conflictPaths, bool isRepo, bool hasLoaded)
{
    Rows result;
    if (!isRepo || !hasLoaded) {
        result.changes = changes;
        return result;
    }
    const auto inConflict = [&](const GitChange &change) {
        // An empty conflict set switches grouping off altogether, so even an Unmerged change is
        // then listed under "Changes".
        return !conflictPaths.empty() && (change.status == GitStatusKind::Unmerged || conflictPaths.count(change.relPath));
    };
    // Built once, conflicts first, each group in scan order: 20,000 rows
    // are copied once per render, not once per group.
    result.changes.reserve(changes.size());
    if (!conflictPaths.empty())
        for (const GitChange &change : changes)
            if (inConflict(change)) result.changes.push_back(change);
    // The conflicts copied so far are counted here, which is also the index of the first other
    // change.
    result.firstOther = result.changes.size();
    for (const GitChange &change : changes)
        if (!inConflict(change)) result.changes.push_back(change);
    if (result.firstOther > 0) {
        result.betweenRows[0] = {GitPaneRow{"Conflicts", false}};
        // With 2 conflicts among 5 changes the headings sit at 0 and 2. When every change is in
        // conflict there is nothing below a second heading, so it is omitted.
        if (result.firstOther < result.changes.size()) result.betweenRows[int(result.firstOther)] = {GitPaneRow{"Changes", true}};
        return result;
    }
    // This heading is added even for an empty list, which then totals one row.
    result.betweenRows[0] = {GitPaneRow{"Changes", true}};
    return result;
}

std::optional<std::string> emptyMessage(bool hasLoaded, bool isRepo, bool noChanges)
{
    // Tested first because the other two flags mean nothing until a scan has finished.
    if (!hasLoaded) return std::nullopt;
    if (!isRepo) return "Not a git repository";
    if (noChanges) return "No changes";
    return std::nullopt;
}

double bottomInset(bool isRepo, double composerHeight)
{
    if (!isRepo) return 10;
    // The composer counts as at least 34 high, so a height of 0 gives 44, and 50.2 gives 61 after
    // rounding up.
    return std::ceil(std::max(composerHeight, 34.0) + 10);
}

// The height left over below the rows, never negative. With a height of 300, an inset of 10 and no
// rows it is 256.
double spaceAbove(double changesHeight, double topInset, int rowTotal)
{
    if (changesHeight <= 0) return 0;
    return std::max(0.0, changesHeight - (topInset + rowHeight * rowTotal) - 34);
}

std::optional<StageAllItem> stageAllItem(std::span<const GitChange> others)
{
    if (others.empty()) return std::nullopt;
    StageAllItem item;
    // Any state other than Staged puts a change in the list, so a mixed selection offers "Stage
    // All" with just the changes that still need it. One staged and one unstaged change give a
    // list of one; two staged changes give "Unstage All" with both.
    for (const GitChange &change : others)
        if (change.staged != StagedState::Staged) item.changes.push_back(change);
    if (item.changes.empty()) return StageAllItem{"Unstage All", false, std::vector<GitChange>(others.begin(), others.end())};
    item.title = "Stage All";
    return item;
}

std::vector<GitOperation::Verb> operationVerbs(GitOperation::Kind kind)
{
    using Verb = GitOperation::Verb;
    switch (kind) {
    case GitOperation::Kind::Merge: return {Verb::Resume, Verb::Abort};
    case GitOperation::Kind::Bisect: return {Verb::Reset};
    // Merge has no sequence of commits to skip through, and bisect ends by reset, so those two are
    // handled above.
    default: return {Verb::Resume, Verb::Skip, Verb::Abort};
    }
}

std::string_view verbLabel(GitOperation::Verb verb)
{
    switch (verb) {
    case GitOperation::Verb::Resume: return "Continue";
    case GitOperation::Verb::Skip: return "Skip";
    case GitOperation::Verb::Abort: return "Abort";
    case GitOperation::Verb::Reset: return "Reset";
    }
    return "Continue";
}

} // namespace GitPaneLayout

GitBranchStatus GitBranchStatus::of(const GitPaneState &git)
{
    GitBranchStatus status;
    // Until the branches are loaded the status keeps its default values, rather than reporting a
    // detached HEAD.
    if (!git.hasLoadedBranches()) return status;
    std::optional<std::string> target = git.currentBranch();
    // Git detaches HEAD during a rebase, so the paused operation supplies the branch name that
    // HEAD no longer gives.
    if (!target && git.operation()) target = git.operation()->branch;
    if (target) {
        for (const auto &branch : git.branches()) {
            if (branch.name != *target) continue;
            status.upstream = branch.upstream;
            if (branch.tracking) {
                status.ahead = branch.tracking->ahead;
                status.behind = branch.tracking->behind;
            }
            break;
        }
        // A target absent from the branch list still gets its name here, but no upstream or
        // counts.
        status.name = *target;
        status.branch = target;
    } else {
        status.name = git.detachedAt() ? "detached at " + *git.detachedAt() : "detached HEAD";
    }
    if (git.operation()) status.pausedBy = git.operation()->kind;
    return status;
}

std::optional<std::string> GitBranchStatus::remoteName() const
{
    if (!upstream) return std::nullopt;
    // For "origin/feature/x" this yields "origin".
    const std::vector<std::string_view> parts = nonEmptyParts(*upstream, '/');
    if (parts.empty()) return std::nullopt;
    return std::string(parts.front());
}

GitBranchStatus::Action GitBranchStatus::primaryAction() const
{
    // The diverged case must come first, since such a branch would also satisfy the test for Push.
    if (ahead > 0 && behind > 0) return Action::Rebase;
    if (ahead > 0) return Action::Push;
    if (behind > 0) return Action::Pull;
    return Action::Fetch;
}

// Gives a short text and a longer one that names the upstream. With 2 ahead and 1 behind
// "origin/main" they read "1 to pull, 2 to push" and "1 to pull from origin/main, 2 to push".
std::optional<std::pair<std::string, std::string>> GitBranchStatus::syncHint() const
{
    if (!upstream || pausedBy || (ahead == 0 && behind == 0)) return std::nullopt;
    const auto commits = [](long long count) {
        return std::to_string(count) + " commit" + (count == 1 ? "" : "s");
    };
    if (ahead > 0 && behind > 0) {
        // The no-break spaces hold each count together with its words, so a narrow line can wrap
        // only after the comma.
        const std::string space = "\u00A0";
        return std::pair{std::to_string(behind) + space + "to" + space + "pull, " + std::to_string(ahead) + space + "to" + space + "push",
                         std::to_string(behind) + " to pull from " + *upstream + ", " + std::to_string(ahead) + " to push"};
    }
    if (behind > 0) return std::pair{commits(behind), commits(behind) + " to pull from " + *upstream};
    return std::pair{commits(ahead), commits(ahead) + " to push to " + *upstream};
}

// Running a sync disables the sync rows but leaves them in place, whereas a paused operation
// removes all of them except Fetch. The browse and copy rows stay enabled in both cases.
std::vector<GitBranchStatus::MenuRow> GitBranchStatus::menuRows(bool isSyncing) const
{
    using Kind = MenuRow::Kind;
    std::vector<MenuRow> rows;
    const std::optional<std::string> remote = upstream ? remoteName() : std::nullopt;
    if (remote) {
        rows.push_back({Kind::Fetch, "Fetch " + *remote, !isSyncing});
        if (!pausedBy) {
            if (ahead > 0 && behind > 0) rows.push_back({Kind::RebaseOnto, "Rebase onto " + *upstream + "\u2026", !isSyncing});
            else rows.push_back({Kind::Pull, "Pull", !isSyncing});
            rows.push_back({Kind::Push, "Push", !isSyncing});
        }
        rows.push_back({Kind::Separator, "", true});
    }
    rows.push_back({Kind::BrowseBranches, "Browse Branches", true});
    if (upstream) rows.push_back({Kind::BrowseUpstream, "Browse " + *upstream, true});
    if (branch) {
        rows.push_back({Kind::Separator, "", true});
        rows.push_back({Kind::CopyBranchName, "Copy Branch Name", true});
    }
    return rows;
}

namespace GitCommitRules {

int stagedCount(const std::vector<GitChange> &changes)
{
    // Counts every state but Unstaged, a looser test than the one in stageAllItem, which asks for
    // exactly Staged.
    return int(std::count_if(changes.begin(), changes.end(),
                             [](const GitChange &change) { return change.staged != StagedState::Unstaged; }));
}

bool canCommit(const std::string &summary, int stagedCount, bool isAmending, bool isCommitting)
{
    // A summary of white space alone counts as empty. Amending needs no staged file, because it
    // may change just the message.
    return !trimmed(summary, WhiteSpace::Unicode).empty() && (stagedCount >= 1 || isAmending) && !isCommitting;
}

std::string commitHelp(bool isAmending, int stagedCount)
{
    const std::string files = std::to_string(stagedCount) + " staged file" + (stagedCount == 1 ? "" : "s");
    if (!isAmending)
        return stagedCount < 1 ? "Nothing staged to commit" : "Commit " + files + " (Ctrl+\u23CE)";
    return stagedCount < 1 ? "Amend the last commit's message (Ctrl+\u23CE)"
                           : "Amend the last commit with " + files + " (Ctrl+\u23CE)";
}

std::string stagedLine(int stagedCount)
{
    return stagedCount < 1 ? "Nothing staged" : std::to_string(stagedCount) + " staged";
}

namespace {

std::string joinedNames(const std::vector<std::string> &names)
{
    std::string joined;
    for (const std::string &name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

// Both streams are searched because git reports some refusals, such as "nothing to commit", on
// standard output.
bool saysAny(const GitOutput &output, std::initializer_list<std::string_view> phrases)
{
    return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view phrase) {
        return output.standardError.find(phrase) != std::string::npos || output.standardOutput.find(phrase) != std::string::npos;
    });
}

} // namespace

// Returns nothing when the commit succeeded. Otherwise the causes are tried from the most specific
// to the most general, and their order matters.
std::optional<std::string> commitFailure(const GitResult<GitOutput> &result, const std::vector<std::string> &hooksRun)
{
    const std::optional<std::string> detail = GitCommand::failureMessage(result, "git failed.");
    if (!detail) return std::nullopt;
    // This has to come before the dereference below, as a result without output has no text to
    // search.
    if (!result || result->timedOut) return "The commit didn't finish: " + *detail + ".";
    const GitOutput &output = *result;
    if (saysAny(output, {"Please tell me who you are", "unable to auto-detect email address", "empty ident name"}))
        return "Git doesn't know who you are, so it can't sign the commit with your name. Tell it once in a terminal, "
               "then commit again:\n"
               "git config --global user.name \"Your Name\"\n"
               "git config --global user.email \"you@example.com\"";
    if (saysAny(output, {"nothing to commit", "nothing added to commit", "no changes added to commit"}))
        return "Nothing is staged, so there is nothing to commit. Stage a change with its box in the list, then commit again.";
    // The list says which hooks ran, not that one failed, so the causes recognised by their text
    // are ruled out first. Otherwise a missing identity would be blamed on a hook.
    if (!hooksRun.empty()) {
        std::string text = "The repository's " + joinedNames(hooksRun) + " hook" + (hooksRun.size() == 1 ? "" : "s") +
                           " stopped the commit";
        // Standard output is summarised only when standard error is empty. If no summary can be
        // made, the sentence ends without one.
        if (const std::optional<std::string> said = GitCommand::errorSummary(output.standardError.empty() ? output.standardOutput
                                                                                                           : output.standardError))
            text += ": " + *said;
        return text + "\nFix what it reports and commit again, or turn on Bypass Hooks in the commit options to commit without it.";
    }
    return "Git couldn't make the commit: " + *detail;
}

std::string skippedHooksNotice(const std::vector<std::string> &hooks)
{
    return "Committed without running this folder's " + joinedNames(hooks) + " hook" + (hooks.size() == 1 ? "" : "s") +
           ": the folder isn't trusted to run its own programs. Trust Workspace… in Quick Action trusts it.";
}

bool showsDescription(bool composerFocused, const std::string &body, bool hasChanges, double spaceAbove)
{
    // Focus or text already written keeps the field visible whatever the space. Otherwise there
    // must be changes and more than 51 of space; exactly 51 hides it.
    return composerFocused || !body.empty() || (hasChanges && spaceAbove > 51);
}

std::string amendChipText(const std::optional<std::string> &target)
{
    return target ? "Amending \u201C" + *target + "\u201D" : "Amending";
}

std::string amendChipHelp(const std::optional<std::string> &sha, const std::optional<std::string> &target)
{
    if (sha && target) return *sha + " \u2014 " + *target;
    // Reached with at most one of the two present: the hash, the target, or an empty string.
    return sha ? *sha : target ? *target : std::string();
}

std::optional<std::string> amendRefusal(const std::optional<GitOperation> &operation)
{
    if (!operation) return std::nullopt;
    const auto kind = operation->kind;
    // Other kinds are let through; during a rebase, for instance, amending the stopped commit is
    // an ordinary step.
    if (kind != GitOperation::Kind::Merge && kind != GitOperation::Kind::CherryPick && kind != GitOperation::Kind::Revert)
        return std::nullopt;
    return "Git can't amend in the middle of a " + std::string(GitOperation::command(kind)) + ".";
}

} // namespace GitCommitRules
} // namespace tamb
