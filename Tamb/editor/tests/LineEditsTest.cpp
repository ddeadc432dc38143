// The pure line transforms the diff view shares, one selection each.

#include "EditorCommandsTestSupport.h"
#include "foundation/testing/RandomSeed.h"

#include "editor/commands/CommentSyntax.h"
#include "editor/commands/LineEdits.h"

#include "WordloomLanguages/CodeLanguage.h"
#include "foundation/testing/TestNames.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace tamb::editor {
namespace {

using notation::formatMarked;
using notation::parseMarked;

// Each table row runs one transform on one selection, puts the returned replacement into the
// returned range of the original text, and compares the outcome, selection included, with the
// expected marked text. A missing result means the transform does not apply. The remaining tests
// check that sorting does not depend on the default locale, that selections beyond the text are
// clamped, and how several splices combine and shift offsets. A seeded random test moves blocks
// there and back and deletes lines in small texts.
enum class Transform { Delete, Duplicate, Sort, Up, Down, CommentPython, CommentCss };

// There is no field for a line break: duplicate and sort are given LF for every row, so the CR LF
// rows show how the other transforms treat breaks already in the text.
struct TransformRow {
    const char *name;
    Transform transform;
    const char *before;
    const char *after; // nullptr: no result
};

std::optional<LineEdits::Result> runTransform(Transform transform, std::u16string_view text, TextRange selection)
{
    // Looked up on the first call and kept for the later rows. The dereference requires that both
    // languages have a comment syntax; Python gives the line prefix form, CSS the form that wraps
    // each line.
    static const auto python = *CommentSyntax::forLanguage(wordloom::CodeLanguage::of(wordloom::TreeSitterLanguage::python));
    static const auto css = *CommentSyntax::forLanguage(wordloom::CodeLanguage::of(wordloom::TreeSitterLanguage::css));
    switch (transform) {
    case Transform::Delete: return LineEdits::deleteLine(text, selection);
    case Transform::Duplicate: return LineEdits::duplicate(text, selection, u"\n");
    case Transform::Sort: return LineEdits::sortLines(text, selection, u"\n");
    case Transform::Up: return LineEdits::moveLine(true, text, selection);
    case Transform::Down: return LineEdits::moveLine(false, text, selection);
    case Transform::CommentPython: return LineEdits::toggleComment(text, selection, python);
    case Transform::CommentCss: return LineEdits::toggleComment(text, selection, css);
    }
    // Reached only by a value that is no enumerator; it would look like a transform with no
    // result.
    return std::nullopt;
}

// Toggling removes comments only when the whole block is commented. In "[# a\nb]" the second line
// is not, so both lines gain a prefix and the first becomes "# # a". Blank lines inside a block
// are commented too, which lets the uncomment rows restore them. Duplicating in an empty text
// gives no result here, whereas the editor's multi-selection command adds a line.
const TransformRow kTransformRows[] = {
    {"delete second of two", Transform::Delete, "a\nb|", "a|"},
    {"delete after CR LF", Transform::Delete, "a\r\nb|", "a|"},
    {"delete empty last line", Transform::Delete, "a\n|", "a|"},
    {"delete first line", Transform::Delete, "a|\nb", "|b"},
    {"delete empty text", Transform::Delete, "|", nullptr},
    {"delete clamps selection", Transform::Delete, "a\nb|", "a|"},
    {"duplicate empty text", Transform::Duplicate, "|", nullptr},
    {"duplicate single line", Transform::Duplicate, "a|b", "ab\na|b"},
    {"duplicate line with break", Transform::Duplicate, "a|b\nc", "ab\na|b\nc"},
    {"duplicate selection", Transform::Duplicate, "[ab]c", "ab[ab]c"},
    {"sort descending three", Transform::Sort, "[c\nb\na]", "[a\nb\nc]"},
    {"sort ascending reverses", Transform::Sort, "[a\nb\nc]", "[c\nb\na]"},
    {"sort equal lines", Transform::Sort, "[x\nx\nx]", nullptr},
    {"sort ten lines from caret", Transform::Sort, "j\ni\nh\ng\nf\n|e\nd\nc\nb\na\n", "|a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n"},
    {"sort numerically", Transform::Sort, "[line 10\nline 9\nline 1]", "[line 1\nline 9\nline 10]"},
    {"up last line", Transform::Up, "a\nb|", "b|\na"},
    {"up CR LF", Transform::Up, "a\r\nb|", "b|\r\na"},
    {"up first line", Transform::Up, "a|\nb", nullptr},
    {"down two lines", Transform::Down, "[a\nb]\nc\n", "c\n[a\nb]\n"},
    {"down onto CR LF last", Transform::Down, "a|\r\nb", "b\r\na|"},
    {"down last line", Transform::Down, "a\nb|", nullptr},
    {"comment python", Transform::CommentPython, "  [a\n\n  b]", "  # [a\n# \n  # b]"},
    {"uncomment python", Transform::CommentPython, "  # [a\n# \n  # b]", "  [a\n\n  b]"},
    {"comment mixed lines", Transform::CommentPython, "[# a\nb]", "# [# a\n# b]"},
    {"comment css wraps", Transform::CommentCss, "  [a: b;]  ", "  /* [a: b;] */  "},
    {"uncomment css", Transform::CommentCss, "  /* [a: b;] */  ", "  [a: b;]  "},
    {"comment css blank line", Transform::CommentCss, "[a\n\nb]", "/* [a */\n/* */\n/* b] */"},
    {"comment caret on empty last line", Transform::CommentPython, "a\n|", nullptr},
};

class LineEditsTable : public ::testing::TestWithParam<TransformRow> {};

TEST_P(LineEditsTable, TransformsOneSelection)
{
    const TransformRow &row = GetParam();
    const auto before = parseMarked(row.before);
    // The transforms take a single range. A row with no mark would make front() invalid, and a
    // second mark would be silently ignored.
    ASSERT_EQ(before.selections.size(), 1u);
    const auto result = runTransform(row.transform, before.text, before.selections.front());
    if (!row.after) {
        // GoogleTest evaluates the streamed value only when the expectation fails, which is
        // exactly when there is a result to dereference.
        EXPECT_FALSE(result) << *result;
        return;
    }
    ASSERT_TRUE(result);
    // The range refers to the untouched text, so the replacement goes into a copy of it. A range
    // starting past the end would make replace throw.
    auto text = before.text;
    text.replace(static_cast<size_t>(result->range.location), static_cast<size_t>(result->range.length),
                 result->replacement);
    // The returned selection counts from the start of the whole edited text, not from the start of
    // the replaced block.
    EXPECT_EQ(formatMarked(text, {result->selection}), row.after);
}

INSTANTIATE_TEST_SUITE_P(Rows, LineEditsTable, ::testing::ValuesIn(kTransformRows), tamb::testing::ByRowName());

// Digit runs compare by their value whatever the user's locale, the C
// locale of a bare session included (where a plain collator would put
// "item10" before "item9").
TEST(LineEdits, SortOrdersDigitRunsByValueInEveryLocale)
{
    // A default-constructed QLocale is the current default. It is kept because setDefault acts on
    // the whole process and would otherwise carry over into later tests.
    const QLocale before;
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        // The lines are in neither order, so this sorts ascending; a block already ascending would
        // be reversed. Comparing character by character would give item1, item10, item22, item9.
        const auto marked = parseMarked("[item10\nitem9\nitem1\nitem22]");
        const auto result = LineEdits::sortLines(marked.text, marked.selections.front(), u"\n");
        ASSERT_TRUE(result) << locale.name().toStdString();
        EXPECT_EQ(result->replacement, u"item1\nitem9\nitem10\nitem22") << locale.name().toStdString();
    }
    QLocale::setDefault(before);
}

TEST(LineEdits, SelectionsOutsideTheTextAreClamped)
{
    // Location 40 is clamped to the end, offset 5, a caret on "cd". As the last line has no break
    // of its own, the break before it goes too: offsets 2 to 5, which is {2, 3}.
    const auto result = LineEdits::deleteLine(u"ab\ncd", {40, 9});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->range, (TextRange{2, 3}));
    // A negative location is clamped to the start. The block of the first line includes its break,
    // hence length 3 for "ab\n".
    EXPECT_EQ(LineEdits::lineBlock(u"ab\ncd", {-3, 1}), (TextRange{0, 3}));
}

TEST(LineEdits, SplicesApplyInOrderAndMapCarets)
{
    const std::u16string text = u"abcdef";
    // Overlapping and out-of-block splices are left out of the text.
    const std::vector<LineEdits::Splice> splices{
        {{4, 1}, u"E", false}, {{1, 0}, u"X", true}, {{1, 2}, u"-", false}, {{5, 3}, u"!", false}};
    // The splices are given out of text order but applied by location. At offset 1 the pure
    // insertion "X" and the replacement of "bc" by "-" both count, insertion first; "e" becomes
    // "E". The last splice would reach offset 8, beyond the block's end at 6, so "f" stays.
    const auto result = LineEdits::applySplices({0, 6}, text, splices, {1, 4});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->replacement, u"aX-dEf");
    EXPECT_FALSE(LineEdits::applySplices({0, 6}, text, {}, {0, 0}));
    // A splice that removes nothing and inserts nothing counts as no change, just like an empty
    // list.
    EXPECT_FALSE(LineEdits::applySplices({0, 6}, text, {{{2, 0}, u"", false}}, {0, 0}));

    // Stickiness matters for an insertion exactly at the offset: a sticky one pushes it along by
    // the inserted length, 3 + 2 = 5, otherwise it stays at 3.
    const struct {
        bool sticky;
        std::ptrdiff_t mapped;
    } rows[] = {{true, 5}, {false, 3}};
    for (const auto &row : rows)
        EXPECT_EQ(LineEdits::mapOffset(3, {{{3, 0}, u"xy", row.sticky}}), row.mapped) << row.sticky;
    // Comparisons use the offset handed in, not the running result.
    EXPECT_EQ(LineEdits::mapOffset(3, {{{0, 2}, u"", false}, {{2, 0}, u"zzzz", false}}), 5);
}

} // namespace
} // namespace tamb::editor

namespace tamb::editor {
namespace {

// Spells breaks out so that a failure message stays on one line and shows which kind the text
// used. The narrowing to char suits the ASCII letters and breaks generated below.
std::string visible(std::u16string_view text)
{
    std::string out;
    for (char16_t unit : text) out += unit == u'\n' ? std::string("\\n") : unit == u'\r' ? std::string("\\r") : std::string(1, char(unit));
    return out;
}

// Random texts of short lines, each text with one kind of line break: a move
// there and back restores every line, and a delete never splits a CR LF.
// (Mixing a lone CR with LF lets a moved break join the CR into a CR LF; the
// transforms keep to the text as given and do not guard that.)
TEST(LineEdits, RandomMovesAndDeletesKeepTheOtherLines)
{
    // The seed appears in the failure messages together with the round, so a failing sequence can
    // be run again.
    const auto seed = static_cast<unsigned>(tamb::testing::randomSeed("LineEdits", 1217));
    std::mt19937 random(seed);
    const std::u16string breaks[] = {u"\n", u"\r\n", u"\r"};
    for (int round = 0; round < 500; ++round) {
        std::u16string text;
        const int lines = 1 + static_cast<int>(random() % 6);
        const auto &lineBreak = breaks[random() % 3];
        for (int i = 0; i < lines; ++i) {
            text += static_cast<char16_t>(u'a' + random() % 3);
            // Every line but the last must end in a break; the last gets one about half the time,
            // so texts with and without an empty last line both occur.
            if (i + 1 < lines || random() % 2) text += lineBreak;
        }
        const auto length = static_cast<std::ptrdiff_t>(text.size());
        const auto start = static_cast<std::ptrdiff_t>(random() % (length + 1));
        // The length is drawn from what remains after the start, so the range stays within the
        // text. The added ones keep the divisor above zero and let a caret sit at the very end.
        const TextRange selection{start, static_cast<std::ptrdiff_t>(random() % (length - start + 1))};
        const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round) + " text \""
                                  + visible(text) + "\"";
        for (bool up : {true, false}) {
            const auto moved = LineEdits::moveLine(up, text, selection);
            // The block is already at that edge, or the text has a single line, so there is no
            // move to undo.
            if (!moved) continue;
            auto after = text;
            after.replace(static_cast<size_t>(moved->range.location), static_cast<size_t>(moved->range.length),
                          moved->replacement);
            // A move only rearranges characters. This is an assertion because the way back below
            // works on the moved text.
            ASSERT_EQ(after.size(), text.size()) << where;
            EXPECT_EQ(moved->selection.length, clampToText(selection, length).length) << where;
            // Uses the selection the first move returned, since the block is now elsewhere. A
            // block that has just passed a neighbour can pass it again, so a result is required.
            const auto back = LineEdits::moveLine(!up, after, moved->selection);
            ASSERT_TRUE(back) << where;
            auto restored = after;
            restored.replace(static_cast<size_t>(back->range.location), static_cast<size_t>(back->range.length),
                             back->replacement);
            // Line breaks may trade places between the two lines; the
            // content of every line comes back.
            auto strip = [](std::u16string s) {
                // Takes its argument by value, so erasing the breaks leaves the caller's text
                // intact. The letters left over still show whether the lines are in their old
                // order.
                std::erase_if(s, [](char16_t c) { return c == u'\n' || c == u'\r'; });
                return s;
            };
            EXPECT_EQ(strip(restored), strip(text)) << where << (up ? " up" : " down");
        }
        if (const auto deleted = LineEdits::deleteLine(text, selection)) {
            auto after = text;
            // The test treats a deletion as pure removal of the range and does not use the
            // result's replacement.
            after.replace(static_cast<size_t>(deleted->range.location), static_cast<size_t>(deleted->range.length), u"");
            EXPECT_LE(deleted->selection.location, static_cast<std::ptrdiff_t>(after.size())) << where;
            // Never leaves half of a CR LF behind.
            const auto at = static_cast<size_t>(deleted->range.location);
            // Both neighbours of the cut must exist before they are read; a cut at either end of
            // the remaining text has only one.
            if (at > 0 && at < after.size()) {
                EXPECT_FALSE(after[at - 1] == u'\r' && after[at] == u'\n' && text[at] != u'\n') << where;
            }
        }
    }
}

} // namespace
} // namespace tamb::editor
