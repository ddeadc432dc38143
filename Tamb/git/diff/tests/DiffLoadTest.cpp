/*
 * Builds real git repositories in temporary folders and checks what DiffDocument::load makes of
 * them for each kind of base: staging, one side, HEAD, a commit or a branch. Each test moves the
 * commits, the index and the working file apart with writeFile and git, then loads and compares
 * labels, counts and flags. The order of those steps is the test's input, since a later add or
 * commit changes what every base compares. Separate suites cover repositories with no commit or an
 * empty one, and files past the line and size limits, where git's own diff is parsed instead.
 */
#include "git/diff/DiffDocument.h"

#include "../../tests/GitTestSupport.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tamb {
namespace {

using gittest::git;
using gittest::writeFile;

int rowsOfKind(const DiffDocument &document, DiffDocument::Row::Kind kind)
{
    int count = 0;
    for (const auto &row : document.rows) count += row.kind == kind;
    return count;
}

// A repository whose first commit holds "f.txt" ("one\ntwo\nthree\n") and
// whose second commit changes its second line.
class DiffLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resolves symbolic links in the temporary path, so paths built from root are spelled like
        // a repository path that git has resolved.
        root = std::filesystem::canonical(testing::makeTemporaryFolder("diffload")).string();
        // Names the branch explicitly, because the user's git configuration may set another
        // default and the branch test expects "main".
        git(root, {"init", "-q", "-b", "main"});
        writeFile(file(), "one\ntwo\nthree\n");
        git(root, {"add", "f.txt"});
        git(root, {"commit", "-q", "-m", "first"});
        writeFile(file(), "one\nTWO\nthree\n");
        git(root, {"commit", "-q", "-am", "second"});
    }
    std::string file() const { return root + "/f.txt"; }
    // Keeps the 40 hex digits of the commit name and drops what follows, such as the line feed
    // rev-parse prints.
    std::string head() const { return git(root, {"rev-parse", "HEAD"}).substr(0, 40); }

    std::string root;
};

TEST_F(DiffLoad, StagingPrefersTheUnstagedSideAndSaysWhetherTheOtherSideChanged)
{
    // After the add, the working file equals the index, so the staged side is the only one with
    // changes and staging() has to settle on it.
    writeFile(file(), "one\nTWO\nthree\nfour\n");
    git(root, {"add", "f.txt"});
    auto stagedOnly = DiffDocument::load(file(), DiffBase::staging(), false);
    ASSERT_TRUE(stagedOnly);
    EXPECT_EQ(stagedOnly->side, StagingSide::Staged);
    EXPECT_EQ(stagedOnly->baseLabel, "HEAD");
    EXPECT_FALSE(stagedOnly->otherSideHasChanges);
    EXPECT_FALSE(stagedOnly->editable) << "the staged side's new text is the index, not the working file";

    // The working file now differs from the index by "zero" alone. "four" is already staged, so
    // the unstaged diff counts one addition, not two.
    writeFile(file(), "zero\none\nTWO\nthree\nfour\n");
    auto both = DiffDocument::load(file(), DiffBase::staging(), false);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->side, StagingSide::Unstaged);
    EXPECT_EQ(both->baseLabel, "index");
    EXPECT_TRUE(both->otherSideHasChanges);
    EXPECT_TRUE(both->editable);
    EXPECT_EQ(both->additions, 1);
}

TEST_F(DiffLoad, OnlyIndentationChangedWithWhitespaceIgnored)
{
    // Line two differs from the index only by its two leading spaces. With whitespace ignored no
    // row is left, and onlyWhitespaceChanges is what tells this from an unchanged file.
    writeFile(file(), "one\n  TWO\nthree\n");
    auto document = DiffDocument::load(file(), DiffBase::staging(), true);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->rows.empty());
    EXPECT_TRUE(document->onlyWhitespaceChanges);
    EXPECT_EQ(document->side, StagingSide::Unstaged);
    EXPECT_TRUE(document->ignoresWhitespace);
}

TEST_F(DiffLoad, UntrackedAndDeletedFiles)
{
    const std::string added = root + "/new.txt";
    writeFile(added, "a\nb\n");
    // git has no entry for this file in the index, yet the load succeeds and shows both of its
    // lines as additions.
    auto untracked = DiffDocument::load(added, DiffBase::side(StagingSide::Unstaged), false);
    ASSERT_TRUE(untracked);
    EXPECT_EQ(rowsOfKind(*untracked, DiffDocument::Row::Kind::Addition), 2);
    EXPECT_EQ(untracked->baseLabel, "index");
    EXPECT_TRUE(untracked->editable);

    // With the working file gone, the three lines held by HEAD all become removals, and there is
    // no text left to edit.
    std::filesystem::remove(file());
    auto deleted = DiffDocument::load(file(), DiffBase::head(), false);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(rowsOfKind(*deleted, DiffDocument::Row::Kind::Removal), 3);
    EXPECT_EQ(deleted->source, DiffDocument::Source::Parsed);
    EXPECT_FALSE(deleted->editable);

    // A second temporary folder that is not a repository: the load returns nothing instead of an
    // empty document.
    const std::string outside = std::filesystem::canonical(testing::makeTemporaryFolder("nogit")).string() + "/x.txt";
    writeFile(outside, "x\n");
    EXPECT_FALSE(DiffDocument::load(outside, DiffBase::head(), false));
}

TEST_F(DiffLoad, CommitsNameTheirParentAndRootCommitsTheEmptyTree)
{
    auto second = DiffDocument::load(file(), DiffBase::commit(head()), false);
    ASSERT_TRUE(second);
    // The expected label is the first seven digits of the parent's name, and baseIsHash marks it
    // as a commit name, unlike "HEAD" or "main".
    const std::string parent = git(root, {"rev-parse", "HEAD^"}).substr(0, 7);
    EXPECT_EQ(second->baseLabel, parent);
    EXPECT_TRUE(second->baseIsHash);
    EXPECT_EQ(second->additions, 1);
    EXPECT_EQ(second->deletions, 1);
    EXPECT_FALSE(second->editable) << "a commit's diff is history";

    // The first commit has no parent, so all three lines of f.txt count as added and the label is
    // a phrase, not a hash.
    const std::string first = git(root, {"rev-parse", "HEAD^"}).substr(0, 40);
    auto rootCommit = DiffDocument::load(file(), DiffBase::commit(first), false);
    ASSERT_TRUE(rootCommit);
    EXPECT_EQ(rootCommit->baseLabel, "the empty tree");
    EXPECT_FALSE(rootCommit->baseIsHash);
    EXPECT_EQ(rootCommit->additions, 3);

    EXPECT_FALSE(DiffDocument::load(file(), DiffBase::commit("--output=/tmp/x"), false)) << "never an option";
}

// A commit git does not know fails the load: it is never an empty diff,
// which the tab would take for a file without changes.
TEST_F(DiffLoad, ACommitThatDoesNotExistFailsTheLoad)
{
    // Tries a full 40-digit name and a seven-digit one, each with and without whitespace ignored,
    // as the failure must not depend on either.
    for (const bool ignoringWhitespace : {false, true}) {
        EXPECT_FALSE(DiffDocument::load(file(), DiffBase::commit("0123456789abcdef0123456789abcdef01234567"), ignoringWhitespace));
        EXPECT_FALSE(DiffDocument::load(file(), DiffBase::commit("deadbee"), ignoringWhitespace));
    }
}

// A file whose name holds a line feed or a carriage return has its real
// diff in a commit, not "no changes".
TEST_F(DiffLoad, ACommitOfAFileWithALineBreakInItsNameShowsItsChanges)
{
    for (const std::string name : {"line\nfeed.txt", "carriage\rreturn.txt"}) {
        SCOPED_TRACE(name);
        writeFile(root + "/" + name, "old\n");
        // The file must be tracked before the second commit, because commit -a skips untracked
        // files. The loaded commit then replaces "old" by "new": one addition and one deletion.
        git(root, {"add", "--", name});
        git(root, {"commit", "-q", "-m", "add"});
        writeFile(root + "/" + name, "new\n");
        git(root, {"commit", "-q", "-am", "change"});
        auto document = DiffDocument::load(root + "/" + name, DiffBase::commit(head()), false);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->additions, 1);
        EXPECT_EQ(document->deletions, 1);
        EXPECT_EQ(rowsOfKind(*document, DiffDocument::Row::Kind::Addition), 1);
    }
}

TEST_F(DiffLoad, BranchesDiffAgainstTheMergeBaseAndFallBackToTheDefaultBranch)
{
    // topic starts at main's latest commit, which is therefore the merge base. "more" gets
    // committed and "and more" stays in the working file, so the diff against main has two
    // additions and the one against HEAD has one.
    git(root, {"checkout", "-q", "-b", "topic"});
    writeFile(file(), "one\nTWO\nthree\nmore\n");
    git(root, {"commit", "-q", "-am", "topic work"});
    writeFile(file(), "one\nTWO\nthree\nmore\nand more\n");

    auto named = DiffDocument::load(file(), DiffBase::branch("main"), false);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->baseLabel, "main");
    EXPECT_EQ(named->additions, 2) << "both the committed and the working line";
    EXPECT_TRUE(named->editable);

    // An unknown branch name does not fail the load, in contrast to an unknown commit; the label
    // shows which base was used instead.
    auto missing = DiffDocument::load(file(), DiffBase::branch("no-such-branch"), false);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->baseLabel, "main") << "the local main is the default base";

    auto head = DiffDocument::load(file(), DiffBase::head(), false);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->baseLabel, "HEAD");
    EXPECT_EQ(head->additions, 1);
    // Only staging bases choose a side, so a diff against HEAD leaves it unset.
    EXPECT_FALSE(head->side);
}

TEST(DiffLoadNoCommits, AddedFilesShowEveryLineAdded)
{
    const std::string root = std::filesystem::canonical(testing::makeTemporaryFolder("diffload-empty")).string();
    // Nothing is ever committed here, so HEAD names no commit. Both bases must still show the two
    // staged lines as added.
    git(root, {"init", "-q", "-b", "main"});
    writeFile(root + "/a.txt", "x\ny\n");
    git(root, {"add", "a.txt"});
    for (const DiffBase &base : {DiffBase::head(), DiffBase::side(StagingSide::Staged)}) {
        SCOPED_TRACE(base.rawValue());
        auto document = DiffDocument::load(root + "/a.txt", base, false);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->additions, 2);
    }
}

TEST_F(DiffLoad, BinaryFilesComeBackParsedWithoutRows)
{
    const std::string binary = root + "/b.bin";
    // The length is passed because a string built from the literal alone would end at the NUL
    // byte. That byte is what makes git treat the file as binary.
    writeFile(binary, std::string("a\0b", 3));
    git(root, {"add", "b.bin"});
    git(root, {"commit", "-q", "-m", "binary"});
    writeFile(binary, std::string("a\0c", 3));
    auto document = DiffDocument::load(binary, DiffBase::head(), false);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->isBinary);
    EXPECT_TRUE(document->rows.empty());
    EXPECT_FALSE(document->sides);
    EXPECT_FALSE(document->editable);
}


std::string numbered(const char *word, int count)
{
    std::string text;
    for (int k = 1; k <= count; ++k) text += std::string(word) + " " + std::to_string(k) + "\n";
    return text;
}

TEST(DiffLoadLarge, ThirtyThousandChangedLinesFallBackToGitsDiffForEveryBase)
{
    const std::string root = std::filesystem::canonical(testing::makeTemporaryFolder("diffload-large")).string();
    const std::string file = root + "/big.txt";
    git(root, {"init", "-q", "-b", "main"});
    writeFile(file, numbered("line", 30000));
    git(root, {"add", "big.txt"});
    git(root, {"commit", "-q", "-m", "first"});
    const std::string first = git(root, {"rev-parse", "HEAD"}).substr(0, 40);
    writeFile(file, numbered("LINE", 30000));
    git(root, {"commit", "-q", "-am", "second"});
    const std::string second = git(root, {"rev-parse", "HEAD"}).substr(0, 40);
    // The first commit, the second commit and the working file now hold three different words, so
    // every one of the 30,000 lines differs between any two of them.
    writeFile(file, numbered("row", 30000));

    struct Case {
        const char *what;
        DiffBase base;
        // Stages the working file just before the load. Until then the index equals HEAD and the
        // staged side would have no diff.
        bool stageFirst = false;
        // A side without lines needs no line diff: the root commit's
        // additions are computed, and cut at the row limit all the same.
        DiffDocument::Source source = DiffDocument::Source::Parsed;
    };
    // The staged case has to stay last: its add makes the index equal to the working file, which
    // would leave the unstaged case without changes.
    const std::vector<Case> cases = {
        {"unstaged", DiffBase::side(StagingSide::Unstaged)},
        {"staging", DiffBase::staging()},
        {"head", DiffBase::head()},
        {"branch", DiffBase::branch()},
        {"commit", DiffBase::commit(second)},
        {"root commit", DiffBase::commit(first), false, DiffDocument::Source::Computed},
        {"staged", DiffBase::side(StagingSide::Staged), true},
    };
    for (const Case &c : cases) {
        if (c.stageFirst) git(root, {"add", "big.txt"});
        auto document = DiffDocument::load(file, c.base, false);
        ASSERT_TRUE(document) << c.what;
        EXPECT_EQ(document->source, c.source) << c.what << ": the line diff gives up on 30,000 changed lines";
        EXPECT_TRUE(document->truncated) << c.what;
        EXPECT_EQ(document->rows.size(), DiffDocument::kRowLimit) << c.what;
        EXPECT_EQ(document->rows.front().kind, DiffDocument::Row::Kind::Hunk) << c.what;
        EXPECT_FALSE(document->editable) << c.what;
        // A lower bound instead of an exact count, since hunk header rows also take up part of the
        // row limit.
        EXPECT_GT(document->additions + document->deletions, 19000) << c.what;
    }
}

TEST(DiffLoadLarge, AWorkingFileOver4MiBComesFromGitsDiff)
{
    const std::string root = std::filesystem::canonical(testing::makeTemporaryFolder("diffload-4mib")).string();
    const std::string file = root + "/wide.txt";
    git(root, {"init", "-q", "-b", "main"});
    writeFile(file, "small\n");
    git(root, {"add", "wide.txt"});
    git(root, {"commit", "-q", "-m", "first"});
    std::string wide;
    // Five lines of a quarter of the limit each come to a little over 1.25 times kMaxTextBytes.
    // With so few lines the row limit plays no part, so the byte size alone decides.
    for (int k = 0; k < 5; ++k) {
        wide.append(DiffDocument::kMaxTextBytes / 4, char('a' + k));
        wide.push_back('\n');
    }
    ASSERT_GT(wide.size(), DiffDocument::kMaxTextBytes);
    writeFile(file, wide);

    for (const DiffBase &base : {DiffBase::head(), DiffBase::side(StagingSide::Unstaged)}) {
        auto document = DiffDocument::load(file, base, false);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->source, DiffDocument::Source::Parsed);
        // The five wide lines replace the single line "small".
        EXPECT_EQ(document->additions, 5);
        EXPECT_EQ(document->deletions, 1);
        EXPECT_FALSE(document->sides) << "the working text is not read past 4 MiB";
        EXPECT_FALSE(document->editable);
    }
}

TEST(DiffLoadNoCommits, AFileAddedThenChangedShowsEachSide)
{
    const std::string root = std::filesystem::canonical(testing::makeTemporaryFolder("diffload-added")).string();
    git(root, {"init", "-q", "-b", "main"});
    // The empty commit gives the repository a HEAD that does not contain a.txt, unlike the test
    // above that has no HEAD commit at all.
    git(root, {"commit", "-q", "--allow-empty", "-m", "empty"});
    writeFile(root + "/a.txt", "one\n");
    git(root, {"add", "a.txt"});
    // The index keeps "one" while the working file has three lines. The staged side thus adds one
    // line, the unstaged side two, and HEAD to working file all three.
    writeFile(root + "/a.txt", "one\ntwo\nthree\n");

    auto staged = DiffDocument::load(root + "/a.txt", DiffBase::side(StagingSide::Staged), false);
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->additions, 1) << "the index holds the added file's first version";
    EXPECT_TRUE(staged->otherSideHasChanges);
    auto unstaged = DiffDocument::load(root + "/a.txt", DiffBase::staging(), false);
    ASSERT_TRUE(unstaged);
    EXPECT_EQ(unstaged->side, StagingSide::Unstaged);
    EXPECT_EQ(unstaged->additions, 2);
    EXPECT_EQ(unstaged->deletions, 0);
    EXPECT_TRUE(unstaged->otherSideHasChanges);
    EXPECT_TRUE(unstaged->editable);
    auto head = DiffDocument::load(root + "/a.txt", DiffBase::head(), false);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->additions, 3);
}

} // namespace
} // namespace tamb
