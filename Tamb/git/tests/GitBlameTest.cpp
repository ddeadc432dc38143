/*
 * Checks how blame output becomes a list of hashes, one per line of text, with one commit record
 * per hash, and how bodies are added to those records. The first three tests parse handwritten
 * porcelain text, mostly from block(), and need no git. The fixture tests call GitBlame::load with
 * a path in a shared repository and the buffer's text, and read the result through the same
 * BlameData, whose lines count from zero.
 */
#include "git/GitBlame.h"

#include "GitTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

const std::string kA(40, 'a');
const std::string kB(40, 'b');
// Git blame gives lines that are not committed yet this all-zero hash.
const std::string kZero(40, '0');

std::string block(const std::string &hash, int final, const std::string &author, const std::string &summary)
{
    return hash + " 1 " + std::to_string(final) + " 1\nauthor " + author + "\nauthor-mail <" + author
           + "@example.com>\nauthor-time 1700000000\nauthor-tz +0000\ncommitter X\nsummary " + summary
           + "\nfilename f.txt\n\tcontent\n";
}

TEST(GitBlame, ParsePorcelainCases)
{
    {
        const BlameData data = GitBlame::parsePorcelain("");
        EXPECT_TRUE(data.lines.empty());
        EXPECT_TRUE(data.commits.empty());
    }
    {
        // Fields and content ahead of any header have no commit to belong to and are dropped.
        const BlameData data = GitBlame::parsePorcelain("author x\nsummary y\n\tline\n");
        EXPECT_TRUE(data.lines.empty());
        EXPECT_TRUE(data.commits.empty());
    }
    {
        // Lines 1 and 3 only: line 2 repeats line 1.
        const BlameData data =
            GitBlame::parsePorcelain(block(kA, 1, "ann", "First one") + block(kB, 3, "bob", "Second one"));
        EXPECT_EQ(data.lines, (std::vector<std::string>{kA, kA, kB}));
        ASSERT_EQ(data.commits.size(), 2u);
        const BlameCommit &a = data.commits.at(kA);
        EXPECT_EQ(a.author, "ann");
        EXPECT_EQ(a.authorEmail, "ann@example.com");
        EXPECT_EQ(a.summary, "First one");
        EXPECT_EQ(a.date, Date::fromUnix(1700000000));
        EXPECT_EQ(a.body, "");
        EXPECT_EQ(data.commits.at(kB).summary, "Second one");
    }
    {
        // A second block of a known commit changes nothing about it; a later
        // header for the same line replaces the earlier.
        const std::string text = block(kA, 1, "ann", "Kept") + kB + " 1 2 1\nauthor bob\nsummary B\nfilename f\n"
                                 + kA + " 2 2\n\tx\n" + kA + " 5 3 1\nauthor changed\nsummary Changed\nfilename f\n";
        const BlameData data = GitBlame::parsePorcelain(text);
        EXPECT_EQ(data.lines, (std::vector<std::string>{kA, kA, kA}));
        EXPECT_EQ(data.commits.at(kA).summary, "Kept");
        EXPECT_EQ(data.commits.at(kA).author, "ann");
    }
    {
        // Output cut short before "filename" still gives its commit; "<>"
        // gives an empty address; a bad time gives the epoch.
        const BlameData data = GitBlame::parsePorcelain(kA + " 1 1 1\nauthor ann lee\nauthor-mail <>\nauthor-time x1");
        ASSERT_EQ(data.commits.size(), 1u);
        EXPECT_EQ(data.commits.at(kA).author, "ann lee");
        EXPECT_EQ(data.commits.at(kA).authorEmail, "");
        EXPECT_EQ(data.commits.at(kA).date, Date::fromUnix(0));
    }
    {
        // Not headers: a short hash, a number that is not whole, too few pieces.
        const BlameData data = GitBlame::parsePorcelain(std::string(39, 'a') + " 1 1 1\n" + kA + " 1 1x 1\n" + kA
                                                        + " 1\nboundary\n");
        // The last header has only two pieces, and the "boundary" after it finds no open commit
        // either.
        EXPECT_TRUE(data.lines.empty());
        EXPECT_TRUE(data.commits.empty());
    }
    {
        // A damaged header naming an absurd line number builds no lines for it.
        const BlameData data = GitBlame::parsePorcelain(kA + " 1 999999999999 1\nfilename f\n");
        // Filling the gap up to that number would take almost a trillion hashes, so the number has
        // to be refused before the list grows.
        EXPECT_TRUE(data.lines.empty());
    }
}

TEST(GitBlame, CommitForLineAndUncommitted)
{
    BlameData data = GitBlame::parsePorcelain(block(kA, 1, "ann", "S") + block(kZero, 2, "Not Committed Yet", "U"));
    ASSERT_EQ(data.lines.size(), 2u);
    // With two lines the valid indexes are 0 and 1; the nearest on either side give nothing.
    EXPECT_FALSE(data.commitForLine(-1));
    EXPECT_FALSE(data.commitForLine(2));
    ASSERT_TRUE(data.commitForLine(1));
    EXPECT_TRUE(data.commitForLine(1)->isUncommitted());
    EXPECT_FALSE(data.commitForLine(0)->isUncommitted());
    // A commit without a hash counts as uncommitted too, not just the all-zero one.
    EXPECT_TRUE(BlameCommit{}.isUncommitted());
    data.commits.clear();
    // The line still has its hash, but without a record for it there is no commit to return.
    EXPECT_FALSE(data.commitForLine(0));
}

TEST(GitBlame, ApplyBodies)
{
    BlameData data = GitBlame::parsePorcelain(block(kA, 1, "ann", "S") + block(kB, 2, "bob", "T"));
    // Each record is a hash, a NUL, the body and a closing \x03. The NUL is built with an explicit
    // length, since a plain "\0" would become an empty string. The third record has no NUL and the
    // fourth names an unknown commit; neither may add an entry.
    GitBlame::applyBodies(data, kA + std::string("\0", 1) + "\n  The body.\n\n\x03\n" + kB + std::string("\0", 1)
                                    + "\n\x03\nno-nul-here\x03" + std::string(40, 'c') + std::string("\0x\x03", 3));
    // White space is trimmed at both ends, the two leading spaces included.
    EXPECT_EQ(data.commits.at(kA).body, "The body.");
    EXPECT_EQ(data.commits.at(kB).body, "");
    EXPECT_EQ(data.commits.size(), 2u);
}

class GitBlameRepository : public ::testing::Test {
protected:
    static const std::string &repo()
    {
        // The static asks for the fixture once, on first use. The tests share that repository, so
        // none may change it.
        static const std::string path = gittest::sharedFixture("history") + "/repo";
        return path;
    }
};

TEST_F(GitBlameRepository, BlameOfAnEditedBuffer)
{
    // This text is only passed to load, not written to the file. EDITED and added match no commit,
    // so indexes 1 and 4 are uncommitted, while alpha and gamma share the root commit.
    const std::string text = "alpha\nEDITED\ngamma\ndelta\nadded\n";
    const std::optional<BlameData> data = GitBlame::load(repo() + "/file.txt", text);
    ASSERT_TRUE(data);
    ASSERT_EQ(data->lines.size(), 5u);
    const BlameCommit root = *data->commitForLine(0);
    EXPECT_EQ(root.summary, "Root commit");
    EXPECT_EQ(root.author, "Fixture Author");
    EXPECT_EQ(root.authorEmail, "author@example.com");
    EXPECT_FALSE(root.isUncommitted());
    EXPECT_TRUE(data->commitForLine(1)->isUncommitted());
    EXPECT_EQ(data->commitForLine(1)->body, "");
    EXPECT_TRUE(data->commitForLine(4)->isUncommitted());
    EXPECT_EQ(data->lines[0], data->lines[2]);
    const BlameCommit pair = *data->commitForLine(3);
    EXPECT_EQ(pair.summary, "Pair work on the file");
    EXPECT_NE(pair.body.find("Co-authored-by: Bob Builder"), std::string::npos);
    // The body starts after the summary and keeps the trailer lines at its end.
    EXPECT_TRUE(pair.body.starts_with("Some explanation."));
}

TEST_F(GitBlameRepository, CrlfTextBlamesLikeLfText)
{
    const std::optional<BlameData> data = GitBlame::load(repo() + "/crlf.txt", "one\r\ntwo\r\nthree\r\n");
    ASSERT_TRUE(data);
    // A carriage return adds no lines and does not make a line count as edited.
    ASSERT_EQ(data->lines.size(), 3u);
    for (int line = 0; line < 3; ++line) {
        EXPECT_EQ(data->commitForLine(line)->summary, "Add assorted files") << line;
        EXPECT_FALSE(data->commitForLine(line)->isUncommitted());
    }
}

TEST_F(GitBlameRepository, FailuresGiveNothing)
{
    // The text is acceptable in all three calls; the path alone makes them fail.
    EXPECT_FALSE(GitBlame::load(repo() + "/not-in-head.txt", "x\n"));
    EXPECT_FALSE(GitBlame::load(gittest::makeFixture("empty") + "/repo/file.txt", "x\n"));
    EXPECT_FALSE(GitBlame::load("/nonexistent-folder/file.txt", "x\n"));
}

TEST_F(GitBlameRepository, SizeLimitCountsUtf8Bytes)
{
    // "é" is two bytes in UTF-8: 1,000,000 of them fill the limit exactly.
    std::string text = "alpha\n";
    std::string line;
    // 49 letters of two bytes make 98, and the newline makes 99. Whole lines are added while they
    // fit, then single bytes fill the rest, so no letter is cut in half.
    for (int index = 0; index < 49; ++index) line += "\xC3\xA9";
    line += "\n"; // 99 bytes
    while (text.size() + line.size() <= GitBlame::maxChars) text += line;
    while (text.size() < GitBlame::maxChars) text += "x";
    ASSERT_EQ(text.size(), GitBlame::maxChars);
    const std::optional<BlameData> atLimit = GitBlame::load(repo() + "/file.txt", text);
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->commitForLine(0)->summary, "Root commit");
    // One byte more is refused. A count of characters would see 50 per line instead of 99 and let
    // this text through.
    EXPECT_FALSE(GitBlame::load(repo() + "/file.txt", text + "x"));
}

} // namespace
} // namespace tamb
