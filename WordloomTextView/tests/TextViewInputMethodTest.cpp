// Input-method composition through synthesized QInputMethodEvents: the
// preedit is provisional text, the commit is the only recorded edit, and
// text a composition keeps or replaces is recorded so undo stays in place.

#include "WordloomTextView/tests/TextViewFixture.h"

#include <QInputMethodEvent>

#include <gtest/gtest.h>

namespace wordloom::testing {
namespace {

// The cursor attribute puts the caret after the last unit of the preedit, and its length of 1
// keeps the caret visible. The event has no commit string, so it only sets or replaces provisional
// text. `sendEvent` delivers synchronously, so callers can check the view right after this
// returns.
void sendPreedit(TextView &view, const QString &preedit)
{
    QList<QInputMethodEvent::Attribute> attributes;
    attributes.append(QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(preedit.size()), 1));
    QInputMethodEvent event(preedit, attributes);
    QApplication::sendEvent(&view, &event);
}

// A default-constructed event has an empty preedit, so this one event both inserts `commit` and
// ends the composition.
void sendCommit(TextView &view, const QString &commit)
{
    QInputMethodEvent event;
    event.setCommitString(commit);
    QApplication::sendEvent(&view, &event);
}

// With preedit and commit both empty, the event takes the provisional text away and puts nothing
// in its place.
void sendCancel(TextView &view)
{
    QInputMethodEvent event(QString(), {});
    QApplication::sendEvent(&view, &event);
}

// One range per caret being composed at, whereas the view's own `markedRange()` reports a single
// range.
std::vector<TextRange> markedRanges(TextView &view)
{
    return view.layoutManager()->markedTextManager().markedRanges;
}

TEST(InputMethod, PreeditAtTwoCaretsThenCommit)
{
    TextViewHarness harness(u"01234|56789|");
    TextView &view = *harness.view;

    sendPreedit(view, QStringLiteral("ab"));
    // The carets start at 5 and 10. The two units inserted at the first caret push the second
    // range to 10 + 2 = 12.
    EXPECT_EQ(markedRanges(view), (std::vector<TextRange>{{5, 2}, {12, 2}}));
    EXPECT_EQ(toUtf8(harness.marked()), "01234ab|56789ab|");

    sendPreedit(view, QStringLiteral("abc"));
    // A new preedit replaces the old one rather than adding to it, so the second range starts at
    // 10 + 3 = 13, not 15.
    EXPECT_EQ(markedRanges(view), (std::vector<TextRange>{{5, 3}, {13, 3}}));
    EXPECT_EQ(toUtf8(harness.marked()), "01234abc|56789abc|");
    EXPECT_TRUE(view.hasMarkedText());
    EXPECT_EQ(view.markedRange(), TextRange(5, 3));

    sendCommit(view, QStringLiteral("x"));
    EXPECT_FALSE(view.hasMarkedText());
    EXPECT_EQ(toUtf8(harness.marked()), "01234x|56789x|");

    // The history holds the committed text and nothing of the preedit.
    EXPECT_EQ(view.undoManager()->undoCount(), 1u);
    // A single undo takes the "x" out at both carets, so a commit at several carets must stay one
    // undo step.
    harness.press("Ctrl+Z");
    EXPECT_EQ(harness.text(), u"0123456789");
    EXPECT_FALSE(view.undoManager()->canUndo());
}

TEST(InputMethod, CancelRemovesThePreeditAndRecordsNothing)
{
    TextViewHarness harness(u"ab|c");
    sendPreedit(*harness.view, QStringLiteral("xyz"));
    EXPECT_EQ(harness.text(), u"abxyzc");
    sendCancel(*harness.view);
    EXPECT_EQ(toUtf8(harness.marked()), "ab|c");
    EXPECT_FALSE(harness.view->hasMarkedText());
    EXPECT_FALSE(harness.view->undoManager()->canUndo());
}

TEST(InputMethod, CommitAndNewPreeditInOneEvent)
{
    TextViewHarness harness(u"|");
    sendPreedit(*harness.view, QStringLiteral("ni"));
    QList<QInputMethodEvent::Attribute> attributes;
    QInputMethodEvent event(QStringLiteral("h"), attributes);
    event.setCommitString(QStringLiteral("你"));
    // The commit takes the place of "ni" and the new preedit follows it. "你" is one UTF-16 unit,
    // so the marked range starts at 1.
    QApplication::sendEvent(harness.view.get(), &event);
    EXPECT_EQ(toUtf8(harness.marked()), "你h|");
    EXPECT_EQ(markedRanges(*harness.view), (std::vector<TextRange>{{1, 1}}));
}

TEST(InputMethod, ATypedKeyEndsTheComposition)
{
    TextViewHarness harness(u"|");
    sendPreedit(*harness.view, QStringLiteral("ka"));
    // The "z" arrives as a key event, not an input-method event. Here the preedit "ka" is dropped,
    // unlike when a caret move ends the composition.
    harness.press("text:z");
    EXPECT_EQ(toUtf8(harness.marked()), "z|");
    EXPECT_FALSE(harness.view->hasMarkedText());
}

TEST(InputMethod, TextKeptWhenTheCompositionEndsIsRecorded)
{
    TextViewHarness harness(u"|");
    harness.press("text:h");
    harness.press("text:i");
    harness.press("text: ");
    sendPreedit(*harness.view, QStringLiteral("ab"));
    // Moving the caret out of the marked text ends the composition; its
    // text stays.
    harness.press("Ctrl+Home");
    EXPECT_FALSE(harness.view->hasMarkedText());
    EXPECT_EQ(toUtf8(harness.marked()), "|hi ab");
    // The kept text joins the typing before it, as typed text would.
    harness.press("Ctrl+Z");
    // The first undo removes " ab" as one step: the space begins a new undo group after "hi", and
    // the kept preedit joins it.
    EXPECT_EQ(harness.text(), u"hi");
    harness.press("Ctrl+Z");
    EXPECT_EQ(harness.text(), u"");
}

TEST(InputMethod, ASelectionTheCompositionReplacesComesBackOnUndo)
{
    TextViewHarness harness(u"a[bc]d");
    sendPreedit(*harness.view, QStringLiteral("x"));
    EXPECT_EQ(toUtf8(harness.marked()), "ax|d");
    sendCommit(*harness.view, QStringLiteral("y"));
    EXPECT_EQ(toUtf8(harness.marked()), "ay|d");
    harness.press("Ctrl+Z");
    // Removing "bc" is a step of its own, so the first undo takes out only "y". The second brings
    // back both the text and its selection.
    EXPECT_EQ(harness.text(), u"ad");
    harness.press("Ctrl+Z");
    EXPECT_EQ(toUtf8(harness.marked()), "a[bc]d");
}

TEST(InputMethod, QueriesDescribeTheCaret)
{
    TextViewHarness harness(u"abc\nde|f");
    TextView &view = *harness.view;
    EXPECT_TRUE(view.inputMethodQuery(Qt::ImEnabled).toBool());
    // The surrounding text is the caret's line alone, and the cursor position counts from that
    // line's start: 6 - 4 = 2.
    EXPECT_EQ(view.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("def"));
    EXPECT_EQ(view.inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
    const QRectF rect = view.inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    // A caret on the first line would have its top near 0, so half a line height is enough to show
    // that the rectangle is on the second line.
    EXPECT_GT(rect.top(), harness.lineHeight() * 0.5);
    EXPECT_GT(rect.height(), 0);
    EXPECT_EQ(view.selectedRange(), TextRange(6, 0));
    EXPECT_EQ(view.markedRange(), TextRange::none());
}

TEST(InputMethod, ANonEditableViewTakesNoComposition)
{
    TextViewHarness harness(u"ab|c");
    harness.view->setEditable(false);
    // Preedit and commit are both sent, since either one alone could change the text.
    sendPreedit(*harness.view, QStringLiteral("x"));
    sendCommit(*harness.view, QStringLiteral("y"));
    EXPECT_EQ(harness.text(), u"abc");
}

} // namespace
} // namespace wordloom::testing
