/*
 * Checks how a git operation left in progress, such as a rebase or a merge, is read from its state
 * files and put into words. The first two tests read repositories in which git itself stopped, the
 * third reads state files written by hand into a plain folder, and the last two need no
 * repository. GitOperation::read takes a path in a working tree, while readGitDir takes the git
 * directory itself; both give nullopt when no operation is under way.
 */
#include "git/GitOperation.h"

#include "GitTestSupport.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using Kind = GitOperation::Kind;

TEST(GitOperation, StoppedRebaseNamesBranchProgressAndOnto)
{
    // A repository of its own, not the shared one, because the test deletes refs from it.
    const std::string top = gittest::makeFixture("rebase");
    const auto operation = GitOperation::read(top + "/repo/file.txt");
    ASSERT_TRUE(operation);
    EXPECT_EQ(operation->kind, Kind::Rebase);
    EXPECT_EQ(operation->progress, "2/3");
    EXPECT_EQ(operation->branch, "topic");
    // main and origin/main both point at the onto commit: the remote name wins.
    EXPECT_EQ(operation->onto, "origin/main");
    // A stopped rebase offers no draft message here, unlike a merge or a cherry-pick.
    EXPECT_EQ(operation->message, std::nullopt);
    EXPECT_EQ(operation->title(), "Rebasing 2/3 onto origin/main");
    EXPECT_EQ(operation->headLabel(), "REBASING 2/3");

    // The lookup is cached: a second read does not ask git again.
    gittest::git(top + "/repo", {"update-ref", "-d", "refs/remotes/origin/main"});
    EXPECT_EQ(GitOperation::read(top + "/repo")->onto, "origin/main");

    // A commit that no ref names: its abbreviated name.
    const std::string gitDirectory = top + "/repo/.git";
    // The full hash is read from the state file, since the expected short name is its first seven
    // characters.
    const std::string onto = gittest::readWholeFile(gitDirectory + "/rebase-merge/onto");
    // With origin/main already gone, deleting main leaves the onto commit without a name.
    gittest::git(top + "/repo", {"update-ref", "-d", "refs/heads/main"});
    const std::string moved = gitDirectory + "-copy";
    // The copy is read as another git directory: the original still answers origin/main from the
    // cache, and that name must not carry over to the copy.
    fs::copy(gitDirectory, moved, fs::copy_options::recursive);
    EXPECT_EQ(GitOperation::readGitDir(moved)->onto, onto.substr(0, 7));

    // Text that is not a refs/heads/ name, which a rebase of a detached head leaves here, gives no
    // branch.
    gittest::writeFile(moved + "/rebase-merge/head-name", "detached HEAD\n");
    // The content is neither a hash nor a ref and looks like a git option. It is only cut to seven
    // characters for display, giving "--outpu".
    gittest::writeFile(moved + "/rebase-merge/onto", "--output=/tmp/owned\n");
    const auto detached = GitOperation::readGitDir(moved);
    EXPECT_EQ(detached->branch, std::nullopt);
    EXPECT_EQ(detached->onto, "--outpu");
    // Had the text reached git as an option, this file could have been created.
    EXPECT_FALSE(fs::exists("/tmp/owned"));
}

TEST(GitOperation, EveryKindFromARealRepository)
{
    // One stopped operation and what is expected of it; the scenario picks the fixture and labels
    // failures.
    struct Row {
        const char *scenario;
        Kind kind;
        const char *title;
        const char *headLabel;
        std::optional<GitOperation::Draft> message;
    };
    const std::vector<Row> rows{
        {"am", Kind::Am, "Applying patches 1/2", "APPLYING (git am) 1/2", std::nullopt},
        {"merge", Kind::Merge, "Merging", "MERGING", GitOperation::Draft{"Merge branch 'other'", ""}},
        {"cherry-pick", Kind::CherryPick, "Cherry-picking", "CHERRY-PICKING",
         GitOperation::Draft{"Other side of the story", ""}},
        {"revert", Kind::Revert, "Reverting", "REVERTING", std::nullopt},
        {"bisect", Kind::Bisect, "Bisecting", "BISECTING", std::nullopt},
    };
    for (const Row &row : rows) {
        const auto operation = GitOperation::read(gittest::sharedFixture(row.scenario) + "/repo");
        // The value is dereferenced below, so a missing operation has to end the test here.
        ASSERT_TRUE(operation) << row.scenario;
        EXPECT_EQ(operation->kind, row.kind) << row.scenario;
        EXPECT_EQ(operation->title(), row.title) << row.scenario;
        EXPECT_EQ(operation->headLabel(), row.headLabel) << row.scenario;
        // The revert row's nullopt is not compared: a draft is expected, and only the start of its
        // summary is checked.
        if (row.kind == Kind::Revert) {
            ASSERT_TRUE(operation->message);
            EXPECT_TRUE(operation->message->summary.starts_with("Revert \"main side\"")) << operation->message->summary;
        } else {
            EXPECT_EQ(operation->message, row.message) << row.scenario;
        }
    }
    // Uncommitted changes alone are no operation, and neither is a folder outside a repository.
    EXPECT_EQ(GitOperation::read(gittest::sharedFixture("changes") + "/repo"), std::nullopt);
    EXPECT_EQ(GitOperation::read(testing::makeTemporaryFolder("outside")), std::nullopt);
}

// State files are added one by one and none is removed, so each new one must outrank those before
// it. From lowest to highest: bisect, revert, cherry-pick, merge, rebase-apply, rebase-merge.
TEST(GitOperation, StateFilePrecedence)
{
    const std::string directory = testing::makeTemporaryFolder("gitdir");
    EXPECT_EQ(GitOperation::readGitDir(directory), std::nullopt);

    // The file is empty: its presence alone decides the kind.
    gittest::writeFile(directory + "/BISECT_LOG", "");
    EXPECT_EQ(GitOperation::readGitDir(directory)->kind, Kind::Bisect);
    gittest::writeFile(directory + "/REVERT_HEAD", "");
    EXPECT_EQ(GitOperation::readGitDir(directory)->kind, Kind::Revert);
    EXPECT_EQ(GitOperation::readGitDir(directory)->message, std::nullopt); // no MERGE_MSG
    gittest::writeFile(directory + "/CHERRY_PICK_HEAD", "");
    EXPECT_EQ(GitOperation::readGitDir(directory)->kind, Kind::CherryPick);
    gittest::writeFile(directory + "/MERGE_HEAD", "");
    EXPECT_EQ(GitOperation::readGitDir(directory)->kind, Kind::Merge);

    fs::create_directory(directory + "/rebase-apply");
    auto operation = GitOperation::readGitDir(directory);
    EXPECT_EQ(operation->kind, Kind::Rebase);
    // Without counter files the progress is an empty string, while an unknown branch is nullopt.
    EXPECT_EQ(operation->progress, "");
    EXPECT_EQ(operation->branch, std::nullopt);

    // The applying file is what tells git am from a rebase, as both use the rebase-apply folder.
    gittest::writeFile(directory + "/rebase-apply/applying", "");
    // One number without its total gives no progress, so the title has no count either.
    gittest::writeFile(directory + "/rebase-apply/next", "3\n");
    operation = GitOperation::readGitDir(directory);
    EXPECT_EQ(operation->kind, Kind::Am);
    EXPECT_EQ(operation->progress, "");
    EXPECT_EQ(operation->title(), "Applying patches");

    // Outranks rebase-apply even though that folder and its applying file are still there.
    fs::create_directory(directory + "/rebase-merge");
    // Spaces around a number and a missing final newline do not matter: " 4 " and "9" give "4/9".
    gittest::writeFile(directory + "/rebase-merge/msgnum", " 4 \n");
    gittest::writeFile(directory + "/rebase-merge/end", "9");
    // Only the refs/heads/ prefix is taken off; the slash within the branch name stays.
    gittest::writeFile(directory + "/rebase-merge/head-name", "refs/heads/feature/x\n");
    operation = GitOperation::readGitDir(directory);
    EXPECT_EQ(operation->kind, Kind::Rebase);
    EXPECT_EQ(operation->progress, "4/9");
    EXPECT_EQ(operation->branch, "feature/x");
    // With no onto file the title simply ends after the progress.
    EXPECT_EQ(operation->onto, std::nullopt);
    EXPECT_EQ(operation->title(), "Rebasing 4/9");
}

TEST(GitOperation, DraftFromMergeMessage)
{
    using Draft = GitOperation::Draft;
    EXPECT_EQ(GitOperation::parseDraft("Subject line\n\n# Conflicts:\n#\tfile.txt\n"), (Draft{"Subject line", ""}));
    // The first line with text, trimmed, is the summary. In the body "# note" goes with its line
    // end, which leaves one blank line between the two parts, and the blank lines at the end are
    // dropped.
    EXPECT_EQ(GitOperation::parseDraft("\n  \n\t Title \nbody one\n# note\n\nbody two\n\n"),
              (Draft{"Title", "body one\n\nbody two"}));
    // Nothing left after the comments means no draft, not one with an empty summary.
    EXPECT_EQ(GitOperation::parseDraft("# only comments\n\n"), std::nullopt);
    EXPECT_EQ(GitOperation::parseDraft(""), std::nullopt);
}

TEST(GitOperation, KindsAndVerbs)
{
    // The raw value is in camel case, while the command is spelled as git's subcommand.
    EXPECT_EQ(GitOperation::rawValue(Kind::CherryPick), "cherryPick");
    EXPECT_EQ(GitOperation::command(Kind::CherryPick), "cherry-pick");
    EXPECT_EQ(GitOperation::command(Kind::Am), "am");
    using Verb = GitOperation::Verb;
    EXPECT_EQ(GitOperation::argument(Verb::Resume), "--continue");
    EXPECT_EQ(GitOperation::argument(Verb::Skip), "--skip");
    EXPECT_EQ(GitOperation::argument(Verb::Abort), "--abort");
    // A bare word without dashes, as in "git bisect reset".
    EXPECT_EQ(GitOperation::argument(Verb::Reset), "reset");
}

} // namespace
} // namespace tamb
