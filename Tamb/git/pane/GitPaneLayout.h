#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/GitChange.h"
#include "git/GitCommand.h"
#include "git/GitOperation.h"

namespace tamb {

// A section heading between the change rows: its title, and whether it
// offers the heading menu (Stage All, Discard All Changes…, Refresh).
struct GitPaneRow {
    std::string title;
    bool menu = false;
    friend bool operator==(const GitPaneRow &, const GitPaneRow &) = default;
};

// What the source-control pane lays out from its state, computed afresh
// for every render. Plain values, no views.
namespace GitPaneLayout {

struct Rows {
    std::vector<GitChange> changes;                   // in display order
    std::map<int, std::vector<GitPaneRow>> betweenRows; // headings before the change of that index
    size_t firstOther = 0;                            // where the changes not in conflict start
    // The changes that are not in conflict: the tail of `changes`.
    std::span<const GitChange> others() const { return std::span<const GitChange>(changes).subspan(firstOther); }
    int total() const;
};

// Conflicted changes ("Conflicts", no menu) before the others ("Changes",
// with the menu) once the repository has loaded; the list unchanged, with
// no headings, before that or outside a repository.
Rows rows(const std::vector<GitChange> &changes, const std::set<std::string> &conflictPaths, bool isRepo, bool hasLoaded);
// "Not a git repository", "No changes", or none.
std::optional<std::string> emptyMessage(bool hasLoaded, bool isRepo, bool noChanges);
// Room the list leaves under its last row for the commit box.
double bottomInset(bool isRepo, double composerHeight);
// The free height above the commit box; 0 until the area was measured.
double spaceAbove(double changesHeight, double topInset, int rowTotal);
constexpr double rowHeight = 24;

// The heading menu's stage item: Unstage All when every other change is
// fully staged, else Stage All of those not fully staged; none without
// other changes.
struct StageAllItem {
    std::string title;
    bool stage = true;
    std::vector<GitChange> changes;
};
std::optional<StageAllItem> stageAllItem(std::span<const GitChange> others);

// The operation banner's buttons, in order: Continue, Skip, Abort or Reset.
std::vector<GitOperation::Verb> operationVerbs(GitOperation::Kind kind);
std::string_view verbLabel(GitOperation::Verb verb);

} // namespace GitPaneLayout

class GitPaneState;

// What the branch bar shows: the current branch (or a detached HEAD), its
// upstream and how far the two have moved apart, and the operation that
// paused the branch.
struct GitBranchStatus {
    enum class Action { Fetch, Pull, Push, Rebase };
    std::string name; // "" before the first branch listing
    std::optional<std::string> branch;
    std::optional<std::string> upstream;
    long long ahead = 0;
    long long behind = 0;
    std::optional<GitOperation::Kind> pausedBy;
    friend bool operator==(const GitBranchStatus &, const GitBranchStatus &) = default;

    static GitBranchStatus of(const GitPaneState &git);
    // The upstream's remote: "origin" of "origin/feature/x".
    std::optional<std::string> remoteName() const;
    // Rebase when diverged, else push, pull or fetch.
    Action primaryAction() const;
    // The badge's short text and its tooltip, when the branch has moved
    // apart from its upstream and no operation pauses it.
    std::optional<std::pair<std::string, std::string>> syncHint() const;

    // One row of the branch chip's menu.
    struct MenuRow {
        enum class Kind { Fetch, Pull, RebaseOnto, Push, Separator, BrowseBranches, BrowseUpstream, CopyBranchName };
        Kind kind = Kind::Separator;
        std::string title;
        bool enabled = true;
        friend bool operator==(const MenuRow &, const MenuRow &) = default;
    };
    // The chip's menu for this status: the sync rows while the branch has
    // an upstream (fetch alone while an operation pauses it, all disabled
    // while a sync runs), then the browse rows and the branch name's copy.
    std::vector<MenuRow> menuRows(bool isSyncing) const;
};

// The commit box's derived values.
namespace GitCommitRules {

// Changes staged wholly or in part.
int stagedCount(const std::vector<GitChange> &changes);
bool canCommit(const std::string &summary, int stagedCount, bool isAmending, bool isCommitting);
// The commit button's tooltip.
std::string commitHelp(bool isAmending, int stagedCount);
// "Nothing staged" or "<n> staged".
std::string stagedLine(int stagedCount);
bool showsDescription(bool composerFocused, const std::string &body, bool hasChanges, double spaceAbove);
// "Amending" or "Amending “<subject>”".
std::string amendChipText(const std::optional<std::string> &target);
// The short hash and the subject joined by " — ".
std::string amendChipHelp(const std::optional<std::string> &sha, const std::optional<std::string> &target);
// Why amending is off during a merge, cherry-pick or revert; none when it
// is allowed.
std::optional<std::string> amendRefusal(const std::optional<GitOperation> &operation);
// Why a finished `git commit` failed, in plain words with what to do for
// the common causes (no identity, nothing staged, a hook that refused);
// none when it succeeded. `hooksRun` names the repository's hooks that the
// commit ran.
std::optional<std::string> commitFailure(const GitResult<GitOutput> &result, const std::vector<std::string> &hooksRun);
// What a commit made without the folder's hooks says of them.
std::string skippedHooksNotice(const std::vector<std::string> &hooks);

} // namespace GitCommitRules
} // namespace tamb
