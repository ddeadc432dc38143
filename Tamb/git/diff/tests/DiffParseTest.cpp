/*
 * Feeds hand-written diff text to HunkHeader::parse and DiffDocument::parse and compares the
 * resulting headers, rows, line numbers and emphasis exactly. No repository is involved, so
 * malformed headers, missing final newlines and output at the row limit can be spelled out
 * directly. A hunk header sets the starting numbers, and the lines after it advance the old
 * number, the new one or both.
 */
#include "git/diff/DiffDocument.h"
#include "git/diff/HunkHeader.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using Kind = DiffDocument::Row::Kind;
using Row = DiffDocument::Row;

// The lines git prints before the first hunk; they must produce no rows, so tests can put them in
// front of any hunk.
const std::string kHeaders = "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n";

// Every reader of diffs (documents, links, edit previews) reads headers
// through this one parser, in both of the text forms they hold.
TEST(DiffParse, HunkHeaders)
{
    using Header = std::optional<HunkHeader>;
    // A missing count means 1, so "+40" reads as {40, 1}. Each number may go up to 2147483647, and
    // one more is rejected instead of wrapping. Start and count are bounded separately, so their
    // sum can exceed an int.
    const std::tuple<const char *, Header> rows[] = {
        {"@@ -1,2 +1,3 @@", HunkHeader{1, 2, 1, 3}},
        {"@@ -1 +1 @@", HunkHeader{1, 1, 1, 1}},
        {"@@ -0,0 +1,3 @@ int main()", HunkHeader{0, 0, 1, 3}},
        {"@@ -12,5 +40 @@", HunkHeader{12, 5, 40, 1}},
        {"@@ -1,2 +30,4 @@ f()", HunkHeader{1, 2, 30, 4}},
        {"@@ -1,2 +1,3", std::nullopt},
        {" @@ -1 +1 @@", std::nullopt},
        {"@@ -a +1 @@", std::nullopt},
        {"@@ -x +1 @@", std::nullopt},
        {"@@ -1, +1 @@", std::nullopt},
        {"@@ -1 +99999999999 @@", std::nullopt},
        {"@@ -99999999999999999999 +1 @@", std::nullopt},
        {"@@ -1 +2147483647,2147483647 @@", HunkHeader{1, 1, 2147483647, 2147483647}},
        {"@@ -1 +2147483648 @@", std::nullopt},
    };
    for (const auto &[line, expected] : rows) {
        EXPECT_EQ(HunkHeader::parse(std::string_view(line)), expected) << line;
        const std::string narrow(line);
        // Copying char by char into UTF-16 units is correct only because every header in the table
        // is ASCII.
        const std::u16string wide(narrow.begin(), narrow.end());
        EXPECT_EQ(HunkHeader::parse(std::u16string_view(wide)), expected) << line;
    }
    EXPECT_FALSE(HunkHeader::parse(u"@@ -1 \uFF0B1 @@")) << "a full-width plus is not ASCII's";
}

TEST(DiffParse, NewFile)
{
    auto document = DiffDocument::parse(kHeaders + "@@ -0,0 +1,3 @@\n+one\n+two\n+three\n");
    EXPECT_EQ(document.rows, (std::vector<Row>{{Kind::Hunk, std::nullopt, std::nullopt, "@@ -0,0 +1,3 @@", {}},
                                               {Kind::Addition, std::nullopt, 1, "one", {}},
                                               {Kind::Addition, std::nullopt, 2, "two", {}},
                                               {Kind::Addition, std::nullopt, 3, "three", {}}}));
    EXPECT_EQ(document.additions, 3);
    EXPECT_EQ(document.deletions, 0);
    EXPECT_EQ(document.source, DiffDocument::Source::Parsed);
    EXPECT_EQ(document.baseLabel, "HEAD");
    EXPECT_FALSE(document.sides);
}

TEST(DiffParse, RowsNumbersAndEmphasis)
{
    auto document = DiffDocument::parse(kHeaders + "@@ -10,4 +10,3 @@ fn\n ctx\n-let a = 1\n-let b = 2\n+let a = 3\n"
                                                   "\\ No newline at end of file\n\n@not a header\n@@ bad @@\n");
    ASSERT_EQ(document.rows.size(), 7u);
    EXPECT_EQ(document.rows[1], (Row{Kind::Context, 10, 10, "ctx", {}}));
    // Removals pair with additions in order: 1 against 3 differs at offset 8 for one unit. The
    // second removal has no partner and so gets no emphasis.
    EXPECT_EQ(document.rows[2], (Row{Kind::Removal, 11, std::nullopt, "let a = 1", {{8, 1}}}));
    EXPECT_EQ(document.rows[3], (Row{Kind::Removal, 12, std::nullopt, "let b = 2", {}}));
    EXPECT_EQ(document.rows[4], (Row{Kind::Addition, std::nullopt, 11, "let a = 3", {{8, 1}}}));
    EXPECT_EQ(document.rows[5], (Row{Kind::Context, 13, 12, "", {}}));
    EXPECT_EQ(document.rows[6], (Row{Kind::Context, 14, 13, "not a header", {}}));
    EXPECT_EQ(document.deletions, 2);
    EXPECT_EQ(document.additions, 1);

    // A removal after additions starts a new pairing run.
    document = DiffDocument::parse("@@ -1,2 +1,2 @@\n-ab\n+aX\n-cd\n+cY\n");
    ASSERT_EQ(document.rows.size(), 5u);
    EXPECT_EQ(document.rows[1].emphasis, (std::vector<TextRange>{{1, 1}}));
    EXPECT_EQ(document.rows[2].emphasis, (std::vector<TextRange>{{1, 1}}));
    EXPECT_EQ(document.rows[3].emphasis, (std::vector<TextRange>{{1, 1}}));
    EXPECT_EQ(document.rows[4].emphasis, (std::vector<TextRange>{{1, 1}}));
}

TEST(DiffParse, BinaryAndEmptyOutput)
{
    auto binary = DiffDocument::parse("diff --git a/x b/x\nindex 1..2\nBinary files a/x and b/x differ\n");
    EXPECT_TRUE(binary.isBinary);
    EXPECT_TRUE(binary.rows.empty());
    auto empty = DiffDocument::parse("");
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_FALSE(empty.isBinary);
    // Lines before the first hunk are never rows.
    EXPECT_TRUE(DiffDocument::parse("+++ b/f\n-x\n+y\n").rows.empty());
}

TEST(DiffParse, StopsAtTheRowLimit)
{
    // One header and 19,999 additions fill the limit exactly, which is not yet a truncation.
    std::string text = "@@ -0,0 +1,19999 @@\n";
    for (int i = 0; i < 19999; ++i) text += "+x\n";
    auto full = DiffDocument::parse(text);
    EXPECT_EQ(full.rows.size(), DiffDocument::kRowLimit);
    EXPECT_FALSE(full.truncated);
    for (const char *extra : {"+y\n", " c\n", "\\ No newline\n", "@@ -1 +1 @@\n"}) {
        auto cut = DiffDocument::parse(text + extra);
        EXPECT_TRUE(cut.truncated) << extra;
        EXPECT_EQ(cut.rows.size(), DiffDocument::kRowLimit) << extra;
        EXPECT_EQ(cut.additions, 19999);
    }
}

} // namespace
} // namespace tamb
