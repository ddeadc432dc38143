// The composer offscreen, over a real chat state: return and the keys that
// send, queue, stop and step through history, the draft, the controls and
// their pills, the queued bubbles, and a send through the real back end.

#include "assistant/ui/composer/view/tests/ComposerViewTestSupport.h"
#include "foundation/testing/PaintedArea.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// Each turn is closed with finish() before the next Return, because a Return while a turn runs
// puts the message in the queue and the count of user texts would not grow. The last part sends
// nothing, so it needs no finish().
TEST_F(ComposerFixture, ReturnSendsShiftReturnBreaksTheLineAndAltReturnSendsToo)
{
    type("first line");
    key(Qt::Key_Return, Qt::ShiftModifier);
    type("second");
    // The line break goes into the draft as one "\n", and the sent message must carry the same
    // characters, so the text is compared both before and after Return.
    EXPECT_EQ(chat->draft(), "first line\nsecond");
    key(Qt::Key_Return);
    drain();
    EXPECT_EQ(userTexts(), (std::vector<std::string>{"first line\nsecond"}));
    EXPECT_EQ(chat->draft(), "");
    EXPECT_TRUE(field->string().isEmpty());
    finish();

    type("again");
    key(Qt::Key_Return, Qt::AltModifier);
    drain();
    EXPECT_EQ(userTexts().size(), 2u) << "only Shift changes Return";
    finish();

    // Three blanks are not an empty draft. Return must neither send them nor clear them, so the
    // count stays at the two messages sent above and the draft keeps its length.
    type("   ");
    key(Qt::Key_Return);
    drain();
    EXPECT_EQ(userTexts().size(), 2u) << "blanks send nothing";
    EXPECT_EQ(chat->draft(), "   ") << "and stay";
}

TEST_F(ComposerFixture, TheDraftFollowsRandomEditsOfTheFieldExactly)
{
    // The seed is drawn under the test's own name, and every later choice comes from this one
    // generator, so the same seed replays the same edits and the step number in a failure can be
    // reached again.
    std::mt19937_64 random(testing::randomSeed("TheDraftFollowsRandomEditsOfTheFieldExactly", 52));
    // Pieces with one-, two-, three- and four-byte characters, lone
    // surrogates among them.
    const std::vector<std::u16string> pieces{u"a", u"word ", u"\n", u"\u00e9t\u00e9", u"\u65e5\u672c", u"\U0001F600", u"x\U0001F680y",
                                             std::u16string(1, char16_t(0xD83D)), std::u16string(1, char16_t(0xDE00))};
    const int operations = testing::environmentCount("OPERATIONS", 400);
    for (int step = 0; step < operations; ++step) {
        // Lengths and offsets count UTF-16 units, not characters. An edit may therefore fall
        // between the two halves of an emoji and leave a lone surrogate behind, beside those
        // inserted on purpose.
        const size_t length = field->text16().size();
        // The offset runs from 0 to length inclusive, so text can also be appended after the last
        // unit.
        const size_t location = length ? random() % (length + 1) : 0;
        // About one step in three removes something, at most five units and not past the end. With
        // length 10 and location 8, min(2, 5) is 2, so 1 or 2 units go. The check that location is
        // below length keeps the modulo from dividing by zero.
        const size_t removed = (random() % 3 == 0 && location < length) ? random() % std::min<size_t>(length - location, 5) + 1 : 0;
        // A quarter of the steps insert nothing. Together with a removal that is a plain deletion;
        // without one it is an empty edit, which must leave field and draft in step as well.
        const std::u16string inserted = random() % 4 == 0 ? std::u16string() : pieces[random() % pieces.size()];
        field->replaceCharacters(wordloom::TextRange(wordloom::TextOffset(location), wordloom::TextOffset(removed)), inserted);
        // The field gives its text in two forms, and both must agree before the draft is compared
        // with one of them. ASSERT ends the run at the first difference, as later edits would bury
        // the step that caused it.
        ASSERT_EQ(field->text16(), field->string().toStdU16String()) << "step " << step;
        // The draft is UTF-8 while the field holds UTF-16. The expected value goes through
        // utf8FromUtf16, so the draft has to render lone surrogates exactly as that function does.
        ASSERT_EQ(chat->draft(), utf8FromUtf16(field->string().toStdU16String())) << "step " << step;
    }
    // And back through undo, step by step, to the empty field.
    for (int step = 0; step < operations * 2 && chat->composerUndo.canUndo(); ++step) {
        field->undo();
        ASSERT_EQ(chat->draft(), utf8FromUtf16(field->string().toStdU16String())) << "undo " << step;
    }
    EXPECT_EQ(chat->draft(), "");
}

// While a preedit string stands in the field, the keys that otherwise send, move the focus or stop
// a turn belong to the input method. The test sends such a string, presses those keys, and then
// commits a different text.
TEST_F(ComposerFixture, AComposingInputMethodOwnsReturn)
{
    // A preedit with no attributes is enough to start a composition. sendEvent delivers it before
    // returning, so the marked text can be checked on the next line.
    QInputMethodEvent preedit(QStringLiteral("にほ"), {});
    QApplication::sendEvent(field, &preedit);
    ASSERT_TRUE(field->hasMarkedText());
    for (Qt::Key owned : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab, Qt::Key_Escape}) key(owned);
    drain();
    EXPECT_TRUE(userTexts().empty()) << "a candidate never sends";
    // The draft holds the uncommitted candidate too, so it equals the preedit text even though
    // nothing has been committed.
    EXPECT_EQ(chat->draft(), "にほ") << "nor breaks the line: the candidate stays as it was";
    EXPECT_TRUE(field->hasFocus()) << "Tab left the focus where it was";
    // A default QInputMethodEvent has an empty preedit. Sent with a commit string it ends the
    // composition and puts the committed text in its place, so the draft reads "日本" and not both
    // texts in a row.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("日本"));
    QApplication::sendEvent(field, &commit);
    EXPECT_EQ(chat->draft(), "日本");
}

// A suggestion is the empty field's placeholder, and Tab takes it into the
// field, keeping the keyboard there; with anything typed, even a blank, Tab
// moves the keyboard on and takes nothing. Right arrow at the end of an
// empty field takes it too; with text it only moves the caret.
TEST_F(ComposerFixture, TabTakesTheSuggestionIntoAnEmptyFieldAndOtherwiseMovesOn)
{
    chat->setSuggestion("resume please", AssistantSuggester::Verdict{AssistantSuggester::Round::First, AssistantSuggester::Outcome::Suggested,
                                                                    std::nullopt, std::nullopt});
    // The placeholder is read from the field and not from the chat, so pending events run first to
    // let the suggestion reach the view.
    QApplication::processEvents();
    ASSERT_TRUE(field->placeholder());
    EXPECT_EQ(*field->placeholder(), "resume please");
    // The keyboard back in the field, as a click in it gives it.
    const auto intoTheField = [&] {
        field->setFocus();
        // Focus may arrive some events after setFocus(), so this waits for it and returns whether
        // it came. The callers assert on that, as a key sent without focus would prove nothing
        // about Tab.
        return testing::runUntil([&] { return field->hasFocus(); });
    };
    ASSERT_TRUE(intoTheField());
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the pair is sent in that
    // form. It comes before the plain Tab, while the field is still empty and the suggestion could
    // be taken.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(chat->draft(), "") << "Shift+Tab takes no suggestion";
    EXPECT_FALSE(field->hasFocus()) << "Shift+Tab moves the keyboard back";
    ASSERT_TRUE(intoTheField());
    key(Qt::Key_Tab);
    EXPECT_EQ(chat->draft(), "resume please") << "Tab takes the suggestion";
    EXPECT_TRUE(field->hasFocus()) << "the keyboard stays on the text it brought";
    drain();
    EXPECT_TRUE(userTexts().empty()) << "taking the suggestion sends nothing";
    // A single blank replaces the text just taken. The suggestion itself remains: once the blank
    // is deleted further down, the Right arrow brings the same words again.
    chat->setDraft(" ");
    QApplication::processEvents();
    key(Qt::Key_Tab);
    EXPECT_EQ(chat->draft(), " ") << "a blank is something typed";
    EXPECT_FALSE(field->hasFocus()) << "Tab with text moves the keyboard on";
    ASSERT_TRUE(intoTheField());
    key(Qt::Key_Right);
    EXPECT_EQ(chat->draft(), " ") << "the arrow after a blank only moves the caret";
    // The Right arrow left the caret behind the blank, so one Backspace empties the field. From
    // here the arrows meet an empty field with a suggestion on offer.
    key(Qt::Key_Backspace);
    // The arrows with modifiers go first, because after the plain arrow the field holds text and
    // they could no longer show that they take nothing.
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(chat->draft(), "") << "only the plain arrow takes it";
    key(Qt::Key_Right);
    EXPECT_EQ(chat->draft(), "resume please");
    EXPECT_TRUE(field->hasFocus()) << "the key was taken";
}

// The first message starts a turn that is not finished here, so the following Returns queue. Send
// and Stop take turns with the draft: an empty draft during a turn shows Stop, and typed text
// shows Send with the tool tip "Queue".
TEST_F(ComposerFixture, TypingMidTurnQueuesAndStopKeepsThreeQueuedMessagesHeld)
{
    type("start");
    key(Qt::Key_Return);
    drain();
    ASSERT_TRUE(chat->isResponding());
    EXPECT_TRUE(composer->stopButton()->isVisibleTo(composer));
    EXPECT_FALSE(composer->sendButton()->isVisibleTo(composer));
    for (const char *text : {"one", "two", "three"}) {
        type(text);
        EXPECT_TRUE(composer->sendButton()->isVisibleTo(composer)) << "typing turns Stop into Send";
        EXPECT_EQ(composer->sendButton()->toolTip(), "Queue");
        key(Qt::Key_Return);
    }
    ASSERT_EQ(chat->queued().size(), 3u);
    // The queue is in the chat state at once, but the bubbles are widgets of the transcript, so
    // events run before they are counted.
    QApplication::processEvents();
    EXPECT_EQ(foot->transcript()->queuedBubbles().size(), 3u) << "each queued message is a bubble";
    // The third Return emptied the draft, which brought Stop back to be clicked. Ending a turn
    // this way must not let the queue run on: the three messages stay and the queue is marked as
    // held.
    QTest::mouseClick(composer->stopButton(), Qt::LeftButton);
    drain();
    EXPECT_EQ(chat->queued().size(), 3u);
    EXPECT_TRUE(chat->queueHeld());
}

// Sends one mouse event straight to the widget, with the point in the widget's own coordinates,
// and returns after it was handled. The checks that follow can therefore read the new state
// without running the event loop.
void sendMouse(QWidget *widget, QEvent::Type type, QPointF point, Qt::MouseButtons buttons)
{
    // Qt keeps the button that caused an event apart from the buttons held after it. A move has no
    // causing button, so it gets NoButton there; a press passes LeftButton as held and a release
    // passes NoButton.
    QMouseEvent event(type, point, widget->mapToGlobal(point), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Gives the ids in queue order, so that one comparison checks both the order and which messages
// are left.
std::vector<std::string> queuedIDs(const AssistantState &chat)
{
    std::vector<std::string> ids;
    for (const PendingMessage &message : chat.queued()) ids.push_back(message.id);
    return ids;
}

// The parts build on one another: the click is undone before the drag, the drag runs on the same
// three rows, and then a fresh queue of two checks the row beside an edit and the remove button.
// Bubble pointers are fetched again after changes to the queue or the edit.
TEST_F(ComposerFixture, QueuedBubblesFollowTheTranscriptAndReorderByDragWithAGhost)
{
    ChatMessage::Init said;
    said.role = Role::User;
    said.content = {ContentBlock::text("earlier")};
    chat->appendMessage(std::make_shared<ChatMessage>(std::move(said)));
    // Held, so that nothing drains while the bubbles are handled.
    chat->setQueueHeld(true);
    chat->setQueued({PendingMessage{"a", "first", {}, std::nullopt}, PendingMessage{"b", "second", {}, std::nullopt},
                     PendingMessage{"c", "third", {}, std::nullopt}});
    // The transcript can be null, which counts as no bubbles. Asking again on each call also picks
    // up rows made or dropped since the last one.
    const auto bubbles = [&] { return foot->transcript() ? foot->transcript()->queuedBubbles() : std::vector<QueuedBubbleView *>(); };
    ASSERT_TRUE(testing::runUntil([&] { return bubbles().size() == 3 && bubbles()[0]->isVisible(); }));
    EXPECT_EQ(bubbles()[0]->bubbleToolTip(), "Click to edit, drag to reorder");
    QueuedResumeRowView *resume = foot->transcript()->resumeRow();
    ASSERT_TRUE(resume && resume->isVisible()) << "a held queue offers \"Resume\" first";
    EXPECT_EQ(resume->parentWidget(), bubbles()[0]->parentWidget());
    EXPECT_LT(resume->geometry().bottom(), bubbles()[0]->geometry().top());
    for (const std::string id : {"a", "b", "c"})
        EXPECT_GT(chat->presentation().transcriptRowHeights()[AssistantState::queuedRowKey(id)], 20) << "each row's height is recorded";
    // QRect::right() is left + width - 1, so the last pixel column of the cell is width() - 1.
    for (QueuedBubbleView *bubble : bubbles()) EXPECT_EQ(bubble->bubbleRect().right(), bubble->width() - 1) << "bubbles sit at the trailing edge";

    // 4 points both ways is still a click.
    QueuedBubbleView *first = bubbles()[0];
    QPointF press = first->bubbleRect().center();
    sendMouse(first, QEvent::MouseButtonPress, press, Qt::LeftButton);
    // A move by (4, 4) is about 5.7 points along the diagonal and still no drag, while (0, 4.5)
    // further down is one. The straight-line distance is thus not what decides; neither axis has
    // gone past 4 here.
    sendMouse(first, QEvent::MouseMove, press + QPointF(4, 4), Qt::LeftButton);
    EXPECT_FALSE(chat->queuedDrag());
    sendMouse(first, QEvent::MouseButtonRelease, press + QPointF(4, 4), Qt::NoButton);
    EXPECT_EQ(chat->editingQueuedID(), std::optional<std::string>("a"));
    // The click opened "a" for editing, and a message under edit has no bubble. The edit is
    // cancelled and events run so that all three rows stand again for the drag.
    ASSERT_TRUE(chat->cancelQueuedEdit());
    QApplication::processEvents();

    // Without a drag the ghost is hidden: a frame of what lies beneath it
    // (a small square of the transcript, as a turning glyph's) paints
    // nothing of it.
    EXPECT_FALSE(foot->dragGhost()->isVisible());
    {
        testing::PaintedArea paints;
        foot->dragGhost()->installEventFilter(&paints);
        // The point (30, 30) lies inside the square from (20, 20), 20 wide and high, that is
        // updated below, so the child found here is one the square touches.
        QWidget *under = foot->transcript()->childAt(QPoint(30, 30));
        ASSERT_TRUE(under);
        under->installEventFilter(&paints);
        // The square is given in the transcript's coordinates, while update() wants the child's
        // own, hence the mapping of its corner.
        under->update(QRect(under->mapFrom(foot->transcript(), QPoint(20, 20)), QSize(20, 20)));
        // Delivers just the window's pending update request, so the frame is painted before the
        // counts are read and no other posted event gets in between.
        QCoreApplication::sendPostedEvents(foot->window(), QEvent::UpdateRequest);
        EXPECT_GT(paints.of(under), 0) << "the square is drawn";
        EXPECT_EQ(paints.of(foot->dragGhost()), 0) << "the ghost takes no part in the frame";
        foot->dragGhost()->removeEventFilter(&paints);
        under->removeEventFilter(&paints);
    }

    // 4.5 points is a drag: the ghost follows, the others make room, the release moves it.
    ASSERT_EQ(bubbles().size(), 3u);
    // The rows are fetched anew, since ending the edit changed which bubbles there are. The three
    // pointers taken here are used through the whole drag.
    first = bubbles()[0];
    QueuedBubbleView *second = bubbles()[1];
    QueuedBubbleView *third = bubbles()[2];
    press = first->bubbleRect().center();
    sendMouse(first, QEvent::MouseButtonPress, press, Qt::LeftButton);
    sendMouse(first, QEvent::MouseMove, press + QPointF(0, 4.5), Qt::LeftButton);
    ASSERT_TRUE(chat->queuedDrag());
    EXPECT_EQ(chat->queuedDrag()->id, "a");
    ASSERT_TRUE(foot->dragGhost()->chipRect()) << "the chip stands for the dragged message";
    EXPECT_TRUE(foot->dragGhost()->isVisible()) << "shown while it draws the chip";
    // The chip keeps the offset at which the bubble was taken: its top is the bubble's top in the
    // chat view's coordinates plus the 4.5 points moved. One point of tolerance allows for
    // rounding.
    EXPECT_NEAR(foot->dragGhost()->chipRect()->top(), first->mapTo(foot, first->bubbleRect().topLeft()).y() + 4.5, 1.0);
    // The distance from the press point to 10 points below the third bubble, worked out in the
    // coordinates of the rows' parent. If the first row were at y 0 and pressed at 15, and the
    // third at y 80 with its bubble's bottom at 29, it would be 80 + 29 - 15 + 10 = 104. That
    // carries the chip past both other rows.
    const double travel = third->y() + third->bubbleRect().bottom() - (first->y() + press.y()) + 10;
    const QPoint secondHome = second->pos();
    sendMouse(first, QEvent::MouseMove, press + QPointF(0, travel), Qt::LeftButton);
    EXPECT_LT(second->displacement(), 0) << "the rows passed move up";
    // displacement() is where the row is headed and shownDisplacement() where it is drawn now. The
    // target changes with the mouse move, while the drawn value waits for time to advance.
    EXPECT_EQ(second->shownDisplacement(), 0) << "they glide, they do not jump";
    advance(0.05);
    EXPECT_LT(second->shownDisplacement(), 0);
    // Both values are negative, so greater means nearer home. With a displacement of -40 the limit
    // is -42: a small overshoot of the spring passes, one of five percent or more does not.
    EXPECT_GT(second->shownDisplacement(), second->displacement() * 1.05) << "partway there after 0.05 s";
    advance(0.3);
    EXPECT_EQ(second->shownDisplacement(), second->displacement()) << "and there once the spring settles";
    // Widgets sit on whole pixels, so the displacement is rounded to the nearest one: -40.6 moves
    // the cell up by 41.
    EXPECT_EQ(second->pos().y(), secondHome.y() + int(std::lround(second->displacement()))) << "its cell moved with it";
    {
        // The chip is drawn where the pointer took the bubble.
        const QImage ghost = foot->dragGhost()->grab().toImage();
        // chipRect() is in logical points and the grabbed image in device pixels, so the centre is
        // scaled by the ratio. On a display with ratio 2, point (50, 20) is read at pixel (100,
        // 40).
        const QPoint centre = foot->dragGhost()->chipRect()->center().toPoint() * ghost.devicePixelRatio();
        EXPECT_GT(ghost.pixelColor(centre).alpha(), 200) << "an opaque chip under the pointer";
    }
    EXPECT_FALSE(second->controlsVisible()) << "no remove button during a drag";
    sendMouse(first, QEvent::MouseButtonRelease, press + QPointF(0, travel), Qt::NoButton);
    EXPECT_FALSE(chat->queuedDrag());
    EXPECT_FALSE(chat->editingQueuedID()) << "a drag never edits";
    // "a" was dropped below "c", so it goes to the end and the other two keep their order.
    EXPECT_EQ(queuedIDs(*chat), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_FALSE(foot->dragGhost()->chipRect());
    EXPECT_FALSE(foot->dragGhost()->isVisible()) << "hidden again once the drag ends";
    ASSERT_EQ(bubbles().size(), 3u);
    EXPECT_EQ(bubbles()[2]->id(), "a") << "the rows follow the new order";
    // The pointer fetched before the drag is still used here, so the row of "b" has to live
    // through the reorder. The drop gives it a new home, and it must stand there at once with no
    // displacement left over.
    EXPECT_EQ(second->pos(), second->home().topLeft()) << "back home, no glide";

    // Two queued, one under edit: the other can be clicked but not dragged.
    chat->setQueued({PendingMessage{"x", "one", {}, std::nullopt}, PendingMessage{"y", "two", {}, std::nullopt}});
    // "x" is taken into the field and loses its bubble, so the single bubble left belongs to "y".
    ASSERT_TRUE(chat->beginQueuedEdit("x"));
    QApplication::processEvents();
    ASSERT_EQ(bubbles().size(), 1u);
    QueuedBubbleView *only = bubbles()[0];
    EXPECT_EQ(only->bubbleToolTip(), "Edit this queued message");
    press = only->bubbleRect().center();
    sendMouse(only, QEvent::MouseButtonPress, press, Qt::LeftButton);
    // Thirty points are far beyond the distance that started a drag above, so what holds the row
    // back is the open edit and not the length of the move.
    sendMouse(only, QEvent::MouseMove, press + QPointF(0, 30), Qt::LeftButton);
    EXPECT_FALSE(chat->queuedDrag());
    sendMouse(only, QEvent::MouseButtonRelease, press + QPointF(0, 30), Qt::NoButton);
    // The release must not count as a click on "y" either, as that would switch the edit from "x"
    // to "y".
    EXPECT_EQ(chat->editingQueuedID(), std::optional<std::string>("x")) << "the move was no click";

    // The remove button hangs off the bubble's leading edge.
    ASSERT_TRUE(chat->cancelQueuedEdit());
    QApplication::processEvents();
    ASSERT_EQ(bubbles().size(), 2u);
    QueuedBubbleView *last = bubbles()[1];
    const QRect remove = last->removeRect();
    EXPECT_LE(remove.right(), last->bubbleRect().left());
    // A move with no button held is plain hovering. It brings up the controls of this row, which
    // the press on the remove button below relies on.
    sendMouse(last, QEvent::MouseMove, last->bubbleRect().center(), Qt::NoButton);
    EXPECT_TRUE(last->controlsVisible());
    EXPECT_FALSE(bubbles()[0]->controlsVisible()) << "only the bubble under the pointer";
    // Press and release both fall inside the remove rectangle. They delete "y" alone, and "x"
    // stays queued.
    sendMouse(last, QEvent::MouseButtonPress, remove.center(), Qt::LeftButton);
    sendMouse(last, QEvent::MouseButtonRelease, remove.center(), Qt::NoButton);
    EXPECT_EQ(queuedIDs(*chat), (std::vector<std::string>{"x"}));
}

TEST_F(ComposerFixture, QueuedBubblesTakeTheirWidthFromTheRoomInBothAppearances)
{
    chat->setQueueHeld(true);
    // One word of 3000 letters has no place to break and is wider than any room used here, so it
    // forces wrapping inside the word and drives the bubble to its greatest width.
    chat->setQueued({PendingMessage{"w", std::string(3000, 'w') + " long words", {}, std::nullopt}});
    struct Case {
        int room;
        int width;
    };
    for (bool dark : {false, true}) {
        QPalette colours = QApplication::palette();
        colours.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(250, 250, 250));
        colours.setColor(QPalette::WindowText, dark ? QColor(235, 235, 235) : QColor(20, 20, 20));
        // A room of 500 gives 400, four fifths of it. Four fifths of 2000 would be 1600, which is
        // capped at 812. Four fifths of 100 would be 80, which is raised to the floor of 120,
        // wider than the room itself.
        for (const Case &row : {Case{2000, 812}, Case{500, 400}, Case{100, 120}}) {
            QWidget host;
            host.setPalette(colours);
            host.setAutoFillBackground(true);
            auto *cell = new QueuedBubbleView(chat, &host);
            // The host reaches 200 points further left than the cell. In a room of 100 a bubble of
            // 120 starts at -20, and the sample 30 points left of it lands at host x 150, still
            // inside the picture.
            host.resize(row.room + 200, 300);
            cell->setHome(QRect(200, 0, row.room, 200));
            cell->setMessage(chat->queued()[0], 12);
            host.show();
            QApplication::processEvents();
            const QRect bubble = cell->bubbleRect();
            // A long word wraps anywhere: its lines fill the widest bubble
            // but for part of one character.
            EXPECT_LE(bubble.width(), row.width) << row.room;
            // With the line above, this allows widths over 800 and up to 812 for the widest case.
            // The lines can fall short by part of a letter, because a whole one no longer fits.
            EXPECT_GT(bubble.width(), row.width - 12) << row.room;
            EXPECT_EQ(bubble.right(), row.room - 1) << "at the trailing edge";
            const QImage picture = host.grab().toImage();
            const double ratio = picture.devicePixelRatio();
            const QPoint inside = (QPoint(200, 0) + QPoint(bubble.left() + 14, bubble.center().y())) * ratio;
            const QPoint outside = (QPoint(200, 0) + QPoint(bubble.left() - 30, bubble.center().y())) * ratio;
            EXPECT_NE(picture.pixelColor(inside), picture.pixelColor(outside)) << "the bubble is drawn, dark " << dark << " room " << row.room;
            EXPECT_EQ(picture.pixelColor(outside), colours.color(QPalette::Window)) << "nothing outside it";
        }
    }
}

// Escape works from the inside out: an open edit of a queued message takes it first, then a
// running turn, and with neither it changes nothing. The steps must come in this order, since the
// second Escape finds the turn that the first one left alone.
TEST_F(ComposerFixture, EscapeEndsAQueuedEditFirstThenStopsTheTurnAndOtherwisePasses)
{
    key(Qt::Key_Escape);
    EXPECT_FALSE(chat->isResponding());
    queueBehindATurn("queued");
    ASSERT_EQ(chat->queued().size(), 1u);
    // Typed before the edit begins, so that there is a draft to set aside. The edit puts "queued"
    // in the field, and ending it must bring this text back.
    type("kept draft");
    ASSERT_TRUE(chat->beginQueuedEdit(chat->queued()[0].id));
    EXPECT_EQ(chat->draft(), "queued");
    EXPECT_TRUE(composer->bannerShown());
    EXPECT_EQ(composer->bannerText(), "Editing queued message");
    key(Qt::Key_Escape);
    EXPECT_FALSE(chat->editingQueuedID());
    EXPECT_EQ(chat->draft(), "kept draft");
    EXPECT_TRUE(chat->isResponding()) << "the first Escape only ended the edit";
    key(Qt::Key_Escape);
    drain();
    // How far the stop has got after drain() is left open: the turn may still be stopping or may
    // already be over, and both count.
    EXPECT_TRUE(chat->turnState().stopping || !chat->isResponding()) << "the second stops the turn";
}

TEST_F(ComposerFixture, EscapesStopFlashesTheStopButtonOnASpringAndItComesBackWhole)
{
    type("start");
    key(Qt::Key_Return);
    drain();
    QApplication::processEvents();
    QAbstractButton *stop = composer->stopButton();
    ASSERT_TRUE(stop->isVisible());
    // The pixels of the glyph: those far from the button's corner.
    const auto inkArea = [stop] {
        const QImage image = stop->parentWidget()->grab(stop->geometry()).toImage();
        const QColor corner = image.pixelColor(0, 0);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.lightness() - corner.lightness()) > 60) ++count;
            }
        return count;
    };
    const int rest = inkArea();
    ASSERT_GT(rest, 100);
    // The times add up from this key: the looks are at 0.1 s and 0.135 s, both within the 0.14 s
    // hold. A further 0.01 s makes 0.145 s and ends the hold, the glyph is growing at 0.245 s, and
    // it is at rest by 0.745 s.
    key(Qt::Key_Escape);
    EXPECT_EQ(inkArea(), rest) << "the look springs, it does not jump";
    advance(0.1);
    EXPECT_LT(inkArea(), rest * 0.8) << "the glyph shrinks";
    advance(0.035);
    EXPECT_LT(inkArea(), rest * 0.8) << "held for 0.14 s";
    advance(0.01);
    // Let go, it springs back: past its size once, then at rest.
    advance(0.1);
    EXPECT_GT(inkArea(), rest * 0.8);
    advance(0.5);
    // Exact equality is meant: a spring that stopped just short of full size would leave a
    // different pixel count.
    EXPECT_EQ(inkArea(), rest) << "and comes back whole";
    EXPECT_TRUE(stop->isVisible()) << "the turn is stopping";
}

TEST_F(ComposerFixture, TheModePillsHoverWashEasesInAndOut)
{
    QAbstractButton *pill = composer->modeButton();
    ASSERT_TRUE(pill->isVisible());
    const auto fill = [pill] {
        // With the band under it, as it shows.
        const QImage image = pill->parentWidget()->grab(pill->geometry()).toImage();
        // The sample lies 3 points from the left edge at half height, beside the label, so it
        // reads the fill and not a letter.
        return image.pixelColor(QPoint(3, pill->height() / 2) * image.devicePixelRatio()).lightness();
    };
    const int rest = fill();
    // At rest: the text colour at 0.08 over the canvas colour.
    const QColor canvas = EditorPalette::background(false), ink = pill->palette().color(QPalette::WindowText);
    // Each channel is mixed by itself. With a canvas of 250 and ink of 20 it gives 250 * 0.92 + 20
    // * 0.08 = 231.6. Three steps of tolerance take up the rounding in drawing.
    EXPECT_NEAR(rest, QColor::fromRgbF(float(canvas.redF() * 0.92 + ink.redF() * 0.08), float(canvas.greenF() * 0.92 + ink.greenF() * 0.08),
                                       float(canvas.blueF() * 0.92 + ink.blueF() * 0.08))
                          .lightness(),
                3);
    // The enter event is made by hand, with the same point in pill, window and screen coordinates,
    // so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), pill->mapTo(pill->window(), QPointF(5, 5)), pill->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(pill, &enter);
    EXPECT_EQ(fill(), rest) << "the wash eases in, it does not jump";
    advance(0.06);
    const int halfway = fill();
    EXPECT_LT(halfway, rest);
    // 0.06 + 0.07 makes 0.13 s, just past the 0.12 s the wash takes, so the next reading is the
    // final colour. The reading before it was halfway and must lie between the two.
    advance(0.07);
    const int under = fill();
    EXPECT_LE(under, rest - 12) << "darker under the pointer, after 0.12 s";
    EXPECT_LT(under, halfway);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(pill, &leave);
    advance(0.13);
    EXPECT_EQ(fill(), rest) << "and back";
}

TEST_F(ComposerFixture, HistoryArrowsStepThroughSentMessagesFromTheEdgeLines)
{
    type("old message");
    key(Qt::Key_Return);
    drain();
    finish();
    // The field is empty after sending, so the caret is on the first and the last line at once and
    // both arrows may step through history. Down from the newest message leads back to the empty
    // draft.
    key(Qt::Key_Up);
    EXPECT_EQ(chat->draft(), "old message");
    key(Qt::Key_Down);
    EXPECT_EQ(chat->draft(), "");

    // A long message comes back with its end in view, once the band has
    // grown the field to its line cap.
    std::string lines;
    for (int i = 0; i < 12; ++i) lines += "line " + std::to_string(i) + (i < 11 ? "\n" : "");
    chat->setDraft(lines);
    key(Qt::Key_Return);
    drain();
    finish();
    key(Qt::Key_Up);
    ASSERT_EQ(chat->draft(), lines);
    // Growing the field posts further layout and scroll events, so several passes run before the
    // scroll bar is read.
    for (int turn = 0; turn < 4; ++turn) QApplication::processEvents();
    // This has to hold before the position is compared below: with a maximum of 0 the value would
    // equal it without any scrolling.
    ASSERT_GT(field->verticalScrollBar()->maximum(), 0) << "past the cap, it scrolls";
    EXPECT_TRUE(field->caretLineVisible());
    EXPECT_EQ(field->verticalScrollBar()->value(), field->verticalScrollBar()->maximum());
}

TEST_F(ComposerFixture, ControlsMoveToTheirOwnRowInANarrowBand)
{
    foot->resize(700, 500);
    QApplication::processEvents();
    EXPECT_TRUE(composer->controlsInline());
    // The chat view is a child of the window, so both are made narrow together and the band is
    // laid out for 180 points.
    window->resize(180, 500);
    foot->resize(180, 500);
    QApplication::processEvents();
    EXPECT_FALSE(composer->controlsInline());
    // QRect::bottom() is the last row inside the rectangle, so a top greater than bottom - 1 lets
    // the button begin at that row or lower.
    EXPECT_GT(composer->sendButton()->geometry().top(), field->geometry().bottom() - 1) << "under the text";
}

TEST_F(ComposerFixture, TheControlsDrawOnTheLastLineOrOnTheirOwnRowInBothAppearances)
{
    // With text in the field Send can be used, and there is a letter for the ink check below.
    type("x");
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette colours = QApplication::palette();
        colours.setColor(QPalette::Window, dark ? QColor(30, 30, 32) : QColor(246, 246, 246));
        colours.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        // The system text colour, as the application's palette gives it.
        colours.setColor(QPalette::Text, dark ? QColor(230, 230, 230) : QColor(20, 20, 20));
        colours.setColor(QPalette::Highlight, dark ? QColor(61, 126, 216) : QColor(0, 122, 255));
        composer->setPalette(colours);
        composer->setDark(dark);
        for (int width : {700, 180}) {
            SCOPED_TRACE(width);
            window->resize(width, 500);
            foot->resize(width, 500);
            QApplication::processEvents();
            const bool inline_ = width == 700;
            ASSERT_EQ(composer->controlsInline(), inline_);
            const QImage band = composer->grab().toImage();
            // Points are given in the band's logical coordinates and scaled to the image's device
            // pixels, so the samples hit the same places at any display ratio.
            const auto at = [&](QPoint point) { return band.pixelColor(point * band.devicePixelRatio()); };
            const QRect send = composer->sendButton()->geometry();
            const QRect text = field->geometry();
            // The glyph's disc at the button's centre, in the text colour
            // against the pill.
            const QColor pill = at(QPoint(text.left() + 4, text.center().y()));
            // A quarter of the button's width to the right of its centre is still on the disc but
            // clear of whatever is drawn in the middle.
            const QColor disc = at(send.center() + QPoint(send.width() / 4, 0));
            EXPECT_GT(std::abs(disc.lightness() - pill.lightness()), 100) << "the Send glyph shows";
            // Comparing the result with dark checks both directions in one line: the disc must be
            // lighter than the pill in the dark appearance and not lighter in the light one.
            EXPECT_EQ(disc.lightness() > pill.lightness(), dark) << "in the appearance's text colour";
            // The typed text and the caret in the appearance's own inks.
            int darkest = 255, lightest = 0;
            const QRect firstGlyph(text.left() + 12, text.top() + int(field->viewport()->y()), 10, 16);
            for (int y = firstGlyph.top(); y <= firstGlyph.bottom(); ++y)
                for (int x = firstGlyph.left(); x <= firstGlyph.right(); ++x) {
                    darkest = std::min(darkest, at(QPoint(x, y)).lightness());
                    lightest = std::max(lightest, at(QPoint(x, y)).lightness());
                }
            if (dark) EXPECT_GT(lightest, pill.lightness() + 100) << "light text on the dark pill";
            else EXPECT_LT(darkest, pill.lightness() - 100) << "dark text on the light pill";
            // The colour is asked of the selection manager and not read from the picture, so the
            // check does not depend on the caret being drawn at that moment.
            EXPECT_EQ(field->selectionManager()->insertionPointColor(), colours.color(QPalette::Highlight)) << "the caret in the accent";
            if (inline_) {
                EXPECT_LT(send.center().y(), text.bottom()) << "on the last line of text";
                EXPECT_GT(send.left(), text.left() + 120) << "beside the text column";
            } else {
                EXPECT_GT(send.top(), text.bottom() - 1) << "on its own row under the text";
                // Nothing of the controls where they sat beside the text.
                const QColor besideText = at(QPoint(send.center().x(), text.bottom() - 14));
                EXPECT_LT(std::abs(besideText.lightness() - pill.lightness()), 30);
            }
        }
    }
}

// The mode is read after each step, because choosing Bypass must not change it until Allow is
// pressed. Accept Edits is set first, so that a refusal has a mode other than the starting one to
// fall back to.
TEST_F(ComposerFixture, BypassAsksFirstWithCancelAsTheDefaultAndOtherModesApplyAtOnce)
{
    QAbstractButton *pill = composer->modeButton();
    ASSERT_TRUE(pill->isVisibleTo(composer)) << "the CLI chat offers modes";
    composer->chooseMode(AssistantPermissionMode::AcceptEdits);
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::AcceptEdits);
    EXPECT_EQ(pill->text(), "Accept Edits");
    composer->chooseMode(AssistantPermissionMode::BypassPermissions);
    auto *alert = qobject_cast<QMessageBox *>(composer->bypassAlert());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Bypass Permissions?");
    EXPECT_EQ(alert->informativeText(), "The assistant will edit files and run shell commands in this workspace without asking.");
    ASSERT_TRUE(alert->defaultButton());
    EXPECT_EQ(alert->defaultButton()->text(), "Cancel");
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::AcceptEdits) << "nothing changes before the answer";
    alert->defaultButton()->click();
    // Lets the answered alert go before the mode is chosen again, so that the second request puts
    // up a question of its own.
    QApplication::processEvents();
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::AcceptEdits);
    composer->chooseMode(AssistantPermissionMode::BypassPermissions);
    alert = qobject_cast<QMessageBox *>(composer->bypassAlert());
    ASSERT_TRUE(alert);
    for (QAbstractButton *button : alert->buttons())
        if (button->text() == "Allow") button->click();
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::BypassPermissions);
}

// The chat tells the band of a flip either before its new palette reaches
// the band (a window's palette goes down its tree parent first) or after.
TEST_F(ComposerFixture, TheBandDrawsItsPillInBothAppearancesAndOutlinesADrop)
{
    // The four passes run light, dark, light, dark, so each one after the first is a real flip of
    // the appearance, whichever order of notice is being tried.
    for (const bool toldFirst : {false, true})
    for (bool dark : {false, true}) {
        QPalette colours = QApplication::palette();
        colours.setColor(QPalette::Window, dark ? QColor(30, 30, 32) : QColor(246, 246, 246));
        colours.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        colours.setColor(QPalette::Highlight, QColor(0, 122, 255));
        // In this order the second setDark() further down repeats a value the band already has.
        // The pill must then get its colours right from the palette change that came in between.
        if (toldFirst) composer->setDark(dark);
        composer->setPalette(colours);
        composer->setDark(dark);
        // Clears the drop left by the pass before, so that the plain picture has neither banner
        // nor outline and can serve as the background for the blend.
        chat->setComposerDrop(std::nullopt);
        QApplication::processEvents();
        QImage plain = composer->grab().toImage();
        // Inside the pill, left of the text: the window colour.
        const QPoint inside(14, composer->height() / 2);
        const QColor fill = plain.pixelColor(inside * plain.devicePixelRatio());
        EXPECT_EQ(fill.lightness() < 128, dark) << "the pill follows the appearance " << fill.name().toStdString() << " h=" << composer->height()
                                                << (toldFirst ? ", told before its palette" : ", told after its palette");
        chat->setComposerDrop(ComposerDrop{ComposerDrop::Kind::InsertPaths, 2});
        QApplication::processEvents();
        EXPECT_EQ(composer->bannerText(), "Insert 2 paths");
        QLabel *bannerLabel = nullptr;
        // The banner is reached through its label, found by the text it shows, and its parent is
        // the widget that carries the mask.
        for (QLabel *label : composer->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("Insert 2 paths")) bannerLabel = label;
        ASSERT_TRUE(bannerLabel);
        QWidget *banner = bannerLabel->parentWidget();
        EXPECT_TRUE(banner->mask().contains(banner->rect().center())) << "the pill's clip keeps the banner's line";
        // A point one pixel in from the left and just above the bottom row: the mask may cut the
        // pill's rounding at the top but must keep the lower corner.
        EXPECT_TRUE(banner->mask().contains(QPoint(1, banner->height() - 2)));
        QImage outlined = composer->grab().toImage();
        // The outline runs along the pill's top edge, over the text: the
        // accent at 0.6 over what lay there.
        const QPoint edge(composer->width() / 2, 7);
        const QColor line = outlined.pixelColor(edge * outlined.devicePixelRatio());
        const QColor under = plain.pixelColor(edge * plain.devicePixelRatio());
        // With 246 beneath in every channel the accent (0, 122, 255) gives red 98, green 172 and
        // blue 251. The expected value is built on the plain picture's pixel at the same spot, so
        // it holds in both appearances. Blue then leads red by 153, well over the 100 asked for
        // below.
        const auto blend = [](int accent, int below) { return int(std::lround(0.6 * accent + 0.4 * below)); };
        EXPECT_NEAR(line.red(), blend(0, under.red()), 12) << "dark " << dark;
        EXPECT_NEAR(line.green(), blend(122, under.green()), 12) << "dark " << dark;
        EXPECT_NEAR(line.blue(), blend(255, under.blue()), 12) << "dark " << dark;
        EXPECT_GT(line.blue() - line.red(), 100) << "dark " << dark;
    }
    // The text is read without running events, so the banner has to follow the chat state at once.
    // One path also gives the singular wording.
    chat->setComposerDrop(ComposerDrop{ComposerDrop::Kind::OfferPaths, 1});
    EXPECT_EQ(composer->bannerText(), "Hold Alt to insert the path");
}

TEST_F(ComposerFixture, WithTheAgentMissingSendIsDisabledAndReturnOnlyRunsLocalCommands)
{
    // A chat whose agent the search finds nowhere.
    AgentCLIAvailability availability(testing::makeTemporaryFolder("no-agents"), false);
    availability.refresh();
    // The search goes on after refresh() returns. The settings and the chat are made once it is
    // over, so that they start with its result.
    ASSERT_TRUE(testing::runUntil([&] { return !availability.refreshing(); }));
    AssistantSettings settingsWithoutAgents(accounts, catalog, nullptr, &availability);
    // This is a copy, so changing the settings pointer leaves the fixture's hub as it was. The
    // settings and the availability are locals declared before the new hub and chat, and therefore
    // outlive them.
    AssistantHub::Environment environment = hub->environment();
    environment.settings = &settingsWithoutAgents;
    auto hubWithoutAgents = std::make_shared<AssistantHub>(environment);
    std::shared_ptr<AssistantState> gone = AssistantState::make(hubWithoutAgents);
    ASSERT_TRUE(availability.isMissing(ProviderKind::ClaudeCodeStreaming, ""));
    auto *screen = new AssistantChatView(gone, AssistantChatView::Host{}, nullptr, false, window.get());
    screen->resize(700, 500);
    screen->show();
    screen->raise();
    ComposerView *band = screen->composer();
    ComposerTextView *input = band->textView();
    input->setFocus();
    QApplication::processEvents();

    QTest::keyClicks(input, "hello");
    EXPECT_TRUE(band->sendButton()->isVisible());
    EXPECT_FALSE(band->sendButton()->isEnabled()) << "disabled even with text";
    EXPECT_EQ(band->sendButton()->toolTip().toStdString(), AgentCLI::claude().notFoundMessage());
    // Return, Control+Return and a click on the button are three ways to send. All are tried
    // before one check, as none may reach the provider.
    QTest::keyClick(input, Qt::Key_Return);
    QTest::keyClick(input, Qt::Key_Return, Qt::ControlModifier);
    QTest::mouseClick(band->sendButton(), Qt::LeftButton);
    drain();
    EXPECT_TRUE(provider->requests.empty()) << "nothing is sent";
    EXPECT_TRUE(gone->messages().empty());
    EXPECT_EQ(gone->draft(), "hello") << "the draft stays";

    // A local command still runs, and leaves the field empty.
    gone->setDraft(std::string());
    QTest::keyClicks(input, "/clear");
    // Typing the slash opened the command menu. Escape closes it, so that the Return after it goes
    // to the field.
    QTest::keyClick(input, Qt::Key_Escape); // the menu
    QTest::keyClick(input, Qt::Key_Return);
    drain();
    EXPECT_EQ(gone->draft(), "") << "the local command ran";
    EXPECT_TRUE(provider->requests.empty());
    // The view has the fixture's window as parent and would otherwise live until that goes, which
    // is after the local chat, hub and settings it uses are gone.
    delete screen;
}

TEST_F(ComposerFixture, ANewChatsFieldTakesTypingAlsoWhenItsFirstFocusRequestWasRefused)
{
    // A click that just selected transcript text refuses the new chat's
    // first focus request; the keyboard then reaches the field another way.
    std::shared_ptr<AssistantState> fresh = AssistantState::make(hub);
    // Marks a text selection as made just now, which is the state a click in the transcript
    // leaves. It must be set before the view is made, since the view asks for focus as it appears.
    ProsePressRecords::selectionClaimedAt() = ProsePressRecords::uptime();
    auto *screen = new AssistantChatView(fresh, AssistantChatView::Host{}, nullptr, false, window.get());
    screen->resize(700, 500);
    screen->show();
    QApplication::processEvents();
    ComposerTextView *input = screen->composer()->textView();
    // Handling the focus request clears the mark. An empty record therefore shows that the request
    // came, and that the setFocus() below is a second way in.
    ASSERT_FALSE(ProsePressRecords::selectionClaimedAt()) << "the request was made and refused";
    input->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(input->hasFocus());
    QTest::keyClicks(input, "typed");
    EXPECT_EQ(fresh->draft(), "typed") << "the field had its caret";
    delete screen;
}

// The width is a share of the room, held between a floor of 120 and a cap that grows with the body
// size: 812 at 12 and 924 at 14. An absent room gives the cap, while 0 and NaN give the floor, so
// a room not yet measured does not yield a bubble without width.
TEST(ComposerQueuedBubbles, BubbleWidthsFollowTheRoomWithAFloor)
{
    struct Case {
        std::optional<double> room;
        double bodySize;
        double width;
    };
    const Case cases[] = {
        {std::nullopt, 12, 812}, {500, 12, 400}, {100, 12, 120}, {2000, 12, 812}, {0, 12, 120}, {std::nan(""), 12, 120}, {std::nullopt, 14, 924},
    };
    for (const Case &row : cases)
        EXPECT_DOUBLE_EQ(QueuedBubbleView::bubbleWidth(row.room, row.bodySize), row.width) << (row.room ? *row.room : -1);
}

TEST(ComposerQueuedBubbles, TextIsCutAfterItsLinesAndEmptyLinesStayVisible)
{
    const QString tenLines = QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten");
    // The result holds the text only when something was cut off, and nullopt otherwise. A caller
    // can thus tell a cut text from a whole one without comparing them.
    EXPECT_EQ(lineLimitedPrefix(tenLines, 400, 2, 14), std::optional<QString>(QStringLiteral("one\ntwo")))
        << "the line break before the cut goes";
    EXPECT_EQ(lineLimitedPrefix(QStringLiteral("short\ntext"), 400, 2, 14), std::nullopt) << "what fits is not cut";
    // With no width, or a width of 0, there is nothing to lay lines out against, so ten lines stay
    // uncut although the limit is 2.
    EXPECT_EQ(lineLimitedPrefix(tenLines, std::nullopt, 2, 14), std::nullopt);
    EXPECT_EQ(lineLimitedPrefix(tenLines, 0, 2, 14), std::nullopt);
    EXPECT_EQ(lineLimitedPrefix(QStringLiteral("\n\n\n\nlast"), 400, 2, 14), std::nullopt) << "blank lines up to the cut: uncut";
    // A long message lays out only its head.
    const QString huge = QString(200000, QLatin1Char('x'));
    const auto cut = lineLimitedPrefix(huge, 300, 4, 14);
    ASSERT_TRUE(cut);
    // Four lines of 300 points hold far fewer than 4000 letters, so this loose bound shows that
    // the cut was made near the head of the 200000 without tying the test to one font.
    EXPECT_LT(cut->size(), 4000);

    // An empty line gets a zero-width non-joiner, which takes no room but gives the line a
    // character. Windows line ends become a plain "\n" on the way, and text without an empty line
    // comes back as it was.
    EXPECT_EQ(markEmptyLines(QStringLiteral("a\n\nb")), QStringLiteral("a\n\u200C\nb"));
    EXPECT_EQ(markEmptyLines(QStringLiteral("a\r\n\r\nb")), QStringLiteral("a\n\u200C\nb"));
    EXPECT_EQ(markEmptyLines(QStringLiteral("plain")), QStringLiteral("plain"));

    QueuedBubbleContent content;
    content.text = tenLines;
    content.images = {AssistantAttachment{"i", pngBytes(Qt::red).toStdString(), "image/png", {}}};
    content.bubbleWidth = 400;
    // The ellipsis is added by shownText(), not by lineLimitedPrefix(), whose result above ends
    // with the last kept word.
    EXPECT_EQ(content.shownText(), QStringLiteral("one\ntwo\u2026")) << "two lines beside pictures";
    content.images.clear();
    EXPECT_EQ(content.shownText(), QStringLiteral("one\ntwo\nthree\nfour\u2026")) << "four without";
    // Padding: 7 above and 9 below text alone; 11 and 11 around pictures alone.
    const double line = std::ceil(QFontMetricsF(content.font()).lineSpacing());
    content.text = QStringLiteral("x");
    EXPECT_NEAR(content.size().height(), 7 + 9 + line, 1.0);
    content.text.clear();
    content.images = {AssistantAttachment{"i", pngBytes(Qt::red).toStdString(), "image/png", {}}};
    // With the text cleared the line and its padding go away altogether: 11 + 40 + 11 = 62, with
    // 40 left for the picture.
    EXPECT_DOUBLE_EQ(content.size().height(), 11 + 40 + 11);
}

// A chat on the real Claude back-end, its agent the stand-in: Return in
// the composer runs a turn.
TEST(ComposerOnClaude, ReturnSendsThroughTheRealBackEnd)
{
    chat_testing::RealBackEndChat backEnd;
    // A reference into backEnd, which is declared before the window and so is destroyed after the
    // view that shows the chat.
    const auto &chat = backEnd.chat;
    // The scenario is stored under this chat's conversation id and must be there before Return
    // starts the turn. It expects one user message and then plays a default turn.
    claude_testing::writeScenario(chat->conversationID, {R"({"expect":{"type":"user"}})", R"({"defaultTurn":true})"});
    QWidget window;
    window.resize(600, 400);
    auto *foot = new AssistantChatView(chat, AssistantChatView::Host{}, nullptr, false, &window);
    foot->resize(600, 400);
    window.show();
    ComposerTextView *field = foot->composer()->textView();
    field->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(field, "hello agent");
    ASSERT_EQ(chat->draft(), "hello agent");
    QTest::keyClick(field, Qt::Key_Return);
    // Read before any waiting: sending must empty the draft and mark the turn as running within
    // the key press itself, not when the agent first answers.
    EXPECT_EQ(chat->draft(), "");
    EXPECT_TRUE(chat->isResponding());
    ASSERT_TRUE(claude_testing::waitUntil([&] { return !chat->isResponding(); }));
    // One message from the user and one reply. ASSERT is needed here, because the lines below
    // index into the list.
    ASSERT_EQ(chat->messages().size(), 2u);
    EXPECT_EQ(chat->messages()[0]->text(), "hello agent");
    EXPECT_EQ(chat->messages()[1]->text(), "Hello from the stand-in.");
}

} // namespace
} // namespace tamb
