/*
 * Checks the list of files a commit changed, both by running git on a shared repository and by
 * parsing output written out in the test. The fixture looks commits up by their summary, so no
 * hash is fixed here, and the hash goes to GitCommitFiles::listing. Listings with files pass
 * through expectFiles, which compares them with the expected rows and checks that the parallel
 * list of changes says the same.
 */
#include "git/GitCommitFiles.h"

#include "GitTestSupport.h"
#include "git/GitLog.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using K = GitStatusKind;

struct Row {
    std::string relPath;
    K status;
    bool isBinary = false;
};

// Rows are matched by position, so order counts. The size checks come first and are fatal because
// the loop indexes all three lists with one number; they end only this helper, and the calling
// test goes on.
void expectFiles(const GitCommitFiles::Listing &listing, const std::vector<Row> &rows, const std::string &root)
{
    ASSERT_EQ(listing.files.size(), rows.size());
    ASSERT_EQ(listing.changes.size(), rows.size());
    for (size_t index = 0; index < rows.size(); ++index) {
        const GitCommitFile &file = listing.files[index];
        EXPECT_EQ(file.relPath, rows[index].relPath) << index;
        EXPECT_EQ(file.status, rows[index].status) << file;
        EXPECT_EQ(file.isBinary, rows[index].isBinary) << file;
        // The slash keeps a sibling such as "/rest" from passing for a file under "/r".
        EXPECT_TRUE(file.url.starts_with(root + "/")) << file.url;
        const GitChange &change = listing.changes[index];
        EXPECT_EQ(change.relPath, file.relPath);
        EXPECT_EQ(change.url, file.url);
        EXPECT_EQ(change.status, file.status);
        EXPECT_EQ(change.staged, StagedState::Staged);
        EXPECT_FALSE(change.isDirectory);
    }
}

class GitCommitFilesRepository : public ::testing::Test {
protected:
    static const std::string &repo()
    {
        static const std::string path = gittest::sharedFixture("history") + "/repo";
        return path;
    }
    // The first commit with this summary wins. A summary that is not found fails the test and
    // gives an empty hash, for which listing() answers unreadable.
    static std::string hashOf(const std::string &summary)
    {
        const auto all = GitCommit::history(repo(), std::nullopt, std::nullopt, 0, 100);
        EXPECT_TRUE(all);
        for (const GitCommit &commit : all.value_or(std::vector<GitCommit>{}))
            if (commit.summary == summary) return commit.hash;
        ADD_FAILURE() << "no commit " << summary;
        return {};
    }
};

TEST_F(GitCommitFilesRepository, RootCommitIsComparedWithTheEmptyTree)
{
    const auto listing = GitCommitFiles::listing(hashOf("Root commit"), repo());
    EXPECT_FALSE(listing.failed);
    EXPECT_FALSE(listing.isMerge);
    EXPECT_EQ(listing.baseLabel, "the empty tree");
    expectFiles(listing, {{"file.txt", K::Added}}, repo());
}

TEST_F(GitCommitFilesRepository, BinaryOddAndSpacedNamesInStringOrder)
{
    const auto listing = GitCommitFiles::listing(hashOf("Add assorted files"), repo());
    // The label is the first seven characters of the parent's hash.
    EXPECT_EQ(listing.baseLabel, hashOf("Pair work on the file").substr(0, 7));
    // Bytes decide the order: the capital U (0x55) sorts before the small b (0x62).
    expectFiles(listing,
                {{"Upper.txt", K::Added},
                 {"bad-\xFF-name.txt", K::Added},
                 {"crlf.txt", K::Added},
                 {"image.png", K::Added, true},
                 {"with space.txt", K::Added}},
                repo());
    // The path and the address keep the name's own bytes, so the file can be
    // opened and no other name that decodes alike stands for it.
    EXPECT_EQ(listing.files[1].url, repo() + "/bad-\xff-name.txt");
}

TEST_F(GitCommitFilesRepository, RenameIsADeletionAndAnAddition)
{
    const auto listing = GitCommitFiles::listing(hashOf("Rename and change the image"), repo());
    // One rename gives two rows, placed by their own names, so the addition under r comes before
    // the deletion under w.
    expectFiles(listing,
                {{"image.png", K::Modified, true}, {"renamed space.txt", K::Added}, {"with space.txt", K::Deleted}},
                repo());
}

TEST_F(GitCommitFilesRepository, MergeIsComparedWithItsFirstParent)
{
    const auto listing = GitCommitFiles::listing(hashOf("Merge side"), repo());
    EXPECT_TRUE(listing.isMerge);
    EXPECT_EQ(listing.baseLabel, hashOf("Main work").substr(0, 7));
    expectFiles(listing, {{"side.txt", K::Added}}, repo());
}

TEST_F(GitCommitFilesRepository, EmptyCommitAndFailures)
{
    const auto empty = GitCommitFiles::listing(hashOf("Empty change"), repo());
    // No files is a valid answer and must stay apart from a failure.
    EXPECT_FALSE(empty.failed);
    EXPECT_TRUE(empty.files.empty());
    const auto unreadable = GitCommitFiles::Listing::unreadable();
    EXPECT_EQ(GitCommitFiles::listing("", repo()), unreadable);
    // A leading dash would make git read the name as an option. The 40 hex digits further down are
    // well formed but name no commit.
    EXPECT_EQ(GitCommitFiles::listing("--output=/tmp/x", repo()), unreadable);
    EXPECT_EQ(GitCommitFiles::listing("-p", repo()), unreadable);
    EXPECT_EQ(GitCommitFiles::listing(std::string(40, 'e'), repo()), unreadable);
    EXPECT_EQ(GitCommitFiles::listing(hashOf("Root commit"), "/nonexistent-folder"), unreadable);
    EXPECT_TRUE(unreadable.failed);
    EXPECT_EQ(unreadable.baseLabel, "");
}

TEST(GitCommitFiles, ParseCases)
{
    const std::string root = "/r";
    const std::string nul(1, '\0');
    EXPECT_TRUE(GitCommitFiles::parse("", root).failed);
    EXPECT_TRUE(GitCommitFiles::parse("\n  ", root).failed);
    {
        // Type change and plain modification are both "modified"; a copy is
        // "added"; a raw entry at the very end stops the walk.
        const std::string output = "abc p1" + nul + "\n:100644 120000 a b T" + nul + "link" + nul + ":100644 100644 a b M"
                                   + nul + "m.txt" + nul + ":100644 100644 a b C" + nul + "copy" + nul + "1\t2\tm.txt"
                                   + nul + ":100644 100644 a b M";
        const auto listing = GitCommitFiles::parse(output, root);
        EXPECT_FALSE(listing.failed);
        // The label takes at most seven characters, so the short p1 stays whole.
        EXPECT_EQ(listing.baseLabel, "p1");
        // The output gives link, m.txt, copy, and the rows come back sorted. The last entry has no
        // path after it and adds no row.
        expectFiles(listing, {{"copy", K::Added}, {"link", K::Modified}, {"m.txt", K::Modified}}, root);
    }
    {
        const std::string output = "abc p1 p2 p3" + nul + ":0 0 a b D" + nul + "gone.bin" + nul + "-\t-\tgone.bin" + nul
                                   + ":0 0 a b A" + nul + nul + "-\t-\t" + nul;
        const auto listing = GitCommitFiles::parse(output, root);
        EXPECT_TRUE(listing.isMerge);
        // Three parents make a merge. Dashes in place of line counts mark gone.bin as binary, and
        // the added entry with an empty path gives no row.
        expectFiles(listing, {{"gone.bin", K::Deleted, true}}, root);
    }
}

} // namespace
} // namespace tamb
