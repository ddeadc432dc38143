/*
 * Exercises the diff computation from line splitting and keys up to whole documents: hunk headers,
 * emphasis, whitespace handling and the limits past which rows stop or no document is made. Most
 * tests go through the diff helper, which builds the sides and computes a document; a few call the
 * DiffCompute steps directly. The last test compares the counts with those of the installed git on
 * random texts.
 */
#include "git/diff/tests/DiffRows.h"
#include "foundation/testing/RandomSeed.h"
#include "git/diff/DiffCompute.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace tamb {
namespace {

using Kind = DiffDocument::Row::Kind;
using Row = DiffDocument::Row;

std::string numbered(int count, const std::string &stem = "line ")
{
    std::string text;
    for (int i = 1; i <= count; ++i) text += stem + std::to_string(i) + "\n";
    return text;
}

std::optional<DiffDocument> diff(const std::string &oldText, const std::string &newText, bool ignoring = false)
{
    return DiffDocument::computed(DiffDocument::Sides::make(oldText, newText), ignoring);
}

TEST(DiffCompute, LinesAreByteRangesWithoutLineFeeds)
{
    auto lines = DiffCompute::lineRanges("a\r\nbc\n\nd");
    // Range ends are exclusive and skip the line feed. The carriage return at offset 1 stays in
    // the first line, and the empty third line is {6, 6}.
    EXPECT_EQ(lines.ranges, (std::vector<DiffCompute::LineRange>{{0, 2}, {3, 5}, {6, 6}, {7, 8}}));
    EXPECT_TRUE(lines.lastLineHasNoLineFeed);
    EXPECT_EQ(DiffCompute::lineSlices(lines.bytes, lines.ranges),
              (std::vector<std::string_view>{"a\r", "bc", "", "d"}));
    EXPECT_TRUE(DiffCompute::lineRanges("").ranges.empty());
    lines = DiffCompute::lineRanges("x\n");
    EXPECT_EQ(lines.ranges.size(), 1u);
    EXPECT_FALSE(lines.lastLineHasNoLineFeed);
}

TEST(DiffCompute, KeysAreSharedAndWhitespaceCanBeIgnored)
{
    DiffCompute::KeyTable table;
    // Keys are numbered by first appearance in the table, so both sides must use the same table
    // for equal lines to get equal keys.
    const auto oldKeys = DiffCompute::lineKeys(DiffCompute::lineRanges("a\nb\na"), false, table);
    const auto newKeys = DiffCompute::lineKeys(DiffCompute::lineRanges("b\na\n"), false, table);
    // The last "a" without a line feed is its own line.
    EXPECT_EQ(oldKeys, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(newKeys, (std::vector<uint32_t>{1, 0}));

    DiffCompute::KeyTable loose;
    // Both lines reduce to "ab", and the second's missing line feed is ignored as well. The
    // literal is split because "\x0cb" would be read as one longer hex escape.
    const auto spaced = DiffCompute::lineKeys(DiffCompute::lineRanges(" a b\t\n\va\x0c" "b"), true, loose);
    EXPECT_EQ(spaced, (std::vector<uint32_t>{0, 0}));
}

TEST(DiffCompute, HunkRanges)
{
    const std::tuple<int, int, const char *> rows[] = {{4, 4, "4,0"}, {0, 0, "0,0"}, {4, 5, "5"}, {4, 7, "5,3"}, {0, 2, "1,2"}};
    for (const auto &[start, end, text] : rows) EXPECT_EQ(DiffCompute::hunkRange(start, end), text);
}

TEST(DiffCompute, OneChangedLine)
{
    auto document = diff("a\nb\n", "a\nB\n");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->rows, (std::vector<Row>{{Kind::Hunk, std::nullopt, std::nullopt, "@@ -1,2 +1,2 @@", {}},
                                                {Kind::Context, 1, 1, "a", {}},
                                                {Kind::Removal, 2, std::nullopt, "b", {}},
                                                {Kind::Addition, std::nullopt, 2, "B", {}}}));
    EXPECT_EQ(document->additions, 1);
    EXPECT_EQ(document->deletions, 1);
    EXPECT_EQ(document->source, DiffDocument::Source::Computed);
    EXPECT_EQ(document->baseLabel, "HEAD");
    ASSERT_TRUE(document->sides);
    EXPECT_EQ(document->sides->newText, "a\nB\n");

    document = diff("let x = 1", "let x = 2");
    ASSERT_TRUE(document);
    ASSERT_EQ(document->rows.size(), 3u);
    EXPECT_EQ(document->rows[0].text, "@@ -1 +1 @@");
    // The digit follows the eight units of "let x = ", so the emphasis starts at 8 and is one unit
    // long.
    EXPECT_EQ(document->rows[1].emphasis, (std::vector<TextRange>{{8, 1}}));
    EXPECT_EQ(document->rows[2].emphasis, (std::vector<TextRange>{{8, 1}}));
}

TEST(DiffCompute, EmphasisCountsUtf16Units)
{
    // U+1F600 is two UTF-16 units, é one.
    const auto [removed, added] = DiffDocument::emphasisPair("\xF0\x9F\x98\x80 é x", "\xF0\x9F\x98\x80 é yz");
    // Two units for the emoji, then a space, é and a space, put the first difference at offset 5.
    EXPECT_EQ(removed, (TextRange{5, 1}));
    EXPECT_EQ(added, (TextRange{5, 2}));
    // With no common start or end the whole line would be marked, so no emphasis is given.
    const auto [none, alsoNone] = DiffDocument::emphasisPair("abc", "xyz");
    EXPECT_FALSE(none);
    EXPECT_FALSE(alsoNone);
    EXPECT_FALSE(DiffDocument::emphasisPair("", "x").second);
    // A pure insertion inside the line: the removed side has no range.
    const auto [inner, grown] = DiffDocument::emphasisPair("ab", "aXb");
    EXPECT_FALSE(inner);
    EXPECT_EQ(grown, (TextRange{1, 1}));
}

TEST(DiffCompute, NearbyChangesShareAHunk)
{
    const std::string base = numbered(30);
    auto changed = [&](int first, int second) {
        std::string text;
        for (int i = 1; i <= 30; ++i) text += (i == first || i == second ? "changed " : "line ") + std::to_string(i) + "\n";
        return text;
    };
    auto close = diff(base, changed(10, 17)); // 6 unchanged lines between
    ASSERT_TRUE(close);
    EXPECT_EQ(diff_testing::hunkHeaders(*close), (std::vector<std::string>{"@@ -7,14 +7,14 @@ line 6"}));
    auto apart = diff(base, changed(10, 18)); // 7 unchanged lines between
    ASSERT_TRUE(apart);
    EXPECT_EQ(diff_testing::hunkHeaders(*apart), (std::vector<std::string>{"@@ -7,7 +7,7 @@ line 6", "@@ -15,7 +15,7 @@ line 14"}));
    // The rows of the second hunk follow the first's directly.
    int hunkRows = 0;
    for (const auto &row : apart->rows) hunkRows += row.kind == Kind::Hunk;
    // Each hunk has six context rows, one removal and one addition, which makes 8 besides its
    // header.
    EXPECT_EQ(apart->rows.size(), static_cast<size_t>(2 * 8 + hunkRows));
}

TEST(DiffCompute, RangesAtTheEdges)
{
    auto first = diff("a\nb\nc\nd\ne\n", "A\nb\nc\nd\ne\n");
    ASSERT_TRUE(first);
    // No line stands above the hunk, so the header has no trailing text.
    EXPECT_EQ(diff_testing::hunkHeaders(*first), (std::vector<std::string>{"@@ -1,4 +1,4 @@"}));
    auto added = diff("", "x\ny\n");
    ASSERT_TRUE(added);
    EXPECT_EQ(diff_testing::hunkHeaders(*added), (std::vector<std::string>{"@@ -0,0 +1,2 @@"}));
    EXPECT_EQ(added->additions, 2);
    auto removed = diff("x\n", "");
    ASSERT_TRUE(removed);
    EXPECT_EQ(diff_testing::hunkHeaders(*removed), (std::vector<std::string>{"@@ -1 +0,0 @@"}));
    auto same = diff("x\n", "x\n");
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->rows.empty());
    EXPECT_FALSE(same->sides);
    EXPECT_FALSE(same->onlyWhitespaceChanges);
}

TEST(DiffCompute, MissingFinalLineFeedAndWhitespace)
{
    // A last line without a line feed differs from the same line with one, so it shows as removed
    // and added.
    auto strict = diff("x", "x\n");
    ASSERT_TRUE(strict);
    EXPECT_EQ(strict->deletions, 1);
    EXPECT_EQ(strict->additions, 1);
    auto loose = diff("x", "x\n", true);
    ASSERT_TRUE(loose);
    EXPECT_TRUE(loose->rows.empty());
    EXPECT_TRUE(loose->onlyWhitespaceChanges);
    EXPECT_FALSE(loose->sides);

    // Context rows show the new side's text when whitespace is ignored.
    auto spaced = diff("a\nb\nc\n", "a \nB\nc\n", true);
    ASSERT_TRUE(spaced);
    // The five rows are the header, context "a ", removal "b", addition "B" and context "c".
    ASSERT_EQ(spaced->rows.size(), 5u);
    EXPECT_EQ(spaced->rows[1].text, "a ");
}

TEST(DiffCompute, FunctionContextLooksUpTo200Lines)
{
    // The definition line lies 200 or 201 lines above the hunk's first line.
    for (int above : {200, 201}) {
        // The filler has above + 2 lines, putting the change on line above + 4 and the hunk's
        // start, three lines earlier, on above + 1. That is exactly `above` lines below "_fn"; the
        // filler is indented so that it can't be chosen itself.
        std::string oldText = "_fn\n" + numbered(above - 1 + 3, "  ") + "old\n";
        std::string newText = "_fn\n" + numbered(above - 1 + 3, "  ") + "new\n";
        auto document = diff(oldText, newText);
        ASSERT_TRUE(document);
        EXPECT_EQ(diff_testing::hunkHeaders(*document).at(0).ends_with(" _fn"), above == 200) << above;
    }
    // At most 72 user-perceived characters; empty lines and indented lines are skipped.
    const std::string longName = "$" + std::string(70, 'n') + "e\xCC\x81" + "tail";
    auto document = diff(longName + "\n\n  x\n  y\n  z\n  w\nold\n", longName + "\n\n  x\n  y\n  z\n  w\nnew\n");
    ASSERT_TRUE(document);
    // "$", 70 letters and the accented e make 72 characters, so "tail" is cut. The combining
    // accent must stay with its letter and isn't counted separately.
    EXPECT_EQ(diff_testing::hunkHeaders(*document).at(0), "@@ -4,4 +4,4 @@ $" + std::string(70, 'n') + "e\xCC\x81");
}

TEST(DiffCompute, LineAndCostLimits)
{
    const std::string large = numbered(100000);
    std::string edited = large;
    // Replacing 10 characters leaves the line feed in place, so the line count stays at 100000,
    // the largest this test sees accepted.
    edited.replace(edited.find("line 50000\n"), 10, "line fifty");
    auto document = diff(large, edited);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->additions, 1);
    EXPECT_EQ(document->deletions, 1);
    // One line more on either side alone is enough to give no document.
    EXPECT_FALSE(diff(large + "one more\n", edited));
    EXPECT_FALSE(diff(large, edited + "one more\n"));

    // Many inserted lines around a kept one (the cost boundary itself is
    // tested on the line diff, away from the deadline).
    auto within = diff("top\nkept\nend\n", "top\n" + numbered(300, "a") + "kept\n" + numbered(300, "b") + "end\n");
    ASSERT_TRUE(within);
    EXPECT_EQ(within->additions, 600);
    EXPECT_EQ(within->deletions, 0);
    // Changes that need more than 2000 lines in all give no document.
    EXPECT_FALSE(diff("top\n" + numbered(1001, "a") + "end\n", "top\n" + numbered(1000, "b") + "end\n"));
}

TEST(DiffCompute, RowsStopAtTheLimit)
{
    const auto oldLines = DiffCompute::lineRanges("");
    const std::string text = numbered(25000);
    const auto newLines = DiffCompute::lineRanges(text);
    // The change flags are passed in ready-made, which tests the building of rows without running
    // a line diff.
    auto document = DiffCompute::buildDocument(oldLines, newLines, {}, std::vector<bool>(25000, true), 3);
    EXPECT_TRUE(document.truncated);
    EXPECT_EQ(document.rows.size(), DiffDocument::kRowLimit);
    // The hunk header takes one of the allowed rows, and additions beyond the limit are not
    // counted.
    EXPECT_EQ(document.additions, static_cast<int>(DiffDocument::kRowLimit) - 1);

    const auto rows = DiffCompute::contextRows(text);
    ASSERT_EQ(rows.size(), DiffDocument::kRowLimit);
    EXPECT_EQ(rows.back(), (Row{Kind::Context, 20000, 20000, "line 20000", {}}));
    EXPECT_TRUE(DiffCompute::contextRows("").empty());
}

TEST(DiffCompute, InvalidUtf8IsReplaced)
{
    auto document = diff("a\n", "a\xFF\n");
    ASSERT_TRUE(document);
    // The invalid byte becomes U+FFFD, whose UTF-8 form is these three bytes.
    EXPECT_EQ(document->rows.back().text, "a\xEF\xBF\xBD");
}

// Random pairs: the document's counts equal git's minimal diff.
TEST(DiffCompute, CountsMatchGitMinimalDiff)
{
    const auto seed = static_cast<unsigned>(tamb::testing::randomSeed("DiffCompute", 4711));
    std::mt19937 random(seed);
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("tamb-diffcompute-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (int round = 0; round < 30; ++round) {
        auto make = [&] {
            std::string text;
            const int count = static_cast<int>(random() % 60);
            // Drawing from only five different lines makes repeats frequent, so there are many
            // ways to align the texts and a diff that isn't minimal is likely to show.
            for (int i = 0; i < count; ++i) text += "v" + std::to_string(random() % 5) + "\n";
            return text;
        };
        const std::string oldText = make(), newText = make();
        // The temporary stream closes at the end of the statement, so the file is fully written
        // before git reads it.
        std::ofstream(folder / "a") << oldText;
        std::ofstream(folder / "b") << newText;
        const std::string command = "cd '" + folder.string() + "' && git diff --no-index --minimal --numstat a b 2>/dev/null";
        FILE *pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        long added = 0, removed = 0;
        // Equal texts make git print nothing, the read finds no numbers, and both counts have to
        // be zero.
        if (std::fscanf(pipe, "%ld %ld", &added, &removed) != 2) added = removed = 0;
        ::pclose(pipe);
        auto document = diff(oldText, newText);
        ASSERT_TRUE(document);
        // Only the counts are compared, because minimal diffs of the same pair may pick different
        // lines. The seed is in the message since the texts depend on it.
        EXPECT_EQ(document->additions, added) << "seed " << seed << " round " << round;
        EXPECT_EQ(document->deletions, removed) << "seed " << seed << " round " << round;
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace tamb
