// Emphasis groups and their layers, and the view as an accessible text area.

#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/tests/TextViewFixture.h"
#include "WordloomTextView/textview/TextViewAccessibility.h"

#include <QAccessible>
#include <QApplication>

#include <functional>

#include <gtest/gtest.h>

namespace wordloom::testing {
namespace {

// Drives emphasis groups and the accessible interface through a TextViewHarness, whose marked-up
// string supplies both text and selection: a bar is the caret, and square brackets enclose a
// selected range. The emphasis tests add, replace or remove named groups, then check what is
// stored, which layers exist, and what happened to the selection. The accessibility tests go
// through Qt's interface or TextViewAccessible directly and compare the answers with the view's
// own state. Ranges are a location and a length in UTF-16 units, while Qt's text interface takes
// start and end offsets.
Emphasis match(TextOffset location, TextOffset length, bool inactive = false)
{
    // The values are positional, so the field order of Emphasis matters here. The fourth is the
    // inactive flag; the other two booleans start false, and tests that need flash or
    // selectInDocument set them on the returned copy.
    return Emphasis{TextRange(location, length), EmphasisStyle::standard(), false, inactive, false};
}

// A second add under the same name merges into the group: 12 and 1 followed by 5 must come back as
// 1, 5, 12.
TEST(EmphasisManager, AddingTwiceKeepsBothListsInLocationOrder)
{
    TextViewHarness harness(u"|0123456789 0123456789");
    EmphasisManager &emphasis = *harness.view->emphasisManager();
    emphasis.addEmphases({match(12, 2), match(1, 2)}, "find");
    emphasis.addEmphases({match(5, 1)}, "find");
    const std::vector<Emphasis> stored = emphasis.getEmphases("find");
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].range.location, 1);
    EXPECT_EQ(stored[1].range.location, 5);
    EXPECT_EQ(stored[2].range.location, 12);
    // A group added with no emphases still exists, so hasGroup and an empty getEmphases result say
    // different things.
    emphasis.addEmphases({}, "empty");
    EXPECT_TRUE(emphasis.hasGroup("empty"));
    EXPECT_TRUE(emphasis.getEmphases("empty").empty());
    // Removing a name that was never added must be harmless. The replace after it drops all three
    // earlier matches, which is why one remains.
    emphasis.removeEmphases("never-added");
    emphasis.replaceEmphases({match(2, 1)}, "find");
    EXPECT_EQ(emphasis.getEmphases("find").size(), 1u);
}

// Suppression needs an active match whose range equals the selection. The same range (2, 2) is
// tried inactive, then active, then removed, so the suppressed list must go from empty to one
// entry and back.
TEST(EmphasisManager, AnActiveMatchSuppressesTheFillOfAnEqualSelection)
{
    TextViewHarness harness(u"ab[cd]ef");
    EmphasisManager &emphasis = *harness.view->emphasisManager();
    emphasis.addEmphases({match(2, 2, true)}, "find");
    EXPECT_TRUE(harness.view->selectionManager()->suppressedSelectionRanges().empty());
    emphasis.replaceEmphases({match(2, 2)}, "find");
    EXPECT_EQ(harness.view->selectionManager()->suppressedSelectionRanges(), (std::vector<TextRange>{{2, 2}}));
    emphasis.removeEmphases("find");
    EXPECT_TRUE(harness.view->selectionManager()->suppressedSelectionRanges().empty());
}

// The emphases are given as 6 then 1, yet the selection comes back in location order.
TEST(EmphasisManager, SelectingInTheDocumentSelectsEveryAskingRange)
{
    TextViewHarness harness(u"|0123456789");
    Emphasis first = match(6, 2);
    first.selectInDocument = true;
    Emphasis second = match(1, 1);
    second.selectInDocument = true;
    harness.view->emphasisManager()->addEmphases({first, second}, "find");
    EXPECT_EQ(harness.view->selectionManager()->selectedRanges(), (std::vector<TextRange>{{1, 1}, {6, 2}}));
}

TEST(EmphasisManager, OnlyMatchesNearTheVisibleTextHaveLayers)
{
    TextViewHarness harness(u"|" + repeatedLines(u"abcdefghi\n", 2000), QSize(400, 200));
    EmphasisManager &emphasis = *harness.view->emphasisManager();
    std::vector<Emphasis> all;
    // Each line is ten units with its newline, so match i covers the first three characters of
    // line i. Only match 0 is active.
    for (int i = 0; i < 2000; ++i)
        all.push_back(match(i * 10, 3, i != 0));
    emphasis.addEmphases(all, "find");
    const TextRange visible = *harness.view->visibleTextRange();
    std::size_t expected = 0;
    for (const Emphasis &item : all) {
        // The window reaches 2000 units, or 200 of these lines, beyond each end of the visible
        // text, with both limits included.
        if (item.range.location >= visible.location - 2000 && item.range.location <= visible.end() + 2000)
            ++expected;
    }
    EXPECT_EQ(emphasis.liveLayerCount("find"), expected);
    // Guards the count above: if every match fell inside the window, equality would prove nothing
    // about leaving layers out.
    EXPECT_LT(expected, all.size());

    // Scrolling moves the window of layers on the next draw, without a pop.
    harness.view->scrollToPoint(QPointF(0, harness.lineHeight() * 1000));
    // The layout has to settle after the scroll before the layers are updated, since their window
    // follows the visible range.
    harness.view->layoutIfNeeded();
    emphasis.updateLayerBackgrounds();
    const TextRange moved = *harness.view->visibleTextRange();
    EXPECT_EQ(emphasis.layerFor("find", 0), nullptr);
    // Matches start at multiples of ten, so dividing the offset by ten gives the index: a visible
    // start of 10000 means match 1000.
    const EmphasisLayer *layer = emphasis.layerFor("find", std::size_t(moved.location / 10));
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->popStart.has_value());
}

// The layers' geometry is worked out again on a draw only when what it
// follows from changed: draws that change nothing (a caret's blink, a
// sideways scroll) leave it; an edit, a scroll to other lines or a change
// of the groups lays it out again, and then it is what a fresh layout gives.
TEST(EmphasisManager, DrawsLayOutTheLayersAgainOnlyWhenWhatTheyFollowChanged)
{
    // A line is 23 units with its newline, so 6 is "beta" on the first line, 29 the same word on
    // the second and 52 on the third.
    TextViewHarness harness(u"|" + repeatedLines(u"alpha beta gamma delta\n", 400), QSize(400, 200));
    EmphasisManager &emphasis = *harness.view->emphasisManager();
    const Emphasis squiggle{TextRange(6, 4), EmphasisStyle::squiggle(Qt::red)};
    emphasis.addEmphases({squiggle}, "diagnostics");
    emphasis.addEmphases({match(29, 4)}, "find");
    QWidget *surface = harness.view->documentSurface();
    auto draw = [&] {
        surface->repaint();
        QApplication::processEvents();
    };
    draw();
    const std::size_t settled = emphasis.layerRefreshCount();
    EXPECT_GT(settled, 0u) << "the first draw lays the layers out";

    // One step of the sequence: what to change, and whether the draw after it must lay the layers
    // out again.
    struct Row {
        const char *name;
        std::function<void()> change;
        bool laysOut;
    };
    // The steps share one harness and build on each other, so their order matters: scrolling back
    // needs the scroll before it, and the group removed last is the one just replaced.
    const std::vector<Row> rows = {
        {"a draw that changes nothing", [] {}, false},
        {"another one", [] {}, false},
        {"typing before the squiggle", [&] { harness.view->replaceCharacters(TextRange(0, 0), u"xx", true, true); }, true},
        {"a draw after it", [] {}, false},
        {"scrolling to other lines", [&] { harness.view->scrollToPoint(QPointF(0, harness.lineHeight() * 60)); }, true},
        {"scrolling back", [&] { harness.view->scrollToPoint(QPointF(0, 0)); }, true},
        {"the text moved right by a wider margin",
         [&] { harness.view->layoutManager()->setEdgeInsets({harness.view->layoutManager()->edgeInsets().left + 9, 0}); }, true},
        {"a group replaced", [&] { emphasis.replaceEmphases({match(52, 5)}, "find"); }, true},
        {"a group removed", [&] { emphasis.removeEmphases("find"); }, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Read before the change, so a layout done by the change itself counts too. A step that
        // lays out must do so exactly once across the change, the layout and the draw.
        const std::size_t before = emphasis.layerRefreshCount();
        row.change();
        harness.view->layoutIfNeeded();
        draw();
        EXPECT_EQ(emphasis.layerRefreshCount() - before, row.laysOut ? 1u : 0u);
        // The squiggle's layer must exist after every step. Scrolling 60 lines moves about 1380
        // units, which keeps offset 6 within the 2000-unit window.
        const EmphasisLayer *layer = emphasis.layerFor("diagnostics", 0);
        ASSERT_NE(layer, nullptr);
        // The range is still (6, 4) after "xx" is typed ahead of it, so the stored emphasis is
        // expected to keep its offsets and not move with the text.
        const std::optional<QPainterPath> fresh = emphasis.emphasisPath(squiggle);
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(layer->path == *fresh) << "the layer stands where a fresh layout puts it";
    }
}

TEST(EmphasisManager, SquigglePeaks)
{
    struct Row {
        int characters;
    };
    TextViewHarness harness(u"|abcdefghijklmnop");
    EmphasisManager &emphasis = *harness.view->emphasisManager();
    // The first character's width stands for both characters of the squiggle, which relies on the
    // two being equally wide.
    const double width = harness.view->layoutManager()->rectsFor(TextRange(0, 1)).front().width();
    const Emphasis squiggle{TextRange(0, 2), EmphasisStyle::squiggle(Qt::red)};
    const auto path = emphasis.emphasisPath(squiggle);
    ASSERT_TRUE(path);
    // Moves to the start, one point per peak, then the end.
    const int peaks = std::max(2, int(std::round(2 * width / EmphasisManager::squiggleHalfPeriod)));
    EXPECT_EQ(path->elementCount(), peaks + 2);
    // The text has 16 characters and this range ends at 110, so no path is returned, not one cut
    // short at the text's end.
    const Emphasis beyond{TextRange(10, 100), EmphasisStyle::underline(Qt::blue)};
    EXPECT_FALSE(emphasis.emphasisPath(beyond));
}

// Time comes from the harness clock, so nothing waits. The flash is still there at 0.55 and gone
// at 0.65, and its group goes with it.
TEST(EmphasisManager, AFlashShowsThenFadesAndLeavesItsGroup)
{
    TextViewHarness harness(u"|abcdef");
    EmphasisManager &emphasis = *harness.view->emphasisManager();
    Emphasis flash = match(1, 2);
    flash.flash = true;
    emphasis.addEmphases({flash}, "flash");
    EXPECT_EQ(emphasis.liveLayerCount("flash"), 1u);
    harness.clock.advance(0.55);
    EXPECT_TRUE(emphasis.hasGroup("flash"));
    harness.clock.advance(0.1);
    EXPECT_FALSE(emphasis.hasGroup("flash"));
}

TEST(EmphasisManager, RemovingAllRestoresTheSelectionColour)
{
    TextViewHarness harness(u"|abcdef");
    TextSelectionManager &selections = *harness.view->selectionManager();
    // Read before any emphasis is added. The colour set while the group exists must not survive
    // removeAllEmphases.
    const QColor original = selections.selectionBackgroundColor;
    harness.view->emphasisManager()->addEmphases({match(1, 1)}, "find");
    selections.selectionBackgroundColor = Qt::green;
    harness.view->emphasisManager()->removeAllEmphases();
    EXPECT_EQ(selections.selectionBackgroundColor, original);
}

// --- Accessibility ---

TEST(TextViewAccessibility, TheViewIsAnEditableTextArea)
{
    TextViewHarness harness(u"ab|c");
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(harness.view.get());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Text Editor"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("abc"));
    ASSERT_NE(accessible->textInterface(), nullptr);
    EXPECT_EQ(accessible->textInterface()->cursorPosition(), 2);
    EXPECT_EQ(accessible->textInterface()->characterCount(), 3);
    // The selection as assistive technology reads and sets it.
    EXPECT_EQ(accessible->textInterface()->selectionCount(), 0) << "a caret is no selection";
    // Qt passes a start and an end, so 1 and 3 become location 1 with length 2.
    accessible->textInterface()->setSelection(0, 1, 3);
    EXPECT_EQ(harness.view->selectionManager()->selectedRanges(), (std::vector<TextRange>{TextRange(1, 2)}));
    int start = -1, end = -1;
    accessible->textInterface()->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(1, 3));
    EXPECT_EQ(accessible->textInterface()->text(start, end), QStringLiteral("bc"));
    accessible->textInterface()->setCursorPosition(2);
    ASSERT_NE(accessible->editableTextInterface(), nullptr);
    // An insertion through the accessible interface has to be undoable, like an ordinary edit.
    accessible->editableTextInterface()->insertText(0, QStringLiteral(">"));
    EXPECT_EQ(harness.text(), u">abc");
    EXPECT_TRUE(harness.view->undoManager()->canUndo());
}

// The emoji is a surrogate pair, two units long, so the text has length 3 and x sits at 2. A range
// covering half the pair widens to all of it; a range running past the end gives no string, and
// the end index gives no range.
TEST(TextViewAccessibility, RangesAreWholeCharacters)
{
    TextViewHarness harness(u"\U0001F600|x");
    TextViewAccessible accessible(harness.view.get());
    EXPECT_EQ(accessible.accessibilityRangeForIndex(0), TextRange(0, 2));
    EXPECT_EQ(accessible.accessibilityString(TextRange(0, 1)), std::optional(std::u16string(u"\U0001F600")));
    EXPECT_EQ(accessible.accessibilityString(TextRange(2, 5)), std::nullopt);
    EXPECT_EQ(accessible.accessibilityRangeForIndex(3), TextRange::none());
}

TEST(TextViewAccessibility, SelectionsAndLines)
{
    TextViewHarness harness(u"abc\ndef|gh");
    TextViewAccessible accessible(harness.view.get());
    // A caret is an empty range with an empty string, distinct from having no selection at all,
    // which is tested at the end.
    EXPECT_EQ(accessible.accessibilitySelectedTextRange(), TextRange(7, 0));
    EXPECT_EQ(accessible.accessibilitySelectedText(), std::optional(std::u16string()));
    EXPECT_EQ(accessible.accessibilityInsertionPointLineNumber(), 1);
    // The text is 9 units long. The end offset still belongs to the last line, while 10 lies
    // beyond it and gives -1.
    EXPECT_EQ(accessible.accessibilityLine(9), 1);
    EXPECT_EQ(accessible.accessibilityLine(10), -1);
    // A line's range includes its newline, hence 4 for "abc". Line numbers out of bounds give (0,
    // 0), not the none range.
    EXPECT_EQ(accessible.accessibilityRangeForLine(0), TextRange(0, 4));
    EXPECT_EQ(accessible.accessibilityRangeForLine(-1), TextRange(0, 0));
    EXPECT_EQ(accessible.accessibilityRangeForLine(2), TextRange(0, 0));
    EXPECT_EQ(accessible.accessibilityFrame(TextRange(1, 0)), QRect());
    EXPECT_FALSE(accessible.accessibilityFrame(TextRange(1, 2)).isEmpty());

    // Set out of order on purpose: the single-range getter must report the earliest range, (3, 1).
    accessible.setAccessibilitySelectedTextRanges({{6, 2}, {3, 1}});
    EXPECT_EQ(accessible.accessibilitySelectedTextRange(), TextRange(3, 1));
    EXPECT_EQ(accessible.accessibilitySelectedTextRanges().size(), 2u);
    accessible.setAccessibilitySelectedTextRanges({});
    EXPECT_EQ(accessible.accessibilitySelectedTextRange(), TextRange::none());
    EXPECT_EQ(accessible.accessibilitySelectedText(), std::nullopt);
    EXPECT_EQ(accessible.accessibilityInsertionPointLineNumber(), -1);
}

TEST(TextViewAccessibility, AskingToDropFocusFocusesTheView)
{
    TextViewHarness harness(u"ab|c");
    // Focus is given up first, so that the final check can only pass if the call below brings it
    // back.
    harness.view->resignFirstResponder();
    TextViewAccessible accessible(harness.view.get());
    accessible.setAccessibilityFocused(false);
    EXPECT_TRUE(harness.view->isFirstResponder());
}

} // namespace
} // namespace wordloom::testing
