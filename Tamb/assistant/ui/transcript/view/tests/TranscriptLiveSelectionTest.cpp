// The live transcript's canvas under the mouse, offscreen: selection and
// copy across rows, links and their drags, the pointer's shapes and row menus.

#include "assistant/ui/transcript/view/tests/TranscriptLiveTestSupport.h"
#include "foundation/AtomicFile.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// One canvas serves all the steps, so each begins with the selection the step before left. The
// feed's rows are 0 "Please explain", 1 the first paragraph, 2 the code, 3 the second and third
// paragraphs together, and 4 the status row. Offsets count characters of a row's text, from 0.
TEST_F(TranscriptLiveTest, TheMouseSelectsAndCopiesAcrossRows)
{
    // The bytes \xE2\x81\xA0 are U+2060, the word joiner, in UTF-8. The "j" after them is no hex
    // digit, so the escape ends where it should. The joiner takes up an offset in the row and has
    // to be gone from copied text.
    chat->setMessages({
        chatMessage(Role::Assistant, {ContentBlock::text("Please explain")}),
        chatMessage(Role::Assistant,
                    {ContentBlock::text("First paragraph with words.\n\n```\ncode line\n```\n\nSecond\xE2\x81\xA0joined paragraph.\n\nThird one here.")}),
    });
    auto view = showView();
    TranscriptCanvasView *canvas = view->canvas();
    // A reference, so pointIn reads the row keys as they stand at the time of the call.
    const auto &feed = canvas->feed();
    ASSERT_EQ(feed.size(), 5u) << "three text rows, the code, the status row";
    ASSERT_TRUE(std::holds_alternative<CanvasRow::Code>(feed[2].kind));
    const QString code = std::get<CanvasRow::Code>(feed[2].kind).text;
    // The left edge of a character: the caret before it.
    const auto pointIn = [&](size_t row, int offset) {
        // The extra point puts the press just inside the character, in its left part, which
        // resolves to the caret before it. A missing rectangle is reported with EXPECT because
        // gtest's ASSERT cannot be used in a function that returns a value; the empty QPoint lets
        // the test run on.
        const auto rect = canvas->rangeRect(feed[row].key, offset, 1);
        EXPECT_TRUE(rect) << row << ":" << offset;
        return rect ? QPoint(int(std::ceil(rect->left())) + 1, int(rect->center().y())) : QPoint();
    };
    const auto text = [&](size_t row) { return canvas->rowText(row).value_or(QString()); };
    // Longer than the double-click interval, so a press after this wait starts a new series.
    // Without it a click would count as the second or third of the last one and select a word or a
    // paragraph.
    const int pause = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50;

    // A single click places a caret and copies nothing.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, pointIn(1, 2));
    EXPECT_FALSE(canvas->hasSelectedRange());
    EXPECT_FALSE(canvas->selectedText());
    QTest::qWait(pause);

    // A double click selects the word, a triple click the paragraph.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, pointIn(1, 7));
    // "First " takes offsets 0 to 5 and "paragraph" 6 to 14, so offset 7 lies within the second
    // word.
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, pointIn(1, 7));
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("paragraph"));
    QTest::qWait(pause);
    // An offset above 0 shows that the third paragraph shares row 3 with the second. That makes
    // the triple click a real test: it must stop at the paragraph's bounds and not take the whole
    // row.
    const int thirdAt = int(text(3).indexOf(QStringLiteral("Third")));
    ASSERT_GT(thirdAt, 0);
    const QPoint third = pointIn(3, thirdAt + 2);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, third);
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, third);
    // There is no wait before this press, so it follows the double click as the third click of the
    // series.
    QTest::mousePress(canvas, Qt::LeftButton, {}, third);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, third);
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("Third one here."));
    QTest::qWait(pause);

    // A drag from mid-row to mid-row two rows later: pieces joined by a
    // blank line, word joiners gone, the same either way.
    const auto drag = [&](QPoint from, QPoint to) {
        // The move names no button as its cause but carries the left one as held, which is how a
        // drag's moves arrive. The wait at the end keeps the next press from joining this one as a
        // double click.
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), canvas->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
        QTest::qWait(pause);
    };
    // The start, offset 6, is the "p" of "paragraph". The end, offset 10 of row 3, has ten
    // characters before it: the six of "Second", the joiner, and "joi". With the joiner stripped
    // that copies as "Secondjoi".
    drag(pointIn(1, 6), pointIn(3, 10));
    const QString down = canvas->selectedText().value_or(QString());
    // The code block between them copies whole.
    EXPECT_EQ(down, QStringLiteral("paragraph with words.\n\n") + code + QStringLiteral("\n\nSecondjoi"));
    EXPECT_TRUE(code.contains(QStringLiteral("code line")));
    EXPECT_FALSE(down.contains(QChar(0x2060)));
    // Now the anchor lies below the focus. The copy has to come out in reading order, whichever
    // end the drag began at.
    drag(pointIn(3, 10), pointIn(1, 6));
    EXPECT_EQ(canvas->selectedText().value_or(QString()), down);
    // Ctrl+C puts it on the clipboard.
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), down);

    // Shift extends from the anchor.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, pointIn(1, 0));
    QTest::qWait(pause);
    // The plain click left the anchor at 0, and the shifted one moves just the focus to 5, so
    // characters 0 to 4 are selected.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ShiftModifier, pointIn(1, 5));
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("First"));
    // Escape drops it.
    QTest::keyClick(canvas, Qt::Key_Escape);
    EXPECT_FALSE(canvas->hasSelectedRange());

    // A feed change that removes the row holding the start moves the start
    // to the next surviving row; no position points past the feed.
    drag(pointIn(0, 2), pointIn(1, 5));
    // The selection ran from row 0, offset 2 to row 1, offset 5. Dropping the first message makes
    // old row 1 the new row 0: the anchor lost its row and lands at offset 0 there, while the
    // focus follows its text and keeps offset 5. What remains is "First".
    chat->setMessages({chat->messages()[1]});
    view->reloadNow();
    // Both ends are optional, and the lines below dereference them, so a missing one has to stop
    // the test here.
    ASSERT_TRUE(canvas->selectionAnchor() && canvas->selectionFocus());
    EXPECT_EQ(canvas->selectionAnchor()->row, 0u);
    EXPECT_EQ(canvas->selectionAnchor()->offset, 0);
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("First"));
    EXPECT_LT(canvas->selectionFocus()->row, canvas->feed().size());
}

// A reload while the reader drags a selection from the end keeps the row
// under the top edge where it was: the text under the pointer stays put.
TEST_F(TranscriptLiveTest, DuringASelectionDragAReloadKeepsTheRowUnderTheTopEdge)
{
    auto messages = exchanges(10);
    chat->setMessages(messages);
    auto view = showView(800, 400);
    // Heights may still change while rows mount or older ones are filled in. Waiting for both to
    // finish means that a shift measured later comes from the reload.
    ASSERT_TRUE(testing::runUntil([&] { return view->mountSettled() && !view->backfillPending(); }, std::chrono::seconds(20)));
    QScrollBar *bar = view->verticalScrollBar();
    TranscriptCanvasView *canvas = view->canvas();
    // Starting at the very end matters: a view that follows its end would scroll down when rows
    // are added. The unchanged value checked after the reload tells holding still apart from
    // following.
    ASSERT_EQ(bar->value(), bar->maximum());
    // The canvas is the scrolled content, so its coordinates run from the top of the transcript.
    // Adding the bar's value puts the press 100 points below the visible top edge.
    const QPoint from(int(canvas->textLeft()) + 40, bar->value() + 100);
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(80, 0)), canvas->mapToGlobal(QPointF(from + QPoint(80, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    // The button stays down from here until after the reload, so the feed changes in the middle of
    // the drag. If no drag had begun, the checks below would test an ordinary reload.
    ASSERT_TRUE(canvas->selectionDragging());
    // The pair holds the row's key and its top. The key finds the same row after the reload, even
    // if its index or position has changed.
    const auto top = canvas->rowAt(bar->value());
    ASSERT_TRUE(top);
    // How much of the top row is hidden above the edge. With the bar at 1000 and the row's top at
    // 985 it is 15, and it must still be 15 after the reload, within half a point.
    const double offset = bar->value() - top->second;
    const int before = bar->value();
    messages.push_back(chatMessage(Role::User, {ContentBlock::text("And another")}));
    messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text("Another answer.\n\nWith a second paragraph.")}));
    chat->setMessages(messages);
    view->reloadNow();
    ASSERT_GT(bar->maximum(), before) << "the rows grew under the reader";
    EXPECT_EQ(bar->value(), before);
    // The row must still be in the feed before its position is dereferenced.
    ASSERT_TRUE(canvas->rowPosition(top->first));
    EXPECT_NEAR(bar->value() - canvas->rowPosition(top->first)->first, offset, 0.5);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, from + QPoint(80, 0));
    EXPECT_FALSE(canvas->selectionDragging());
}

// The selection runs from text the canvas draws into a row that is a view of its own, so the copy
// joins two sources. Checking the start and the end covers the blank line after the first reply
// and the whole tail of the notice, and leaves open what the notice puts before its message.
TEST_F(TranscriptLiveTest, SelectAllEndingInAHostedRowCopiesItWhole)
{
    PeerMessage peer;
    peer.from = "other-chat";
    peer.fromName = "Builder";
    peer.text = "The build is green.";
    ChatMessage::Init init;
    init.role = Role::Assistant;
    init.peerMessage = peer;
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("Hello there.")}), std::make_shared<ChatMessage>(std::move(init))});
    auto view = showView();
    const auto &feed = view->canvas()->feed();
    ASSERT_EQ(feed.size(), 3u);
    // The notice is its own view, not canvas text.
    ASSERT_TRUE(std::holds_alternative<CanvasRow::Block>(feed[1].kind));
    view->canvas()->setFocus();
    QTest::keyClick(view->canvas(), Qt::Key_A, Qt::ControlModifier);
    const QString all = view->canvas()->selectedText().value_or(QString());
    EXPECT_TRUE(all.startsWith(QStringLiteral("Hello there.\n\n"))) << all.toStdString();
    EXPECT_TRUE(all.endsWith(QStringLiteral("The build is green."))) << all.toStdString();
}

TEST_F(TranscriptLiveTest, LinksOpenOnReleaseHereOrInTheOtherPaneAndOnlyForSafeTargets)
{
    // The script target holds a pair of brackets of its own. They are balanced, so Markdown still
    // reads the whole of it as one link target.
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("See [the docs](https://example.com/docs) and [this](javascript:alert(1)).")})});
    auto view = showView();
    std::vector<std::pair<std::string, bool>> opened;
    auto open = std::make_shared<AssistantOpenActions>();
    // The second half of the pair is true when the link was to open in the other pane, so the
    // plain click records false and the Ctrl+click true.
    open->openLink = [&](const std::string &link, OpenLanding landing) { opened.emplace_back(link, landing == OpenLanding::otherPane); };
    view->blocks().setOpenActions(open);
    const auto links = view->canvas()->linkRects(0);
    // The script link is laid out as a link like the other. Its click below therefore lands on a
    // real link, and the refusal has to come from the handling of the click.
    ASSERT_EQ(links.size(), 2u);
    const QPoint docs = links[0].second.center().toPoint();
    QTest::mouseClick(view->canvas(), Qt::LeftButton, {}, docs);
    // Without this wait the next press at the same point would count as a double click and not as
    // a second click on the link.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    QTest::mouseClick(view->canvas(), Qt::LeftButton, Qt::ControlModifier, docs);
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    // A script link never reaches the window's open actions.
    QTest::mouseClick(view->canvas(), Qt::LeftButton, {}, links[1].second.center().toPoint());
    // The whole list is compared after the third click, so a recorded script link would fail the
    // test as an extra entry, just as a missing or misdirected one would.
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, bool>>{{"https://example.com/docs", false}, {"https://example.com/docs", true}}));
}

// The canvas claims the I-beam over its text and the pointing hand over a
// link; over a header, the margins and code scrolled out of its box it
// claims nothing, so the arrow of the views around it shows.
TEST_F(TranscriptLiveTest, TheCanvasClaimsTheIBeamOverTextAndTheHandOverLinks)
{
    // About 400 characters make the line wider than its box, which gives the code room to scroll
    // sideways by the 200 points used below.
    const std::string longLine = "x = [" + std::string(400, '1') + "]";
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("See [the docs](https://example.com/docs) for more.\n\n```python\n" + longLine + "\n```"),
                                                     ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"make","description":"Build"})")),
                                                     ContentBlock::toolResult("1", "ok", false), ContentBlock::text("Done.")})});
    auto view = showView();
    TranscriptCanvasView *canvas = view->canvas();
    const auto &feed = canvas->feed();
    std::optional<size_t> prose, code, header;
    for (size_t index = 0; index < feed.size(); ++index) {
        // The first prose row is kept, since "Done." gives a later one and the link is in the
        // first. For code and headers the last match is kept.
        if (std::holds_alternative<CanvasRow::Prose>(feed[index].kind) && !prose) prose = index;
        if (std::holds_alternative<CanvasRow::Code>(feed[index].kind)) code = index;
        if (std::holds_alternative<CanvasRow::Header>(feed[index].kind)) header = index;
    }
    ASSERT_TRUE(prose && code && header);
    // rowPosition gives a row's top and height. The result is dereferenced unchecked, so the index
    // must belong to a row in the current feed.
    const auto middleOf = [&](size_t index) {
        const auto position = canvas->rowPosition(feed[index].key);
        return position->first + position->second / 2;
    };
    const auto links = canvas->linkRects(*prose);
    ASSERT_EQ(links.size(), 1u);
    const QRectF link = links[0].second;
    struct Case {
        const char *name;
        QPointF point;
        // No value means that the canvas makes no claim, which differs from claiming an arrow: the
        // views around it then decide.
        std::optional<Qt::CursorShape> cursor;
    };
    const double left = canvas->textLeft();
    // The points are in canvas coordinates. The column starts at left, so left + 3 is over the
    // first letters, while left / 2 is halfway across the margin, at the same height as the link.
    std::vector<Case> cases{
        {"a link", link.center(), Qt::PointingHandCursor},
        {"the prose before it", QPointF(left + 3, link.center().y()), Qt::IBeamCursor},
        {"the margin beside the column", QPointF(left / 2, link.center().y()), std::nullopt},
        {"a header", QPointF(left + 60, middleOf(*header)), std::nullopt},
        {"code", QPointF(left + 100, middleOf(*code)), Qt::IBeamCursor},
    };
    for (const Case &c : cases) EXPECT_EQ(canvas->cursorAt(c.point), c.cursor) << c.name;
    // Scrolled sideways, the code's hidden start claims nothing where the
    // box's padding shows.
    canvas->setCodeScrollOffset(feed[*code].key, 200);
    // Reading the offset back proves that the code really scrolled by 200. Had it been held to a
    // smaller range, the two points below would be probing something else.
    ASSERT_EQ(canvas->codeScrollOffset(feed[*code].key), 200);
    // Scrolled by 200, the line's first characters lie to the left of the box's visible text. The
    // point 2 in from the edge falls on the padding, where the text's geometry still reaches but
    // nothing of it shows.
    EXPECT_EQ(canvas->cursorAt(QPointF(left + 2, middleOf(*code))), std::nullopt);
    EXPECT_EQ(canvas->cursorAt(QPointF(left + 100, middleOf(*code))), Qt::IBeamCursor);
    // A block view's own text claims the I-beam over its pieces only: not
    // over the number before a finding's summary.
    chat->setMessages({chatMessage(Role::Assistant,
                                   {ContentBlock::text(R"(Review:

```json
[{"file":"a.c","summary":"The parser drops a byte","failure_scenario":"A long line"}]
```)")})});
    view->reloadNow();
    // The card is found by the text it offers for selection, because Block rows can hold views of
    // different sorts and the kind alone would not tell them apart.
    std::optional<size_t> findings;
    for (size_t index = 0; index < canvas->feed().size(); ++index)
        if (const auto *block = std::get_if<CanvasRow::Block>(&canvas->feed()[index].kind);
            block && block->view->selectableText().contains(QStringLiteral("The parser drops a byte")))
            findings = index;
    ASSERT_TRUE(findings) << "a findings card";
    const std::string findingsKey = canvas->feed()[*findings].key;
    // The offset counts in the row's selectable text, and "The parser" is 10 characters long,
    // which gives rangeRect its length. The number drawn before the summary is probed by stepping
    // 6 points left of that rectangle.
    const int summaryAt = int(canvas->rowText(*findings)->indexOf(QStringLiteral("The parser")));
    const auto summary = canvas->rangeRect(findingsKey, summaryAt, 10);
    ASSERT_TRUE(summary);
    EXPECT_EQ(canvas->cursorAt(summary->center()), Qt::IBeamCursor);
    EXPECT_EQ(canvas->cursorAt(QPointF(summary->left() - 6, summary->center().y())), std::nullopt) << "the finding's number";

    // The claims are the window's arbiter's to stamp: the canvas sets no
    // cursor of its own as the pointer moves, which would shadow them.
    QMouseEvent move(QEvent::MouseMove, link.center(), canvas->mapToGlobal(link.center()), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    // Qt sets this attribute on a widget when setCursor is called on it, so finding it clear after
    // a move shows that the canvas did not.
    EXPECT_FALSE(canvas->testAttribute(Qt::WA_SetCursor));
    EXPECT_TRUE(dynamic_cast<CursorProviding *>(canvas));

    // Rows that move under a resting pointer have the cursor decided again.
    struct Changes : QObject {
        // The filter sits on the application and sees events for all its objects, so it needs to
        // know which one to count for.
        QObject *canvas = nullptr;
        int count = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == canvas && event->type() == QEvent::CursorChange) ++count;
            // False passes the event on, so counting does not change what the canvas receives.
            return false;
        }
    } changes;
    changes.canvas = canvas;
    qApp->installEventFilter(&changes);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Appending a message and reloading is enough to make the canvas lay out its rows anew, which
    // is the moment the cursor may need deciding again.
    const auto grow = [&](const char *text) {
        auto messages = chat->messages();
        messages.push_back(chatMessage(Role::User, {ContentBlock::text(text)}));
        chat->setMessages(messages);
        view->reloadNow();
    };
    // Qt keeps this attribute from enter and leave events. Setting it by hand decides whether the
    // canvas counts as under the pointer without depending on where the real pointer is.
    canvas->setAttribute(Qt::WA_UnderMouse, false);
    // Showing and activating the window can send cursor changes of its own, so counting starts
    // afresh after that.
    changes.count = 0;
    grow("Elsewhere.");
    EXPECT_EQ(changes.count, 0) << "not under the pointer";
    canvas->setAttribute(Qt::WA_UnderMouse, true);
    grow("Under the pointer.");
    EXPECT_GT(changes.count, 0);
    canvas->setAttribute(Qt::WA_UnderMouse, false);
    qApp->removeEventFilter(&changes);
}

TEST_F(TranscriptLiveTest, ASelectionOrAWebLinkDragsOutOncePressedAndMovedPastFourPoints)
{
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("Select these words, or drag [the docs](https://example.com/docs) away.")})});
    auto view = showView();
    TranscriptCanvasView *canvas = view->canvas();
    // The observer is handed references to the drag's data, so what the checks need is copied out
    // while the drag is starting.
    struct Started {
        QString text;
        QList<QUrl> urls;
        QImage image;
        QRectF frame;
    };
    std::vector<Started> started;
    AssistantImageDragSource::setStartObserver([&](const QMimeData &data, const QPixmap &image, const QRectF &frame, Qt::DropActions operation) {
        EXPECT_EQ(operation, Qt::DropActions(Qt::CopyAction)) << "selections and links leave as copies";
        started.push_back({data.text(), data.urls(), image.toImage(), frame});
    });
    // The observer is static and captures the local vector by reference. This guard clears it
    // however the test ends, including a failed ASSERT that returns early. It is declared after
    // the vector, so it is destroyed first, before the vector the observer writes to is gone.
    struct Reset {
        ~Reset() { AssistantImageDragSource::setStartObserver(nullptr); }
    } reset;
    const auto move = [&](QPoint to) {
        QMouseEvent event(QEvent::MouseMove, QPointF(to), canvas->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
    };
    const QString text = *canvas->rowText(0);
    // "Select " is 7 characters, so "these" starts at 7 and the selection set below runs from 7 up
    // to, but not including, 12.
    const int these = int(text.indexOf(QStringLiteral("these")));
    canvas->setSelection(TranscriptCanvasView::TextPosition{0, these}, TranscriptCanvasView::TextPosition{0, these + 5});
    const auto word = canvas->rangeRect(canvas->feed()[0].key, these, 5);
    ASSERT_TRUE(word);
    const QPoint press = word->center().toPoint();

    // A press inside the selection that moves 4 points drags nothing; past 4 the selected text leaves.
    QTest::mousePress(canvas, Qt::LeftButton, {}, press);
    // The limit is held per axis. This diagonal step covers about 5.7 points in a straight line,
    // yet neither axis goes past 4, so no drag may start. The next move, 5 points along one axis,
    // starts it.
    move(press + QPoint(4, -4));
    EXPECT_TRUE(started.empty());
    move(press + QPoint(5, 0));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, press + QPoint(5, 0));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].text, QStringLiteral("these"));
    EXPECT_TRUE(started[0].urls.isEmpty());
    // Its picture is the selected word as drawn, without the selection's wash.
    EXPECT_TRUE(started[0].frame.contains(QPointF(press)));
    EXPECT_NEAR(started[0].frame.width(), word->width(), 2);
    // The drag's picture has no selection wash, so the selection is cleared before the canvas is
    // grabbed for comparison. The frame is widened to whole pixels, as grab takes an integer
    // rectangle, and both images get one format because QImage treats differing formats as
    // unequal.
    canvas->setSelection(std::nullopt, std::nullopt);
    const QImage plain = canvas->grab(started[0].frame.toAlignedRect()).toImage();
    EXPECT_EQ(started[0].image.convertToFormat(QImage::Format_ARGB32), plain.convertToFormat(QImage::Format_ARGB32));
    // The press on the link must start a new click series and not continue the one from the
    // selected word.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);

    // A web link leaves as its URL, and the caret it placed goes.
    const auto links = canvas->linkRects(0);
    ASSERT_EQ(links.size(), 1u);
    const QPoint onLink = links[0].second.center().toPoint();
    QTest::mousePress(canvas, Qt::LeftButton, {}, onLink);
    // Three points stay within the limit, so the count must still be 1, the drag of the selected
    // word. The move to 6 points then starts the second.
    move(onLink + QPoint(0, 3));
    EXPECT_EQ(started.size(), 1u);
    move(onLink + QPoint(0, 6));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, onLink + QPoint(0, 6));
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].urls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/docs"))});
    EXPECT_EQ(started[1].text, QStringLiteral("https://example.com/docs"));
    EXPECT_FALSE(canvas->selectionAnchor());
    // Its picture is a sidebar row's, the globe and the link's host,
    // centred on the pointer.
    const QPixmap row = SidebarStyle::dragImage(QStringLiteral("example.com"), SidebarStyle::symbolImage("safari", canvas->palette()), canvas->palette());
    EXPECT_EQ(started[1].image.convertToFormat(QImage::Format_ARGB32), row.toImage().convertToFormat(QImage::Format_ARGB32));
    // The pixmap's size in pixels is divided by its device pixel ratio here, since the frame is
    // measured in the canvas's points.
    EXPECT_EQ(started[1].frame.size(), row.deviceIndependentSize());
    // The centre follows the pointer at the move that started the drag, not the press: that move
    // was 6 points below the link's centre, hence the 6 added to y. One point is allowed for
    // rounding.
    EXPECT_NEAR(started[1].frame.center().x(), onLink.x(), 1);
    EXPECT_NEAR(started[1].frame.center().y(), onLink.y() + 6, 1);
}

// The selection's wash: each line from the selection's first character on
// it to its last, not under the blank a selected line ends in; a line the
// selection leaves for a later one, in its row or the next, to the text's
// right edge; stacked lines meeting without a seam.
TEST_F(TranscriptLiveTest, ASelectionWashesEachLineToItsTextAndToTheEdgeWhereItGoesOn)
{
    // Forty repeats make the paragraph some 250 characters long, enough to wrap in the shown view.
    // The exact break depends on the font, so the test measures it below instead of assuming it.
    std::string wrapped = "Wrapped";
    for (int i = 0; i < 40; ++i) wrapped += " words";
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text(wrapped + " end.")}),
                       chatMessage(Role::Assistant, {ContentBlock::text("A second reply, short.\n\n```\nlet a = 1;   \nnext\n```")})});
    auto view = showView();
    auto *canvas = findChildOfType<TranscriptCanvasView>(view.get());
    ASSERT_TRUE(canvas);
    std::optional<size_t> first, second, code;
    for (size_t index = 0; index < canvas->feed().size(); ++index) {
        const QString text = canvas->rowText(index).value_or(QString());
        if (text.startsWith(QStringLiteral("Wrapped"))) first = index;
        if (text.startsWith(QStringLiteral("A second reply"))) second = index;
        if (text.startsWith(QStringLiteral("let a"))) code = index;
    }
    ASSERT_TRUE(first && second && code);
    ASSERT_TRUE(std::holds_alternative<CanvasRow::Code>(canvas->feed()[*code].kind));
    const QString codeText = *canvas->rowText(*code);
    const std::string codeKey = canvas->feed()[*code].key;
    const int codeBreak = int(codeText.indexOf(QChar('\n')));
    // The code line is 10 characters followed by 3 blanks, so the break is at 13 and the blanks
    // are at 10, 11 and 12. This also proves that the row's text kept them, which the code case
    // relies on.
    ASSERT_EQ(codeText.left(codeBreak), QStringLiteral("let a = 1;   "));
    const QString text = *canvas->rowText(*first);
    const std::string firstKey = canvas->feed()[*first].key, secondKey = canvas->feed()[*second].key;
    // A character's letters: the plate a find match on it would have, less
    // the point the plate is wider on each side.
    const auto glyph = [&](const std::string &key, int at) { return canvas->rangeRect(key, at, 1).value_or(QRectF()).adjusted(1, 0, -1, 0); };
    // Where the first line wraps: after a blank that stays on it.
    int nextLine = 1;
    while (nextLine < text.size() && glyph(firstKey, nextLine).top() < glyph(firstKey, 0).top() + 1) ++nextLine;
    // Reaching the text's end would mean that it never wrapped, and the cases about a line's end
    // would have nothing to test.
    ASSERT_LT(nextLine, text.size());
    ASSERT_EQ(text.at(nextLine - 1), QChar(' '));
    const QRectF blank = glyph(firstKey, nextLine - 1);
    // The check for wash under the blank shrinks this box by one point on each side. A narrower
    // blank would leave no pixels to count, and the check would pass without looking at anything.
    ASSERT_GT(blank.width(), 2);
    // The search starts before the blank that ends the line, so it finds the blank in front of the
    // last word. If the second line began at 62, that blank would be 61, the search from 60 would
    // stop at 55, and the last word would start at 56.
    const int lastWord = int(text.lastIndexOf(QChar(' '), nextLine - 2)) + 1;
    const int length = int(text.size());
    // The right edge of the text column, to which a line is washed when the selection goes on past
    // it.
    const double edge = canvas->textLeft() + canvas->measure();

    using Position = TranscriptCanvasView::TextPosition;
    struct Case {
        const char *name;
        // The end is exclusive: 8 to 13 covers "words" at 8 to 12, so the expected right edge is
        // that of character 12.
        Position from, to;
        // Per row the selection meets: the right edge of each of its lines.
        std::vector<std::vector<double>> rights;
    };
    const std::vector<Case> cases = {
        {"a word within a line", {*first, 8}, {*first, 13}, {{glyph(firstKey, 12).right()}}},
        {"a line's last word and the blank after it", {*first, lastWord}, {*first, nextLine}, {{glyph(firstKey, nextLine - 2).right()}}},
        {"over the wrap", {*first, lastWord}, {*first, nextLine + 5}, {{edge, glyph(firstKey, nextLine + 4).right()}}},
        {"on into the next row", {*first, length - 4}, {*second, 5}, {{edge}, {glyph(secondKey, 4).right()}}},
        {"a code line and the blanks after it", {*code, 4}, {*code, codeBreak}, {{glyph(codeKey, 9).right()}}},
    };
    // The baseline for washed: the same canvas with nothing selected, so a pixel that differs
    // later was changed by the selection.
    canvas->setSelection(std::nullopt, std::nullopt);
    const QImage bare = canvas->grab().toImage();
    // How many pixels of a box the wash changed.
    const auto washed = [&](const QImage &shown, const QRectF &box) {
        // Rounding the start up and the end down counts whole pixels inside the box and leaves out
        // its blurred borders. Points index the image directly, which needs a device pixel ratio
        // of 1.
        int count = 0;
        for (int y = int(std::ceil(box.top())); y < int(box.bottom()); ++y)
            for (int x = int(std::ceil(box.left())); x < int(box.right()); ++x) count += shown.pixel(x, y) != bare.pixel(x, y);
        return count;
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        canvas->setSelection(test.from, test.to);
        std::vector<std::vector<double>> rights;
        for (size_t row = test.from.row; row <= test.to.row; ++row) {
            const std::vector<QRectF> rects = canvas->selectionRects(row);
            if (rects.empty()) continue; // a row between that draws no text
            rights.emplace_back();
            for (size_t line = 0; line < rects.size(); ++line) {
                // Both sides are rounded to quarter points, so tiny differences in how an edge was
                // computed do not matter: 100.3 becomes 401 quarters, or 100.25.
                rights.back().push_back(std::round(rects[line].right() * 4) / 4);
                if (line + 1 < rects.size()) { EXPECT_EQ(rects[line].bottom(), rects[line + 1].top()) << "stacked lines meet"; }
            }
        }
        std::vector<std::vector<double>> expected = test.rights;
        for (auto &row : expected)
            for (double &right : row) right = std::round(right * 4) / 4;
        // The nested lists must match in shape as well as in value, so an extra or missing line or
        // row fails too. In the second case the selection ends exactly where line two begins, and
        // a rectangle for that line would be one too many.
        EXPECT_EQ(rights, expected);
        // On screen: the wash stops at the last character, or runs on to the edge.
        const QImage shown = canvas->grab().toImage();
        const QRectF lastLine = canvas->selectionRects(test.to.row).back();
        // A band 4 points high through the middle of the line, away from the edges where
        // neighbouring lines meet.
        const QRectF middle(lastLine.left(), lastLine.center().y() - 2, lastLine.width(), 4);
        EXPECT_GT(washed(shown, middle), 0);
        if (test.to.row > test.from.row) {
            const QRectF tail = canvas->selectionRects(test.from.row).back();
            // The band runs from 2 points after the row's last character to 2 points short of the
            // column's edge. It measures from the first paragraph because the one case that spans
            // rows starts there.
            const QRectF beyond(glyph(firstKey, length - 1).right() + 2, tail.center().y() - 2, edge - 4 - glyph(firstKey, length - 1).right(), 4);
            ASSERT_GT(beyond.width(), 20);
            // A band 4 points high covers at least 3 whole pixel rows wherever it falls, so this
            // asks for nine tenths of three rows to have changed.
            EXPECT_GT(washed(shown, beyond), int(beyond.width() * 3 * 0.9)) << "washed to the edge after the row's text";
        }
        // Picks out the case that ends right after the first line's blank. Such a blank is
        // selected but must look untouched.
        if (test.to.row == *first && test.to.offset == nextLine) {
            const QRectF under(blank.left() + 1, blank.top() + 1, blank.width() - 2, blank.height() - 2);
            EXPECT_EQ(washed(shown, under), 0) << "no wash under the blank the line ends in";
        }
        if (test.to.row == *code) {
            // One box over the blanks at 10 to 12, shrunk by a point on each side so that the wash
            // of the last character before them is not counted.
            const QRectF blanks = glyph(codeKey, 10).united(glyph(codeKey, codeBreak - 1));
            EXPECT_EQ(washed(shown, blanks.adjusted(1, 1, -1, -1)), 0) << "no wash under the blanks the line ends in";
        }
    }
}

TEST_F(TranscriptLiveTest, MailAndFtpLinksDragOutAsTheirLetterAndHost)
{
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("Write [to me](mailto:me@example.com) or fetch [it](ftp://files.example.com/a).")})});
    auto view = showView();
    TranscriptCanvasView *canvas = view->canvas();
    std::vector<std::pair<QList<QUrl>, QImage>> started;
    // The frame and the operation are left unnamed because this test compares just the URLs and
    // the picture.
    AssistantImageDragSource::setStartObserver([&](const QMimeData &data, const QPixmap &image, const QRectF &, Qt::DropActions) {
        started.emplace_back(data.urls(), image.toImage());
    });
    struct Reset {
        ~Reset() { AssistantImageDragSource::setStartObserver(nullptr); }
    } reset;
    const auto links = canvas->linkRects(0);
    ASSERT_EQ(links.size(), 2u);
    // The links come in text order, so the first recorded drag is the mail link's and the second
    // the FTP link's.
    for (const auto &[target, rect] : links) {
        const QPoint on = rect.center().toPoint();
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QTest::mousePress(canvas, Qt::LeftButton, {}, on);
        // Eight points down is past the drag limit of 4, so a single move is enough to start the
        // drag.
        QMouseEvent event(QEvent::MouseMove, QPointF(on + QPoint(0, 8)), canvas->mapToGlobal(QPointF(on + QPoint(0, 8))), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, on + QPoint(0, 8));
    }
    ASSERT_EQ(started.size(), 2u);
    // The expected picture is built by the same helper with the same palette. A mismatch therefore
    // points to the title or the symbol chosen for the link, not to how such a picture is drawn.
    const auto row = [&](const char *title, const char *symbol) {
        return SidebarStyle::dragImage(QString::fromLatin1(title), SidebarStyle::symbolImage(symbol, canvas->palette()), canvas->palette())
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    };
    EXPECT_EQ(started[0].first, QList<QUrl>{QUrl(QStringLiteral("mailto:me@example.com"))});
    EXPECT_EQ(started[0].second.convertToFormat(QImage::Format_ARGB32), row("me@example.com", "envelope")) << "a letter and the address";
    EXPECT_EQ(started[1].first, QList<QUrl>{QUrl(QStringLiteral("ftp://files.example.com/a"))});
    EXPECT_EQ(started[1].second.convertToFormat(QImage::Format_ARGB32), row("files.example.com", "safari")) << "a globe and the host";
}

TEST_F(TranscriptLiveTest, AFileLinkLeavesAsItsFileOnlyWhenARegularFileIsThere)
{
    const std::string folder = testing::makeTemporaryFolder("transcript-link-drag");
    const std::string file = folder + "/notes.txt";
    ASSERT_TRUE(writeFileAtomically(file, "notes\n"));
    const std::string pipe = folder + "/pipe";
    // A named pipe exists and is not a folder, so testing for existence or ruling out folders
    // would let it through. Just a test for a regular file tells it from notes.txt.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("Files.")})});
    auto view = showView();
    // The window resolves every link to the path it names.
    auto open = std::make_shared<AssistantOpenActions>();
    // This resolver accepts whatever it is given, even a path with nothing there. The refusals in
    // the cases below therefore have to come from linkDragData itself.
    open->resolveLinkFile = [](const std::string &link) -> std::optional<AssistantLinkFile> { return AssistantLinkFile{link, std::nullopt}; };
    view->blocks().setOpenActions(open);
    struct Case {
        const char *name;
        std::string path;
        bool leavesAsFile;
    };
    const Case cases[] = {
        {"a regular file", file, true},
        {"a folder", folder, false},
        {"a pipe", pipe, false},
        {"nothing there", folder + "/gone.txt", false},
    };
    for (const Case &c : cases) {
        // Called directly, without a mouse drag. A null result means that the link has nothing to
        // leave as.
        const std::unique_ptr<QMimeData> data = view->linkDragData(QString::fromStdString(c.path));
        EXPECT_EQ(data != nullptr, c.leavesAsFile) << c.name;
        if (data) { EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(c.path))}) << c.name; }
    }
}

// A link dragged from a reply leaves as rendered prose's links do: a file
// the window resolves as that file with the line it names; a file URL the
// window does not resolve (outside the workspace) leaves as nothing, and
// the drag selects text instead.
TEST_F(TranscriptLiveTest, AFileLinkDragsAsItsFileAndLineAndAnUnresolvedFileURLSelectsInstead)
{
    const std::string folder = testing::makeTemporaryFolder("transcript-link-drag-line");
    const std::string file = folder + "/notes.txt";
    ASSERT_TRUE(writeFileAtomically(file, "one\ntwo\nthree\n"));
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("Open [the notes](notes.txt#L3) or [the secret](file:///etc/passwd) now, then read on.")})});
    auto view = showView();
    auto open = std::make_shared<AssistantOpenActions>();
    // Finding the prefix at position 0 is a starts-with test, so the target with its line suffix
    // resolves and the file URL does not. The 3 is set here and not read from the suffix; the test
    // checks that the record travels with the drag. The path is captured by value.
    open->resolveLinkFile = [file](const std::string &link) -> std::optional<AssistantLinkFile> {
        if (link.rfind("notes.txt", 0) != 0) return std::nullopt;
        return AssistantLinkFile{file, AssistantLinkDrag::make(file, AssistantLinkDrag::Location{3, std::nullopt, std::nullopt})};
    };
    view->blocks().setOpenActions(open);
    TranscriptCanvasView *canvas = view->canvas();
    struct Started {
        QList<QUrl> urls;
        std::optional<AssistantLinkDrag> record;
    };
    std::vector<Started> started;
    AssistantImageDragSource::setStartObserver([&](const QMimeData &data, const QPixmap &, const QRectF &, Qt::DropActions) {
        // The record is read back from the drag's own data, as a receiver of the drop would do it,
        // while that data is still valid.
        started.push_back({data.urls(), AssistantLinkDrag::fromDraggingInfo(&data)});
    });
    struct Reset {
        ~Reset() { AssistantImageDragSource::setStartObserver(nullptr); }
    } reset;
    const auto links = canvas->linkRects(0);
    ASSERT_EQ(links.size(), 2u);
    const auto drag = [&](QPoint on) {
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QTest::mousePress(canvas, Qt::LeftButton, {}, on);
        // Forty points sideways is well past the drag limit and also crosses several characters,
        // so when no drag leaves there is text for the fallback to select.
        const QPoint to = on + QPoint(40, 0);
        QMouseEvent event(QEvent::MouseMove, QPointF(to), canvas->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    };
    drag(links[0].second.center().toPoint());
    ASSERT_EQ(started.size(), 1u) << "the file link leaves";
    EXPECT_EQ(started[0].urls, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(file))});
    ASSERT_TRUE(started[0].record) << "with the line beside the file";
    EXPECT_EQ(started[0].record->line, 3);
    EXPECT_FALSE(canvas->selectedText()) << "a drag that leaves selects nothing";

    drag(links[1].second.center().toPoint());
    // The count still being 1 means that the second press started no drag; the entry is the first
    // link's.
    EXPECT_EQ(started.size(), 1u) << "a file the window does not resolve never leaves";
    EXPECT_TRUE(canvas->selectedText()) << "the press selects instead";
}

TEST_F(TranscriptLiveTest, APointerRestingOnACommitHashShowsItsCardWhichOpensTheCommit)
{
    const std::string folder = testing::makeTemporaryFolder("transcript-commit");
    gittest::git(folder, {"init", "-q"});
    gittest::git(folder, {"commit", "-q", "--allow-empty", "-m", "Teach the parser its settled head"});
    // The command's output ends in a line break, which is trimmed below. Left in, it would break
    // the sentence in the message and make the comparisons with the hash fail.
    std::string sha = gittest::git(folder, {"rev-parse", "HEAD"});
    while (!sha.empty() && (sha.back() == '\n' || sha.back() == '\r')) sha.pop_back();
    // A full SHA-1 hash in hex is 40 characters; anything else means that the repository was not
    // set up as the test needs.
    ASSERT_EQ(sha.size(), 40u);
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("The fix landed in commit " + sha + " yesterday.")})});
    auto view = showView();
    std::vector<std::string> opened;
    TranscriptCanvasView *canvas = view->canvas();
    // Without a source there is no hover.
    const auto rowWithCommit = [&]() -> std::optional<size_t> {
        for (size_t index = 0; index < canvas->feed().size(); ++index)
            if (!canvas->commitRects(index).empty()) return index;
        return std::nullopt;
    };
    const auto row = rowWithCommit();
    // The hash is found in the text before any hover source has been set. The first move below
    // thus lands on a recognised hash, and what it lacks is a source.
    ASSERT_TRUE(row);
    const auto rects = canvas->commitRects(*row);
    EXPECT_EQ(rects.front().first, sha);
    const QPoint onHash = rects.front().second.center().toPoint();
    // The hover is shared by the whole process, so a target left by an earlier test is dropped
    // first. Otherwise the check after the move could see that one.
    CommitHover::shared().dismiss();
    QTest::mouseMove(canvas, onHash);
    EXPECT_FALSE(CommitHover::shared().hasTarget());

    // Setting the open actions replaces them as a whole, so the new set starts as a copy of those
    // in place, if there are some, and adds the commit source to it.
    auto open = std::make_shared<AssistantOpenActions>(view->blocks().openActions() ? *view->blocks().openActions() : AssistantOpenActions{});
    open->commitHover = CommitHoverSource{folder, [&](const BlameCommit &commit) { opened.push_back(commit.sha); }};
    view->blocks().setOpenActions(open);
    // Beside the hash, nothing; on it, the hover waits, looks it up and shows its card.
    QTest::mouseMove(canvas, QPoint(int(canvas->textLeft()) + 2, onHash.y()));
    EXPECT_FALSE(CommitHover::shared().hasTarget());
    QTest::mouseMove(canvas, onHash);
    // The target is set as soon as the pointer moves onto the hash. The card comes later, after
    // the delay and the lookup, so it is waited for with a limit of 10 seconds.
    EXPECT_TRUE(CommitHover::shared().hasTarget());
    ASSERT_TRUE(testing::runUntil([&] { return CommitHover::shared().shownCommit().has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(CommitHover::shared().shownCommit()->sha, sha);
    EXPECT_EQ(CommitHover::shared().shownCommit()->summary, "Teach the parser its settled head");
    ASSERT_TRUE(CommitHover::shared().popover());
    // The button is found by its title among the popover's children. None found gives null, which
    // the ASSERT below catches before the click.
    auto *openDiff = [&]() -> QPushButton * {
        for (QPushButton *button : CommitHover::shared().popover()->findChildren<QPushButton *>())
            if (button->text() == QLatin1String("Open Diff")) return button;
        return nullptr;
    }();
    ASSERT_TRUE(openDiff);
    openDiff->click();
    EXPECT_EQ(opened, std::vector<std::string>{sha});
    // Opening the commit also ends the hover, so the next part starts without a target.
    EXPECT_FALSE(CommitHover::shared().hasTarget());

    // A canvas taken off the screen takes its hover with it.
    QTest::mouseMove(canvas, QPoint(int(canvas->textLeft()) + 2, onHash.y()));
    QTest::mouseMove(canvas, onHash);
    // Confirms that the hover belongs to this canvas before the view is hidden, so its absence
    // afterwards is due to the hiding.
    ASSERT_EQ(CommitHover::shared().targetView(), canvas);
    view->hide();
    EXPECT_FALSE(CommitHover::shared().hasTarget());
}

TEST_F(TranscriptLiveTest, RowMenusOfferTheSelectionsAndTheLinksItems)
{
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("Words and [a link](https://example.com) here.")})});
    auto view = showView();
    TranscriptCanvasView *canvas = view->canvas();
    // A reference that is read again after the reloads below, where it must show the new rows.
    const auto &feed = canvas->feed();
    ASSERT_EQ(feed.size(), 2u);
    const QString text = *canvas->rowText(0);
    // A secondary click on a word outside the selection selects the word
    // and shows the selection's menu, the block's entries merged in after
    // its Copy.
    const auto word = canvas->rangeRect(feed[0].key, 1, 1);
    ASSERT_TRUE(word);
    EXPECT_EQ(menuTitles(canvas, word->center().toPoint()), (std::vector<std::string>{"Copy", "Copy Message"}));
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("Words"));
    canvas->setSelection(std::nullopt, std::nullopt);
    // On a link, whose menu has no Copy of the text: the block's entries
    // at the top, a separator, then the link's.
    const auto link = canvas->linkRects(0);
    ASSERT_EQ(link.size(), 1u);
    EXPECT_EQ(menuTitles(canvas, link[0].second.center().toPoint()),
              (std::vector<std::string>{"Copy Message", "-", "Open Link", "Copy Link"}));
    // On the space between words: the block's menu alone, the selection untouched.
    const auto space = canvas->rangeRect(feed[0].key, int(text.indexOf(QLatin1Char(' '))), 1);
    ASSERT_TRUE(space);
    EXPECT_EQ(menuTitles(canvas, space->center().toPoint()), (std::vector<std::string>{"Copy Message"}));
    EXPECT_FALSE(canvas->hasSelectedRange());
    // With a word selected elsewhere, a space still gives the block's menu
    // and leaves that selection as it was: the selection's items would act
    // on text away from the click.
    menuTitles(canvas, word->center().toPoint());
    // The precondition for the next check: the menu opened on the word has selected it again, so
    // there is a selection for the click on the space to leave alone.
    ASSERT_EQ(canvas->selectedText(), QStringLiteral("Words"));
    // The last blank, before "here.", is well away from the selected first word.
    const auto lastSpace = canvas->rangeRect(feed[0].key, int(text.lastIndexOf(QLatin1Char(' '))), 1);
    ASSERT_TRUE(lastSpace);
    EXPECT_EQ(menuTitles(canvas, lastSpace->center().toPoint()), (std::vector<std::string>{"Copy Message"}));
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("Words"));
    canvas->setSelection(std::nullopt, std::nullopt);

    // A finished tool's header, drawn by the canvas, offers the call's own
    // entries and never the whole message.
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"make"})")),
                                                     ContentBlock::toolResult("1", "built", false)})});
    view->reloadNow();
    std::optional<size_t> header;
    // The use and the result share the id "1", which makes them one finished call with a single
    // header to find.
    for (size_t index = 0; index < feed.size(); ++index)
        if (std::holds_alternative<CanvasRow::Header>(feed[index].kind)) header = index;
    ASSERT_TRUE(header);
    const auto headerAt = canvas->rowPosition(feed[*header].key);
    ASSERT_TRUE(headerAt);
    const QPoint onHeader(int(canvas->textLeft()) + 40, int(headerAt->first + headerAt->second / 2));
    // Both the header and the opened output are compared with this one list, which is how the test
    // holds the two menus to be the same.
    const std::vector<std::string> toolMenu{"Open Output in Editor", "Copy Output", "Copy Command", "Wrap Lines"};
    EXPECT_EQ(menuTitles(canvas, onHeader), toolMenu);
    // Opened, its output is its block's body: the same entries, its "Wrap
    // Lines" the one the header offers, wrapping the output's row.
    const std::string headerKey = feed[*header].key;
    ASSERT_TRUE(canvas->onHeaderClick(headerKey));
    view->reloadNow();
    // A function and not a stored index, because rows can move with a reload; it looks the
    // output's row up again at each use.
    const auto bodyRow = [&] { return firstCodeRow(feed); };
    ASSERT_TRUE(bodyRow());
    EXPECT_TRUE(std::get<CanvasRow::Code>(feed[*bodyRow()].kind).scrolls);
    const auto bodyAt = canvas->rowPosition(feed[*bodyRow()].key);
    ASSERT_TRUE(bodyAt);
    // Near the column's right edge, clear of the short output text. A secondary click on a word
    // would select it and bring up the selection's menu instead.
    const QPoint onBody(int(canvas->textLeft() + canvas->measure()) - 20, int(bodyAt->first + bodyAt->second / 2));
    EXPECT_EQ(menuTitles(canvas, onBody), toolMenu);
    canvas->setSelection(std::nullopt, std::nullopt);
    // Given a title, the helper also picks that entry. Wrapping then shows as the output's row no
    // longer scrolling sideways.
    menuTitles(canvas, onHeader, QStringLiteral("Wrap Lines"));
    view->reloadNow();
    ASSERT_TRUE(bodyRow());
    EXPECT_FALSE(std::get<CanvasRow::Code>(feed[*bodyRow()].kind).scrolls) << "the header's toggle wraps the output";
}

// A block row's own menu shows while nothing is selected; with text
// selected anywhere in the transcript the selection's menu wins, the
// block's entries merged after its Copy, the block's "Copy" now "Copy Block".
TEST_F(TranscriptLiveTest, ASelectionsMenuWinsOverABlocksMenu)
{
    auto reply = chatMessage(Role::Assistant, {ContentBlock::text("Words before the failure.")});
    // The failure gives the reply a row of its own, a Block whose description starts with
    // "failure", which is how the loop below finds it.
    reply->setFailure(TurnFailure::interruptedFailure());
    chat->setMessages({reply});
    auto view = showView();
    TranscriptCanvasView *canvas = view->canvas();
    const auto &feed = canvas->feed();
    std::optional<QPoint> onFailure;
    for (const CanvasRow &row : feed)
        if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind); block && block->view->describe().rfind("failure", 0) == 0)
            if (const auto at = canvas->rowPosition(row.key)) onFailure = QPoint(int(canvas->textLeft()) + 30, int(at->first + at->second / 2));
    ASSERT_TRUE(onFailure);
    EXPECT_EQ(menuTitles(canvas, *onFailure), (std::vector<std::string>{"Copy"})) << "nothing selected: the block's menu";
    const auto word = canvas->rangeRect(feed[0].key, 0, 5);
    ASSERT_TRUE(word);
    canvas->setSelection(TranscriptCanvasView::TextPosition{0, 0}, TranscriptCanvasView::TextPosition{0, 5});
    ASSERT_TRUE(canvas->hasSelectedRange());
    EXPECT_EQ(menuTitles(canvas, *onFailure), (std::vector<std::string>{"Copy", "Copy Block"}))
        << "the selection's Copy first, then the block's";
    // The secondary click landed on another row, so the selection must not have moved or been
    // cleared by it.
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("Words")) << "the selection stays";
}

// Each entry of a block's menu shows its symbol: a fence's, and a tool
// call's on its header.
TEST_F(TranscriptLiveTest, BlockMenuEntriesShowTheirSymbols)
{
    // The fence becomes a code row, and the tool call stays closed and shows just its header, so
    // the transcript offers one row of each kind to click.
    chat->setMessages({chatMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```python\nprint(1)\n```\n"),
                                                     ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"make"})")),
                                                     ContentBlock::toolResult("1", "built", false)})});
    auto view = showView();
    TranscriptCanvasView *canvas = view->canvas();
    const auto &feed = canvas->feed();
    const auto entriesAt = [&](QPoint at) {
        std::vector<std::pair<std::string, bool>> entries;
        // The timer is set before the event is sent because the menu runs its own event loop while
        // open, and sendEvent does not return until it closes. The callback fires inside that
        // loop, reads the entries and closes the menu; set afterwards, it would come too late.
        QTimer::singleShot(50, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (QAction *action : menu->actions())
                    if (!action->isSeparator()) entries.push_back({action->text().toStdString(), !action->icon().isNull()});
                menu->close();
            }
        });
        // If no menu appeared, the list comes back empty, and the callers check for that.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, canvas->mapToGlobal(at));
        QApplication::sendEvent(canvas, &event);
        return entries;
    };
    const auto pointIn = [&](auto isKind) -> std::optional<QPoint> {
        for (const CanvasRow &row : feed)
            if (isKind(row.kind)) {
                const auto at = canvas->rowPosition(row.key);
                // Twelve points in from the column's right edge, clear of the short text in these
                // rows, so the click meets the block and not a word.
                if (at) return QPoint(int(canvas->textLeft() + canvas->measure()) - 12, int(at->first + at->second / 2));
            }
        return std::nullopt;
    };
    const auto fence = pointIn([](const CanvasRow::Kind &kind) { return std::holds_alternative<CanvasRow::Code>(kind); });
    ASSERT_TRUE(fence);
    const auto fenceEntries = entriesAt(*fence);
    // An empty list would let the loop below pass without checking a single entry.
    ASSERT_FALSE(fenceEntries.empty());
    for (const auto &[title, pictured] : fenceEntries) EXPECT_TRUE(pictured) << title << " shows its symbol";
    const auto header = pointIn([](const CanvasRow::Kind &kind) { return std::holds_alternative<CanvasRow::Header>(kind); });
    ASSERT_TRUE(header);
    const auto toolEntries = entriesAt(*header);
    ASSERT_FALSE(toolEntries.empty());
    // Tells the tool call's own menu from the message's before its symbols are checked.
    EXPECT_EQ(toolEntries.front().first, "Open Output in Editor");
    for (const auto &[title, pictured] : toolEntries) EXPECT_TRUE(pictured) << title << " shows its symbol";
}

} // namespace
} // namespace tamb
