// The source-control pane's derived values: its rows and headings, its
// messages and insets, the heading menu's stage item, the operation
// banner's buttons and the commit box's texts and rules.

#include "git/pane/GitPaneLayout.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// Builds a change under the made-up root /r; by default it is a modification with nothing staged.
GitChange layoutChange(const std::string &path, GitStatusKind status = GitStatusKind::Modified,
                 StagedState staged = StagedState::Unstaged)
{
    return GitChange{"/r/" + path, path, status, staged, false};
}

// Reduces changes to their relative paths in order, so a failed comparison prints a short list.
// The span accepts the vector in a row set as well as the result of others().
std::vector<std::string> layoutPaths(std::span<const GitChange> changes)
{
    std::vector<std::string> result;
    for (const auto &each : changes) result.push_back(each.relPath);
    return result;
}

TEST(GitPaneLayout, ConflictsStandBeforeTheOtherChangesOnceLoaded)
{
    const std::vector<GitChange> changes{layoutChange("a"), layoutChange("b", GitStatusKind::Unmerged), layoutChange("c"),
                                         layoutChange("d", GitStatusKind::Modified)};
    // A path kept as conflicted counts even when its status moved on.
    auto rows = GitPaneLayout::rows(changes, {"b", "d"}, true, true);
    // The status puts b in front and the kept path does the same for d, which is only modified.
    // Within each part the incoming order stays.
    EXPECT_EQ(layoutPaths(rows.changes), (std::vector<std::string>{"b", "d", "a", "c"}));
    // A key is the index of the change that the headings stand before: Conflicts before index 0,
    // and Changes before index 2, after the two conflicts. The flag tells whether the heading
    // offers the menu.
    EXPECT_EQ(rows.betweenRows.at(0), (std::vector<GitPaneRow>{{"Conflicts", false}}));
    EXPECT_EQ(rows.betweenRows.at(2), (std::vector<GitPaneRow>{{"Changes", true}}));
    EXPECT_EQ(layoutPaths(rows.others()), (std::vector<std::string>{"a", "c"}));
    // Headings count as rows: four changes and two headings make 6.
    EXPECT_EQ(rows.total(), 6);

    // Without conflict paths an unmerged change is just another change.
    rows = GitPaneLayout::rows(changes, {}, true, true);
    // The unmerged status of b alone moves nothing; at least one conflict path is needed before
    // the list is split.
    EXPECT_EQ(layoutPaths(rows.changes), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(rows.betweenRows.size(), 1u);
    EXPECT_EQ(rows.betweenRows.at(0), (std::vector<GitPaneRow>{{"Changes", true}}));

    // Only conflicts: no heading offers the menu.
    rows = GitPaneLayout::rows({layoutChange("b", GitStatusKind::Unmerged)}, {"b"}, true, true);
    EXPECT_EQ(rows.betweenRows.size(), 1u);
    EXPECT_FALSE(rows.betweenRows.at(0).front().menu);

    // Before the first scan, and outside a repository: no headings.
    for (auto [isRepo, loaded] : {std::pair{true, false}, std::pair{false, true}}) {
        // Either flag being false is enough to return the changes in their incoming order, even
        // though b is named as a conflict.
        rows = GitPaneLayout::rows(changes, {"b"}, isRepo, loaded);
        EXPECT_EQ(rows.changes, changes);
        EXPECT_TRUE(rows.betweenRows.empty());
    }
}

TEST(GitPaneLayout, MessagesInsetsAndTheSpaceAboveTheBox)
{
    // The arguments say whether a scan has finished, whether this is a repository and whether the
    // list is empty. Until the first scan is done there is no message, so the pane doesn't claim
    // "Not a git repository" too early.
    EXPECT_EQ(GitPaneLayout::emptyMessage(false, false, true), std::nullopt);
    EXPECT_EQ(GitPaneLayout::emptyMessage(true, false, true), "Not a git repository");
    EXPECT_EQ(GitPaneLayout::emptyMessage(true, true, true), "No changes");
    EXPECT_EQ(GitPaneLayout::emptyMessage(true, true, false), std::nullopt);

    struct Row { bool isRepo; double composer; double inset; };
    // Outside a repository the inset is 10 whatever the composer's height. Inside, the height is
    // rounded up and gets 10 more, with 44 as the least: 20 gives 44, and 40.2 becomes 41 and
    // gives 51.
    for (const Row &row : {Row{false, 80, 10}, Row{true, 0, 44}, Row{true, 20, 44}, Row{true, 40.2, 51}, Row{true, 41, 51}})
        EXPECT_EQ(GitPaneLayout::bottomInset(row.isRepo, row.composer), row.inset) << row.composer;

    EXPECT_EQ(GitPaneLayout::spaceAbove(0, 30, 0), 0);
    // This leaves 164. Where the subtraction would go below zero, as in the next case, the result
    // stops at 0.
    EXPECT_EQ(GitPaneLayout::spaceAbove(300, 30, 3), 300 - 30 - 72 - 34);
    EXPECT_EQ(GitPaneLayout::spaceAbove(100, 30, 20), 0);
}

TEST(GitPaneLayout, TheHeadingMenuStagesWhatIsNotFullyStagedOrUnstagesAll)
{
    EXPECT_EQ(GitPaneLayout::stageAllItem(std::vector<GitChange>{}), std::nullopt);
    const auto staged = layoutChange("a", GitStatusKind::Modified, StagedState::Staged);
    // With every change fully staged the item turns around and carries all of them for unstaging.
    auto item = GitPaneLayout::stageAllItem(std::vector<GitChange>{staged, layoutChange("b", GitStatusKind::Added, StagedState::Staged)});
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, "Unstage All");
    EXPECT_FALSE(item->stage);
    EXPECT_EQ(item->changes.size(), 2u);

    item = GitPaneLayout::stageAllItem(std::vector<GitChange>{staged, layoutChange("p", GitStatusKind::Modified, StagedState::Partial), layoutChange("u")});
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, "Stage All");
    EXPECT_TRUE(item->stage);
    // One change that isn't fully staged is enough for "Stage All". A partly staged file counts as
    // such, and the item leaves out a, which has nothing more to stage.
    EXPECT_EQ(layoutPaths(item->changes), (std::vector<std::string>{"p", "u"}));
}

TEST(GitPaneLayout, OperationBannersOfferTheVerbsOfTheirKind)
{
    using Kind = GitOperation::Kind;
    struct Row { Kind kind; std::vector<std::string> labels; };
    const std::vector<Row> rows{
        {Kind::Rebase, {"Continue", "Skip", "Abort"}}, {Kind::Am, {"Continue", "Skip", "Abort"}},
        {Kind::Merge, {"Continue", "Abort"}},          {Kind::CherryPick, {"Continue", "Skip", "Abort"}},
        {Kind::Revert, {"Continue", "Skip", "Abort"}}, {Kind::Bisect, {"Reset"}},
    };
    // The vectors are compared in order, so this fixes the sequence of the buttons as well as the
    // set. Merge has no Skip, and Bisect has Reset alone.
    for (const Row &row : rows) {
        std::vector<std::string> labels;
        for (auto verb : GitPaneLayout::operationVerbs(row.kind)) labels.emplace_back(GitPaneLayout::verbLabel(verb));
        EXPECT_EQ(labels, row.labels) << GitOperation::rawValue(row.kind);
    }
}

TEST(GitBranchStatus, SyncTextsActionsAndRemote)
{
    GitBranchStatus status;
    status.upstream = "origin/feature/x";
    // The remote is the part before the first slash, so the slash inside feature/x does no harm.
    EXPECT_EQ(status.remoteName(), "origin");
    // With neither side ahead there is nothing to push or pull: the action falls back to Fetch and
    // no hint is shown.
    EXPECT_EQ(status.primaryAction(), GitBranchStatus::Action::Fetch);
    EXPECT_EQ(status.syncHint(), std::nullopt);

    struct Row { long long ahead, behind; GitBranchStatus::Action action; std::string shortText, longText; };
    // Commits on one side alone give Push or Pull, commits on both sides give Rebase. The short
    // text of the diverged case uses no-break spaces within each half, so a line can break only
    // after the comma; the long text has plain spaces. A count of 1 takes the singular "commit".
    for (const Row &row : std::vector<Row>{
             {1, 0, GitBranchStatus::Action::Push, "1 commit", "1 commit to push to origin/feature/x"},
             {0, 3, GitBranchStatus::Action::Pull, "3 commits", "3 commits to pull from origin/feature/x"},
             {2, 5, GitBranchStatus::Action::Rebase, "5\u00A0to\u00A0pull, 2\u00A0to\u00A0push",
              "5 to pull from origin/feature/x, 2 to push"},
         }) {
        status.ahead = row.ahead;
        status.behind = row.behind;
        EXPECT_EQ(status.primaryAction(), row.action);
        ASSERT_TRUE(status.syncHint());
        EXPECT_EQ(status.syncHint()->first, row.shortText);
        EXPECT_EQ(status.syncHint()->second, row.longText);
    }
    // The counts are still 2 ahead and 5 behind from the last row, so it is the paused operation
    // that suppresses the hint.
    status.pausedBy = GitOperation::Kind::Rebase;
    EXPECT_EQ(status.syncHint(), std::nullopt);
    // An upstream whose part before the slash is empty yields no remote name, not an empty one.
    status.upstream = "//";
    EXPECT_EQ(status.remoteName(), std::nullopt);
}

// A menu's rows as text: a separator as "-", a disabled row in brackets.
std::vector<std::string> menuText(const std::vector<GitBranchStatus::MenuRow> &rows)
{
    // Titles, order and enabled state all end up in the text, so one comparison covers a whole
    // menu.
    std::vector<std::string> text;
    for (const auto &row : rows)
        text.push_back(row.kind == GitBranchStatus::MenuRow::Kind::Separator ? "-" : row.enabled ? row.title : "[" + row.title + "]");
    return text;
}

TEST(GitBranchStatus, TheChipsMenuRowsFollowTheBranchItsUpstreamAndTheOperation)
{
    // The name is what is displayed, the branch is what is checked out: a detached head has the
    // name "detached at abc1234" and no branch.
    const auto status = [](std::string name, std::optional<std::string> branch, std::optional<std::string> upstream, long long ahead,
                           long long behind, std::optional<GitOperation::Kind> pausedBy) {
        GitBranchStatus made;
        made.name = std::move(name);
        made.branch = std::move(branch);
        made.upstream = std::move(upstream);
        made.ahead = ahead;
        made.behind = behind;
        made.pausedBy = pausedBy;
        return made;
    };
    struct Row {
        const char *state;
        GitBranchStatus status;
        bool syncing;
        std::vector<std::string> rows;
    };
    const std::optional<GitOperation::Kind> none;
    // Without a branch only browsing is offered, and without an upstream the sync rows and its
    // browse row are missing. Being ahead changes no row, but diverging replaces Pull with the
    // rebase. A paused operation removes Pull and Push and keeps Fetch, whereas a running sync
    // keeps all three and disables them. Fetch names just the remote, the browse row the full
    // upstream: origin/feature/x gives "Fetch origin" and "Browse origin/feature/x".
    for (const Row &row : std::vector<Row>{
             {"before the first listing", GitBranchStatus(), false, {"Browse Branches"}},
             {"detached at a commit", status("detached at abc1234", std::nullopt, std::nullopt, 0, 0, none), false, {"Browse Branches"}},
             {"no upstream", status("main", "main", std::nullopt, 0, 0, none), false, {"Browse Branches", "-", "Copy Branch Name"}},
             {"in step with origin/main", status("main", "main", "origin/main", 0, 0, none), false,
              {"Fetch origin", "Pull", "Push", "-", "Browse Branches", "Browse origin/main", "-", "Copy Branch Name"}},
             {"ahead 1", status("main", "main", "origin/main", 1, 0, none), false,
              {"Fetch origin", "Pull", "Push", "-", "Browse Branches", "Browse origin/main", "-", "Copy Branch Name"}},
             {"diverged", status("main", "main", "origin/main", 2, 5, none), false,
              {"Fetch origin", "Rebase onto origin/main\u2026", "Push", "-", "Browse Branches", "Browse origin/main", "-", "Copy Branch Name"}},
             {"a rebase of feature paused", status("feature", "feature", "origin/feature", 1, 1, GitOperation::Kind::Rebase), false,
              {"Fetch origin", "-", "Browse Branches", "Browse origin/feature", "-", "Copy Branch Name"}},
             {"a sync running", status("main", "main", "origin/feature/x", 0, 3, none), true,
              {"[Fetch origin]", "[Pull]", "[Push]", "-", "Browse Branches", "Browse origin/feature/x", "-", "Copy Branch Name"}},
         })
        EXPECT_EQ(menuText(row.status.menuRows(row.syncing)), row.rows) << row.state;
}

TEST(GitCommitRules, TooltipsCountsAndWhenACommitMayRun)
{
    struct Help { bool amending; int staged; std::string text; };
    // Amending with nothing staged is still valid, since it can change the message alone; a plain
    // commit in that state gets the reason why it can't run. The singular "file" is used for
    // exactly 1.
    for (const Help &row : std::vector<Help>{
             {false, 0, "Nothing staged to commit"},
             {false, 1, "Commit 1 staged file (Ctrl+\u23CE)"},
             {false, 2, "Commit 2 staged files (Ctrl+\u23CE)"},
             {true, 0, "Amend the last commit's message (Ctrl+\u23CE)"},
             {true, 1, "Amend the last commit with 1 staged file (Ctrl+\u23CE)"},
             {true, 12, "Amend the last commit with 12 staged files (Ctrl+\u23CE)"},
         })
        EXPECT_EQ(GitCommitRules::commitHelp(row.amending, row.staged), row.text);

    // A partly staged file has something to commit and counts: a and c make 2, b is left out.
    EXPECT_EQ(GitCommitRules::stagedCount({layoutChange("a", GitStatusKind::Modified, StagedState::Partial), layoutChange("b"),
                                           layoutChange("c", GitStatusKind::Added, StagedState::Staged)}),
              2);
    EXPECT_EQ(GitCommitRules::stagedLine(0), "Nothing staged");
    EXPECT_EQ(GitCommitRules::stagedLine(3), "3 staged");

    // A message of whitespace alone counts as empty, even with 3 files staged. The third argument
    // is amending, which lifts the need for staged files; the last one blocks a commit that would
    // otherwise be allowed.
    EXPECT_FALSE(GitCommitRules::canCommit(" \n\t ", 3, false, false));
    EXPECT_FALSE(GitCommitRules::canCommit("Fix", 0, false, false));
    EXPECT_TRUE(GitCommitRules::canCommit("Fix", 0, true, false));
    EXPECT_TRUE(GitCommitRules::canCommit("Fix", 1, false, false));
    EXPECT_FALSE(GitCommitRules::canCommit("Fix", 1, false, true));

    // The description shows if the first flag is set, if it already holds text, or if the third
    // argument is true and the number reaches 52. So 51 hides it and 52 shows it, while 200
    // without that flag doesn't. A single space counts as text, so nothing already typed gets
    // hidden.
    EXPECT_FALSE(GitCommitRules::showsDescription(false, "", true, 51));
    EXPECT_TRUE(GitCommitRules::showsDescription(false, "", true, 52));
    EXPECT_FALSE(GitCommitRules::showsDescription(false, "", false, 200));
    EXPECT_TRUE(GitCommitRules::showsDescription(false, " ", false, 0));
    EXPECT_TRUE(GitCommitRules::showsDescription(true, "", false, 0));
}

TEST(GitCommitRules, TheAmendChipAndWhenAmendingIsRefused)
{
    // Without a known subject the chip drops the quotes altogether instead of showing an empty
    // pair.
    EXPECT_EQ(GitCommitRules::amendChipText(std::nullopt), "Amending");
    EXPECT_EQ(GitCommitRules::amendChipText("Fix it"), "Amending \u201CFix it\u201D");
    EXPECT_EQ(GitCommitRules::amendChipHelp("abc1234", "Fix it"), "abc1234 \u2014 Fix it");
    // With neither hash nor subject the tooltip is empty, without a stray dash.
    EXPECT_EQ(GitCommitRules::amendChipHelp(std::nullopt, std::nullopt), "");

    using Kind = GitOperation::Kind;
    const auto operation = [](Kind kind) {
        GitOperation made;
        made.kind = kind;
        return made;
    };
    // Git itself refuses to amend during a merge or a cherry-pick, so the refusal names the
    // operation. A stopped rebase permits amending, and there, as with no operation at all, the
    // result is empty.
    EXPECT_EQ(GitCommitRules::amendRefusal(operation(Kind::Merge)), "Git can't amend in the middle of a merge.");
    EXPECT_EQ(GitCommitRules::amendRefusal(operation(Kind::CherryPick)),
              "Git can't amend in the middle of a cherry-pick.");
    EXPECT_EQ(GitCommitRules::amendRefusal(operation(Kind::Rebase)), std::nullopt);
    EXPECT_EQ(GitCommitRules::amendRefusal(std::nullopt), std::nullopt);
}

} // namespace
} // namespace tamb
