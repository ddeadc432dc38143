/*
 * Checks how DiffDocument reads text and differences from files and from a real git repository.
 * The first two tests cover the rule for what counts as text, for bytes in memory and for files on
 * disk. The others run on a fresh repository with one commit, change its files or index through
 * git and ask for the state again after each step. Two routes to a diff are compared: one computed
 * from the two texts, the other parsed from git's own output, and where both apply they must give
 * the same rows.
 */
#include "git/diff/DiffDocument.h"

#include "../../tests/GitTestSupport.h"
#include "foundation/testing/TestEnvironment.h"
#include "git/GitRepository.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace tamb {
namespace {

using gittest::git;
using gittest::writeFile;

// A repository with one committed file "f.txt" ("one\ntwo\n").
class DiffGitReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path is resolved through symbolic links, so that it is the real path of the folder.
        root = std::filesystem::canonical(testing::makeTemporaryFolder("diffreads")).string();
        // The branch name is given because the tests ask for "main", whatever default the user's
        // git has.
        git(root, {"init", "-q", "-b", "main"});
        writeFile(root + "/f.txt", "one\ntwo\n");
        git(root, {"add", "f.txt"});
        git(root, {"commit", "-q", "-m", "first"});
    }
    GitRepositoryLocation at(const std::string &relative) const { return {root, relative}; }

    std::string root;
};

TEST(DiffTextRule, SizeBinaryProbeAndEncoding)
{
    // The limit is inclusive: a text of exactly this size is accepted, one byte more is refused.
    const std::string limit(DiffDocument::kMaxTextBytes, 'a');
    EXPECT_TRUE(DiffDocument::textFromData(limit));
    EXPECT_FALSE(DiffDocument::textFromData(limit + "a"));
    std::string probe(9000, 'a');
    // Index 8191 is the last of the first 8192 bytes, the part searched for a NUL. At index 8192
    // the NUL goes unnoticed and stays in the returned text.
    probe[8191] = '\0';
    EXPECT_FALSE(DiffDocument::textFromData(probe));
    probe[8191] = 'a';
    probe[8192] = '\0';
    EXPECT_EQ(DiffDocument::textFromData(probe), probe);
    // 0xC3 opens a two-byte UTF-8 sequence that never ends here, so the bytes are not valid text.
    EXPECT_FALSE(DiffDocument::textFromData("caf\xC3"));
    EXPECT_EQ(DiffDocument::textFromData(""), "");

    // A missing object reads as empty text, not as a failure, so a file absent on one side can be
    // compared as all added or all removed.
    EXPECT_EQ(DiffDocument::blobText(GitBlobBatch::Object::missing()), "");
    EXPECT_EQ(DiffDocument::blobText({true, "1234", "blob", "text\n"}), "text\n");
    // The length is given because a string built from the literal alone would end at the NUL.
    EXPECT_FALSE(DiffDocument::blobText({true, "1234", "blob", std::string("a\0b", 3)}));
}

TEST(DiffTextRule, WorkingFiles)
{
    const std::string folder = testing::makeTemporaryFolder("working");
    writeFile(folder + "/text", "hello\n");
    EXPECT_EQ(DiffDocument::readWorkingText(folder + "/text"), "hello\n");
    EXPECT_FALSE(DiffDocument::readWorkingText(folder + "/missing"));
    EXPECT_FALSE(DiffDocument::readWorkingText(folder));
    // A FIFO is refused without blocking on it.
    ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);
    // Opening a FIFO to read normally waits for a writer, and none exists here, so a plain open
    // would hang the test.
    EXPECT_FALSE(DiffDocument::readWorkingText(folder + "/fifo"));
    writeFile(folder + "/large", std::string(DiffDocument::kMaxTextBytes + 1, 'x'));
    EXPECT_FALSE(DiffDocument::readWorkingText(folder + "/large"));
    writeFile(folder + "/limit", std::string(DiffDocument::kMaxTextBytes, 'x'));
    EXPECT_TRUE(DiffDocument::readWorkingText(folder + "/limit"));
}

TEST_F(DiffGitReads, ShowAndVerify)
{
    EXPECT_EQ(DiffDocument::showText("HEAD:f.txt", root), "one\ntwo\n");
    // Something that does not exist gives an empty string here, the same answer as an empty file.
    EXPECT_EQ(DiffDocument::showText("HEAD:absent", root), "");
    EXPECT_EQ(DiffDocument::showText("", root), "");
    EXPECT_EQ(DiffDocument::showRevisionText("main", at("f.txt")), "one\ntwo\n");
    EXPECT_EQ(DiffDocument::showRevisionText("", at("f.txt")), "");
    // Names that could be read as options never reach git.
    EXPECT_EQ(DiffDocument::showRevisionText("--output=x", at("f.txt")), "");
    EXPECT_FALSE(std::filesystem::exists(root + "/x"));

    // The name comes back as it was given and is not replaced by the commit it points to.
    EXPECT_EQ(DiffDocument::verifiedRef("main", root), "main");
    // The cut to 40 characters drops the line feed that git prints after the hash.
    const std::string head = git(root, {"rev-parse", "HEAD"}).substr(0, 40);
    EXPECT_EQ(DiffDocument::verifiedRef(head, root), head);
    EXPECT_FALSE(DiffDocument::verifiedRef("nope", root));
    EXPECT_FALSE(DiffDocument::verifiedRef("--all", root));
}

TEST_F(DiffGitReads, UnstagedAndStagedChanges)
{
    // Index, working tree and HEAD agree after the setup, so this is the state with no change on
    // either side.
    EXPECT_FALSE(DiffDocument::sideHasChanges(StagingSide::Unstaged, false, at("f.txt")));
    EXPECT_EQ(DiffDocument::statusCode(at("f.txt")), "");
    EXPECT_FALSE(DiffDocument::isNewFile(at("f.txt")));

    writeFile(root + "/f.txt", "one\nTWO\n");
    EXPECT_TRUE(DiffDocument::sideHasChanges(StagingSide::Unstaged, false, at("f.txt")));
    EXPECT_FALSE(DiffDocument::sideHasChanges(StagingSide::Staged, false, at("f.txt")));
    // The first column is the state of the index and the second that of the working tree, so the
    // space matters.
    EXPECT_EQ(DiffDocument::statusCode(at("f.txt")), " M");

    auto computed = DiffDocument::computedSide(StagingSide::Unstaged, false, root + "/f.txt", at("f.txt"));
    ASSERT_TRUE(computed);
    EXPECT_EQ(computed->baseLabel, "index");
    EXPECT_EQ(computed->side, StagingSide::Unstaged);
    EXPECT_EQ(computed->additions, 1);
    EXPECT_EQ(computed->deletions, 1);
    ASSERT_TRUE(computed->sides);
    // The old side of an unstaged diff is the text in the index, which still equals the first
    // commit here.
    EXPECT_EQ(computed->sides->oldText, "one\ntwo\n");

    auto parsed = DiffDocument::parsedSide(StagingSide::Unstaged, false, at("f.txt"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->source, DiffDocument::Source::Parsed);
    EXPECT_EQ(parsed->baseLabel, "index");
    // Git's output and the computed diff must agree row for row, including headers and line
    // numbers.
    EXPECT_EQ(parsed->rows, computed->rows);

    // Staging moves the same change from one side to the other. The base is now HEAD instead of
    // the index, but the rows stay equal to those computed before.
    git(root, {"add", "f.txt"});
    EXPECT_FALSE(DiffDocument::sideHasChanges(StagingSide::Unstaged, false, at("f.txt")));
    EXPECT_TRUE(DiffDocument::sideHasChanges(StagingSide::Staged, false, at("f.txt")));
    auto staged = DiffDocument::computedSide(StagingSide::Staged, false, root + "/f.txt", at("f.txt"));
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->baseLabel, "HEAD");
    EXPECT_EQ(staged->side, StagingSide::Staged);
    EXPECT_EQ(staged->rows, computed->rows);

    // Whitespace only: a difference unless whitespace is ignored.
    writeFile(root + "/f.txt", "one\n TWO\n");
    EXPECT_TRUE(DiffDocument::sideHasChanges(StagingSide::Unstaged, false, at("f.txt")));
    EXPECT_FALSE(DiffDocument::sideHasChanges(StagingSide::Unstaged, true, at("f.txt")));
    auto loose = DiffDocument::computedSide(StagingSide::Unstaged, true, root + "/f.txt", at("f.txt"));
    ASSERT_TRUE(loose);
    // A document still comes back, with no rows and a flag that explains why, so this differs from
    // a diff that could not be made.
    EXPECT_TRUE(loose->rows.empty());
    EXPECT_TRUE(loose->onlyWhitespaceChanges);
}

// A path is a name, never a pattern, and git's unified diff is its own
// whatever the user set up: no external diff tool, no colour, no text
// conversion.
TEST_F(DiffGitReads, PathsAreNamesAndTheUsersDiffSettingsStayOut)
{
    // Read as a pattern, "[ab].txt" would match a.txt and b.txt. It is also the name of a real
    // file, which stays unchanged at first, so a reported change could come from the other two
    // alone.
    for (const char *name : {"a.txt", "b.txt", "[ab].txt"}) writeFile(root + "/" + name, "same\n");
    git(root, {"add", "."});
    git(root, {"commit", "-q", "-m", "three"});
    writeFile(root + "/a.txt", "a changed\n");
    writeFile(root + "/b.txt", "b changed\n");
    EXPECT_FALSE(DiffDocument::sideHasChanges(StagingSide::Unstaged, false, at("[ab].txt")))
        << "a.txt and b.txt changed, \"[ab].txt\" did not";
    EXPECT_EQ(DiffDocument::statusCode(at("[ab].txt")), "");

    writeFile(root + "/[ab].txt", "mine\n");
    const std::string tool = testing::makeTemporaryFolder("difftool") + "/tool.sh";
    writeFile(tool, "#!/bin/sh\necho 'from the tool'\n");
    ::chmod(tool.c_str(), 0755);
    // All three settings must be in place before the diff is read. The tool would print its own
    // line instead of a patch, colour would put escape codes into the rows, and the conversion
    // would turn the text into capitals.
    git(root, {"config", "diff.external", tool});
    git(root, {"config", "color.diff", "always"});
    git(root, {"config", "diff.shout.textconv", "tr a-z A-Z"});
    writeFile(root + "/.gitattributes", "*.txt diff=shout\n");

    auto parsed = DiffDocument::parsedSide(StagingSide::Unstaged, false, at("[ab].txt"));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->rows.size(), 3u) << "one hunk of one file";
    EXPECT_EQ(parsed->rows[1].kind, DiffDocument::Row::Kind::Removal);
    // The lower-case text shows that the conversion did not run on either side.
    EXPECT_EQ(parsed->rows[1].text, "same");
    EXPECT_EQ(parsed->rows[2].kind, DiffDocument::Row::Kind::Addition);
    EXPECT_EQ(parsed->rows[2].text, "mine");

    writeFile(root + "/new.txt", "fresh\n");
    // Untracked files are read by a separate function, so it is tested under the same settings.
    // The rows are the header and the one added line.
    auto untracked = DiffDocument::untrackedDiff(at("new.txt"));
    ASSERT_TRUE(untracked);
    ASSERT_EQ(untracked->rows.size(), 2u);
    EXPECT_EQ(untracked->rows[1].text, "fresh");
}

TEST_F(DiffGitReads, NewFiles)
{
    writeFile(root + "/new.txt", "a\nb\nc\n");
    // An untracked file has no index entry, so its diff is made against empty text and all three
    // lines are additions.
    EXPECT_EQ(DiffDocument::statusCode(at("new.txt")), "??");
    EXPECT_TRUE(DiffDocument::isNewFile(at("new.txt")));
    auto untracked = DiffDocument::computedSide(StagingSide::Unstaged, false, root + "/new.txt", at("new.txt"));
    ASSERT_TRUE(untracked);
    EXPECT_EQ(untracked->additions, 3);
    EXPECT_EQ(untracked->deletions, 0);
    auto parsed = DiffDocument::untrackedDiff(at("new.txt"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->additions, 3);
    EXPECT_EQ(parsed->rows, untracked->rows);
    // The file is tracked, so there is no untracked diff for it.
    EXPECT_FALSE(DiffDocument::untrackedDiff(at("f.txt")));

    // Added to the index, then changed in the working tree.
    git(root, {"add", "new.txt"});
    writeFile(root + "/new.txt", "a\nB\nc\n");
    // The file was added to the index and then modified on disk. It still counts as new because
    // HEAD does not have it.
    EXPECT_EQ(DiffDocument::statusCode(at("new.txt")), "AM");
    EXPECT_TRUE(DiffDocument::isNewFile(at("new.txt")));
    // The two sides now differ: index against disk is one replaced line, while HEAD against index
    // is still three added lines.
    auto unstaged = DiffDocument::computedSide(StagingSide::Unstaged, false, root + "/new.txt", at("new.txt"));
    ASSERT_TRUE(unstaged);
    EXPECT_EQ(unstaged->additions, 1);
    EXPECT_EQ(unstaged->deletions, 1);
    auto staged = DiffDocument::computedSide(StagingSide::Staged, false, root + "/new.txt", at("new.txt"));
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->additions, 3);
    EXPECT_EQ(staged->deletions, 0);
}

TEST_F(DiffGitReads, FilesThatAreNotText)
{
    writeFile(root + "/f.txt", std::string(DiffDocument::kMaxTextBytes + 1, 'x'));
    EXPECT_FALSE(DiffDocument::computedSide(StagingSide::Unstaged, false, root + "/f.txt", at("f.txt")));
    // A deleted working file gives no computed unstaged diff.
    std::filesystem::remove(root + "/f.txt");
    EXPECT_FALSE(DiffDocument::computedSide(StagingSide::Unstaged, false, root + "/f.txt", at("f.txt")));

    // The length of 4 keeps the NUL inside the content, which makes the file binary.
    writeFile(root + "/bin", std::string("a\0b\n", 4));
    git(root, {"add", "bin"});
    EXPECT_FALSE(DiffDocument::computedSide(StagingSide::Staged, false, root + "/bin", at("bin")));
    // The computed route refuses content that is not text, while the route through git still gives
    // a document, marked as binary and without rows.
    auto parsed = DiffDocument::parsedSide(StagingSide::Staged, false, at("bin"));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->isBinary);
    EXPECT_TRUE(parsed->rows.empty());
}

} // namespace
} // namespace tamb
