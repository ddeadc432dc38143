/*
 * Checks how DiffEdit turns an edit in the text of a shown diff into changes of rows, ranges and
 * line numbers. Body supplies the rows, one text range per row and the joined text, and those
 * three have to stay in step, because the functions find a row by its place in the ranges. Most
 * tests pass body offsets in and look at the row, span or range that comes back. The test of local
 * changes also edits copies of rows and ranges in place and compares them with the text after the
 * edit.
 */
#include "git/diff/DiffEdit.h"

#include "foundation/Utf8.h"
#include "git/diff/tests/DiffRows.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using Kind = DiffDocument::Row::Kind;

using diff_testing::row;

// A hunk, "a" kept, "b" replaced by "B", "c" kept, another hunk, "x" kept.
struct Body {
    DiffEdit::Rows rows{
        row(Kind::Hunk, {}, {}, "@@ -1,3 +1,3 @@"), row(Kind::Context, 1, 1, "a"), row(Kind::Removal, 2, {}, "b"),
        row(Kind::Addition, {}, 2, "B"),           row(Kind::Context, 3, 3, "c"), row(Kind::Hunk, {}, {}, "@@ -10 +10 @@"),
        row(Kind::Context, 10, 10, "x"),
    };
    DiffEdit::LineRanges ranges;
    std::u16string text;
    Body()
    {
        // A row's range includes its line feed, and the last row has none. The rows start at 0,
        // 16, 18, 20, 22, 24 and 38, and the text is 39 units long.
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::u16string line = utf16FromUtf8(rows[i].text) + (i + 1 < rows.size() ? u"\n" : u"");
            ranges.push_back(TextRange{std::ptrdiff_t(text.size()), std::ptrdiff_t(line.size())});
            text += line;
        }
    }
    std::ptrdiff_t start(size_t r) const { return ranges[r].location; }
};

TEST(DiffEdit, RowUnderALocation)
{
    const Body body;
    EXPECT_EQ(DiffEdit::rowIndex(0, body.ranges), 0u);
    EXPECT_EQ(DiffEdit::rowIndex(body.start(3) + 1, body.ranges), 3u) << "the line feed belongs to its row";
    EXPECT_EQ(DiffEdit::rowIndex(std::ptrdiff_t(body.text.size()), body.ranges), 6u) << "the end of the body";
    EXPECT_FALSE(DiffEdit::rowIndex(0, {}));
    // Offset 2 is both the end of the first range and the start of the empty one. The later row
    // has to win, or a caret on an empty last line would count as standing on the line above.
    const DiffEdit::LineRanges withEmptyLast{{0, 2}, {2, 0}};
    EXPECT_EQ(DiffEdit::rowIndex(2, withEmptyLast), 1u);
}

TEST(DiffEdit, WhichEditsTheBodyAccepts)
{
    const Body body;
    struct Case {
        const char *what;
        TextRange range;
        std::optional<DiffEdit::Span> span;
    };
    // The offsets decide the answer: a backspace at the start of row 4 is the range {21, 1}, the
    // line feed of row 3. Removing it joins the addition with the context row below, which the
    // true in the span records. The same key at the start of row 3 would remove the line feed of
    // the removal row, so it is refused.
    const Case cases[] = {
        {"typing in a context row", {body.start(1), 0}, DiffEdit::Span{1, 1, false}},
        {"typing before a row's line feed", {body.start(1) + 1, 0}, DiffEdit::Span{1, 1, false}},
        {"typing in a removal row", {body.start(2), 0}, std::nullopt},
        {"typing in a hunk row", {body.start(0) + 2, 0}, std::nullopt},
        {"backspace at the start of an addition after a removal", {body.start(3) - 1, 1}, std::nullopt},
        {"backspace at the start of a context row after an addition", {body.start(4) - 1, 1}, DiffEdit::Span{3, 3, true}},
        {"deleting a context row's line feed before a hunk", {body.start(4) + 1, 1}, std::nullopt},
        {"a selection across a removal row", {body.start(1), body.start(3) - body.start(1) + 1}, std::nullopt},
        {"deleting the last character of the body", {std::ptrdiff_t(body.text.size()) - 1, 1}, DiffEdit::Span{6, 6, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DiffEdit::editSpan(c.range, body.rows, body.ranges), c.span);
    }
    EXPECT_FALSE(DiffEdit::editSpan({0, 0}, body.rows, {})) << "rows and ranges must match";
}

TEST(DiffEdit, EditablePartsOfASelectionSkipRemovalsAndHunks)
{
    const Body body;
    // The selection runs from 16 to 23 and stops before the line feed of "c". Row 2 is cut out,
    // which leaves {16, 2} and {20, 3}; the second part spans two rows because nothing uneditable
    // lies between them.
    const TextRange across{body.start(1), body.start(4) + 1 - body.start(1)};
    const auto parts = DiffEdit::editableRanges(across, body.rows, body.ranges);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0], body.ranges[1]);
    EXPECT_EQ(parts[1], (TextRange{body.start(3), body.ranges[3].length + 1})) << "the addition joined with the context";
    EXPECT_TRUE(DiffEdit::editableRanges({body.start(1), 0}, body.rows, body.ranges).empty());
}

TEST(DiffEdit, BufferRangesMapThroughNewLineNumbers)
{
    const Body body;
    const std::u16string buffer = u"a\nB\nc\nd\ne\nf\ng\nh\ni\nx\n";
    EXPECT_EQ(DiffEdit::bodyRange({2, 1}, buffer, body.rows, body.ranges), (TextRange{body.start(3), 1}));
    EXPECT_EQ(DiffEdit::bodyRange({1, 0}, buffer, body.rows, body.ranges), (TextRange{body.start(1) + 1, 0}));
    EXPECT_FALSE(DiffEdit::bodyRange({6, 1}, buffer, body.rows, body.ranges)) << "line 4 is hidden context";
    EXPECT_EQ(DiffEdit::lineAndColumn(5, u"ab\ncd\nef"), (std::pair<int, std::ptrdiff_t>{2, 2}));
    EXPECT_EQ(DiffEdit::lineAndColumn(99, u"ab\r\ncd"), (std::pair<int, std::ptrdiff_t>{2, 2})) << "clamped; CR is text";
}

TEST(DiffEdit, MinimalEditKeepsSurrogatePairsWhole)
{
    EXPECT_FALSE(DiffEdit::minimalEdit(u"same", u"same"));
    // The common prefix "ab" and the common suffix "c" drop out, so a pure insertion has an empty
    // range at offset 2.
    auto typed = DiffEdit::minimalEdit(u"abc", u"abXc");
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->range, (TextRange{2, 0}));
    EXPECT_EQ(typed->replacement, u"X");
    // Between two equal emoji: the common prefix ends inside the second
    // one's pair unless it is kept whole.
    const std::u16string smile = u"\U0001F600", grin = u"\U0001F601";
    // Compared by UTF-16 unit, the texts agree for 3 units, since both emoji share their high
    // surrogate. The edit has to start at an even offset, as every character here takes two units.
    auto between = DiffEdit::minimalEdit(smile + smile, smile + grin + smile);
    ASSERT_TRUE(between);
    EXPECT_EQ(between->range.location % 2, 0) << "never inside a pair";
    // Applying the edit must give the new text, whichever of several equally short edits was
    // chosen.
    std::u16string rebuilt = smile + smile;
    rebuilt.replace(size_t(between->range.location), size_t(between->range.length), between->replacement);
    EXPECT_EQ(rebuilt, smile + grin + smile);
}

TEST(DiffEdit, ALineFeedTypedIntoAContextRowSplitsItLocally)
{
    const Body body;
    std::u16string after = body.text;
    const std::ptrdiff_t at = body.start(1) + 1; // after "a"
    after.insert(size_t(at), u"\n");
    DiffEdit::Rows rows = body.rows;
    DiffEdit::LineRanges ranges = body.ranges;
    // The last argument is the whole text after the edit, while the range {17, 0} refers to the
    // text before it. Rows and ranges are rewritten together.
    auto change = DiffEdit::applyLocallyInPlace(rows, ranges, {at, 0}, u"\n", after);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->lineCountChange, 1);
    EXPECT_EQ(change->firstNewLine, 1);
    ASSERT_EQ(rows.size(), body.rows.size() + 1);
    EXPECT_EQ(rows[1].text, "a");
    EXPECT_EQ(rows[1].oldLine, 1);
    EXPECT_EQ(rows[2].text, "");
    // The split-off row exists on the new side alone, so it has no old line. New lines after it go
    // up by one, from 2 to 3 for "B" and from 10 to 11 for "x".
    EXPECT_FALSE(rows[2].oldLine);
    EXPECT_EQ(rows[2].newLine, 2);
    EXPECT_EQ(rows[4].newLine, 3) << "the addition moved down";
    EXPECT_EQ(rows.back().newLine, 11);
    ASSERT_EQ(ranges.size(), rows.size());
    // The ranges must cover the text without gaps or overlaps, or later offsets would land in the
    // wrong row.
    for (size_t i = 0; i + 1 < ranges.size(); ++i) EXPECT_EQ(ranges[i].end(), ranges[i + 1].location);
    EXPECT_EQ(ranges.back().end(), std::ptrdiff_t(after.size()));

    // A line feed typed at the end of the text's last row begins a new,
    // empty last row, where the caret after it stands.
    rows = body.rows;
    ranges = body.ranges;
    std::u16string ended = body.text + u"\n";
    change = DiffEdit::applyLocallyInPlace(rows, ranges, {std::ptrdiff_t(body.text.size()), 0}, u"\n", ended);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->lineCountChange, 1);
    ASSERT_EQ(rows.size(), body.rows.size() + 1);
    EXPECT_EQ(rows.back().text, "");
    EXPECT_EQ(rows.back().newLine, *body.rows.back().newLine + 1);
    // The last row "x" now owns its line feed as {38, 2}, and the new row is {40, 0}. The lookup
    // at offset 40 must find that empty row.
    EXPECT_EQ(ranges.back(), (TextRange{std::ptrdiff_t(ended.size()), 0}));
    EXPECT_EQ(DiffEdit::rowIndex(std::ptrdiff_t(ended.size()), ranges), rows.size() - 1);

    // A removal row may not be edited: nothing changes.
    rows = body.rows;
    ranges = body.ranges;
    EXPECT_FALSE(DiffEdit::applyLocallyInPlace(rows, ranges, {body.start(2), 0}, u"x", after)) << "a removal row";
    // A refused edit must leave both vectors as they were, with no half-applied state.
    EXPECT_EQ(rows, body.rows);
    EXPECT_EQ(ranges, body.ranges);
}

TEST(DiffEdit, ExpansionsAfterTheEditedLineMove)
{
    const std::vector<std::pair<int, int>> expansions{{3, 8}, {20, 30}, {12, 14}};
    EXPECT_EQ(DiffEdit::shiftExpansions(expansions, 0, 5), expansions);
    EXPECT_EQ(DiffEdit::shiftExpansions(expansions, 2, 5), (std::vector<std::pair<int, int>>{{3, 8}, {22, 32}, {14, 16}}));
    EXPECT_EQ(DiffEdit::shiftExpansions({{4, 6}}, -4, 2), (std::vector<std::pair<int, int>>{})) << "moved to line 0";
}

TEST(DiffEdit, MatchingRowsFollowTheNewLineThenTheRemovedLine)
{
    const Body body;
    EXPECT_EQ(DiffEdit::matchingRow(std::nullopt, body.rows, 5), 5u);
    EXPECT_EQ(DiffEdit::matchingRow(row(Kind::Context, 7, 3, "c"), body.rows, 0), 4u);
    EXPECT_EQ(DiffEdit::matchingRow(row(Kind::Removal, 2, {}, "b"), body.rows, 0), 2u);
    EXPECT_EQ(DiffEdit::matchingRow(row(Kind::Context, 99, 99, "?"), body.rows, 6), 6u);
}

} // namespace
} // namespace tamb
