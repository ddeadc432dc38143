/*
 * Checks how branches, tags and remotes are read from git's output and how branch actions behave.
 * Parsing tests run on literal text; listing tests query a shared repository that they leave
 * unchanged; action tests switch and rename branches, so each makes its own fixture. Merged marks
 * take two steps: mergedState finds the base and the merged names, then applyMerged combines them
 * with a listing. Names that git could take for options must be refused with a fixed message, and
 * errors from git itself must keep git's text.
 */
#include "git/GitBranches.h"

#include "GitTestSupport.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using GitBranches::Branch;
using GitBranches::Tracking;

std::vector<std::string> namesOf(const std::vector<Branch> &branches)
{
    std::vector<std::string> names;
    for (const Branch &branch : branches) names.push_back(branch.name);
    return names;
}

// The pointer leads into the given vector, so it is valid only while that vector lives and is not
// resized. An unknown name gives nullptr, which most callers here dereference unchecked, so a lost
// branch crashes the test instead of failing an expectation.
const Branch *named(const std::vector<Branch> &branches, const std::string &name)
{
    for (const Branch &branch : branches)
        if (branch.name == name) return &branch;
    return nullptr;
}

TEST(GitBranches, TrackingTexts)
{
    // The labels are split into adjacent literals because a hex escape takes every hex digit after
    // it: "\x91" directly followed by 3 would be read as one escape. Among the rows, a repeated
    // word lets the last number win, so "ahead 1, ahead 5" gives 5, and zero on both sides parses
    // as tracking but has no label.
    const struct {
        std::string text;
        std::optional<Tracking> tracking;
        std::optional<std::string> label;
    } rows[] = {
        {"ahead 3, behind 1", Tracking{3, 1}, "\xE2\x86\x91" "3 \xE2\x86\x93" "1"},
        {"behind 4", Tracking{0, 4}, "\xE2\x86\x93" "4"},
        {" ahead 2 ", Tracking{2, 0}, "\xE2\x86\x91" "2"},
        {"ahead many", std::nullopt, std::nullopt},
        {"gone", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"ahead 1, ahead 5", Tracking{5, 0}, "\xE2\x86\x91" "5"},
        {"ahead 0, behind 0", Tracking{0, 0}, std::nullopt},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(GitBranches::parseTracking(row.text), row.tracking) << row.text;
        EXPECT_EQ(GitBranches::trackingLabel(GitBranches::parseTracking(row.text)), row.label) << row.text;
    }
}

TEST(GitBranches, LocalAndRemoteLines)
{
    // The tab-separated fields are name, commit time in Unix seconds, tracking text and upstream.
    // A gone upstream leaves tracking empty but keeps the upstream's name.
    const std::optional<Branch> gone = GitBranches::parseLocalLine("topic\t1700000000\tgone\torigin/topic");
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->tracking);
    EXPECT_EQ(gone->upstream, "origin/topic");
    EXPECT_EQ(gone->lastCommit, Date::fromUnix(1700000000));
    // A line without a name is dropped, while a name without the other fields is accepted with
    // time 0 and no upstream.
    EXPECT_FALSE(GitBranches::parseLocalLine("\t1\t\t"));
    const std::optional<Branch> bare = GitBranches::parseLocalLine("lonely");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->lastCommit, Date::fromUnix(0));
    EXPECT_FALSE(bare->upstream);

    // main moves to the front, and master does so only when there is no main. In the first row
    // master therefore stays behind alpha, and the rest keep the order of the output.
    const struct {
        std::string output, expected;
    } orders[] = {{"alpha\nmain\nmaster\n", "main alpha master "},
                  {"alpha\nmaster\n", "master alpha "},
                  {"alpha\nbeta\n", "alpha beta "}};
    for (const auto &row : orders) {
        std::string names;
        for (const std::string &name : namesOf(GitBranches::parseLocal(row.output))) names += name + " ";
        EXPECT_EQ(names, row.expected);
    }
    // One line of four survives: origin/HEAD is left out, "short" lacks its fields, and the last
    // line has an empty short name.
    EXPECT_EQ(namesOf(GitBranches::parseRemote("refs/remotes/origin/HEAD\torigin/HEAD\t1\n"
                                               "refs/remotes/origin/a\torigin/a\t5\nshort\n"
                                               "refs/remotes/origin/b\t\t5\n")),
              (std::vector<std::string>{"origin/a"}));
    // Blank lines are skipped and outer spaces trimmed, but a leading star stays part of the
    // entry, so the current branch's line does not match its plain name.
    EXPECT_EQ(GitBranches::parseMergedSet("  origin/a\n\n* main\n  x \n"),
              (std::set<std::string>{"origin/a", "* main", "x"}));
}

Branch branchNamed(const std::string &name)
{
    Branch branch;
    branch.name = name;
    return branch;
}

TEST(GitBranches, ApplyMergedAndSignature)
{
    GitBranches::Listing listing;
    listing.currentBranch = "work";
    for (const char *name : {"main", "work", "done", "open"}) listing.branches.push_back(branchNamed(name));
    for (const char *name : {"origin/main", "origin/done"}) listing.remoteBranches.push_back(branchNamed(name));
    // Index 2 is "done". The fraction is there to show that the signature below cuts 12.75 down to
    // 12.
    listing.branches[2].lastCommit = Date::fromUnix(12.75);
    // The base comes first, then the merged local names, then the merged remote names. main and
    // work are in the local set on purpose: neither the base's local namesake nor the current
    // branch may be marked, so of the three only "done" is.
    GitBranches::MergedState state{std::string("origin/main"), {"main", "work", "done"}, {"origin/main", "origin/done"}};
    const GitBranches::Listing marked = GitBranches::applyMerged(listing, state);
    EXPECT_FALSE(named(marked.branches, "main")->isMerged);
    EXPECT_FALSE(named(marked.branches, "work")->isMerged);
    EXPECT_TRUE(named(marked.branches, "done")->isMerged);
    EXPECT_EQ(named(marked.branches, "done")->mergedInto, "origin/main");
    EXPECT_FALSE(named(marked.branches, "open")->isMerged);
    EXPECT_FALSE(named(marked.remoteBranches, "origin/main")->isMerged);
    EXPECT_TRUE(named(marked.remoteBranches, "origin/done")->isMerged);
    // An empty state has no base and must leave the listing exactly as it was.
    EXPECT_EQ(GitBranches::applyMerged(listing, GitBranches::MergedState{}), listing);
    // The signature joins the current branch and each name@seconds with the byte 1F. The literal
    // is broken before "done" because d is a hex digit and would be pulled into the escape.
    EXPECT_EQ(GitBranches::signature(listing.currentBranch, listing.branches, listing.remoteBranches),
              "work\x1fmain@0\x1fwork@0\x1f" "done@12\x1fopen@0\x1forigin/main@0\x1forigin/done@0");
}

class GitBranchesRepository : public ::testing::Test {
protected:
    static const std::string &top()
    {
        // gtest builds a new fixture object for each test, so the folder is held in a static that
        // is filled on first use and shared by all of them. Tests using it must only read.
        static const std::string folder = gittest::sharedFixture("branches");
        return folder;
    }
};

TEST_F(GitBranchesRepository, ListingWithARemote)
{
    // The path of a file is enough; the listing covers the repository around it.
    const auto listing = GitBranches::list(top() + "/repo/file.txt");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->currentBranch, "main");
    EXPECT_FALSE(listing->detachedAt);
    EXPECT_EQ(namesOf(listing->branches), (std::vector<std::string>{"main", "alpha", "behind-branch", "gone-branch",
                                                                   "linked-branch", "merged-topic", "notes"}));
    EXPECT_EQ(named(listing->branches, "main")->tracking, (Tracking{1, 0}));
    EXPECT_EQ(named(listing->branches, "behind-branch")->tracking, (Tracking{0, 1}));
    EXPECT_FALSE(named(listing->branches, "gone-branch")->tracking);
    EXPECT_EQ(named(listing->branches, "gone-branch")->upstream, "origin/gone-branch");
    EXPECT_EQ(named(listing->branches, "main")->lastCommit, Date::fromUnix(1704164645));
    EXPECT_EQ(namesOf(listing->remoteBranches), (std::vector<std::string>{"origin/behind-branch", "origin/main"}));

    const auto state = GitBranches::mergedState(top() + "/repo");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->base, "origin/main");
    const auto marked = GitBranches::applyMerged(*listing, *state);
    std::vector<std::string> merged;
    for (const Branch &branch : marked.branches)
        if (branch.isMerged) merged.push_back(branch.name);
    // main is absent because it is the local side of the base origin/main, and it is also one
    // commit ahead of it. A branch whose upstream is gone can still count as merged.
    EXPECT_EQ(merged, (std::vector<std::string>{"behind-branch", "gone-branch", "merged-topic", "notes"}));
}

TEST_F(GitBranchesRepository, LinkedWorktreeWithPackedRefs)
{
    const auto listing = GitBranches::list(top() + "/linked");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->currentBranch, "linked-branch");
    // Linked work trees share their branches but each has its own HEAD, so the count equals that
    // of the main tree while the current branch differs.
    EXPECT_EQ(listing->branches.size(), 7u);
}

TEST_F(GitBranchesRepository, TagsAndRemotes)
{
    const auto tags = GitRefs::tags(top() + "/repo");
    ASSERT_EQ(tags.size(), 2u);
    // Equal dates keep git's order.
    EXPECT_EQ(tags[0].name, "heavy");
    EXPECT_TRUE(tags[0].isAnnotated);
    EXPECT_EQ(tags[1].name, "light");
    EXPECT_FALSE(tags[1].isAnnotated);
    // An annotated tag is an object of its own. Equal commits show that it is resolved to the
    // commit it points at.
    EXPECT_EQ(tags[0].commit, tags[1].commit);
    EXPECT_EQ(tags[0].commit.size(), 40u);

    const auto remotes = GitRefs::remotes(top() + "/repo");
    ASSERT_EQ(remotes.size(), 1u);
    EXPECT_EQ(remotes[0].name, "origin");
    EXPECT_EQ(remotes[0].url, "../remote.git");

    // Spaces around the name are ignored, so a name made only of spaces is empty and refused.
    EXPECT_TRUE(GitRefs::isValidTagName(" v1.0 ", top() + "/repo"));
    EXPECT_FALSE(GitRefs::isValidTagName("-v1", top() + "/repo"));
    EXPECT_FALSE(GitRefs::isValidTagName("   ", top() + "/repo"));
    EXPECT_FALSE(GitRefs::isValidTagName("a..b", top() + "/repo"));
    // A well-formed name is still refused when the folder is not in a repository.
    EXPECT_FALSE(GitRefs::isValidTagName("v1", testing::makeTemporaryFolder("norepo")));
}

TEST(GitRefs, ParseCases)
{
    // The fields are name, date, object type, object and, for an annotated tag, the commit behind
    // it. "new" therefore yields c3 and not t3. Newest comes first, "old" and "same" share 100 and
    // keep their order, and the undated tag goes last.
    const auto tags = GitRefs::parseTags("old\t100\tcommit\tc1\t\n\tx\n"
                                         "undated\t\tcommit\tc2\nnew\t200\ttag\tt3\tc3\nsame\t100\tcommit\tc4\n");
    std::vector<std::string> order;
    for (const auto &tag : tags) order.push_back(tag.name + ":" + tag.commit);
    EXPECT_EQ(order, (std::vector<std::string>{"new:c3", "old:c1", "same:c4", "undated:c2"}));
    // The two origin lines become one remote with the fetch address. A line without a name, or
    // without a tab after it, is dropped.
    EXPECT_EQ(GitRefs::parseRemotes("origin\thttps://a/x.git (fetch)\norigin\thttps://b/x.git (push)\n"
                                    "\tnoname (fetch)\nbroken (fetch)\n"),
              (std::vector<GitRefs::Remote>{{"origin", "https://a/x.git"}}));
}

// An action's failure as the message shown, nothing on success.
std::optional<std::string> failureOf(const GitResult<void> &result)
{
    // Turning success into nullopt lets a failed comparison print the message and not just a false
    // result.
    if (result) return std::nullopt;
    return result.error().message();
}

TEST(GitBranchesActions, CheckoutCreateRenameAndHostileNames)
{
    const std::string folder = gittest::makeFixture("branches");
    const std::string repo = folder + "/repo";
    // A branch named like a tracked file: the user's change to that file
    // survives the checkout.
    gittest::writeFile(repo + "/notes", "my unsaved work\n");
    // git checkout also accepts a path, and taking "notes" as one would restore the file over the
    // edit. The two checks after it show that the file is kept and that the branch has really
    // changed.
    EXPECT_EQ(failureOf(GitBranches::checkout("notes", repo)), std::nullopt);
    EXPECT_EQ(gittest::readWholeFile(repo + "/notes"), "my unsaved work\n");
    EXPECT_EQ(GitBranches::list(repo)->currentBranch, "notes");

    // Creating a branch also switches to it, and renaming the current branch keeps it checked out.
    EXPECT_EQ(failureOf(GitBranches::create("fresh", "main", repo)), std::nullopt);
    EXPECT_EQ(GitBranches::list(repo)->currentBranch, "fresh");
    EXPECT_EQ(failureOf(GitBranches::rename("fresh", "renamed", repo)), std::nullopt);
    EXPECT_EQ(GitBranches::list(repo)->currentBranch, "renamed");

    const std::optional<std::string> missing = failureOf(GitBranches::checkout("no-such-branch", repo));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->empty());
    // Each of these starts with a dash and could be read by git as an option. Every argument that
    // carries a branch name is tried, including the starting point of create.
    for (const std::string &hostile : {std::string("-b"), std::string("--orphan=x"), std::string("--output=/tmp/x")}) {
        EXPECT_EQ(failureOf(GitBranches::checkout(hostile, repo)), "Not a valid branch name.") << hostile;
        EXPECT_EQ(failureOf(GitBranches::create(hostile, "main", repo)), "Not a valid branch name.") << hostile;
        EXPECT_EQ(failureOf(GitBranches::create("ok", hostile, repo)), "Not a valid branch name.") << hostile;
        EXPECT_EQ(failureOf(GitBranches::rename("renamed", hostile, repo)), "Not a valid branch name.") << hostile;
        EXPECT_FALSE(GitBranches::isValidName(hostile, repo)) << hostile;
    }
    // None of the refused calls may have moved HEAD or renamed anything.
    EXPECT_EQ(GitBranches::list(repo)->currentBranch, "renamed");
    EXPECT_EQ(failureOf(GitBranches::checkout("main", testing::makeTemporaryFolder("norepo"))), "Not a git repository.");
    EXPECT_TRUE(GitBranches::isValidName(" feature/x ", repo));
    EXPECT_FALSE(GitBranches::isValidName("   ", repo));
    EXPECT_FALSE(GitBranches::isValidName("a..b", repo));

    // Detached HEAD.
    gittest::git(repo, {"checkout", "-q", "--detach", "HEAD"});
    const auto detached = GitBranches::list(repo);
    ASSERT_TRUE(detached);
    // With a detached HEAD there is no current branch, and detachedAt holds a commit id instead.
    // Only a minimum length is checked because git lengthens a short id when it needs to.
    EXPECT_FALSE(detached->currentBranch);
    ASSERT_TRUE(detached->detachedAt);
    EXPECT_GE(detached->detachedAt->size(), 7u);
}

// An action's failure is a git failure like any other run's: refused before
// git runs, with why, or what git exited with, with what it said.
TEST(GitBranchesActions, FailuresSayWhatRefusedThemOrHowGitEnded)
{
    const std::string folder = gittest::makeFixture("branches");
    const std::string repo = folder + "/repo";
    EXPECT_EQ(GitBranches::checkout("-b", repo).error(), GitFailure::refused("Not a valid branch name."));
    EXPECT_EQ(GitBranches::rename("main", "a..b", repo).error(), GitFailure::refused("Not a valid branch name."));
    EXPECT_EQ(GitBranches::create("ok", "main", testing::makeTemporaryFolder("norepo")).error(),
              GitFailure::refused("Not a git repository."));

    const GitResult<void> missing = GitBranches::checkout("no-such-branch", repo);
    ASSERT_FALSE(missing);
    // This name is well formed, so it passes the name check and git itself fails. The message is
    // then git's own text, which must differ from the one made from the exit status alone.
    EXPECT_EQ(missing.error().kind, GitFailure::Kind::Exited);
    EXPECT_NE(missing.error().status, 0);
    ASSERT_TRUE(missing.error().detail);
    EXPECT_EQ(missing.error().message(), *missing.error().detail);
    EXPECT_NE(missing.error().message(), GitFailure::exited(missing.error().status).message()) << "git's own words";
}

} // namespace
} // namespace tamb
