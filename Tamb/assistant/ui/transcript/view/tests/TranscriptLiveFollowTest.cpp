// The live transcript's following, offscreen: the end followed until the
// reader leaves, the glide after a send, the unread anchor and reveal requests.

#include "assistant/ui/transcript/view/tests/TranscriptLiveTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// Another exchange at the end of `messages`: a question, and a reply of
// eight long paragraphs, whose id it gives.
std::string appendALongExchange(std::vector<std::shared_ptr<ChatMessage>> &messages)
{
    std::string reply = "The new reply: ";
    for (int paragraph = 0; paragraph < 8; ++paragraph) {
        for (int word = 0; word < 40; ++word) reply += "word ";
        reply += "\n\n";
    }
    messages.push_back(chatMessage(Role::User, {ContentBlock::text("One more")}));
    messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text(reply)}));
    return messages.back()->id();
}

TEST_F(TranscriptLiveTest, TheViewFollowsTheEndUntilTheReaderScrollsAway)
{
    std::shared_ptr<ChatMessage> reply;
    auto view = showStreamingReply(15, reply);
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    QScrollBar *bar = view->verticalScrollBar();
    const auto grow = [&](const std::string &text) {
        const int before = bar->maximum();
        reply->appendText(text);
        return testing::runUntil([&] { return bar->maximum() > before && !view->revealRunning(); });
    };
    EXPECT_TRUE(view->following());
    for (int step = 0; step < 4; ++step) {
        ASSERT_TRUE(grow("A sentence of the reply that wraps the column at least once or twice, step " + std::to_string(step) + ".\n\n"));
        EXPECT_NEAR(bar->value(), bar->maximum(), 0.5) << step;
    }
    // A wheel gesture 10 points up keeps following; 20 points stops it.
    const auto wheel = [&](int pixels, Qt::ScrollPhase phase) {
        QWheelEvent event(QPointF(100, 100), view->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(0, pixels), QPoint(0, pixels / 8 * 8),
                          Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(view->viewport(), &event);
    };
    wheel(0, Qt::ScrollBegin);
    EXPECT_TRUE(view->liveScrolling());
    bar->setValue(bar->maximum() - 10);
    wheel(0, Qt::ScrollEnd);
    EXPECT_FALSE(view->liveScrolling());
    EXPECT_TRUE(view->following());
    ASSERT_TRUE(grow("More.\n\n"));
    EXPECT_NEAR(bar->value(), bar->maximum(), 0.5);

    wheel(0, Qt::ScrollBegin);
    bar->setValue(bar->maximum() - 20);
    // While the reader holds the gesture, growth does not pull the view.
    const int held = bar->value();
    ASSERT_TRUE(grow("Growth during the gesture.\n\n"));
    EXPECT_EQ(bar->value(), held);
    wheel(0, Qt::ScrollEnd);
    EXPECT_FALSE(view->following());
    const int value = bar->value();
    ASSERT_TRUE(grow("Text below the reader.\n\n"));
    EXPECT_EQ(bar->value(), value);

    // A plain wheel step away from the end stops following on the next turn.
    bar->setValue(bar->maximum());
    ASSERT_TRUE(testing::runUntil([&] { return view->following(); }));
    bar->setValue(bar->maximum() - 20);
    ASSERT_TRUE(testing::runUntil([&] { return !view->following(); }));
}

TEST_F(TranscriptLiveTest, ASendFromFarUpJumpsThenGlidesToTheEnd)
{
    chat->setMessages(exchanges(40));
    auto view = showView(800, 400);
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    QScrollBar *bar = view->verticalScrollBar();
    const double clip = view->viewport()->height();
    bar->setValue(int(bar->maximum() - 5 * clip));
    ASSERT_TRUE(testing::runUntil([&] { return !view->following(); }));
    auto messages = chat->messages();
    messages.push_back(chatMessage(Role::User, {ContentBlock::text("One more question")}));
    chat->setMessages(messages);
    view->reloadNow();
    // The view jumps to 1.25 clip heights above the end and glides from there.
    ASSERT_TRUE(view->gliding());
    EXPECT_NEAR(bar->value(), bar->maximum() - 1.25 * clip, 1);
    now += 0.15;
    view->glideTick();
    // Ease-out cubic: at half time, seven eighths of the way.
    EXPECT_NEAR(bar->maximum() - bar->value(), 1.25 * clip / 8, 1.5);
    EXPECT_TRUE(view->gliding());
    // A place the glide passes through is not the reader's to keep.
    ASSERT_TRUE(chat->presentation().currentScrollPlace());
    EXPECT_EQ(chat->presentation().currentScrollPlace()(), std::nullopt);
    now += 0.15;
    view->glideTick();
    EXPECT_FALSE(view->gliding());
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(view->following());
    const auto place = chat->presentation().currentScrollPlace()();
    ASSERT_TRUE(place);
    EXPECT_TRUE(place->atBottom);
}

// A click on the finished turn's resting glyph goes to the end at once; a
// click further along the status row, or the reader's own scroll, does not.
TEST_F(TranscriptLiveTest, AClickOnTheRestingStatusGlyphGoesToTheEnd)
{
    chat->setMessages(exchanges(8));
    auto view = showView(800, 400);
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    TranscriptCanvasView *canvas = view->canvas();
    ASSERT_TRUE(std::holds_alternative<CanvasRow::Status>(canvas->feed().back().kind));
    const auto status = canvas->rowPosition(canvas->feed().back().key);
    ASSERT_TRUE(status);
    QScrollBar *bar = view->verticalScrollBar();
    // Scrolled up by the reader so that the status row is still on screen.
    const auto wheel = [&](Qt::ScrollPhase phase) {
        QWheelEvent event(QPointF(100, 100), view->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(), Qt::NoButton, Qt::NoModifier,
                          phase, false);
        QApplication::sendEvent(view->viewport(), &event);
    };
    wheel(Qt::ScrollBegin);
    bar->setValue(bar->maximum() - 30);
    wheel(Qt::ScrollEnd);
    QApplication::processEvents();
    const int away = bar->value();
    ASSERT_LT(away, bar->maximum());
    ASSERT_GT(status->first + status->second / 2, away);
    EXPECT_FALSE(view->following());
    // A selection on screen goes with the click.
    canvas->selectAll();
    const int middle = int(status->first + status->second / 2);
    const int left = int(canvas->textLeft());
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(left + 80, middle));
    EXPECT_EQ(bar->value(), away) << "past the glyph the click does nothing";
    EXPECT_FALSE(canvas->hasSelectedRange());
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(left + 24, middle));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(view->following());
}

TEST_F(TranscriptLiveTest, AnUnreadChatOpensAtItsFirstUnreadReplyInTheKeyWindow)
{
    auto messages = exchanges(20);
    const std::string unread = messages[21]->id();
    chat->setMessages(messages);
    chat->setUnreadAnchorID(unread);
    auto view = std::make_unique<TranscriptView>(chat, false);
    hosts.push_back(transcript_testing::hostTranscript(*view, chat));
    view->resize(800, 400);
    view->show();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->reloadNow();
    // Seen only in the window's active pane.
    QTest::qWait(30);
    EXPECT_TRUE(chat->unreadAnchorID()) << "an inactive pane keeps the anchor";
    // The active pane of a window in the back keeps it too.
    QWidget front;
    front.resize(200, 100);
    front.show();
    front.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&front));
    view->setWindowKey(false);
    view->setPaneActive(true);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 1);
    QTest::qWait(30);
    EXPECT_TRUE(chat->unreadAnchorID()) << "a window in the back keeps the anchor";
    // Its window made key, the reply on screen is seen.
    view->setWindowKey(true);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ASSERT_TRUE(testing::runUntil([&] { return !chat->unreadAnchorID(); }));
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() - 1);
    // The reply's first row sits two and a half lines of body text (the
    // editor's size 12 and 2, times 2.6) below the top, and the view does not follow.
    std::string key;
    for (const auto &row : view->rows())
        if (row.messageID == unread) {
            key = row.key();
            break;
        }
    const auto position = view->canvas()->rowPosition(key);
    ASSERT_TRUE(position);
    EXPECT_NEAR(position->first - view->verticalScrollBar()->value(), 14 * 2.6, 0.5);
    EXPECT_FALSE(view->following());
}

// An unread reply opens where its final text begins, after the last card
// of its tool activity; a reply that ends on a card opens at that card,
// and one without cards at its first row.
TEST_F(TranscriptLiveTest, AnUnreadReplyOpensAfterItsLastCardOrAtTheCardItEndsOn)
{
    const auto bash = [](const std::string &id) {
        return std::vector<ContentBlock>{ContentBlock::toolUse(id, "Bash", JSONValue::parse(R"({"command":"make"})")),
                                         ContentBlock::toolResult(id, "built", false)};
    };
    const auto joined = [](std::vector<std::vector<ContentBlock>> parts) {
        std::vector<ContentBlock> all;
        for (auto &part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char *name;
        std::vector<ContentBlock> content;
        // The expected row, counted among the reply's own block rows from its end.
        size_t fromEnd;
    };
    const std::vector<Case> cases = {
        {"text after the last card", joined({{ContentBlock::text("Looking.")}, bash("1"), {ContentBlock::text("It builds.")}}), 0},
        {"ends on a card", joined({{ContentBlock::text("Looking.")}, bash("1")}), 0},
        {"a card between texts, ending on a card",
         joined({bash("1"), {ContentBlock::text("Now the tests.")}, bash("2")}), 0},
        {"no card", {ContentBlock::text("Only words.")}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto messages = exchanges(10);
        auto reply = chatMessage(Role::Assistant, c.content);
        messages.push_back(reply);
        for (auto &later : exchanges(10)) messages.push_back(later);
        chat->setMessages(messages);
        chat->setUnreadAnchorID(reply->id());
        auto view = std::make_unique<TranscriptView>(chat, false);
        hosts.push_back(transcript_testing::hostTranscript(*view, chat));
        view->resize(800, 400);
        view->show();
        view->reloadNow();
        std::vector<std::string> keys;
        for (const auto &row : view->rows())
            if (row.isBlock() && !row.member && row.messageID == reply->id()) keys.push_back(row.key());
        ASSERT_GT(keys.size(), c.fromEnd);
        const std::string expected = keys[keys.size() - 1 - c.fromEnd];
        const auto position = view->canvas()->rowPosition(expected);
        ASSERT_TRUE(position);
        EXPECT_NEAR(position->first - view->verticalScrollBar()->value(), 14 * 2.6, 0.5) << expected;
        hosts.clear();
        chat->setUnreadAnchorID(std::nullopt);
    }
}

// An anchor whose message left the chat goes at once, in any window: it
// can never be seen, and would keep the chat waiting for its reader.
TEST_F(TranscriptLiveTest, AnUnreadAnchorWhoseMessageLeftTheChatGoes)
{
    auto messages = exchanges(4);
    chat->setMessages(messages);
    chat->isWindowKey = false;
    chat->setUnreadAnchorID(messages[7]->id());
    auto view = showView();
    QTest::qWait(30);
    ASSERT_TRUE(chat->unreadAnchorID()) << "a window in the back keeps an anchor of a message it holds";
    // The reply goes, as a rewind takes it.
    messages.resize(6);
    chat->setMessages(messages);
    view->reloadNow();
    EXPECT_TRUE(testing::runUntil([&] { return !chat->unreadAnchorID(); })) << "the anchor of a message that left goes";
    // One never in the chat goes too.
    chat->setUnreadAnchorID(std::string("no-such-message"));
    view->reloadNow();
    EXPECT_TRUE(testing::runUntil([&] { return !chat->unreadAnchorID(); }));
}

// In the key window's active pane an applied anchor is seen though the
// reader stayed above it, where the chat knows its window is key.
TEST_F(TranscriptLiveTest, AnAnchorAppliedAboveTheReaderIsSeenOnceTheWindowIsKey)
{
    auto messages = exchanges(20);
    chat->setMessages(messages);
    chat->isPaneActive = true;
    auto view = showView(800, 400);
    view->reloadNow();
    ASSERT_TRUE(testing::runUntil([&] { return view->following(); }));
    view->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    // The reader is far above the end: the anchor is applied without a jump.
    chat->isWindowKey = false;
    chat->setUnreadAnchorID(messages[39]->id());
    QTest::qWait(30);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0) << "no jump for a reader scrolled up";
    ASSERT_TRUE(chat->unreadAnchorID()) << "a window in the back keeps it";
    view->setWindowKey(true);
    view->verticalScrollBar()->setValue(1);
    EXPECT_TRUE(testing::runUntil([&] { return !chat->unreadAnchorID(); })) << "applied, and the window key: seen";
    EXPECT_LE(view->verticalScrollBar()->value(), 1);
}

// A reply that arrives with the chat marking it unread (the reader was
// elsewhere) takes the reader to it: the anchor, set in the same turn as
// the message, is applied a turn later, once the message has its rows.
TEST_F(TranscriptLiveTest, AnAnchorSetWithItsMessageIsAppliedOnceItsRowsExist)
{
    auto messages = exchanges(20);
    chat->setMessages(messages);
    chat->isWindowKey = false;
    auto view = showView(800, 400);
    ASSERT_TRUE(testing::runUntil([&] { return view->mountSettled() && !view->backfillPending(); }, std::chrono::seconds(20)));
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());
    ASSERT_TRUE(view->following());

    const std::string unread = appendALongExchange(messages);
    const int before = bar->value();
    chat->setMessages(messages);
    chat->setUnreadAnchorID(unread);
    EXPECT_EQ(bar->value(), before) << "not at once: the message has no rows yet";
    const auto offset = [&]() -> std::optional<double> {
        for (const auto &row : view->rows())
            if (row.messageID == unread)
                if (const auto position = view->canvas()->rowPosition(row.key())) return position->first - bar->value();
        return std::nullopt;
    };
    ASSERT_TRUE(testing::runUntil([&] { return offset() && std::abs(*offset() - 14 * 2.6) < 0.5; }))
        << "the reply's first row 14 × 2.6 points below the top; it is " << offset().value_or(-1);
    EXPECT_LT(bar->value(), bar->maximum());
    EXPECT_FALSE(view->following());
    EXPECT_TRUE(chat->unreadAnchorID()) << "a window in the back keeps it";
}

// The first placement reveals the transcript, and the mount settles a turn
// later: a scroll in the mount's own turn (the first layout's) is not the
// reader's and leaves following on; from then on a scroll up stops it.
TEST_F(TranscriptLiveTest, TheMountSettlesATurnAfterTheFirstRevealAndOnlyThenAreScrollsTheReaders)
{
    chat->setMessages(exchanges(20));
    auto view = std::make_unique<TranscriptView>(chat, false);
    hosts.push_back(transcript_testing::hostTranscript(*view, chat));
    EXPECT_FALSE(view->hasRevealed()) << "nothing is placed before the view shows";
    view->setClock([this] { return now; });
    view->resize(800, 400);
    view->show();
    view->reloadNow();
    EXPECT_TRUE(view->hasRevealed());
    EXPECT_TRUE(view->hasSettledInitialPosition());
    EXPECT_FALSE(view->mountSettled());
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());
    ASSERT_TRUE(view->following());
    bar->setValue(bar->maximum() - 200);
    QApplication::processEvents();
    EXPECT_TRUE(view->mountSettled());
    EXPECT_TRUE(view->following()) << "a scroll before the mount settled is not evaluated";
    bar->setValue(bar->maximum() - 300);
    QApplication::processEvents();
    EXPECT_FALSE(view->following());
}

// The reveal's cases: twenty exchanges, every row measured, the reader at
// the end, the view on the test's clock.
struct TranscriptRevealTest : TranscriptLiveTest {
    std::vector<std::shared_ptr<ChatMessage>> messages = exchanges(20);

    std::unique_ptr<TranscriptView> measuredAtTheEnd()
    {
        chat->setMessages(messages);
        auto view = showView();
        if (!testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20))) return nullptr;
        now = 0;
        return view;
    }
    // The key of the first row of the message `id`.
    static std::string rowOf(TranscriptView &view, const std::string &id)
    {
        for (const auto &row : view.rows())
            if (row.messageID == id) return row.key();
        return std::string();
    }
};

TEST_F(TranscriptRevealTest, ARevealRequestGlidesThereFromTheEndOrWaitsAsTheUnreadAnchor)
{
    auto view = measuredAtTheEnd();
    ASSERT_TRUE(view);
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());

    // At the end: a glide to the reply, which lands 14 × 2.6 points below the top.
    const std::string far = messages[5]->id();
    chat->setRevealAnchorRequest(far);
    EXPECT_TRUE(view->gliding());
    now = 0.31;
    view->glideTick();
    EXPECT_FALSE(view->gliding());
    EXPECT_NEAR(view->canvas()->rowPosition(rowOf(*view, far))->first - bar->value(), 14 * 2.6, 0.5);
    ASSERT_TRUE(testing::runUntil([&] { return !chat->revealAnchorRequest(); }));
    EXPECT_FALSE(chat->unreadAnchorID());

    // Scrolled up: the view stays, and the request waits as the unread anchor.
    bar->setValue(bar->maximum() - 200);
    QApplication::processEvents();
    const int place = bar->value();
    const std::string later = messages[9]->id();
    chat->setRevealAnchorRequest(later);
    EXPECT_FALSE(view->gliding());
    EXPECT_EQ(bar->value(), place);
    ASSERT_TRUE(testing::runUntil([&] { return !chat->revealAnchorRequest(); }));
    EXPECT_EQ(chat->unreadAnchorID(), later);
    chat->setUnreadAnchorID(std::nullopt);

    // At the end, for a row a few points away: a jump, no glide.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    chat->setRevealAnchorRequest(messages.back()->id());
    EXPECT_FALSE(view->gliding());
    EXPECT_EQ(bar->value(), bar->maximum());
    ASSERT_TRUE(testing::runUntil([&] { return !chat->revealAnchorRequest(); }));
}

// A glide to a reply ends on the reply's row where the row stands then:
// rows above it that take other heights while it runs (here the window
// narrows, and every row above wraps anew) move the row, and the glide
// lands on it all the same.
TEST_F(TranscriptRevealTest, ARevealGlideLandsOnItsRowThoughTheRowsAboveItChangedMeanwhile)
{
    auto view = measuredAtTheEnd();
    ASSERT_TRUE(view);
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());
    const std::string far = messages[11]->id();
    const std::string row = rowOf(*view, far);
    ASSERT_FALSE(row.empty());
    const auto rowTop = [&] { return view->canvas()->rowPosition(row).value_or(std::pair<double, double>(-1, 0)).first; };
    const double before = rowTop();

    chat->setRevealAnchorRequest(far);
    ASSERT_TRUE(view->gliding());
    now = 0.1;
    view->glideTick();
    ASSERT_TRUE(view->gliding());
    view->resize(500, 600);
    ASSERT_TRUE(testing::runUntil([&] { return rowTop() > before + 40; })) << "the rows above the reply wrap anew: its row stands at " << rowTop() << ", was " << before;
    ASSERT_TRUE(view->gliding()) << "the glide goes on";
    now = 0.31;
    view->glideTick();
    EXPECT_FALSE(view->gliding());
    EXPECT_NEAR(rowTop() - bar->value(), 14 * 2.6, 0.5) << "the reply's row lands near the top; it stands at " << rowTop() << ", was " << before;
}

// A reply that ends in the turn its rows came (its rows laid out a turn
// later, as a busy machine gives them): the request waits for its rows,
// and the reader at the end glides there once they are laid out, rather
// than the reply waiting as unread as though the reader were scrolled up.
TEST_F(TranscriptRevealTest, ARevealRequestForAReplyWhoseRowsAreNotLaidOutYetGlidesOnceTheyAre)
{
    auto view = measuredAtTheEnd();
    ASSERT_TRUE(view);
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());
    ASSERT_TRUE(view->following());
    const std::string id = appendALongExchange(messages);
    // The turn's end, as the chat gives it: the messages, the unread anchor
    // and the request in one turn.
    chat->setMessages(messages);
    chat->setUnreadAnchorID(id);
    chat->setRevealAnchorRequest(id);
    ASSERT_TRUE(rowOf(*view, id).empty()) << "the reply's rows are laid out at once";
    ASSERT_TRUE(testing::runUntil([&] { return view->gliding() || !chat->revealAnchorRequest(); }));
    ASSERT_TRUE(view->gliding()) << "the reply waits as unread: the view stands at " << bar->value() << " of " << bar->maximum();
    now = 0.31;
    view->glideTick();
    EXPECT_FALSE(view->gliding());
    EXPECT_NEAR(view->canvas()->rowPosition(rowOf(*view, id))->first - bar->value(), 14 * 2.6, 0.5);
}

} // namespace
} // namespace tamb
