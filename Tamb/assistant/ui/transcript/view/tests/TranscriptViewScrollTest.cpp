// The transcript's place: a saved place reopened, the wheel over measured
// rows, the bottom inset, and following a growing reply.

#include "assistant/ui/transcript/view/tests/TranscriptViewTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

TEST_F(TranscriptViewTest, ASavedPlaceOpensTheChatThere)
{
    chat->setMessages(longChat(20));
    struct Case {
        std::string name;
        std::optional<size_t> row;
        double offset;
        bool opensAtBottom;
    };
    const Case cases[] = {
        {"third block row at 12 points", 2, 12, false},
        {"first row", 0, 0, false},
        {"a status row", std::nullopt, 0, true},
        {"the last row, past the bottom", 1000, 0, true},
    };
    std::vector<std::string> keys;
    {
        auto probe = show();
        for (const auto &row : probe->rows()) keys.push_back(row.key());
    }
    ASSERT_GT(keys.size(), 3u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = !c.row ? "status" : *c.row < keys.size() ? keys[*c.row] : keys.back();
        chat->presentation().savedScroll() = SavedScroll{false, key, c.offset, std::nullopt};
        auto view = show();
        ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
        // A window around the first row still has rows below it to
        // measure: the backfill comes to every one of them.
        EXPECT_TRUE(view->placeholderKeys().empty());
        EXPECT_EQ(view->lazyWindow(), LazyWindow::Bounds{});
        QScrollBar *bar = view->verticalScrollBar();
        if (c.opensAtBottom) {
            EXPECT_EQ(bar->value(), bar->maximum());
        } else {
            EXPECT_NEAR(rowOffset(*view, key), c.offset, 0.5);
            EXPECT_LT(bar->value(), bar->maximum());
        }
    }
}

// The wheel turned as soon as a long chat opens, while its rows are still
// being measured: every row that comes into view is measured before it
// shows (no row drawn at a placeholder's height), and a run of notches
// carries the reader as far as it does once every row is measured.
TEST_F(TranscriptViewTest, TheWheelRightAfterALongChatOpensMovesOverMeasuredRowsAsFarAsLater)
{
    chat->setMessages(longChat(300));
    const auto notch = [](TranscriptView &view) {
        QWidget *target = view.canvas();
        const QPointF at(200, view.viewport()->height() / 2.0);
        const QPointF local = target->mapFrom(view.viewport(), at.toPoint());
        QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        QApplication::instance()->notify(target, &wheel);
    };
    // Whether a row drawn in the viewport still waits for its height, or is
    // drawn at a placeholder's height though it was measured taller.
    const auto placeholderInView = [&](const TranscriptView &view) {
        const double top = view.verticalScrollBar()->value(), bottom = top + view.viewport()->height();
        const auto &feed = view.canvas()->feed();
        const double offset = view.canvas()->bottomOffset();
        for (const CanvasRow &row : feed) {
            if (row.y + offset + row.height <= top || row.y + offset >= bottom) continue;
            if (view.placeholderKeys().count(row.key)) return true;
            const auto measured = chat->presentation().transcriptRowHeights().find(row.key);
            if (row.height <= LazyWindow::placeholderRowHeight && measured != chat->presentation().transcriptRowHeights().end() && measured->second > row.height + 1)
                return true;
        }
        return false;
    };
    const auto topRow = [](const TranscriptView &view) {
        const auto index = view.canvas()->rowIndexAt(view.verticalScrollBar()->value());
        return index ? *index : size_t(0);
    };
    constexpr int notches = 300;
    size_t settledTop = 0, rows = 0;
    {
        auto settled = show();
        ASSERT_TRUE(testing::runUntil([&] { return !settled->backfillPending(); }, std::chrono::seconds(30)));
        for (int turn = 0; turn < notches; ++turn) notch(*settled);
        settledTop = topRow(*settled);
        rows = settled->rows().size();
    }
    ASSERT_LT(settledTop + 100, rows) << "the notches left the end";
    ASSERT_GT(settledTop, 60u) << "and stayed clear of the start";
    chat->presentation().transcriptHeightColumn().reset();
    chat->presentation().transcriptRowHeights().clear();
    chat->presentation().savedScroll() = SavedScroll{true, std::nullopt, 0, std::nullopt};
    auto early = show();
    ASSERT_FALSE(early->placeholderKeys().empty());
    ASSERT_TRUE(early->backfillPending());
    // The notches come as a hand turns the wheel, the backfill working
    // between them.
    int showingPlaceholders = 0;
    for (int turn = 0; turn < notches; ++turn) {
        notch(*early);
        if (placeholderInView(*early)) ++showingPlaceholders;
        if (turn % 20 == 19) QTest::qWait(30);
    }
    EXPECT_EQ(showingPlaceholders, 0) << "notches that showed rows still waiting for their heights";
    const size_t earlyTop = topRow(*early);
    EXPECT_NEAR(double(earlyTop), double(settledTop), 3) << "rows passed: " << early->rows().size() - earlyTop << " against "
                                                        << early->rows().size() - settledTop;
}

// A place saved in a tall row near the chat's end opens there at a
// relaunch (no heights kept), wherever in the row it lies: the rows under
// it are measured before the place is taken, so it is not clamped to an
// end counted from unmeasured rows, and the view does not follow to the
// real end once they are.
TEST_F(TranscriptViewTest, APlaceInATallRowNearTheEndOpensThereAtARelaunch)
{
    std::vector<std::shared_ptr<ChatMessage>> messages = longChat(60);
    std::string tall;
    for (int word = 0; word < 3000; ++word) tall += "word" + std::to_string(word % 10) + " ";
    messages.push_back(chatMessage(Role::User, {ContentBlock::text("Tell me everything")}));
    messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text(tall)}));
    for (int i = 0; i < 3; ++i) {
        messages.push_back(chatMessage(Role::User, {ContentBlock::text("And then " + std::to_string(i))}));
        messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text("A short reply " + std::to_string(i) + ", then a second line of it to read.")}));
    }
    chat->setMessages(messages);
    std::string key;
    double height = 0, below = 0;
    {
        auto probe = show();
        ASSERT_TRUE(testing::runUntil([&] { return !probe->backfillPending(); }, std::chrono::seconds(20)));
        const auto &feed = probe->canvas()->feed();
        size_t tallest = 0;
        for (size_t index = 0; index < feed.size(); ++index)
            if (feed[index].height > feed[tallest].height) tallest = index;
        key = feed[tallest].key;
        height = feed[tallest].height;
        for (size_t index = tallest + 1; index < feed.size(); ++index) below += feed[index].height;
    }
    ASSERT_GT(height, 1600) << "a row taller than the first screen's budget";
    ASSERT_GT(below, 150) << "rows under it that a placeholder would shrink";
    const double clip = 600;
    struct Case {
        const char *name;
        double offset;
    };
    for (const Case &c : {Case{"at its start", 0}, Case{"in its middle", std::round(height / 2)},
                          Case{"in its lower part", std::round(height + below - clip - 40)}}) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.offset + clip, height + below) << "the place lies above the bottom";
        chat->presentation().transcriptHeightColumn().reset();
        chat->presentation().transcriptRowHeights().clear();
        chat->presentation().savedScroll() = SavedScroll{false, key, c.offset, std::nullopt};
        auto view = show();
        ASSERT_LT(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum()) << "opened short of the end";
        EXPECT_NEAR(rowOffset(*view, key), c.offset, 0.5) << "at the first placement";
        ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
        EXPECT_NEAR(rowOffset(*view, key), c.offset, 0.5) << "once every row is measured";
        EXPECT_LT(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum()) << "the view did not follow to the end";
    }
}

// The content is the rows' heights stacked: a reader at the end sees the
// last row's foot at the bottom inset, with no room of the canvas's own
// below it.
TEST_F(TranscriptViewTest, TheContentEndsWithTheLastRowAndTheBottomInset)
{
    chat->setMessages(longChat(20));
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    for (const double inset : {0.0, 30.0}) {
        SCOPED_TRACE(inset);
        view->setBottomInset(inset);
        ASSERT_TRUE(testing::runUntil([&] { return view->bottomInset() == inset; }));
        view->reloadNow();
        const auto &feed = view->canvas()->feed();
        ASSERT_FALSE(feed.empty());
        const double rowsEnd = feed.back().y + feed.back().height + view->canvas()->bottomOffset();
        EXPECT_NEAR(view->canvas()->height(), std::ceil(rowsEnd + inset), 1);
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(bar->maximum());
        EXPECT_NEAR(bar->value() + view->viewport()->height() - inset, rowsEnd, 1) << "the last row ends at the inset";
    }
}

TEST_F(TranscriptViewTest, TheTopRowHoldsThroughChangesAboveAWidthChangeAndARemount)
{
    chat->setMessages(longChat(30));
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(bar->maximum() / 2 + 7);
    const auto place = view->currentPlace();
    ASSERT_TRUE(place && place->rowKey);
    EXPECT_FALSE(place->atBottom);
    const std::string key = *place->rowKey;
    const double offset = place->rowOffset;
    EXPECT_NEAR(rowOffset(*view, key), offset, 0.5);

    // A message above grows.
    chat->messages()[1]->appendText(std::string(600, 'y'));
    ASSERT_TRUE(testing::runUntil([&] { return view->canvas()->feed()[1].height > 100; }));
    EXPECT_NEAR(rowOffset(*view, key), offset, 0.5);
    // The column narrows.
    const double before = view->canvas()->feed()[1].height;
    view->resize(500, 600);
    ASSERT_TRUE(testing::runUntil([&] { return view->canvas()->feed()[1].height > before; }));
    EXPECT_NEAR(rowOffset(*view, key), offset, 0.5);
    // A new mount opens at the same place.
    view.reset();
    ASSERT_EQ(chat->presentation().savedScroll().rowKey, key);
    auto again = std::make_unique<TranscriptView>(chat, false);
    hosts.push_back(transcript_testing::hostTranscript(*again, chat));
    again->resize(500, 600);
    again->show();
    ASSERT_TRUE(testing::runUntil([&] { return again->currentPlace() && !again->backfillPending(); }, std::chrono::seconds(20)));
    EXPECT_NEAR(rowOffset(*again, key), offset, 0.5);
    // The chat asks the view where it is.
    ASSERT_TRUE(chat->presentation().currentScrollPlace());
    EXPECT_EQ(chat->presentation().currentScrollPlace()()->rowKey, key);
}

TEST_F(TranscriptViewTest, AGrowingReplyIsFollowedOnlyByAReaderAtTheBottom)
{
    auto messages = longChat(12);
    auto reply = chatMessage(Role::Assistant, {}, true);
    messages.push_back(reply);
    chat->setMessages(messages);
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // At the bottom, every growth lands on the new bottom.
    for (int step = 0; step < 5; ++step) {
        const int before = bar->maximum();
        reply->appendText("A line of the reply that keeps growing, step " + std::to_string(step) + ", long enough to wrap the column.\n\n");
        ASSERT_TRUE(testing::runUntil([&] { return bar->maximum() > before; }));
        EXPECT_EQ(bar->value(), bar->maximum()) << step;
    }
    // Scrolled up, the reader's row stays where it is while the reply grows below.
    bar->setValue(bar->maximum() / 3);
    const auto place = view->currentPlace();
    ASSERT_TRUE(place && place->rowKey);
    const int value = bar->value();
    const int before = bar->maximum();
    reply->appendText("More text below the reader.\n\n");
    ASSERT_TRUE(testing::runUntil([&] { return bar->maximum() > before; }));
    EXPECT_EQ(bar->value(), value);
    EXPECT_NEAR(rowOffset(*view, *place->rowKey), place->rowOffset, 0.5);
}

// A reader's scroll up stands though a layout lands before the scroll's
// follow evaluation, in the same turn of the event loop: the room growing
// under the end (a card's band, or a card that came while the reader
// followed) does not pull them back to the end.
TEST_F(TranscriptViewTest, AReadersScrollUpStandsThroughARelayoutInTheSameTurn)
{
    for (const bool cardCame : {false, true}) {
        SCOPED_TRACE(cardCame ? "a card came at the end" : "no card");
        chat->setMessages(longChat(12));
        auto view = show();
        ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending() && view->mountSettled(); }, std::chrono::seconds(20)));
        QScrollBar *bar = view->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 600);
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        ASSERT_TRUE(view->following());
        if (cardCame) {
            view->setAwaitingCardID(std::string("p1"));
            ASSERT_TRUE(view->awaitingCardBottomReveal());
        }

        bar->setValue(bar->maximum() - 300);
        const auto place = view->currentPlace();
        ASSERT_TRUE(place && place->rowKey);
        view->setBottomInset(view->bottomInset() + 80);
        EXPECT_LT(bar->value(), bar->maximum() - 100) << "at " << bar->value() << " of " << bar->maximum();
        EXPECT_NEAR(rowOffset(*view, *place->rowKey), place->rowOffset, 0.5);
        QApplication::processEvents();
        EXPECT_FALSE(view->following());
        EXPECT_FALSE(view->awaitingCardBottomReveal());
        EXPECT_NEAR(rowOffset(*view, *place->rowKey), place->rowOffset, 0.5);
        view.reset();
        hosts.clear();
    }
}

} // namespace
} // namespace tamb
