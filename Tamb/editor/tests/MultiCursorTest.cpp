// The text-only multi-cursor commands.

#include "EditorCommandsTestSupport.h"

#include "editor/commands/MultiCursor.h"

#include <gtest/gtest.h>
#include <utility>

namespace tamb::editor {
namespace {

using notation::formatMarked;
using notation::parseMarked;

// The selections after a plan, as the selection manager would hold them.
std::vector<TextRange> selectionsAfter(const std::vector<TextRange> &before, const CursorPlan &plan)
{
    // A plan either replaces the whole list or, when addOnly is set, carries one new range in
    // added, which must then be present.
    if (!plan.addOnly) return plan.selections;
    auto selections = before;
    // Appended last even if it lies earlier in the text, as after a wrap: "ab x [ab]" leads to the
    // list {5, 2}, {0, 2}.
    selections.push_back(*plan.added);
    return selections;
}

TEST(MultiCursor, CaretsAtLineEnds)
{
    // Each line a selection touches gets one caret, placed before its break, and before the CR of
    // a CR LF. A selection that ends right after a break does not touch the next line, so
    // "[ab\n]c" yields one caret.
    const std::pair<const char *, const char *> rows[] = {
        {"[a\nb\r\nc]d", "a|\nb|\r\ncd|"},
        {"ab|c\n", "abc|\n"},
        {"[ab\n]c", "ab|\nc"},
        {"x\n|", "x\n|"},
    };
    for (const auto &[before, after] : rows) {
        const auto marked = parseMarked(before);
        const auto plan = MultiCursor::addCursorsToLineEnds(marked.text, marked.selections);
        ASSERT_TRUE(plan) << before;
        EXPECT_EQ(formatMarked(marked.text, plan->selections), after);
        EXPECT_EQ(plan->primaryIndex, plan->selections.size() - 1);
        EXPECT_EQ(plan->scrollTo, plan->selections.back());
        EXPECT_FALSE(plan->scrollCentered);
    }
    EXPECT_FALSE(MultiCursor::addCursorsToLineEnds(u"ab", {}));
}

TEST(MultiCursor, NextOccurrenceGrowsTheSelections)
{
    auto marked = parseMarked("fo|o bar FOO foo");
    // The first call turns the caret into the word around it; later calls add one match each,
    // ignoring case.
    const char *steps[] = {"[foo] bar FOO foo", "[foo] bar [FOO] foo", "[foo] bar [FOO] [foo]"};
    bool first = true;
    for (const char *step : steps) {
        const auto plan = MultiCursor::addNextOccurrence(marked.text, marked.selections);
        ASSERT_TRUE(plan) << step;
        // Only the first plan replaces the list, because the caret must give way to the word.
        EXPECT_EQ(plan->addOnly, !first) << step;
        EXPECT_TRUE(plan->scrollCentered);
        // Each step starts from the previous outcome, so the order of the calls matters.
        marked.selections = selectionsAfter(marked.selections, *plan);
        EXPECT_EQ(formatMarked(marked.text, marked.selections), step);
        first = false;
    }
    // All three matches are selected by now, so there is nothing left to add.
    EXPECT_FALSE(MultiCursor::addNextOccurrence(marked.text, marked.selections));
    // A caret outside any word finds nothing.
    EXPECT_FALSE(MultiCursor::addNextOccurrence(u"a  b", {{2, 0}}));
}

TEST(MultiCursor, NextOccurrenceWrapsRound)
{
    auto marked = parseMarked("ab x [ab]");
    const auto plan = MultiCursor::addNextOccurrence(marked.text, marked.selections);
    ASSERT_TRUE(plan);
    EXPECT_EQ(formatMarked(marked.text, selectionsAfter(marked.selections, *plan)), "[ab] x [ab]");
}

TEST(MultiCursor, SelectAllOccurrences)
{
    // Matches may lie inside longer words, as in "and", and do not overlap: "aaaa" gives two, not
    // three. The primary index is the match the original caret or selection was on, so the caret
    // in the third "an" gives 2.
    const struct {
        const char *before;
        const char *after; // nullptr: nothing
        std::optional<size_t> primary;
    } rows[] = {
        {"an and a|n An", "[an] [an]d [an] [An]", 2},
        {"[aa]aa", "[aa][aa]", 0},
        {"x |  y", nullptr, std::nullopt},
        {"ab [b]", "a[b] [b]", 1},
    };
    for (const auto &row : rows) {
        const auto marked = parseMarked(row.before);
        const auto plan = MultiCursor::selectAllOccurrences(marked.text, marked.selections);
        if (!row.after) {
            EXPECT_FALSE(plan) << row.before;
            continue;
        }
        ASSERT_TRUE(plan) << row.before;
        EXPECT_EQ(formatMarked(marked.text, plan->selections), row.after);
        EXPECT_EQ(plan->primaryIndex, row.primary) << row.before;
        EXPECT_FALSE(plan->scrollTo);
    }
}

TEST(MultiCursor, ReferenceForVerticalCarets)
{
    // Deliberately unsorted. With true the reference is the furthest end, 9 + 3 = 12, and with
    // false the earliest start, 1; the list order plays no part.
    const std::vector<TextRange> selections{{5, 2}, {1, 0}, {9, 3}, {9, 0}};
    EXPECT_EQ(MultiCursor::addCursorReference(true, selections), 12);
    EXPECT_EQ(MultiCursor::addCursorReference(false, selections), 1);
    EXPECT_FALSE(MultiCursor::addCursorReference(true, {}));
}

} // namespace
} // namespace tamb::editor
