// The selection model: replacing, adding and merging selections, the
// adjustments to edits, notifications, and the caret views that exist only
// near the visible text of a focused view.

#include "WordloomTextView/caret/CursorView.h"
#include "WordloomTextView/tests/TextViewFixture.h"

#include <gtest/gtest.h>

namespace wordloom::testing {
namespace {

// Counts the notifications sent from its construction on, so a test creates it after setting up
// the first selection. The handler keeps the address of this object, which must therefore stay
// where it was made.
struct Counter {
    explicit Counter(TextSelectionManager &manager)
        : connection(manager.selectionChanged.connect([this](TextSelectionManager &) { ++count; }))
    {
    }
    // Declared before the connection, so it is set to 0 before the handler can run and is
    // destroyed after the connection.
    int count = 0;
    EngineConnection connection;
};

TEST(TextSelectionManager, SetSelectedRangesDropsRepeatsAndRangesOutsideTheText)
{
    TextViewHarness harness(u"0123456789");
    TextSelectionManager &manager = *harness.view->selectionManager();
    // The repeated caret is kept once. (8, 5) would end at 13 in a text of 10 and is dropped
    // whole, not shortened. What remains is ordered by location.
    manager.setSelectedRanges({{5, 0}, {5, 0}, {2, 3}, {8, 5}});
    EXPECT_EQ(manager.selectedRanges(), (std::vector<TextRange>{{2, 3}, {5, 0}}));
}

TEST(TextSelectionManager, SettingTheSameRangesRedrawsButPostsNothing)
{
    TextViewHarness harness(u"0123456789");
    TextSelectionManager &manager = *harness.view->selectionManager();
    manager.setSelectedRanges({{1, 0}, {4, 2}});
    Counter counter(manager);
    manager.setSelectedRanges({{1, 0}, {4, 2}});
    EXPECT_EQ(counter.count, 0);
    // One of the two earlier ranges is missing now, so this counts as a change and posts once.
    manager.setSelectedRange({1, 0});
    EXPECT_EQ(counter.count, 1);
}

TEST(TextSelectionManager, AddingARangeMergesOnlyByTheRules)
{
    struct Row {
        const char *name;
        TextRange existing;
        TextRange added;
        std::vector<TextRange> expected;
        // How often adding the range posts; the counter is connected after the existing range is
        // set.
        int notifications;
    };
    // The existing range covers 2 to 4 and ends at 5. Touching that end merges, touching the start
    // does not: (5, 2) gives (2, 5), while (0, 2) stays separate. A caret merged at the end leaves
    // the ranges as they were but still posts, unlike an equal range.
    const std::vector<Row> rows = {
        {"equal range: nothing", {2, 3}, {2, 3}, {{2, 3}}, 0},
        {"caret at the end merges", {2, 3}, {5, 0}, {{2, 3}}, 1},
        {"caret at the start is separate", {2, 3}, {2, 0}, {{2, 3}, {2, 0}}, 1},
        {"caret inside is separate", {2, 3}, {3, 0}, {{2, 3}, {3, 0}}, 1},
        {"range touching the end merges", {2, 3}, {5, 2}, {{2, 5}}, 1},
        {"range touching the start is separate", {2, 3}, {0, 2}, {{0, 2}, {2, 3}}, 1},
        {"overlapping range merges", {2, 3}, {4, 4}, {{2, 6}}, 1},
    };
    for (const Row &row : rows) {
        TextViewHarness harness(u"0123456789");
        TextSelectionManager &manager = *harness.view->selectionManager();
        manager.setSelectedRange(row.existing);
        Counter counter(manager);
        manager.addSelectedRange(row.added);
        EXPECT_EQ(manager.selectedRanges(), row.expected) << row.name;
        EXPECT_EQ(counter.count, row.notifications) << row.name;
    }
}

TEST(TextSelectionManager, TheSelectionAloneWhenASecondIsAddedIsPrimary)
{
    TextViewHarness harness(u"0123456789");
    TextSelectionManager &manager = *harness.view->selectionManager();
    manager.setSelectedRange({1, 0});
    // A plain pointer for comparison only. The check holds only if adding the second range keeps
    // this selection object instead of making a new one.
    TextSelection *first = manager.textSelections().front().get();
    manager.addSelectedRange({6, 0});
    EXPECT_EQ(manager.primarySelection(), first);
    manager.setSelectedRange({3, 0});
    EXPECT_EQ(manager.primarySelection(), nullptr);
}

TEST(TextSelectionManager, CaretsAfterReplacements)
{
    TextViewHarness harness(u"0123456789");
    TextSelectionManager &manager = *harness.view->selectionManager();
    manager.setSelectedRanges({{2, 0}, {6, 2}});
    // The ranges are locations before the edit. The first caret lands at 2 + 3 = 5. The second
    // range also moves by the three characters added before it, giving 6 + 3 + 3 = 12. The harness
    // text itself is not edited, so 12 is not checked against its ten characters.
    manager.placeCaretsAfterReplacements({{2, 0}, {6, 2}}, 3);
    EXPECT_EQ(manager.selectedRanges(), (std::vector<TextRange>{{5, 0}, {12, 0}}));
    // One range for two selections does not match, and the carets stay where they are.
    manager.placeCaretsAfterReplacements({{5, 0}}, 3);
    EXPECT_EQ(manager.selectedRanges(), (std::vector<TextRange>{{5, 0}, {12, 0}}));
}

TEST(TextSelectionManager, SelectionsFollowOneReplacement)
{
    TextViewHarness harness(u"0123456789");
    TextSelectionManager &manager = *harness.view->selectionManager();
    manager.setSelectedRanges({{1, 2}, {5, 0}, {8, 1}});
    // Two characters become five, a shift of 3. The selection ending at 3 lies before the edit and
    // stays. The caret at 5 was inside the replaced text and goes to its new end, 4 + 5 = 9. (8,
    // 1) moves to 11 and becomes a caret.
    manager.didReplaceCharacters({4, 2}, 5);
    EXPECT_EQ(manager.selectedRanges(), (std::vector<TextRange>{{1, 2}, {9, 0}, {11, 0}}));
}

TEST(TextSelectionManager, SelectionsThatBecomeEqualCollapse)
{
    TextViewHarness harness(u"0123456789");
    TextSelectionManager &manager = *harness.view->selectionManager();
    manager.setSelectedRanges({{3, 0}, {5, 0}});
    // Both carets lie inside the deleted characters 2 to 5 and move to 2, where only one of them
    // is kept.
    manager.didReplaceCharacters({2, 4}, 0);
    EXPECT_EQ(manager.selectedRanges(), (std::vector<TextRange>{{2, 0}}));
}

TEST(TextSelectionManager, CaretViewsExistOnlyNearTheVisibleTextOfAFocusedView)
{
    TextViewHarness harness(u"|" + repeatedLines(u"line\n", 300), QSize(400, 200));
    TextSelectionManager &manager = *harness.view->selectionManager();
    EXPECT_TRUE(manager.textSelections().front()->view);

    // Scrolled more than three lines beyond the visible rect: no view.
    harness.view->scrollToPoint(QPointF(0, harness.lineHeight() * 100));
    // Lays out the view at the new scroll position before the caret view is checked.
    harness.view->layoutIfNeeded();
    EXPECT_FALSE(manager.textSelections().front()->view);
    harness.view->scrollToPoint(QPointF(0, 0));
    harness.view->layoutIfNeeded();
    EXPECT_TRUE(manager.textSelections().front()->view);

    // Without focus, selections change but no caret view is made.
    harness.view->resignFirstResponder();
    EXPECT_FALSE(manager.textSelections().front()->view);
    Counter counter(manager);
    manager.setSelectedRange({5, 0});
    EXPECT_EQ(counter.count, 1);
    EXPECT_FALSE(manager.textSelections().front()->view);
}

TEST(TextSelectionManager, RecolouringTheCaret)
{
    TextViewHarness harness(u"ab|c");
    TextSelectionManager &manager = *harness.view->selectionManager();
    // The caret view was made before this call, so the new colour has to reach an existing view.
    manager.setInsertionPointColor(Qt::red);
    auto *cursor = dynamic_cast<CursorView *>(manager.textSelections().front()->view.data());
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->color(), QColor(Qt::red));
}

TEST(TextSelectionManager, TheSystemCaretIsAPlainIndicator)
{
    TextViewHarness harness(u"ab|c");
    TextSelectionManager &manager = *harness.view->selectionManager();
    manager.setUseSystemCursor(true);
    // Applies the setting to the selection that is already there before its view is checked.
    manager.reapplySelectionViews();
    EXPECT_NE(dynamic_cast<InsertionIndicatorView *>(manager.textSelections().front()->view.data()), nullptr);
}

TEST(TextSelectionManager, EditsOfTheTextKeepSelectionsInPlace)
{
    // Inserting three characters at 3 with a caret at 3 and a selection
    // (10, 2) leaves carets at 6 and 13.
    TextViewHarness harness(u"0123456789abcdef");
    TextSelectionManager &manager = *harness.view->selectionManager();
    manager.setSelectedRanges({{3, 0}, {10, 2}});
    // Edits through the view instead of calling didReplaceCharacters, so this also covers the view
    // passing its edits on. A caret exactly at the insertion point moves behind the new text.
    harness.view->replaceCharacters(TextRange(3, 0), u"xyz");
    EXPECT_EQ(manager.selectedRanges(), (std::vector<TextRange>{{6, 0}, {13, 0}}));
}

} // namespace
} // namespace wordloom::testing
