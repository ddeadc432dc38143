/*
 * Checks which lines of a diff are visible once ranges are expanded, and which controls are
 * offered for the lines that stay hidden. The tests build numbered texts with changes at known
 * lines, compute a document from them, expand it and then read the hunk headers, gap rows and
 * expanders. Expected numbers follow from the 3 context lines around a change and from the limit
 * of 40 hidden lines. An empty list of ranges still passes the document through the expansion.
 */
#include "git/diff/tests/DiffRows.h"
#include "git/diff/DiffExpansion.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using Kind = DiffDocument::Row::Kind;
using DiffExpansion::Direction;

// Every line carries its own number, so no two lines are equal and the diff can align them in one
// way only. The mark makes the listed lines differ from the other side.
std::string numberedLines(int count, const std::vector<int> &changed = {}, const char *mark = "")
{
    std::string text;
    for (int line = 1; line <= count; ++line) {
        const bool isChanged = std::find(changed.begin(), changed.end(), line) != changed.end();
        text += "  line " + std::to_string(line) + (isChanged ? mark : "") + "\n";
    }
    return text;
}

DiffDocument changedAt(int count, const std::vector<int> &lines)
{
    auto document = DiffDocument::computed(
        DiffDocument::Sides::make(numberedLines(count), numberedLines(count, lines, " changed")), false);
    EXPECT_TRUE(document);
    return *document;
}

TEST(DiffExpansion, ExpandingTheWholeFileGivesOneSectionWithoutSeparator)
{
    const DiffDocument document = changedAt(30, {10});
    const DiffDocument whole = DiffExpansion::expanded(document, {{1, 30}});
    EXPECT_EQ(diff_testing::hunkHeaders(whole), std::vector<std::string>{"@@ -1,30 +1,30 @@"});
    EXPECT_EQ(whole.rows.size(), 1u + 31u) << "a header, 29 context rows, a removal and an addition";
    EXPECT_FALSE(DiffExpansion::hasHiddenContext(whole));

    // The copy differs from the computed document in its source alone, so the source must be what
    // stops the expansion.
    DiffDocument parsed = document;
    parsed.source = DiffDocument::Source::Parsed;
    EXPECT_EQ(DiffExpansion::expanded(parsed, {{1, 30}}), parsed) << "only computed documents expand";
}

TEST(DiffExpansion, GapsOfFortyLinesJoinAndFortyOneGetASeparator)
{
    // Changes at 10 and at 10 + 7 + gap: the visible rows end at 13 and
    // start again 3 lines above the second change.
    for (const auto &[gap, separated] : std::vector<std::pair<int, bool>>{{40, false}, {41, true}}) {
        SCOPED_TRACE(gap);
        const int second = 13 + gap + 4;
        const DiffDocument shown = DiffExpansion::expanded(changedAt(200, {10, second}), {});
        int separators = 0;
        // The positions tested run from 1 to the last row. The position after the last row stands
        // for the lines hidden at the end and is left out of the count.
        for (size_t i = 0; i + 1 < shown.rows.size(); ++i)
            separators += DiffExpansion::isGapRow(shown.rows, int(i) + 1);
        EXPECT_EQ(separators, separated ? 1 : 0) << "between the sections (the trailing one is last)";
        const auto list = DiffExpansion::expanders(shown);
        ASSERT_FALSE(list.empty());
        const auto between = std::find_if(list.begin(), list.end(), [](const auto &e) { return e.hidden.first == 14; });
        ASSERT_NE(between, list.end());
        EXPECT_EQ(between->hidden.second, 13 + gap);
        // Up to 40 hidden lines open in one go; a larger gap opens step by step.
        EXPECT_EQ(between->direction, separated ? Direction::Down : Direction::All);
    }
}

TEST(DiffExpansion, SectionsOfAddedLinesAloneNameAnEmptyOldRange)
{
    // A new file, and additions with no context left around them: the old
    // side is an empty range after the old lines before it.
    struct Case {
        std::string oldText, newText;
        std::vector<std::string> headers;
    };
    // In the second case "x" stays as context, so the old side has one line and its count is left
    // out of the header. The new file has no old lines at all and names 0,0.
    const std::vector<Case> cases{
        {"", "a\nb\nc\nd\n", {"@@ -0,0 +1,4 @@"}},
        {"x\n", "x\na\nb\n", {"@@ -1 +1,3 @@"}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.newText);
        auto document = DiffDocument::computed(DiffDocument::Sides::make(row.oldText, row.newText), false);
        ASSERT_TRUE(document);
        EXPECT_EQ(diff_testing::hunkHeaders(DiffExpansion::expanded(*document, {})), row.headers);
    }
}

TEST(DiffExpansion, ExpandersAtTheTopAndTheEnd)
{
    const DiffDocument shown = DiffExpansion::expanded(changedAt(200, {8}), {});
    const auto list = DiffExpansion::expanders(shown);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (DiffExpansion::Expander{0, Direction::All, {1, 4}}));
    EXPECT_EQ(list[1].direction, Direction::Down) << "189 lines hidden below";
    EXPECT_EQ(list[1].hidden, (DiffExpansion::LineSpan{12, 200}));

    const DiffDocument nearEnd = DiffExpansion::expanded(changedAt(40, {4}), {});
    const auto ending = DiffExpansion::expanders(nearEnd);
    ASSERT_EQ(ending.size(), 1u) << "the first section starts at line 1";
    EXPECT_EQ(ending[0].direction, Direction::All) << "33 lines hidden below";

    // Row 0 is no gap row, although lines are hidden above it, and a position beyond the end is
    // answered with false.
    EXPECT_FALSE(DiffExpansion::isGapRow(shown.rows, 0));
    EXPECT_FALSE(DiffExpansion::isGapRow(shown.rows, int(shown.rows.size()) + 1));
}

TEST(DiffExpansion, FunctionContextLooksAtMostTwoHundredLinesUp)
{
    for (const auto &[distance, hasContext] : std::vector<std::pair<int, bool>>{{200, true}, {201, false}}) {
        SCOPED_TRACE(distance);
        std::string text = "function " + std::string(80, 'f') + "()\n";
        for (int line = 2; line <= distance + 20; ++line) text += "    body " + std::to_string(line) + "\n";
        std::string changed = text;
        const std::string target = "    body " + std::to_string(distance + 5) + "\n";
        // The target ends with its line feed, so the search matches a whole line and not the
        // beginning of a longer number.
        changed.replace(changed.find(target), target.size(), "    CHANGED\n");
        auto document = DiffDocument::computed(DiffDocument::Sides::make(text, changed), false);
        ASSERT_TRUE(document);
        // Shown from line distance + 1: the definition is `distance` lines up.
        const DiffDocument shown = DiffExpansion::expanded(*document, {{distance + 1, distance + 1}});
        const std::string header = diff_testing::hunkHeaders(shown).front();
        EXPECT_EQ(header.find(" function ") != std::string::npos, hasContext) << header;
        if (hasContext) {
            // The definition has 9 + 80 + 2 = 91 characters, so the header holds a shortened text
            // of 72.
            EXPECT_EQ(header.substr(header.find(" function ") + 1).size(), 72u);
        }
    }
}

TEST(DiffExpansion, RequestedRangesAreClampedAndReExpandingIsStable)
{
    const DiffDocument document = changedAt(100, {50});
    // The ranges become 1 to 3 and 95 to 100. The change shows 47 to 53, so 43 and 41 lines stay
    // hidden between the sections, which is just enough to keep them apart.
    const DiffDocument once = DiffExpansion::expanded(document, {{-5, 3}, {95, 500}});
    // No range is requested here, so the rows opened by the first call must survive from the
    // document itself.
    const DiffDocument twice = DiffExpansion::expanded(once, {});
    EXPECT_EQ(twice.rows, once.rows);
    EXPECT_EQ(diff_testing::hunkHeaders(once).front(), "@@ -1,3 +1,3 @@");
    EXPECT_EQ(once.rows.back().newLine, 100);
}

} // namespace
} // namespace tamb
