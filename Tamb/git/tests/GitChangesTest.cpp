/*
 * Checks how the state of a work tree becomes a sorted list of changes, and how that list looks
 * against a base branch. Scans run on prepared repositories, shared ones where a test only reads
 * and fresh ones where it writes, while the status parser and the sort are also tried on literal
 * data. Paths are relative to the scanned folder and handled as bytes. Outside a repository, a
 * failing git and a repository without a base each have their own result, and the tests keep them
 * apart.
 */
#include "git/GitChanges.h"

#include "GitTestSupport.h"
#include "foundation/testing/TestEnvironment.h"
#include "git/GitContext.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tamb {
namespace {

namespace fs = std::filesystem;

// What a test demands of one change. Only folders that stay a single entry need to set
// isDirectory.
struct Expected {
    std::string relPath;
    GitStatusKind status;
    StagedState staged;
    bool isDirectory = false;
};

// Returns a pointer into the vector, or nullptr, which some tests use to show that a path is
// absent.
const GitChange *find(const std::vector<GitChange> &changes, const std::string &relPath)
{
    for (const GitChange &change : changes)
        if (change.relPath == relPath) return &change;
    return nullptr;
}

// Looks only for the listed rows and does not notice extra changes, so callers that need an exact
// list also check the size. A missing row is reported and skipped, so the remaining rows are still
// compared.
void expectChanges(const std::vector<GitChange> &changes, const std::vector<Expected> &expected)
{
    for (const Expected &row : expected) {
        const GitChange *change = find(changes, row.relPath);
        if (!change) {
            ADD_FAILURE() << "missing " << row.relPath;
            continue;
        }
        EXPECT_EQ(change->status, row.status) << row.relPath;
        EXPECT_EQ(change->staged, row.staged) << row.relPath;
        EXPECT_EQ(change->isDirectory, row.isDirectory) << row.relPath;
    }
}

bool isSorted(const std::vector<GitChange> &changes)
{
    // std::string compares its characters as unsigned bytes, which for UTF-8 is the same as the
    // order of code points.
    return std::is_sorted(changes.begin(), changes.end(),
                          [](const GitChange &a, const GitChange &b) { return a.relPath < b.relPath; });
}

TEST(GitChanges, ScanOfEveryKindOfChange)
{
    const std::string repo = gittest::sharedFixture("changes") + "/repo";
    const GitChanges::ScanResult result = GitChanges::scan(repo);
    ASSERT_EQ(result.kind, GitChanges::ScanResult::Kind::Changes) << result;
    const auto &changes = result.changes;
    using K = GitStatusKind;
    using S = StagedState;
    // Partial means that a file has both staged and unstaged changes. A rename is not a kind of
    // its own: it appears as the old path deleted and the new path added, both staged.
    expectChanges(changes, {
                               {"staged.txt", K::Modified, S::Staged},
                               {"unstaged.txt", K::Modified, S::Unstaged},
                               {"both.txt", K::Modified, S::Partial},
                               {"gone.txt", K::Deleted, S::Unstaged},
                               {"gone-staged.txt", K::Deleted, S::Staged},
                               {"renamed-from.txt", K::Deleted, S::Staged},
                               {"renamed-to.txt", K::Added, S::Staged},
                               {"added.txt", K::Added, S::Staged},
                               {"added-then-edited.txt", K::Added, S::Partial},
                               {"sub/inner.txt", K::Modified, S::Unstaged},
                               {"sub/deep/leaf.txt", K::Modified, S::Staged},
                               {"untracked.txt", K::Untracked, S::Unstaged},
                               {"sub/untracked-in-sub.txt", K::Untracked, S::Unstaged},
                               // An untracked folder is expanded, without its ignored file.
                               {"newfolder/a.txt", K::Untracked, S::Unstaged},
                               {"newfolder/b.txt", K::Untracked, S::Unstaged},
                               {"newfolder/.gitignore", K::Untracked, S::Unstaged},
                               // 201 files stay one entry.
                               {"big", K::Untracked, S::Unstaged, true},
                               // A folder named like a pattern is still just that folder.
                               {"star*/inside.txt", K::Untracked, S::Unstaged},
                               // A name that is not UTF-8 is kept, byte for byte.
                               {"bad-\xFF-name.txt", K::Untracked, S::Unstaged},
                           });
    // The ignored file must be missing, and so must the folder itself, since its files stand in
    // for it.
    EXPECT_EQ(find(changes, "newfolder/skip.log"), nullptr);
    EXPECT_EQ(find(changes, "newfolder"), nullptr);
    // The table above has 19 rows, so this count rules out any entry beyond them.
    EXPECT_EQ(changes.size(), 19u) << result;
    EXPECT_TRUE(isSorted(changes));
    EXPECT_EQ(find(changes, "sub/inner.txt")->url, fs::path(repo).string() + "/sub/inner.txt");
    // Its address names the file itself, not one whose name reads the same
    // once decoded.
    EXPECT_EQ(find(changes, "bad-\xEF\xBF\xBD-name.txt"), nullptr);
    const GitChange *odd = find(changes, "bad-\xFF-name.txt");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->url, fs::path(repo).string() + "/bad-\xFF-name.txt");
}

TEST(GitChanges, ScanOfASubfolderKeepsItsPathsOnly)
{
    const std::string top = gittest::sharedFixture("changes");
    // The trailing slash is deliberate: the addresses must still come out with a single slash
    // before the relative path.
    const GitChanges::ScanResult result = GitChanges::scan(top + "/repo/sub/");
    ASSERT_EQ(result.kind, GitChanges::ScanResult::Kind::Changes) << result;
    std::vector<std::string> paths;
    for (const GitChange &change : result.changes) paths.push_back(change.relPath);
    // Paths start at the scanned folder, so "sub/" is gone from them, and changes elsewhere in the
    // repository are left out.
    EXPECT_EQ(paths, (std::vector<std::string>{"deep/leaf.txt", "inner.txt", "untracked-in-sub.txt"}));
    EXPECT_EQ(result.changes[1].url, top + "/repo/sub/inner.txt");
}

TEST(GitChanges, ScanOfAnUntrackedFolderInASubfolder)
{
    const std::string top = gittest::makeFixture("changes");
    fs::create_directories(top + "/repo/sub/fresh");
    for (const char *name : {"one.txt", "two.txt", "three.log"}) gittest::writeFile(top + "/repo/sub/fresh/" + name, "x");
    // This ignore file lies in the scanned folder, above the untracked one, and must still apply
    // when "fresh" is expanded into its files.
    gittest::writeFile(top + "/repo/sub/.gitignore", "*.log\n");
    const GitChanges::ScanResult result = GitChanges::scan(top + "/repo/sub");
    ASSERT_EQ(result.kind, GitChanges::ScanResult::Kind::Changes) << result;
    EXPECT_NE(find(result.changes, "fresh/one.txt"), nullptr);
    EXPECT_NE(find(result.changes, "fresh/two.txt"), nullptr);
    EXPECT_EQ(find(result.changes, "fresh/three.log"), nullptr);
    EXPECT_EQ(find(result.changes, "fresh"), nullptr);
}

TEST(GitChanges, ConflictsAreUnmergedAndUnstaged)
{
    const GitChanges::ScanResult result = GitChanges::scan(gittest::sharedFixture("conflict") + "/repo");
    ASSERT_EQ(result.kind, GitChanges::ScanResult::Kind::Changes) << result;
    using K = GitStatusKind;
    // A conflict counts as unstaged even where both sides added the file and git has a letter in
    // each status column.
    expectChanges(result.changes, {{"both-modified.txt", K::Unmerged, StagedState::Unstaged},
                                   {"both-added.txt", K::Unmerged, StagedState::Unstaged},
                                   {"deleted-by-them.txt", K::Unmerged, StagedState::Unstaged}});
}

TEST(GitChanges, ScanOutsideARepositoryAndWithABrokenOne)
{
    EXPECT_EQ(GitChanges::scan(testing::makeTemporaryFolder("outside")), GitChanges::ScanResult::notRepository());
    const std::string broken = testing::makeTemporaryFolder("broken");
    // A .git file that points nowhere makes git exit with 128. This must be a failed command and
    // not "no repository", which is the answer for the plain folder above.
    gittest::writeFile(broken + "/.git", "gitdir: /no/such/place\n");
    const GitChanges::ScanResult result = GitChanges::scan(broken);
    EXPECT_EQ(result, GitChanges::ScanResult::commandFailed(GitFailure::exited(128))) << result;
    EXPECT_EQ(result.failure.message(), "Git status failed.");
}

TEST(GitChanges, LinkedWorktreeAndSubmodule)
{
    const std::string worktree = gittest::makeFixture("worktree");
    gittest::writeFile(worktree + "/linked/fresh.txt", "x");
    gittest::writeFile(worktree + "/linked/file.txt", "changed");
    // result is reused for each scan in this test, so every check refers to the latest assignment.
    GitChanges::ScanResult result = GitChanges::scan(worktree + "/linked");
    ASSERT_EQ(result.kind, GitChanges::ScanResult::Kind::Changes) << result;
    using K = GitStatusKind;
    expectChanges(result.changes, {{"fresh.txt", K::Untracked, StagedState::Unstaged},
                                   {"file.txt", K::Modified, StagedState::Unstaged}});
    EXPECT_EQ(result.changes.size(), 2u);
    EXPECT_EQ(GitContext::load(worktree + "/linked")->branch, "linked-branch");
    // The main work tree is untouched by the linked one's changes.
    EXPECT_TRUE(GitChanges::scan(worktree + "/repo").changes.empty());

    const std::string submodule = gittest::makeFixture("submodule");
    gittest::writeFile(submodule + "/repo/lib/lib.txt", "edited inside the submodule\n");
    result = GitChanges::scan(submodule + "/repo");
    ASSERT_EQ(result.kind, GitChanges::ScanResult::Kind::Changes) << result;
    // Seen from the outer repository, an edit inside the submodule is one change on the folder
    // "lib", not flagged as a directory. Scanned from within, the same edit is a change to
    // lib.txt.
    expectChanges(result.changes, {{"lib", K::Modified, StagedState::Unstaged}});
    EXPECT_EQ(result.changes.size(), 1u) << result;
    result = GitChanges::scan(submodule + "/repo/lib");
    expectChanges(result.changes, {{"lib.txt", K::Modified, StagedState::Unstaged}});
    EXPECT_EQ(result.changes.size(), 1u) << result;
}

TEST(GitChanges, ParseStatusTable)
{
    struct Row {
        const char *code;
        GitStatusKind status;
        StagedState staged;
    };
    using K = GitStatusKind;
    using S = StagedState;
    // The first column of a code is the index, the second the work tree. Letters in both give
    // Partial, except for conflicts, which are Unmerged and Unstaged. The kind is not simply
    // either column: "AM" stays Added because the file is new, while "MD" is Deleted because it is
    // gone from disk.
    const std::vector<Row> rows{
        {" M", K::Modified, S::Unstaged}, {"M ", K::Modified, S::Staged},   {"MM", K::Modified, S::Partial},
        {"AM", K::Added, S::Partial},     {"A ", K::Added, S::Staged},      {"MD", K::Deleted, S::Partial},
        {" D", K::Deleted, S::Unstaged},  {"D ", K::Deleted, S::Staged},    {"UU", K::Unmerged, S::Unstaged},
        {"AA", K::Unmerged, S::Unstaged}, {"DD", K::Unmerged, S::Unstaged}, {"UD", K::Unmerged, S::Unstaged},
        {"DU", K::Unmerged, S::Unstaged}, {"AU", K::Unmerged, S::Unstaged}, {"??", K::Untracked, S::Unstaged},
        {" T", K::Modified, S::Unstaged}, {"RM", K::Modified, S::Partial},
    };
    for (const Row &row : rows) {
        // Entries end in a NUL, which is appended as a separate string because a literal joined
        // with + would stop before it.
        const std::string entry = std::string(row.code) + " dir/file.txt" + std::string(1, '\0');
        const auto changes = GitChanges::parseStatus(entry, "/top", "");
        ASSERT_EQ(changes.size(), 1u) << row.code;
        EXPECT_EQ(changes[0].status, row.status) << row.code;
        EXPECT_EQ(changes[0].staged, row.staged) << row.code;
        EXPECT_EQ(changes[0].url, "/top/dir/file.txt");
    }
    // Six entries in 32 bytes, the length being needed because of the NULs. The last two, one
    // empty and one just "ab", are too short to be a status and must be skipped.
    const std::string mixed = std::string("?? new/\0 M x\0?? a/b/\0 M a/c\0\0ab\0", 32);
    // With the prefix "a/" only "a/b/" and "a/c" remain. The prefix is cut off, and the closing
    // slash of "b/" turns into isDirectory.
    auto changes = GitChanges::parseStatus(mixed, "/top/a", "a/");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].relPath, "b");
    EXPECT_TRUE(changes[0].isDirectory);
    EXPECT_EQ(changes[1].relPath, "c");
    changes = GitChanges::parseStatus(mixed, "/top", "", true);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].relPath, "new");
}

TEST(GitChanges, SortIsByScalarValueAndStable)
{
    // By byte value B (42) comes before a (61), and the two-byte letter starting with C3 comes
    // last; signed characters would have put it first. The two "a" entries differ only in status,
    // which shows whether equal paths keep their order.
    std::vector<GitChange> changes{{"", "a", GitStatusKind::Modified, StagedState::Unstaged, false},
                                   {"", "B", GitStatusKind::Modified, StagedState::Unstaged, false},
                                   {"", "\xC3\xA9", GitStatusKind::Modified, StagedState::Unstaged, false},
                                   {"", "a", GitStatusKind::Added, StagedState::Unstaged, false}};
    GitChanges::sortByPath(changes);
    EXPECT_EQ(changes[0].relPath, "B");
    EXPECT_EQ(changes[1].status, GitStatusKind::Modified);
    EXPECT_EQ(changes[2].status, GitStatusKind::Added);
    EXPECT_EQ(changes[3].relPath, "\xC3\xA9");
}

TEST(GitChanges, CompareAgainstTheBranchBase)
{
    const std::string repo = gittest::makeFixture("upstream") + "/repo";
    // Upstream origin/main; main made a.txt and b.txt since the merge base
    // and has uncommitted changes.
    auto comparison = GitChanges::compare(repo, std::nullopt);
    ASSERT_TRUE(comparison);
    EXPECT_EQ(comparison->base, "origin/main");
    using K = GitStatusKind;
    // The comparison joins what was committed since the merge base with what is uncommitted or
    // untracked. Committed files also carry Unstaged here.
    expectChanges(comparison->changes, {{"a.txt", K::Added, StagedState::Unstaged},
                                        {"b.txt", K::Added, StagedState::Unstaged},
                                        {"file.txt", K::Modified, StagedState::Unstaged},
                                        {"new.txt", K::Untracked, StagedState::Unstaged}});
    EXPECT_EQ(comparison->changes.size(), 4u);
    EXPECT_TRUE(isSorted(comparison->changes));

    // A base that names nothing, or that would read as an option, falls
    // back to the default base.
    for (const char *base : {"no-such-branch", "--output=/tmp/owned", "HEAD:file.txt"}) {
        comparison = GitChanges::compare(repo, std::string(base));
        ASSERT_TRUE(comparison);
        EXPECT_EQ(comparison->base, "origin/main") << base;
    }
    // Had the second base reached git as an option, git would have written its output to this
    // path.
    EXPECT_FALSE(fs::exists("/tmp/owned"));

    comparison = GitChanges::compare(repo, std::string("main"));
    ASSERT_TRUE(comparison);
    EXPECT_EQ(comparison->base, "main");
    // a.txt and b.txt are committed on main itself, so against main they are no difference and
    // just the two uncommitted changes are left.
    expectChanges(comparison->changes, {{"file.txt", K::Modified, StagedState::Unstaged}});
    EXPECT_EQ(comparison->changes.size(), 2u);

    EXPECT_EQ(GitChanges::compare(testing::makeTemporaryFolder("outside"), std::nullopt), std::nullopt);
}

TEST(GitChanges, DefaultBaseChoices)
{
    // No upstream, no remote, neither main nor master: no base at all.
    const std::string bare = gittest::makeFixture("empty") + "/repo";
    // HEAD has no commit yet, so this moves it to trunk and the first commit creates neither main
    // nor master.
    gittest::git(bare, {"checkout", "-q", "-b", "trunk"});
    gittest::writeFile(bare + "/f.txt", "x");
    gittest::git(bare, {"add", "f.txt"});
    gittest::git(bare, {"commit", "-q", "-m", "only"});
    auto comparison = GitChanges::compare(bare, std::nullopt);
    // A repository without a base still gives a comparison, with no base and no changes. nullopt
    // is kept for folders outside a repository.
    ASSERT_TRUE(comparison);
    EXPECT_EQ(comparison->base, std::nullopt);
    EXPECT_TRUE(comparison->changes.empty());

    // Candidates are added from the weakest to the strongest, so each new one has to win over
    // those already there. In the opposite order the weaker ones would not be tested.
    gittest::git(bare, {"branch", "master"});
    EXPECT_EQ(GitChanges::defaultBase(bare), "master");
    gittest::git(bare, {"branch", "main"});
    EXPECT_EQ(GitChanges::defaultBase(bare), "main");
    // The remote's default branch comes before main.
    gittest::git(bare, {"update-ref", "refs/remotes/origin/develop", "HEAD"});
    // origin/HEAD is how git records a remote's default branch. Both refs are made by hand, so no
    // actual remote is needed.
    gittest::git(bare, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/develop"});
    EXPECT_EQ(GitChanges::defaultBase(bare), "origin/develop");
}

} // namespace
} // namespace tamb
