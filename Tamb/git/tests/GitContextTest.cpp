/*
 * Checks how git's status text becomes a branch, counts and a one-line summary. Hand-written text
 * goes through GitContext::parse, which covers damaged and odd lines without a repository;
 * GitContext::load is then run on shared repositories in known states. The text alone gives no
 * tags or operation, so the summary test sets those fields itself.
 */
#include "git/GitContext.h"

#include "GitTestSupport.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

TEST(GitContext, ParsesBranchHeadersAndCounts)
{
    const GitContext context = GitContext::parse(
        "# branch.oid 0123456789abcdef0123456789abcdef01234567\n"
        "# branch.head main\n"
        "# branch.upstream origin/main\n"
        "# branch.ab +2 -1\n"
        "# stash 3\n"
        "1 M. N... 100644 100644 100644 aaa bbb staged.txt\n"
        "1 .M N... 100644 100644 100644 aaa bbb modified.txt\n"
        "1 MM N... 100644 100644 100644 aaa bbb both.txt\n"
        "2 A. N... 000000 100644 100644 aaa bbb R100 new.txt\told.txt\n"
        "u UU N... 100644 100644 100644 100644 a b c x.txt\n"
        "u AA N... 100644 100644 100644 100644 a b c y.txt\n"
        "? one\n? two\n? three\n"
        "! ignored\n"
        "1 M.\n");
    // Eight of the forty digits are kept.
    EXPECT_EQ(context.ref, "01234567");
    EXPECT_EQ(context.branch, "main");
    EXPECT_EQ(context.upstream, "origin/main");
    EXPECT_EQ(context.ahead, 2);
    EXPECT_EQ(context.behind, 1);
    // M., MM and A. are staged; .M and MM are modified, so both.txt counts twice. The cut-off last
    // line, "1 M.", has no path and counts nowhere.
    EXPECT_EQ(context.staged, 3);
    EXPECT_EQ(context.modified, 2);
    EXPECT_EQ(context.conflicted, 2);
    EXPECT_EQ(context.untracked, 3);
    EXPECT_EQ(context.operation, std::nullopt);
    EXPECT_EQ(context.summary(),
              "Git: main @ 01234567 | ahead 2, behind 1 vs origin/main | 2 modified, 3 staged, 2 conflicted, 3 untracked");
}

TEST(GitContext, SummaryPieces)
{
    GitContext context = GitContext::parse("# branch.oid (initial)\n# branch.head main\n");
    EXPECT_EQ(context.summary(), "Git: main @ (no commits yet) | clean");

    context = GitContext::parse("# branch.oid abcdef0123\n# branch.head (detached)\n# branch.upstream up\n"
                                "# branch.ab +0 -0\n");
    context.tags = {"v1.0", "release-1"};
    EXPECT_EQ(context.branchLine(), "detached @ abcdef01 (tag: v1.0, release-1)");
    // An upstream with nothing ahead or behind gives no piece at all.
    EXPECT_EQ(context.aheadBehindLine(), std::nullopt);

    context = GitContext::parse("# branch.ab +x -3\n");
    // +x is no number and drops out, while -3 still counts; without an upstream there is no "vs".
    EXPECT_EQ(context.aheadBehindLine(), "behind 3");
    // Counts of zero are left out of the line.
    EXPECT_EQ(GitContext::parse("? a\n? b\n? c\nu x\nu y\n").countsLine(), "2 conflicted, 3 untracked");

    // Raw output: a name that is not UTF-8 is shown with its faults replaced.
    const GitContext raw = GitContext::parse("# branch.head caf\xE9\n# branch.upstream o/\xFF\n1 M. x\n");
    EXPECT_EQ(raw.branch, "caf\xEF\xBF\xBD");
    EXPECT_EQ(raw.upstream, "o/\xEF\xBF\xBD");
    EXPECT_EQ(raw.staged, 1);
    // A commit name that is not hex is damaged: none is named, and the
    // line stays text.
    for (const char *oid : {"\xF1", "zz12345678", "abc\xFF" "def01"}) {
        // The third name is split after \xFF since a hex escape would take in the d, e and f that
        // follow. Its valid start, abc, does not save it.
        const GitContext damaged = GitContext::parse(std::string("# branch.oid ") + oid + "\n# branch.head main\n");
        EXPECT_EQ(damaged.branchLine(), "main @ (no commits yet)") << oid;
    }

    context.operation = "REBASING 2/5";
    // This context still comes from the "+x -3" text, which has no branch.head line: hence
    // detached, and behind 3 after the operation.
    EXPECT_EQ(context.summary(), "Git: detached @ (no commits yet) | REBASING 2/5 | behind 3 | clean");
}

TEST(GitContext, LoadsRealRepositories)
{
    EXPECT_EQ(GitContext::load(testing::makeTemporaryFolder("outside")), std::nullopt);

    const auto empty = GitContext::load(gittest::sharedFixture("empty") + "/repo");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->summary(), "Git: main @ (no commits yet) | clean");

    const std::string upstream = gittest::sharedFixture("upstream") + "/repo";
    // A file inside the repository is enough to find it.
    const auto ahead = GitContext::load(upstream + "/file.txt");
    ASSERT_TRUE(ahead);
    const std::string head = gittest::git(upstream, {"rev-parse", "HEAD"}).substr(0, 8);
    EXPECT_EQ(ahead->summary(), "Git: main @ " + head + " | ahead 2, behind 1 vs origin/main | 1 modified, 1 untracked");

    const std::string detached = gittest::sharedFixture("detached") + "/repo";
    const auto tagged = GitContext::load(detached);
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->branch, std::nullopt);
    // load() puts release-1 first, while branchLine() above kept the order it was given.
    EXPECT_EQ(tagged->tags, (std::vector<std::string>{"release-1", "v1.0"}));
    EXPECT_EQ(tagged->branchLine(),
              "detached @ " + gittest::git(detached, {"rev-parse", "HEAD"}).substr(0, 8) + " (tag: release-1, v1.0)");

    // A stopped rebase is detached, but names the branch being rebased; no
    // tag query is needed then.
    const auto rebasing = GitContext::load(gittest::sharedFixture("rebase") + "/repo");
    ASSERT_TRUE(rebasing);
    EXPECT_EQ(rebasing->branch, "topic");
    EXPECT_EQ(rebasing->operation, "REBASING 2/3");
    EXPECT_EQ(rebasing->conflicted, 1);
    EXPECT_TRUE(rebasing->tags.empty());
}

} // namespace
} // namespace tamb
