// Mouse selection by synthesized mouse events on an offscreen view: clicks,
// double and triple clicks, shift-clicks, added carets, column selection
// and the autoscroll of a drag past the viewport.

#include "WordloomTextView/tests/TextViewFixture.h"

#include <QMouseEvent>

#include <gtest/gtest.h>

namespace wordloom::testing {
namespace {

// Plays mouse gestures on a harness's viewport. It keeps a reference, so the harness has to
// outlive it, and it sends events directly to the widget without moving the real pointer.
struct Mouse {
    TextViewHarness &harness;

    QWidget *viewport() const { return harness.view->viewport(); }

    // The viewport point over the left part of the character at `offset`.
    QPointF pointAt(TextOffset offset) const
    {
        // The result is dereferenced unchecked, so `offset` must be one the layout has a rectangle
        // for. The rectangle is in the text's coordinates; viewportPoint accounts for the
        // scrolling.
        const QRectF rect = *harness.view->layoutManager()->rectForOffset(offset);
        // One unit inside the left edge, at mid-height, a click belongs to the character at
        // `offset` and puts the caret before it, not after it.
        return harness.view->viewportPoint(QPointF(rect.left() + 1, rect.center().y()));
    }

    // Follows Qt's two button arguments: `button` is the one that caused the event, `buttons`
    // those held once it has happened. A press has the left button in both, a release has no
    // button left in `buttons`, and a move has no causing button but still holds the left one.
    void send(QEvent::Type type, QPointF point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {},
              Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent event(type, point, viewport()->mapToGlobal(point), button, buttons, modifiers);
        // sendEvent returns only after the event is handled, so the event can live on the stack
        // and its effect can be checked at once.
        QApplication::sendEvent(viewport(), &event);
        // Lays out after each event, so that the next pointAt works from current positions.
        harness.view->layoutIfNeeded();
    }
    void press(QPointF point, Qt::KeyboardModifiers modifiers = {}) { send(QEvent::MouseButtonPress, point, Qt::LeftButton, modifiers); }
    void release(QPointF point, Qt::KeyboardModifiers modifiers = {})
    {
        send(QEvent::MouseButtonRelease, point, Qt::NoButton, modifiers);
    }
    void move(QPointF point, Qt::KeyboardModifiers modifiers = {})
    {
        send(QEvent::MouseMove, point, Qt::LeftButton, modifiers, Qt::NoButton);
    }
    void click(QPointF point, Qt::KeyboardModifiers modifiers = {})
    {
        press(point, modifiers);
        release(point, modifiers);
    }
    // Qt delivers the second press of a double click as MouseButtonDblClick in place of
    // MouseButtonPress, so the order is press, release, double click, release.
    void doubleClick(QPointF point)
    {
        click(point);
        send(QEvent::MouseButtonDblClick, point, Qt::LeftButton);
        release(point);
    }
    // Qt has no event for a third click: it arrives as an ordinary press, and the view has to
    // count it itself. The clock is not advanced in between, so the three count as one gesture.
    void tripleClick(QPointF point)
    {
        doubleClick(point);
        click(point);
    }
    // Time passes between gestures, so they do not count as one multi-click.
    void pause() { harness.clock.advance(2); }
};

TEST(TextViewMouse, AClickPlacesTheCaret)
{
    TextViewHarness harness(u"|hello world");
    Mouse mouse{harness};
    // Offset 6 is the w of world.
    mouse.click(mouse.pointAt(6));
    EXPECT_EQ(toUtf8(harness.marked()), "hello |world");
}

TEST(TextViewMouse, AClickBelowTheTextGoesToItsEnd)
{
    TextViewHarness harness(u"|ab\ncd");
    Mouse mouse{harness};
    // Six line heights down is well below a text of two lines.
    mouse.click(QPointF(5, harness.lineHeight() * 6));
    EXPECT_EQ(toUtf8(harness.marked()), "ab\ncd|");
}

TEST(TextViewMouse, DoubleClickSelectsAWordBlanksOrNothing)
{
    TextViewHarness harness(u"|foo   bar+baz\nx");
    Mouse mouse{harness};
    // The offsets clicked are 1 in foo (0 to 2), 4 in the blanks (3 to 5), 9 on the plus sign and
    // 12 in baz (10 to 12). On the plus sign nothing is selected and the caret stands before it.
    mouse.doubleClick(mouse.pointAt(1));
    EXPECT_EQ(toUtf8(harness.marked()), "[foo]   bar+baz\nx");
    mouse.pause();
    mouse.doubleClick(mouse.pointAt(4));
    EXPECT_EQ(toUtf8(harness.marked()), "foo[   ]bar+baz\nx");
    mouse.pause();
    mouse.doubleClick(mouse.pointAt(9));
    EXPECT_EQ(toUtf8(harness.marked()), "foo   bar|+baz\nx");
    mouse.pause();
    mouse.doubleClick(mouse.pointAt(12));
    EXPECT_EQ(toUtf8(harness.marked()), "foo   bar+[baz]\nx");
}

TEST(TextViewMouse, TripleClickSelectsTheLineWithItsBreak)
{
    TextViewHarness harness(u"|one\ntwo two\nthree");
    Mouse mouse{harness};
    // Offset 5 lies in the second line, which starts at 4 and has 8 units with its break, so the
    // selection ends at 12, the start of the third line.
    mouse.tripleClick(mouse.pointAt(5));
    EXPECT_EQ(toUtf8(harness.marked()), "one\n[two two\n]three");
    // The mode is still in force after the last release.
    EXPECT_EQ(harness.view->cursorSelectionMode, CursorSelectionMode::line);
}

TEST(TextViewMouse, ShiftClickExtendsTheSelection)
{
    struct Row {
        TextRange selection;
        TextOffset click;
        TextRange expected;
    };
    const std::u16string text = u"0123456789abcdefghij0123456789";
    // Four rows start from the selection 10 to 20 or extend it. A click inside moves the nearer
    // end: 12 gives 12 to 20, and 18 gives 10 to 18. At 15, equally far from both, the start
    // moves. A click at 25 extends the end. The last row starts from a caret at 10, and a click at
    // 4 selects 4 to 10.
    for (const Row &row : {Row{{10, 10}, 12, {12, 8}}, Row{{10, 10}, 18, {10, 8}}, Row{{10, 10}, 15, {15, 5}}, Row{{10, 10}, 25, {10, 15}},
                           Row{{10, 0}, 4, {4, 6}}}) {
        // A new view for each row, so that the clicks of two rows can't join into a double click.
        TextViewHarness harness(u"|" + text);
        harness.view->selectionManager()->setSelectedRange(row.selection);
        Mouse mouse{harness};
        mouse.click(mouse.pointAt(row.click), Qt::ShiftModifier);
        EXPECT_EQ(harness.view->selectedRange(), row.expected) << "click at " << row.click;
    }
}

TEST(TextViewMouse, ShiftMetaClickAddsACaret)
{
    TextViewHarness harness(u"a|bcdef");
    Mouse mouse{harness};
    // Offset 4 is the e. The caret at 1 stays and a second one appears at 4; the typing below
    // proves that both take input.
    mouse.click(mouse.pointAt(4), Qt::ShiftModifier | Qt::MetaModifier);
    EXPECT_EQ(toUtf8(harness.marked()), "a|bcd|ef");
    harness.press("text:x");
    EXPECT_EQ(toUtf8(harness.marked()), "ax|bcdx|ef");
}

TEST(TextViewMouse, DraggingSelectsFromTheFirstDragPoint)
{
    TextViewHarness harness(u"|hello world");
    Mouse mouse{harness};
    mouse.press(mouse.pointAt(2));
    // This first small move stays over the same character, so the drag starts at offset 2 whether
    // its start is taken from the press or from the first move.
    mouse.move(mouse.pointAt(2) + QPointF(2, 0));
    mouse.move(mouse.pointAt(8));
    mouse.release(mouse.pointAt(8));
    EXPECT_EQ(toUtf8(harness.marked()), "he[llo wo]rld");
}

TEST(TextViewMouse, WordModeDragSelectsWholeWords)
{
    TextViewHarness harness(u"|alpha beta gamma");
    Mouse mouse{harness};
    // Press, release, and the second press held as the drag begins.
    mouse.click(mouse.pointAt(2));
    // The second press gets no release here, so the moves that follow are a drag in word mode. It
    // runs from offset 2 in alpha to 13 in gamma, and both end words are taken whole.
    mouse.send(QEvent::MouseButtonDblClick, mouse.pointAt(2), Qt::LeftButton);
    mouse.move(mouse.pointAt(2) + QPointF(2, 0));
    mouse.move(mouse.pointAt(13));
    mouse.release(mouse.pointAt(13));
    EXPECT_EQ(toUtf8(harness.marked()), "[alpha beta gamma]");
}

TEST(TextViewMouse, AltDragSelectsAColumn)
{
    TextViewHarness harness(u"|abcdef\na\nabcdef\nabcdef");
    Mouse mouse{harness};
    // pointAt lies one unit inside a character; taking that unit off puts the corner exactly on
    // the column boundary. The other corner is offset 20, column 4 of the last line, which starts
    // at 16.
    const QPointF from = mouse.pointAt(2) - QPointF(1, 0);
    const QPointF to = mouse.pointAt(16 + 4) - QPointF(1, 0);
    mouse.press(from, Qt::AltModifier);
    // A first move of one unit down begins the drag without leaving the column.
    mouse.move(from + QPointF(0, 1), Qt::AltModifier);
    mouse.move(to, Qt::AltModifier);
    mouse.release(to, Qt::AltModifier);
    // The short line ends before the column and drops out.
    EXPECT_EQ(toUtf8(harness.marked()), "ab[cd]ef\na\nab[cd]ef\nab[cd]ef");
}

TEST(TextViewMouse, AColumnOverNoCharactersMakesCarets)
{
    TextViewHarness harness(u"|abc\nabc\nabc");
    Mouse mouse{harness};
    const QPointF from = mouse.pointAt(1) - QPointF(1, 0);
    // Offset 9 is the b of the third line, straight below the b where the drag starts. The column
    // has no width, so each line gets a caret at column 1 instead of a selection.
    const QPointF to = mouse.pointAt(9) - QPointF(1, 0);
    mouse.press(from, Qt::AltModifier);
    mouse.move(from + QPointF(0, 1), Qt::AltModifier);
    mouse.move(to, Qt::AltModifier);
    mouse.release(to, Qt::AltModifier);
    EXPECT_EQ(toUtf8(harness.marked()), "a|bc\na|bc\na|bc");
}

TEST(TextViewMouse, DraggingPastTheBottomScrollsWhileTheButtonIsHeld)
{
    // Two hundred lines in a viewport 200 units high leave plenty of text to scroll through.
    TextViewHarness harness(u"|" + repeatedLines(u"line\n", 200), QSize(400, 200));
    Mouse mouse{harness};
    mouse.press(mouse.pointAt(0));
    mouse.move(mouse.pointAt(0) + QPointF(3, 0));
    // Past the bottom edge; the mouse then stays still.
    const QPointF below(20, 200 + harness.lineHeight() * 2);
    mouse.move(below);
    // The move alone may already scroll and extend the selection, so both values are taken here as
    // the baseline for what time adds.
    const double afterMove = harness.view->scrollOrigin().y();
    const TextOffset selectedAfterMove = harness.view->selectedRange().end();
    EXPECT_GT(afterMove, 0);
    // No mouse event is sent from here on, only the harness's clock moves, so further scrolling
    // and selecting must come from the autoscroll timer.
    harness.clock.advance(0.022 * 10);
    EXPECT_GT(harness.view->scrollOrigin().y(), afterMove);
    EXPECT_GT(harness.view->selectedRange().end(), selectedAfterMove);
    // The start of the selection stays where the drag began, while the end follows the scrolling.
    EXPECT_EQ(harness.view->selectedRange().location, 0);
    // Releasing the button stops the autoscroll.
    mouse.release(below);
    EXPECT_FALSE(harness.view->isAutoscrollTimerActive());
    const double released = harness.view->scrollOrigin().y();
    // The timer test above looks at a flag; letting the clock run on shows that the view really
    // stays put.
    harness.clock.advance(1);
    EXPECT_EQ(harness.view->scrollOrigin().y(), released);
}

TEST(TextViewMouse, AClickInAReadOnlyViewLeavesTheCaret)
{
    TextViewHarness harness(u"ab|cdef");
    harness.view->setEditable(false);
    Mouse mouse{harness};
    // Offset 5 is away from the caret at 2, so a click that moved it would show in the marks.
    mouse.click(mouse.pointAt(5));
    EXPECT_EQ(toUtf8(harness.marked()), "ab|cdef");
    // Double-clicks still select.
    mouse.pause();
    mouse.doubleClick(mouse.pointAt(5));
    // The word at the caret, which the first click left where it was.
    EXPECT_EQ(harness.view->selectedRange(), TextRange(0, 6));
}

} // namespace
} // namespace wordloom::testing
