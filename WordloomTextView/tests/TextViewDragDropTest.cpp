// Text dropped on the view: moves within it, copies, URLs, drops from
// outside through real drop events, and drops that must be refused.

#include "WordloomTextView/caret/CursorView.h"
#include "WordloomTextView/tests/TextViewFixture.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace wordloom::testing {
namespace {

// One point right of the left edge keeps the hit on this character and off the boundary with the
// one before; the vertical centre keeps it inside the line.
QPointF documentPointAt(TextViewHarness &harness, TextOffset offset)
{
    const QRectF rect = *harness.view->layoutManager()->rectForOffset(offset);
    return QPointF(rect.left() + 1, rect.center().y());
}

std::unique_ptr<QMimeData> textData(const QString &text)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

TEST(TextViewDrop, AMoveWithinTheViewIsOneUndoStepNamedDrag)
{
    TextViewHarness harness(u"hello [big] world");
    // The brackets mark the selection and are not part of the text, so 15 is its end. The drop is
    // given no place of its own: this call must come first to set it.
    harness.view->updateDropCaret(documentPointAt(harness, 15));
    ASSERT_NE(harness.view->draggingCursorView(), nullptr);
    // The first flag says that the drag began in this view, the second that it copies.
    EXPECT_TRUE(harness.view->performDrop(*textData(QString::fromStdU16String(harness.view->draggedText())), true, false));
    // Both spaces around the removed word remain, and the moved text arrives selected.
    EXPECT_EQ(toUtf8(harness.marked()), "hello  world[big]");
    EXPECT_EQ(harness.view->undoManager()->undoActionName(), u"Drag");
    // A single undo has to take back the removal and the insertion together.
    harness.press("Ctrl+Z");
    EXPECT_EQ(harness.text(), u"hello big world");
}

TEST(TextViewDrop, ACopyLeavesTheSource)
{
    TextViewHarness harness(u"hello [big] world");
    harness.view->updateDropCaret(documentPointAt(harness, 0));
    EXPECT_TRUE(harness.view->performDrop(*textData(QStringLiteral("big")), true, true));
    EXPECT_EQ(toUtf8(harness.marked()), "[big]hello big world");
}

TEST(TextViewDrop, NoCaretOverTheDraggedSelectionAndNoDrop)
{
    TextViewHarness harness(u"hello [big] world");
    // Offset 7 is inside the selection, which covers 6 to 9, so no drop caret appears and the drop
    // has no target.
    harness.view->updateDropCaret(documentPointAt(harness, 7));
    EXPECT_EQ(harness.view->draggingCursorView(), nullptr);
    EXPECT_FALSE(harness.view->performDrop(*textData(QStringLiteral("big")), true, false));
    EXPECT_EQ(harness.text(), u"hello big world");
}

TEST(TextViewDrop, URLsArriveOnLinesOfTheirOwn)
{
    TextViewHarness harness(u"a\r\nb|");
    harness.view->updateDropCaret(documentPointAt(harness, 4));
    QMimeData data;
    data.setUrls({QUrl(QStringLiteral("file:///tmp/one")), QUrl(QStringLiteral("https://example.org/two"))});
    EXPECT_TRUE(harness.view->performDrop(data, false, false));
    // The URLs are joined with the text's own break, \r\n, and no break is put before the first.
    EXPECT_EQ(harness.text(), u"a\r\nbfile:///tmp/one\r\nhttps://example.org/two");
}

TEST(TextViewDrop, ADropFromOutsideLandsWhereTheDragIs)
{
    TextViewHarness harness(u"first| second");
    QMimeData data;
    data.setText(QStringLiteral("[dropped]"));
    const QPointF point = harness.view->viewportPoint(documentPointAt(harness, 6));
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The drag has to enter before it can drop, as with a real one; both events go to the
    // viewport, in its coordinates.
    QApplication::sendEvent(harness.view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(harness.view->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The inner brackets are dropped text, the outer pair marks the selection around it.
    EXPECT_EQ(toUtf8(harness.marked()), "first [[dropped]]second");
    EXPECT_EQ(harness.view->draggingCursorView(), nullptr);
}

TEST(TextViewDrop, AReadOnlyViewTakesNothing)
{
    TextViewHarness harness(u"ab|c");
    harness.view->setEditable(false);
    // A place is offered here too, so the refusal comes from the view being read-only.
    harness.view->updateDropCaret(documentPointAt(harness, 1));
    EXPECT_FALSE(harness.view->performDrop(*textData(QStringLiteral("x")), false, false));
    EXPECT_EQ(toUtf8(harness.marked()), "ab|c");
}

TEST(TextViewDrop, DraggedTextJoinsSelectionsInTextOrder)
{
    TextViewHarness harness(u"[ab]x[cd]");
    // The ranges are set last one first, yet the text comes out in document order, joined by a
    // line break.
    harness.view->selectionManager()->setSelectedRanges({{3, 2}, {0, 2}});
    EXPECT_EQ(harness.view->draggedText(), u"ab\ncd");
}

} // namespace
} // namespace wordloom::testing
