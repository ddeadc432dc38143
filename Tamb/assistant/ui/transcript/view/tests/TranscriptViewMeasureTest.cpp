// Measuring the transcript: the window a long chat measures first, the
// backfill, kept and stored heights and the rows built near the viewport.

#include "assistant/ui/transcript/view/tests/TranscriptViewTestSupport.h"
#include "foundation/TabGlides.h"
#include "foundation/testing/HeapInUse.h"

#include <gtest/gtest.h>

#include <malloc.h>

namespace tamb {
namespace {

// A transcript squeezed to no width (its pane dragged shut) measures
// nothing: its rows take the fallback heights, none is stored as the
// chat's column, and the first real width measures every row again.
TEST_F(TranscriptViewTest, AColumnWithoutWidthTakesTheFallbackHeightsUntilItHasOne)
{
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Fix the parser, please, it drops the last token of every line")}),
                       chatMessage(Role::Assistant, {ContentBlock::text("Let me look at the parser.\n\nIt reads one token short.")})});
    // A held queue: its "Resume" row and a queued message's row.
    chat->setQueueHeld(true);
    chat->setQueued({PendingMessage{"a", "and the tests", {}, std::nullopt}});
    auto view = std::make_unique<TranscriptView>(chat, false);
    hosts.push_back(transcript_testing::hostTranscript(*view, chat));
    view->resize(1, 600);
    view->show();
    view->reloadNow();
    ASSERT_TRUE(view->widthless()) << view->viewport()->width();
    const auto &feed = view->canvas()->feed();
    ASSERT_GE(feed.size(), 5u) << ::testing::PrintToString(rowsOf(*view->canvas()));
    ASSERT_EQ(feed.size(), view->rows().size());
    const size_t rowCount = feed.size();
    std::set<TranscriptView::Row::Kind> kinds;
    for (size_t index = 0; index < feed.size(); ++index) {
        const auto kind = view->rows()[index].kind;
        kinds.insert(kind);
        const double fallback = kind == TranscriptView::Row::Kind::Status   ? TranscriptView::statusRowFallbackHeight
                                : kind == TranscriptView::Row::Kind::Queued ? TranscriptView::queuedRowFallbackHeight
                                : kind == TranscriptView::Row::Kind::Resume ? TranscriptView::resumeRowFallbackHeight
                                                                            : TranscriptView::blockRowFallbackHeight;
        EXPECT_EQ(feed[index].height, fallback) << feed[index].key;
    }
    EXPECT_EQ(kinds.size(), 4u) << "block, resume, queued and status rows";
    EXPECT_FALSE(chat->presentation().transcriptHeightColumn()) << "fallbacks are not the chat's measured column";

    view->resize(800, 600);
    view->reloadNow();
    ASSERT_FALSE(view->widthless());
    const auto &measured = view->canvas()->feed();
    ASSERT_EQ(measured.size(), rowCount);
    EXPECT_NE(measured[0].height, TranscriptView::blockRowFallbackHeight);
    EXPECT_EQ(measured.back().height, view->statusTopPadding() + TranscriptView::statusStripHeight);
}

TEST_F(TranscriptViewTest, AStreamingReplyReloadsAsItGrows)
{
    auto reply = chatMessage(Role::Assistant, {}, true);
    chat->setMessages({reply});
    auto view = show();
    reply->appendText("Hello");
    // The live turn's status row keeps its place for the strip over it.
    ASSERT_TRUE(testing::runUntil([&] { return rowsOf(*view->canvas()) == Rows{"prose Hello", "hosted "}; }));
    reply->appendText(" there\n\nSecond");
    ASSERT_TRUE(testing::runUntil([&] { return rowsOf(*view->canvas()) == Rows{"prose Hello there", "prose Second", "hosted "}; }));
    // Heights are the typeset text's: a wrapped paragraph is taller.
    const double one = view->canvas()->feed()[0].height;
    reply->appendText(std::string(2000, 'x'));
    ASSERT_TRUE(testing::runUntil([&] { return view->canvas()->feed().size() == 3 && view->canvas()->feed()[1].height > 3 * one; }));
    // The turn ends: the status row rests, drawn by the canvas.
    reply->setIsStreaming(false);
    ASSERT_TRUE(testing::runUntil([&] { return rowsOf(*view->canvas()).back() == "status 20"; }));
}

TEST_F(TranscriptViewTest, ALongChatMeasuresAWindowAtTheEndThenTheRest)
{
    chat->setMessages(longChat(150));
    auto view = show();
    const size_t rowCount = view->rows().size();
    ASSERT_EQ(rowCount, 301u) << "two rows a message, and the turn's status row";
    // Only the rows filling the budget (600 + 800 points) at the end are measured.
    const LazyWindow::Bounds window = view->lazyWindow();
    ASSERT_NE(window.boundary, LazyWindow::none);
    EXPECT_GT(window.boundary, 200u);
    EXPECT_EQ(window.tail, LazyWindow::none);
    EXPECT_EQ(view->placeholderKeys().size(), window.boundary);
    EXPECT_TRUE(pendingRows(*view->canvas()));
    double measured = 0;
    for (size_t index = window.boundary; index < rowCount; ++index) measured += view->canvas()->feed()[index].height;
    EXPECT_GE(measured, 1400);
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The reader starts at the end.
    QScrollBar *bar = view->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(view->backfillPending());
    // The hidden scroller keeps its room: the column the backfill measures
    // for is the column shown once the scroller is back.
    const double width = view->canvas()->measure();
    const auto reloads = [&] { return view->diagnostics().integer("fullReloads").value_or(-1); };
    const int64_t reloadsBefore = reloads();

    // The backfill realises every row; the scroller comes back and the reader stays at the end.
    ASSERT_TRUE(testing::runUntil([&] { return view->placeholderKeys().empty() && !view->backfillPending(); }, std::chrono::seconds(20)));
    EXPECT_EQ(view->lazyWindow(), LazyWindow::Bounds{});
    EXPECT_FALSE(pendingRows(*view->canvas()));
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(view->canvas()->measure(), width);
    // The measured rows were taken in place: no reload built the feed
    // again, and a reload now moves no row and finds every height right.
    QCoreApplication::processEvents();
    EXPECT_EQ(reloads(), reloadsBefore);
    std::vector<std::pair<double, double>> places;
    for (const CanvasRow &row : view->canvas()->feed()) places.push_back({row.y, row.height});
    view->reloadNow();
    std::vector<std::pair<double, double>> again;
    for (const CanvasRow &row : view->canvas()->feed()) again.push_back({row.y, row.height});
    EXPECT_EQ(again, places);
    EXPECT_EQ(view->diagnostics().find("heights")->integer("mismatch"), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Realised rows' heights are kept on the chat, rounded up.
    const std::string first = view->rows()[0].key();
    ASSERT_TRUE(chat->presentation().transcriptRowHeights().count(first));
    EXPECT_EQ(chat->presentation().transcriptRowHeights()[first], std::ceil(chat->presentation().transcriptRowHeights()[first]));
    // The column for the chat's next mount is put together on later turns:
    // every row but the status row, at the height it has now.
    ASSERT_TRUE(testing::runUntil([&] { return chat->presentation().transcriptHeightColumn() && chat->presentation().transcriptHeightColumn()->heights.size() == rowCount - 1; }));
    EXPECT_EQ(chat->presentation().transcriptHeightColumn()->heights.at(first), view->canvas()->feed()[0].height);
    EXPECT_EQ(chat->presentation().transcriptHeightColumn()->signatures.size(), 300u);
}

// The heights the chat keeps by row key belong to the layout they were
// measured in: after the reading size and then the detail level change,
// a row far above the new window is measured again rather than drawn at
// the height it had at the old size.
TEST_F(TranscriptViewTest, KeptRowHeightsBelongToTheLayoutTheyWereMeasuredIn)
{
    std::vector<std::shared_ptr<ChatMessage>> messages;
    for (int i = 0; i < 60; ++i) {
        const std::string id = "todo" + std::to_string(i);
        messages.push_back(chatMessage(Role::User, {ContentBlock::text("Question " + std::to_string(i))}));
        messages.push_back(chatMessage(
            Role::Assistant, {ContentBlock::text("Planning " + std::to_string(i) + "."),
                              ContentBlock::toolUse(id, "TodoWrite", JSONValue::parse(R"({"todos":[{"content":"Read the code","status":"completed"},)"
                                                                                       R"({"content":"Write the change","status":"in_progress"},)"
                                                                                       R"({"content":"Run the tests","status":"pending"}]})")),
                              ContentBlock::toolResult(id, "ok", false)}));
    }
    chat->setMessages(messages);
    auto view = std::make_unique<TranscriptView>(chat, false);
    view->resize(800, 600);
    view->show();
    view->reloadNow();
    ASSERT_TRUE(testing::runUntil([&] { return view->placeholderKeys().empty() && !view->backfillPending(); }, std::chrono::seconds(20)));
    // The first plan, near the top: a row its own view draws, its height kept on the chat.
    std::string plan;
    size_t planRow = 0;
    for (size_t index = 0; index < view->canvas()->feed().size() && plan.empty(); ++index)
        if (std::holds_alternative<CanvasRow::Block>(view->canvas()->feed()[index].kind)) {
            plan = view->canvas()->feed()[index].key;
            planRow = index;
        }
    ASSERT_FALSE(plan.empty());
    ASSERT_TRUE(chat->presentation().transcriptRowHeights().count(plan));
    const double keptAtTwelve = chat->presentation().transcriptRowHeights().at(plan);

    view->setBodySize(19);
    view->reloadNow();
    // A reload measures rows for a frame's time and leaves the rest to the
    // backfill (on a busy machine, the plan among them): its height at the
    // new size is known once the backfill is done.
    ASSERT_TRUE(testing::runUntil([&] { return view->placeholderKeys().empty() && !view->backfillPending(); }, std::chrono::seconds(20)))
        << "the rows were measured at the larger size";
    ASSERT_GT(view->canvas()->feed()[planRow].height, keptAtTwelve) << "the plan is taller at the larger size";
    view->setMode(TranscriptMode::Verbose);
    view->reloadNow();
    ASSERT_NE(view->lazyWindow().boundary, LazyWindow::none);
    ASSERT_LT(planRow, view->lazyWindow().boundary) << "the plan lies above the new window";
    ASSERT_EQ(view->rows()[planRow].key(), plan);
    // Waiting for its measurement, or at the height it has; never at the old size's.
    const bool waits = view->placeholderKeys().count(plan) > 0;
    const double shown = view->canvas()->feed()[planRow].height;
    EXPECT_TRUE(waits || shown != keptAtTwelve) << shown;
    ASSERT_TRUE(testing::runUntil([&] { return view->placeholderKeys().empty() && !view->backfillPending(); }, std::chrono::seconds(20)));
    if (!waits) { EXPECT_EQ(shown, view->canvas()->feed()[planRow].height); }
    const JSONValue report = view->diagnostics();
    EXPECT_EQ(report.find("heights")->integer("mismatch"), 0) << report.find("heights")->serialize();
}

// A bubble that folds or unfolds, here or in another view of the chat,
// is measured again: the height kept for its row goes with the fold.
TEST_F(TranscriptViewTest, ABubbleThatFoldsOrUnfoldsLosesItsKeptHeight)
{
    std::string text;
    for (int line = 0; line < 40; ++line) text += "Line " + std::to_string(line) + "\n";
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text(text)}), chatMessage(Role::Assistant, {ContentBlock::text("Noted.")})});
    // In summary mode the bubble is a view of its own, whose cell reports its height.
    auto view = std::make_unique<TranscriptView>(chat, false);
    view->setMode(TranscriptMode::Summary);
    view->resize(800, 600);
    view->show();
    view->reloadNow();
    const std::string key = view->rows()[0].key();
    ASSERT_TRUE(std::holds_alternative<CanvasRow::Block>(view->canvas()->feed()[0].kind));
    ASSERT_TRUE(testing::runUntil([&] { return chat->presentation().transcriptRowHeights().count(key) > 0; }));
    for (const bool unfold : {true, false}) {
        SCOPED_TRACE(unfold ? "unfolded" : "folded again");
        chat->setExpandedUserBubbles(unfold ? std::set<std::string>{chat->messages()[0]->id()} : std::set<std::string>{});
        EXPECT_FALSE(chat->presentation().transcriptRowHeights().count(key)) << "the height kept for the other fold";
        view->reloadNow();
        // Kept again, as the lazy window keeps a measured bubble's height.
        chat->presentation().transcriptRowHeights()[key] = view->canvas()->feed()[0].height;
    }
}

// While the tab bar glides a tab into view, the backfill's steps come
// round and do no work; once the glide ends it goes on to the last row.
TEST_F(TranscriptViewTest, TheBackfillWaitsWhileATabBarGlides)
{
    struct Clip final : TabRowClip {
        double x = 0;
        double offset() const override { return x; }
        double visibleWidth() const override { return 320; }
        std::optional<double> contentWidth() const override { return 900.0; }
        void scrollTo(double to) override { x = to; }
    };
    struct Link final : FrameLink {};
    auto clip = std::make_shared<Clip>();
    auto glide = std::make_unique<TabBarGeometry>([] { return 100.0; },
                                                  [](std::function<void()>) -> std::unique_ptr<FrameLink> { return std::make_unique<Link>(); });
    glide->setClip(clip);
    glide->barTrailing = 300;
    glide->viewport = PaneRect{10, 0, 290, 34};
    const Uuid tab = Uuid::random();
    glide->setSlotFrames({{tab, PaneRect{280, 6, 50, 28}}});

    chat->setMessages(longChat(150));
    auto view = show();
    const size_t placeholders = view->placeholderKeys().size();
    ASSERT_GT(placeholders, 0u);
    ASSERT_TRUE(glide->revealTab(tab));
    ASSERT_GT(TabGlides::running(), 0);
    // Well past the backfill's start delay, with its steps coming round.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 700) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(view->placeholderKeys().size(), placeholders) << "rows were measured during the glide";
    EXPECT_TRUE(view->backfillPending());

    glide.reset();
    ASSERT_EQ(TabGlides::running(), 0);
    EXPECT_TRUE(testing::runUntil([&] { return view->placeholderKeys().empty() && !view->backfillPending(); }, std::chrono::seconds(20)));
}

// A window built around a saved place grows down to the last row first,
// a row at a time, and only then up to the first.
TEST_F(TranscriptViewTest, TheBackfillRealisesTheRowsBelowTheWindowFirstThenTheRowsAboveIt)
{
    chat->setMessages(longChat(300));
    std::vector<std::string> keys;
    {
        auto probe = show();
        for (const auto &row : probe->rows()) keys.push_back(row.key());
    }
    const size_t rowCount = keys.size();
    chat->presentation().transcriptHeightColumn().reset();
    chat->presentation().transcriptRowHeights().clear();
    chat->presentation().savedScroll() = SavedScroll{false, keys[300], 0, std::nullopt};
    auto view = show();
    const LazyWindow::Bounds window = view->lazyWindow();
    ASSERT_GT(window.boundary, 200u);
    ASSERT_LT(window.tail, rowCount - 100);
    const auto waits = [&](size_t index) { return view->placeholderKeys().count(keys[index]) > 0; };
    ASSERT_TRUE(waits(0) && waits(rowCount - 2));
    bool sawAbove = false;
    LazyWindow::Bounds last = window;
    QElapsedTimer waited;
    waited.start();
    while (view->backfillPending() && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const LazyWindow::Bounds now = view->lazyWindow();
        if (now == LazyWindow::Bounds{}) break;
        EXPECT_GE(now.tail, last.tail);
        EXPECT_LE(now.boundary, last.boundary);
        if (now.boundary < window.boundary) {
            // Rows above are realised only once every row below is.
            EXPECT_GE(now.tail, rowCount);
            sawAbove = true;
        } else if (now.tail < rowCount) {
            EXPECT_FALSE(waits(now.tail - 1));
            EXPECT_TRUE(waits(window.boundary - 1)) << "a row above the window, while rows below still wait";
        }
        last = now;
    }
    EXPECT_TRUE(sawAbove);
    EXPECT_TRUE(view->placeholderKeys().empty());
    EXPECT_NEAR(rowOffset(*view, keys[300]), 0, 0.5) << "the saved place holds";
}

// The window's walk measures the rows the canvas draws by the typesetter
// that draws them, not by a stored height: a stored column grown stale (a
// font that changed since) still gives the first screen its budget of
// real rows.
TEST_F(TranscriptViewTest, TheWindowMeasuresDrawnRowsWhateverTheStoredColumnSays)
{
    chat->setMessages(longChat(150));
    {
        auto first = show();
        ASSERT_TRUE(testing::runUntil([&] { return !first->backfillPending(); }, std::chrono::seconds(20)));
        ASSERT_TRUE(testing::runUntil([&] { return chat->presentation().transcriptHeightColumn() && chat->presentation().transcriptHeightColumn()->heights.size() > 100; }));
    }
    for (auto &[key, height] : chat->presentation().transcriptHeightColumn()->heights) height = 1000;
    chat->presentation().savedScroll() = SavedScroll{true, std::nullopt, 0, std::nullopt};
    auto view = show();
    const LazyWindow::Bounds window = view->lazyWindow();
    ASSERT_NE(window.boundary, LazyWindow::none);
    double measured = 0;
    for (size_t index = window.boundary; index < view->rows().size(); ++index) measured += view->canvas()->feed()[index].height;
    EXPECT_GE(measured, 1400);
    EXPECT_LT(measured, 1400 + 1000);
    EXPECT_GT(view->rows().size() - window.boundary, 8u);
}

// The block index of the row whose description holds `part`.
int blockIndexWith(const TranscriptView &view, const std::string &part)
{
    const std::string key = rowKeyWith(*view.canvas(), part);
    for (const TranscriptView::Row &row : view.rows())
        if (row.key() == key) return row.index;
    return -1;
}

// The column a chat keeps for its next mount holds only heights that will
// still be right then: not a code block that scrolls sideways (it may wrap
// by then), not the rows of a reply that shows a picture (its file may
// change), and not the status row.
TEST_F(TranscriptViewTest, TheStoredColumnLeavesOutHeightsTheNextMountCannotTrust)
{
    const auto reply = chatMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```\nlet a = 1\n```\n\nAnd this one:\n\n```\nlet b = 2\n```\n\nDone.")});
    const auto picture = chatMessage(Role::Assistant, {ContentBlock::text("The screen:\n\n![shot](shot.png)\n\nAs it looks.")});
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Show me")}), reply, picture});
    // The second block of code wraps its lines.
    int wrapped = -1;
    {
        auto probe = show();
        wrapped = blockIndexWith(*probe, "code let b");
    }
    ASSERT_GE(wrapped, 0);
    CodeWrapState::set(codeWrapKey(reply->id(), wrapped), true);
    chat->presentation().transcriptHeightColumn().reset();
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return chat->presentation().transcriptHeightColumn().has_value(); }));
    const Rows shown = rowsOf(*view->canvas());
    ASSERT_NE(std::find(shown.begin(), shown.end(), "code let a = 1"), shown.end());
    ASSERT_NE(std::find(shown.begin(), shown.end(), "wrapped let b = 2"), shown.end());
    const auto &heights = chat->presentation().transcriptHeightColumn()->heights;
    for (size_t index = 0; index < view->rows().size(); ++index) {
        const TranscriptView::Row &row = view->rows()[index];
        const bool kept = row.isBlock() && row.messageID != picture->id() && shown[index] != "code let a = 1";
        EXPECT_EQ(heights.count(row.key()) > 0, kept) << shown[index];
        if (kept) {
            EXPECT_EQ(heights.at(row.key()), view->canvas()->feed()[index].height) << shown[index];
        }
    }
    EXPECT_FALSE(chat->presentation().transcriptHeightColumn()->signatures.count(picture->id()));
    EXPECT_TRUE(chat->presentation().transcriptHeightColumn()->signatures.count(reply->id()));
}

// A code block's height is taken from the stored column only while the
// block wraps: unwrapped since the column was stored, it waits to be
// measured like a row the column does not know.
TEST_F(TranscriptViewTest, AStoredCodeHeightHoldsOnlyWhileTheBlockWraps)
{
    const auto code = chatMessage(Role::Assistant, {ContentBlock::text("Before:\n\n```\nlet a = 1\n```")});
    int index = -1;
    {
        chat->setMessages({code});
        auto probe = show();
        index = blockIndexWith(*probe, "code let a");
    }
    ASSERT_GE(index, 0);
    const std::string wrapKey = codeWrapKey(code->id(), index);
    const std::string key = blockRowKey(code->id(), index, std::nullopt);
    std::vector<std::shared_ptr<ChatMessage>> messages = longChat(150);
    messages.insert(messages.begin(), code);
    chat->setMessages(messages);
    chat->presentation().transcriptHeightColumn().reset();
    chat->presentation().transcriptRowHeights().clear();
    CodeWrapState::set(wrapKey, true);
    {
        auto first = show();
        ASSERT_TRUE(testing::runUntil([&] { return !first->backfillPending(); }, std::chrono::seconds(20)));
        ASSERT_TRUE(testing::runUntil([&] { return chat->presentation().transcriptHeightColumn() && chat->presentation().transcriptHeightColumn()->heights.count(key); }));
    }
    struct Case {
        const char *name;
        bool wraps;
        bool fromColumn;
    };
    for (const Case &c : {Case{"unwrapped since", false, false}, Case{"still wrapping", true, true}}) {
        SCOPED_TRACE(c.name);
        CodeWrapState::set(wrapKey, c.wraps);
        chat->presentation().transcriptHeightColumn()->heights[key] = 777;
        chat->presentation().savedScroll() = SavedScroll{true, std::nullopt, 0, std::nullopt};
        auto view = show();
        const auto row = view->canvas()->rowIndexOf(key);
        ASSERT_TRUE(row);
        ASSERT_LT(*row, view->lazyWindow().boundary) << "the row lies above the first screen's window";
        EXPECT_EQ(view->canvas()->feed()[*row].height == 777, c.fromColumn);
        EXPECT_EQ(view->placeholderKeys().count(key) > 0, !c.fromColumn);
    }
}

// A view off screen puts its reload off and keeps its rows meanwhile; a
// message that left the chat gives its rows nothing to show, while one that
// stayed still shows, until the view is back and builds its rows again.
TEST_F(TranscriptViewTest, RowsOfAMessageThatLeftShowNothingUntilTheRowsAreBuiltAgain)
{
    const auto kept = chatMessage(Role::User, {ContentBlock::text("Stays")});
    const auto gone = chatMessage(Role::Assistant, {ContentBlock::text("Goes away")});
    chat->setMessages({kept, gone});
    auto view = show();
    const auto rowOf = [&](const ChatMessage &message) -> std::optional<size_t> {
        for (size_t index = 0; index < view->rows().size(); ++index)
            if (view->rows()[index].isBlock() && view->rows()[index].messageID == message.id()) return index;
        return std::nullopt;
    };
    ASSERT_TRUE(rowOf(*kept) && rowOf(*gone));
    view->hide();
    chat->setMessages({kept});
    QCoreApplication::processEvents();
    const auto left = rowOf(*gone);
    ASSERT_TRUE(left) << "the rows wait for the view to be shown";
    EXPECT_FALSE(view->rowContext(*left));
    const auto stays = view->rowContext(*rowOf(*kept));
    ASSERT_TRUE(stays);
    EXPECT_EQ(stays->message, kept.get());
    view->show();
    ASSERT_TRUE(testing::runUntil([&] { return !rowOf(*gone); }));
    EXPECT_TRUE(rowOf(*kept));
}

// A read of a few hundred kilobytes in the middle of a long chat, outside
// the first window: its lines, their numbers and its colours' key are put
// together on the workers, and the backfill step that realises its row
// reads none of the output itself. The row keeps every line, its gutter
// and the height its drawing has, and the backfill goes on past it to
// every row.
TEST_F(TranscriptViewTest, TheBackfillRealisesALargeReadFromPiecesMadeOffTheMainThread)
{
    std::string output;
    int lines = 0;
    while (output.size() < 300 * 1024) {
        const std::string number = std::to_string(++lines);
        output += std::string(6 - number.size(), ' ') + number + "\tint value" + number + " = compute(" + std::to_string(lines * 7) + ");\n";
    }
    std::vector<std::shared_ptr<ChatMessage>> messages = longChat(60);
    messages.insert(messages.begin() + 30, chatMessage(Role::Assistant, {ContentBlock::toolUse("r", "Read", JSONValue::parse(R"({"file_path":"/src/big.c"})")),
                                                                          ContentBlock::toolResult("r", output, false)}));
    chat->setMessages(messages);
    chat->hub().settings().transcriptMode = TranscriptMode::Verbose;
    auto view = show();
    const auto readRow = [&]() -> const CanvasRow * {
        for (const CanvasRow &row : view->canvas()->feed())
            if (const auto *code = std::get_if<CanvasRow::Code>(&row.kind); code && code->text.startsWith(QStringLiteral("int value1 = compute(7);")))
                return &row;
        return nullptr;
    };
    ASSERT_FALSE(view->placeholderKeys().empty()) << "the chat is longer than its first window";
    ASSERT_FALSE(readRow()) << "the read lies outside the first window";
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(30)));

    EXPECT_EQ(view->readsPreparedOnWorkers(), 1u);
    EXPECT_EQ(view->largeReadsBuiltInBackfill(), 0u) << "no backfill step reads the output on the main thread";
    const CanvasRow *row = readRow();
    ASSERT_TRUE(row);
    const auto &code = std::get<CanvasRow::Code>(row->kind);
    EXPECT_EQ(code.text.count(QLatin1Char('\n')) + 1, lines);
    EXPECT_TRUE(code.text.endsWith(QStringLiteral("int value") + QString::number(lines) + QStringLiteral(" = compute(") + QString::number(lines * 7) + QStringLiteral(");")));
    EXPECT_GT(code.gutter, 0);
    ASSERT_TRUE(code.colours);
    ASSERT_TRUE(code.colours->labels);
    EXPECT_EQ(code.colours->labels->size(), size_t(lines));
    EXPECT_EQ(code.colours->labels->back(), std::to_string(lines));
    // The same pieces as the row built from the output on the main thread.
    ReadRows built = readRows(output);
    EXPECT_EQ(code.gutter, numberedCodeIndent(built.numbers, view->canvas()->codeSize()));
    EXPECT_EQ(code.colours->key, readColours(std::move(built.numbers), std::move(built.text), "file:///src/big.c", false)->key);
    const LayoutFaults faults = layoutFaults(*view);
    EXPECT_EQ(faults.mismatches, 0) << faults.detail;
    EXPECT_EQ(faults.measured, int64_t(view->rows().size()));
    // Drawn where it lies, it keeps to its height.
    view->verticalScrollBar()->setValue(int(view->canvas()->rowPosition(row->key)->first));
    view->viewport()->repaint();
    EXPECT_EQ(layoutFaults(*view).ink, 0u);
}

// A long chat keeps at most 400 rows typeset; rows set again when drawn
// show their text and keep their heights.
TEST_F(TranscriptViewTest, ALongChatKeepsABoundedNumberOfRowsTypeset)
{
    chat->setMessages(longChat(300));
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(30)));
    TranscriptCanvasView *canvas = view->canvas();
    ASSERT_GT(canvas->feed().size(), 600u);
    view->viewport()->repaint();
    EXPECT_LT(canvas->typesetCount(), TranscriptCanvasView::typesetCacheLimit);
    // End to end a clip height at a time, each step drawn.
    QScrollBar *bar = view->verticalScrollBar();
    for (int y = bar->maximum(); y >= 0; y -= view->viewport()->height()) {
        bar->setValue(y);
        view->viewport()->repaint();
        ASSERT_LT(canvas->typesetCount(), TranscriptCanvasView::typesetCacheLimit + 40) << y;
    }
    bar->setValue(0);
    view->viewport()->repaint();
    // The first rows were dropped and set again: their text is drawn.
    const QImage image = view->viewport()->grab().toImage();
    const auto top = canvas->rowPosition(canvas->feed()[1].key);
    ASSERT_TRUE(top);
    bool inked = false;
    for (int y = int(top->first); y < int(top->first + top->second) && y < image.height(); ++y)
        for (int x = 0; x < image.width() && !inked; ++x) inked = image.pixel(x, y) != image.pixel(1, 1);
    EXPECT_TRUE(inked);
    const LayoutFaults faults = layoutFaults(*view);
    EXPECT_EQ(faults.mismatches, 0) << faults.detail;
    EXPECT_EQ(faults.ink, 0u) << faults.detail;
    EXPECT_LT(canvas->typesetCount(), TranscriptCanvasView::typesetCacheLimit + 40);
}

// "Plan it", answered by a TodoWrite of `todos` and a line.
std::vector<std::shared_ptr<ChatMessage>> planExchange(JSONValue::Array todos)
{
    return {chatMessage(Role::User, {ContentBlock::text("Plan it")}),
            chatMessage(Role::Assistant, {ContentBlock::toolUse("1", "TodoWrite", JSONValue::object({{"todos", JSONValue(std::move(todos))}})),
                                          ContentBlock::toolResult("1", "Todos have been modified successfully.", false),
                                          ContentBlock::text("Planned.")})};
}

// Scrolls `view` to `y` and draws it there once the rows around are measured.
void scrollDrawn(TranscriptView &view, int y)
{
    view.verticalScrollBar()->setValue(y);
    while (view.backfillPending()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    view.viewport()->repaint();
}

// What a mouse drag from `from` to `to` over the canvas selects; a click
// then clears the selection, and the wait lets the next press not count
// as a double click.
QString dragCopy(TranscriptCanvasView *canvas, QPoint from, QPoint to)
{
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), canvas->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    const QString copied = canvas->selectedText().value_or(QString());
    QTest::mouseClick(canvas, Qt::LeftButton, {}, from);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    return copied;
}

// A row of a plan in view: where the view stood, what it drew and what a
// drag across a few of its items copied.
struct PlanRowSeen {
    int at = 0;
    QImage picture;
    QString copied;
};

// Where the row `key` starts on the canvas; 0, and a failure, when it has no place.
double rowTop(const TranscriptCanvasView &canvas, const std::string &key)
{
    const auto position = canvas.rowPosition(key);
    EXPECT_TRUE(position);
    return position ? position->first : 0.0;
}

// The view scrolled to `below` points under the top of the row `key`, and
// again once the first scroll measured the rows around it; where it stands
// and what it draws.
PlanRowSeen scrolledToRow(TranscriptView &view, const std::string &key, int below)
{
    scrollDrawn(view, int(rowTop(*view.canvas(), key)) + below);
    scrollDrawn(view, int(rowTop(*view.canvas(), key)) + below);
    return {view.verticalScrollBar()->value(), view.viewport()->grab().toImage(), {}};
}

// Through the plan to its foot from the row, a viewport at a time, each
// step drawn: fewer than `limit` bytes held beside the `before` in use
// before it was shown. Back at the row it is drawn alike, and the same
// drag copies the same.
void expectThroughThePlanAndBackAlike(TranscriptView &view, const PlanRowSeen &row, const std::function<QString()> &dragAcross,
                                      size_t before, size_t limit)
{
    QScrollBar *bar = view.verticalScrollBar();
    for (int y = row.at; y <= bar->maximum(); y += view.viewport()->height()) scrollDrawn(view, y);
    scrollDrawn(view, bar->maximum());
    const size_t held = before < testing::heapBytesInUse() ? testing::heapBytesInUse() - before : 0;
    EXPECT_LT(held, limit) << "bytes held by the shown plan";
    scrollDrawn(view, row.at);
    ASSERT_EQ(bar->value(), row.at);
    EXPECT_EQ(view.viewport()->grab().toImage(), row.picture);
    EXPECT_EQ(dragAcross(), row.copied);
}

// A plan of 20,000 to-dos, shown as rows of a few hundred, holds the laid
// out text only of the rows it drew lately: scrolled through from its top
// to its foot, the rows far behind let theirs go. A row drawn again once
// it let its layout go shows the same pixels and selects and copies the
// same text as when it was first drawn.
TEST_F(TranscriptViewTest, APlanOfThousandsOfItemsKeepsTheLayoutsOfTheRowsItDrewLately)
{
    JSONValue::Array todos;
    for (int k = 0; k < 20000; ++k)
        todos.push_back(JSONValue::object({{"content", JSONValue("Check module " + std::to_string(k))},
                                           {"activeForm", JSONValue("Checking module " + std::to_string(k))},
                                           {"status", JSONValue(k % 3 ? "pending" : "completed")}}));
    chat->setMessages(planExchange(std::move(todos)));
    const size_t before = testing::heapBytesInUse();
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(60)));
    TranscriptCanvasView *canvas = view->canvas();
    QScrollBar *bar = view->verticalScrollBar();
    // The plan's rows, in order.
    std::vector<std::string> planRows;
    const Rows rows = rowsOf(*canvas);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].find("Check module") != std::string::npos) planRows.push_back(canvas->feed()[i].key);
    ASSERT_GT(planRows.size(), 20u);
    // The second row of the plan in view, drawn first, then a drag across
    // a few of its items.
    PlanRowSeen seen = scrolledToRow(*view, planRows[1], 40);
    const auto dragAcross = [&] {
        const double top = rowTop(*canvas, planRows[1]) - bar->value();
        return dragCopy(canvas, QPoint(int(canvas->textLeft() + 60), int(top + 120)), QPoint(int(canvas->textLeft() + 90), int(top + 260)));
    };
    seen.copied = dragAcross();
    EXPECT_TRUE(seen.copied.contains(QStringLiteral("Check module 2"))) << seen.copied.toStdString();
    EXPECT_GT(seen.copied.count(QLatin1Char('\n')), 3) << seen.copied.toStdString();

    expectThroughThePlanAndBackAlike(*view, seen, dragAcross, before, size_t(16) << 20);
}

// A plan's rows hold their text only while they hold its layout: a plan
// of 20,000 to-dos of a sentence each, scrolled through to its foot,
// holds the text of the few rows drawn lately, not of all its rows. A row
// scrolled back to makes its text again from its items: drawn as it was,
// and copied as it was.
TEST_F(TranscriptViewTest, APlansRowsHoldTheirTextOnlyWhileTheyHoldItsLayout)
{
    constexpr int count = 20000;
    JSONValue::Array todos;
    for (int k = 0; k < count; ++k)
        todos.push_back(JSONValue::object(
            {{"content", JSONValue("Check module " + std::to_string(k) + " for the handling of `malformed` input at each of its boundaries, then note it")},
             {"activeForm", JSONValue("Checking module " + std::to_string(k))},
             {"status", JSONValue(k % 3 == 0 ? "completed" : k % 3 == 1 ? "in_progress" : "pending")}}));
    chat->setMessages(planExchange(std::move(todos)));
    const size_t before = testing::heapBytesInUse();
    auto view = show();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(60)));
    TranscriptCanvasView *canvas = view->canvas();
    // The row that holds item 210, in view and drawn, then a drag across
    // a few of its items.
    std::string row;
    for (size_t i = 0; i < canvas->feed().size() && row.empty(); ++i)
        if (const auto text = canvas->rowText(i); text && text->contains(QStringLiteral("Check module 210 "))) row = canvas->feed()[i].key;
    ASSERT_FALSE(row.empty());
    PlanRowSeen seen = scrolledToRow(*view, row, 30);
    // The same points of the canvas both times: the scroll is the same.
    const auto dragAcross = [&] {
        return dragCopy(canvas, QPoint(int(canvas->textLeft() + 60), 100), QPoint(int(canvas->textLeft() + 90), 300));
    };
    seen.copied = dragAcross();
    EXPECT_TRUE(seen.copied.contains(QStringLiteral("Check module 2"))) << seen.copied.toStdString();
    EXPECT_TRUE(seen.copied.contains(QStringLiteral("for the handling of malformed input"))) << seen.copied.toStdString();
    EXPECT_GT(seen.copied.count(QLatin1Char('\n')), 2) << seen.copied.toStdString();

    expectThroughThePlanAndBackAlike(*view, seen, dragAcross, before, size_t(12) << 20);
}

// Until every row of the view is built and measured, and the turn after.
void settleRows(TranscriptView &view)
{
    while (view.backfillPending()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
}

// `count` short questions, each answered in a few words.
std::vector<std::shared_ptr<ChatMessage>> askedAndAnswered(int count)
{
    std::vector<std::shared_ptr<ChatMessage>> messages;
    for (int i = 0; i < count; ++i) {
        messages.push_back(chatMessage(Role::User, {ContentBlock::text("Question " + std::to_string(i))}));
        messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text("Answer " + std::to_string(i) + " in a few words.")}));
    }
    return messages;
}

// A reload that changes one row repaints that row's band, not the canvas;
// when the row's height changes, the rows below it move and everything
// from it down is repainted, while the rows above stay as they were.
TEST_F(TranscriptViewTest, AReloadRepaintsOnlyTheRowsThatChanged)
{
    std::vector<std::shared_ptr<ChatMessage>> messages = askedAndAnswered(20);
    chat->setMessages(messages);
    auto view = show();
    settleRows(*view);
    // The reader at the top, so the rows above a change keep their place.
    view->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    TranscriptCanvasView *canvas = view->canvas();
    const ChatMessage &changed = *messages[5];
    const std::string key = "b" + changed.id() + "#0";
    const auto before = canvas->rowPosition(key);
    ASSERT_TRUE(before);
    const QRect visible = canvas->visibleRegion().boundingRect();
    ASSERT_LT(before->first + before->second, visible.bottom() - 100) << "rows under the changed one are in view";
    const int64_t whole = int64_t(visible.width()) * visible.height();

    testing::PaintedArea painted;
    canvas->installEventFilter(&painted);
    struct Case {
        const char *name;
        std::string text;
        bool grows;
    };
    for (const Case &c : {Case{"same height", "Answer 2 in some other words.", false},
                          Case{"taller", "Answer 2 in other words.\n\nAnd a second paragraph under it.", true}}) {
        const auto top = canvas->rowPosition(key);
        ASSERT_TRUE(top) << c.name;
        painted.reset();
        messages[5]->setContent({ContentBlock::text(c.text)});
        drain();
        view->reloadNow();
        QApplication::processEvents();
        const auto after = canvas->rowPosition(key);
        ASSERT_TRUE(after) << c.name;
        EXPECT_EQ(after->first, top->first) << c.name << ": the rows above stayed";
        EXPECT_EQ(after->second > top->second, c.grows) << c.name;
        EXPECT_GT(painted.of(canvas), 0) << c.name;
        // A band may round out to whole pixels at either edge.
        const double rows = c.grows ? visible.bottom() + 1 - after->first : after->second;
        EXPECT_LE(painted.of(canvas), int64_t((rows + 2) * visible.width())) << c.name;
        EXPECT_GE(painted.of(canvas), int64_t((rows - 2) * visible.width())) << c.name;
        EXPECT_LT(painted.of(canvas), whole) << c.name;
    }
    canvas->removeEventFilter(&painted);
}

// A reload of a long chat builds the rows around the place the viewport
// lands at, two thousand points each way, and leaves the rest pending; as
// the reader scrolls, the rows coming near are built a dozen a turn, those
// in view first, while every row keeps its place and height.
TEST_F(TranscriptViewTest, ALongChatBuildsItsRowsNearTheViewportAsTheReaderScrolls)
{
    std::vector<std::shared_ptr<ChatMessage>> messages = askedAndAnswered(200);
    chat->setMessages(messages);
    auto view = show();
    settleRows(*view);
    // A new message reloads the whole chat; the reader follows the end.
    messages.push_back(chatMessage(Role::User, {ContentBlock::text("One more question")}));
    chat->setMessages(messages);
    drain();
    view->reloadNow();
    QApplication::processEvents();
    TranscriptCanvasView *canvas = view->canvas();
    QScrollBar *bar = view->verticalScrollBar();
    const double clipHeight = view->viewport()->height();
    ASSERT_GT(bar->maximum(), 3 * (clipHeight + 2000)) << "a chat longer than the built band";
    const double margin = std::max(clipHeight, 2000.0);
    const auto pending = [&](const CanvasRow &row) { return std::holds_alternative<CanvasRow::Pending>(row.kind); };
    // Which rows are built, by where they lie from a viewport at `top`
    // (and from one at `before`, whose rows stay built).
    const auto expectBand = [&](double top, const char *when, std::optional<double> before = std::nullopt) {
        const double offset = canvas->bottomOffset();
        const auto farFrom = [&](double rowTop, double height, double at) {
            return rowTop + height < at - margin - 200 || rowTop > at + clipHeight + margin + 200;
        };
        size_t near = 0, far = 0;
        for (const CanvasRow &row : canvas->feed()) {
            const double rowTop = row.y + offset;
            if (rowTop + row.height >= top - margin && rowTop <= top + clipHeight + margin) {
                EXPECT_FALSE(pending(row)) << when << ": " << row.key << " at " << rowTop;
                ++near;
            } else if (farFrom(rowTop, row.height, top) && (!before || farFrom(rowTop, row.height, *before))) {
                EXPECT_TRUE(pending(row)) << when << ": " << row.key << " at " << rowTop;
                ++far;
            }
        }
        EXPECT_GT(near, 0u) << when;
        EXPECT_GT(far, 0u) << when;
    };
    ASSERT_EQ(bar->value(), bar->maximum());
    const double end = bar->value();
    expectBand(end, "after the reload");

    // The reader jumps to the middle: the scroll builds one batch, the rows in view.
    std::vector<std::pair<double, double>> places;
    for (const CanvasRow &row : canvas->feed()) places.emplace_back(row.y, row.height);
    const int middle = bar->maximum() / 2;
    bar->setValue(middle);
    std::vector<size_t> builtNow;
    for (size_t index = 0; index < canvas->feed().size(); ++index) {
        const CanvasRow &row = canvas->feed()[index];
        const double rowTop = row.y + canvas->bottomOffset();
        if (!pending(row) && rowTop + row.height >= middle - margin - 1 && rowTop <= middle + clipHeight + margin + 1) builtNow.push_back(index);
    }
    ASSERT_EQ(builtNow.size(), 12u) << "one batch";
    for (size_t index : builtNow) {
        const CanvasRow &row = canvas->feed()[index];
        const double rowTop = row.y + canvas->bottomOffset();
        EXPECT_TRUE(rowTop + row.height >= middle && rowTop <= middle + clipHeight) << row.key << " is in view";
    }
    // The turns after it build the rest of the band, a batch a turn, and nothing moved.
    const auto pendingNear = [&] {
        size_t count = 0;
        for (const CanvasRow &row : canvas->feed()) {
            const double rowTop = row.y + canvas->bottomOffset();
            count += pending(row) && rowTop + row.height >= middle - margin && rowTop <= middle + clipHeight + margin;
        }
        return count;
    };
    const size_t waiting = pendingNear();
    ASSERT_GT(waiting, 12u);
    int turns = 0;
    for (; turns < 100 && pendingNear() > 0; ++turns) QApplication::processEvents();
    EXPECT_GE(turns, int((waiting + 11) / 12) - 1) << "a batch of at most 12 a turn";
    EXPECT_EQ(bar->value(), middle);
    expectBand(middle, "after the fill", end);
    ASSERT_EQ(canvas->feed().size(), places.size());
    for (size_t index = 0; index < places.size(); ++index) {
        EXPECT_EQ(canvas->feed()[index].y, places[index].first) << index;
        EXPECT_EQ(canvas->feed()[index].height, places[index].second) << index;
    }
    // Rows not built yet still copy: Select All takes the whole chat.
    ASSERT_TRUE(pending(canvas->feed()[1]));
    canvas->selectAll();
    const auto copied = canvas->selectedText();
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->startsWith(QStringLiteral("Question 0\n\nAnswer 0 in a few words.\n\nQuestion 1"))) << copied->left(200).toStdString();
    EXPECT_TRUE(copied->contains(QStringLiteral("Answer 100 in a few words.")));
    EXPECT_TRUE(copied->endsWith(QStringLiteral("One more question"))) << copied->right(200).toStdString();
}

// A reader who scrolls while a streamed change is on its way finds the
// rows near the new place built once the change lands.
TEST_F(TranscriptViewTest, RowsScrolledNearWhileAReplyStreamsAreBuiltOnceTheChangeLands)
{
    std::vector<std::shared_ptr<ChatMessage>> messages = askedAndAnswered(200);
    messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text("Streaming")}, true));
    chat->setMessages(messages);
    auto view = show();
    settleRows(*view);
    view->reloadCanvas(false, std::nullopt);
    QApplication::processEvents();
    TranscriptCanvasView *canvas = view->canvas();
    QScrollBar *bar = view->verticalScrollBar();
    const double clipHeight = view->viewport()->height();
    const int middle = bar->maximum() / 2;
    const auto pendingInView = [&] {
        size_t count = 0;
        for (const CanvasRow &row : canvas->feed()) {
            const double top = row.y + canvas->bottomOffset();
            count += std::holds_alternative<CanvasRow::Pending>(row.kind) && top + row.height >= middle && top <= middle + clipHeight;
        }
        return count;
    };
    ASSERT_GT(pendingInView(), 0u) << "the middle of the chat is not built yet";
    messages.back()->appendText(" words");
    drain();
    bar->setValue(middle);
    for (int turn = 0; turn < 100 && pendingInView() > 0; ++turn) QApplication::processEvents();
    EXPECT_EQ(pendingInView(), 0u);
    EXPECT_EQ(bar->value(), middle);
}

} // namespace
} // namespace tamb
