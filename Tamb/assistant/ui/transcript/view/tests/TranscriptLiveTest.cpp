// The live transcript, offscreen: a streaming reply revealed at a steady
// pace and refreshed in place, what the screen hands it, the backfill around
// a live reply, a minimised window's owed reloads and the diagnostics. A
// card toggle, a minimised window and the status strip are met in a chat
// tab of a real window (ChatLiveWindowTest).

#include "assistant/ui/transcript/view/tests/TranscriptLiveTestSupport.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

TEST_F(TranscriptLiveTest, ABurstIsRevealedInEasedStepsCutAfterASpace)
{
    auto reply = chatMessage(Role::Assistant, {}, true);
    auto view = showReplyToGo(reply);
    // 10,000 units: words of nine letters and a space.
    const std::string burst = nineLetterWords(10000);
    streamInNow(*reply, *view, burst);
    const auto tail = tailRow(*view);
    ASSERT_TRUE(tail);
    const std::string key = view->rows()[*tail].key();
    EXPECT_EQ(view->revealedLength(key), 0);
    EXPECT_TRUE(view->revealRunning());
    // The backlog is capped at 2,000: 8,000 show at once, then a twentieth
    // of the rest (100), cut back to just after a space.
    view->revealTick();
    EXPECT_EQ(view->revealedLength(key), 8100);
    EXPECT_EQ(rowText(*view, *tail).size(), 8100);
    EXPECT_TRUE(rowText(*view, *tail).endsWith(QLatin1Char(' ')));
    // Later steps shrink with the backlog: ceil(1900 / 20) = 95 cut to 8190.
    view->revealTick();
    EXPECT_EQ(view->revealedLength(key), 8190);

    // A stretch without spaces shows exactly the step's length.
    auto url = chatMessage(Role::Assistant, {}, true);
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Link?")}), url});
    view->reloadNow();
    url->appendText(std::string(400, 'x'));
    view->reloadNow();
    const auto urlTail = tailRow(*view);
    ASSERT_TRUE(urlTail);
    const std::string urlKey = view->rows()[*urlTail].key();
    view->revealTick();
    EXPECT_EQ(view->revealedLength(urlKey), 20);
    // When the turn is no longer live the rest comes four times as fast:
    // ceil(380 / 20) x 4 = 76 more.
    auto messages = chat->messages();
    messages.push_back(chatMessage(Role::User, {ContentBlock::text("Never mind")}));
    chat->setMessages(messages);
    view->reloadNow();
    ASSERT_FALSE(view->turnIsLive());
    view->revealTick();
    EXPECT_EQ(view->revealedLength(urlKey), 96);
    // The timer stops once every tail is shown and the turn is over; it
    // steps as the clock moves on a frame at a time.
    ASSERT_TRUE(testing::runUntil([&] {
        now += 0.016;
        return !view->revealRunning();
    }));
    EXPECT_EQ(view->revealedLength(urlKey), 400);
}

// The diagnostics' ink findings, over rows drawn at another height than
// their text's: the last six of them, each with what its row is drawn from
// now and how the reply's blocks stand; a header's slack is the room left
// for its title less the height the title needs.
TEST_F(TranscriptLiveTest, InkFindingsSayWhatTheirRowsAreDrawnFromAndHowTheReplyStands)
{
    auto messages = exchanges(3);
    messages.push_back(chatMessage(Role::Assistant, {ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"make"})")),
                                                     ContentBlock::toolResult("1", "built", false)}));
    auto reply = chatMessage(Role::Assistant, {}, true);
    messages.push_back(reply);
    chat->setMessages(messages);
    auto view = showView(800, 2400);
    streamInNow(*reply, *view, "A first paragraph.\n\nStill coming");
    const auto tail = tailRow(*view);
    ASSERT_TRUE(tail);
    const std::string tailKey = view->rows()[*tail].key();
    view->revealTick();
    TranscriptCanvasView *canvas = view->canvas();
    // Text rows drawn 40 points taller than their text, the tool's header 8 points high.
    std::vector<double> heights;
    std::vector<size_t> stretched;
    std::optional<size_t> header;
    for (size_t index = 0; index < canvas->feed().size(); ++index) {
        const CanvasRow &row = canvas->feed()[index];
        heights.push_back(row.height);
        if (std::holds_alternative<CanvasRow::Prose>(row.kind) || std::holds_alternative<CanvasRow::Bubble>(row.kind)) {
            heights.back() += 40;
            stretched.push_back(index);
        } else if (std::holds_alternative<CanvasRow::Header>(row.kind)) {
            heights.back() = 8;
            header = index;
        }
    }
    ASSERT_TRUE(header);
    ASSERT_GT(stretched.size(), 6u);
    ASSERT_EQ(stretched.back(), *tail);
    canvas->applyRowHeights(heights, false, 2400);
    const JSONValue report = view->diagnostics();
    const JSONValue::Array *ink = report.find("ink") ? report.find("ink")->asArray() : nullptr;
    ASSERT_TRUE(ink);
    ASSERT_EQ(ink->size(), TranscriptView::recentInkFindings) << report.serialize();
    // The last six: the header, then the last five stretched rows.
    std::vector<int64_t> rows;
    for (const JSONValue &finding : *ink) rows.push_back(finding.integer("row").value_or(-1));
    std::vector<int64_t> expected{int64_t(*header)};
    for (size_t i = stretched.size() - 5; i < stretched.size(); ++i) expected.push_back(int64_t(stretched[i]));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);

    for (const JSONValue &finding : *ink) {
        const size_t row = size_t(finding.integer("row").value_or(-1));
        const std::string name = finding.serialize();
        ASSERT_LT(row, view->rows().size()) << name;
        // How the reply stands, on every finding.
        const JSONValue *items = finding.find("tailItems");
        ASSERT_TRUE(items && items->asArray()) << name;
        ASSERT_EQ(items->asArray()->size(), 2u) << name;
        EXPECT_TRUE((*items->asArray())[0].asString().value_or("").starts_with("prose:")) << name;
        EXPECT_EQ((*items->asArray())[1].asString(), std::optional<std::string>("tail:12")) << name;
        EXPECT_EQ(finding.integer("tailIndex"), 1) << name;
        ASSERT_TRUE(finding.integer("tailSig")) << name;
        EXPECT_EQ(finding.integer("lastTailSig"), finding.integer("tailSig")) << "the rows show the reply as it stands: " << name;
        // What the row is drawn from now.
        if (row == *header) {
            const std::string why = finding.string("why").value_or("");
            const std::string prefix = "header title has no height (" + std::to_string(finding.integer("ink").value_or(0)) + "pt, need ";
            ASSERT_TRUE(why.starts_with(prefix)) << name;
            EXPECT_EQ(finding.integer("slack"), finding.integer("ink").value_or(0) - std::stoll(why.substr(prefix.size()))) << name;
            EXPECT_EQ(finding.string("block"), std::optional<std::string>("item.tool(Bash,result=5)")) << name;
            EXPECT_FALSE(finding.find("freshLen")) << "a header draws no text of its own: " << name;
        } else {
            EXPECT_EQ(finding.integer("slack"), 40) << name;
            EXPECT_EQ(finding.integer("freshLen"), int64_t(rowText(*view, row).size())) << name;
        }
        if (row == *tail) {
            EXPECT_EQ(finding.string("block"), std::optional<std::string>("streamingTail")) << name;
            EXPECT_EQ(finding.integer("revealed"), int64_t(view->revealedLength(tailKey))) << name;
            EXPECT_EQ(finding.integer("arrived"), 12) << name;
        } else if (std::holds_alternative<CanvasRow::Bubble>(canvas->feed()[row].kind)) {
            EXPECT_EQ(finding.string("block"), std::optional<std::string>("userBubble(text=10,lines")) << "cut to 24 characters: " << name;
        } else if (row != *header) {
            EXPECT_EQ(finding.string("block"), std::optional<std::string>("proseRun")) << name;
        }
    }
    // A paragraph the rows have not taken yet changes the reply's shape from
    // the one they were laid out for.
    reply->appendText(" now.\n\nAnd more");
    const JSONValue moved = view->diagnostics();
    ASSERT_FALSE(moved.find("ink")->asArray()->empty());
    const JSONValue &last = moved.find("ink")->asArray()->back();
    EXPECT_NE(last.integer("tailSig"), last.integer("lastTailSig")) << last.serialize();
    EXPECT_EQ(last.integer("lastTailSig"), ink->back().integer("tailSig")) << last.serialize();
    EXPECT_EQ(last.find("tailItems")->asArray()->back().asString(), std::optional<std::string>("tail:8")) << last.serialize();
}

TEST_F(TranscriptLiveTest, ATailThatEndsItsLineShowsWholeAtOnce)
{
    auto reply = chatMessage(Role::Assistant, {}, true);
    auto view = showReplyToGo(reply);
    // A finished list item stays the tail, its line feed with it, until
    // the next line starts.
    streamInNow(*reply, *view, "- an item still coming");
    auto tail = tailRow(*view);
    ASSERT_TRUE(tail);
    const std::string key = view->rows()[*tail].key();
    EXPECT_EQ(view->revealedLength(key), 0);
    // Its line ended: nothing is held back for the reveal.
    streamInNow(*reply, *view, " that ended\n");
    tail = tailRow(*view);
    ASSERT_TRUE(tail);
    ASSERT_EQ(view->rows()[*tail].key(), key);
    const QString shown = rowText(*view, *tail);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("an item still coming that ended"))) << shown.toStdString();
    EXPECT_EQ(view->revealedLength(key), shown.size());
}

// While a card holds the turn nothing of the reply is still arriving: its
// last paragraph is drawn settled and whole, not held back by the reveal;
// once the card is answered the paragraph streams on as a tail.
TEST_F(TranscriptLiveTest, WhileACardHoldsTheTurnTheRepliesLastParagraphShowsWhole)
{
    auto reply = chatMessage(Role::Assistant, {}, true);
    auto view = showReplyToGo(reply);
    const std::string words = nineLetterWords(400);
    streamInNow(*reply, *view, words + "and the question");
    view->revealTick();
    const auto tail = tailRow(*view);
    ASSERT_TRUE(tail);
    ASSERT_LT(rowText(*view, *tail).size(), 100) << "the reveal holds the new text back";

    chat->setPendingQuestion(AssistantQuestionRequest{});
    ASSERT_TRUE(view->paused());
    ASSERT_TRUE(testing::runUntil([&] { return !tailRow(*view); })) << "no paragraph still streams while the card waits";
    size_t last = view->rows().size();
    while (last > 0 && !view->rows()[last - 1].isBlock()) --last;
    ASSERT_GT(last--, 0u);
    const auto context = view->rowContext(last);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->block.kind(), MessageBlock::Kind::ProseRun);
    EXPECT_TRUE(rowText(*view, last).endsWith(QStringLiteral("abcdefghi and the question"))) << rowText(*view, last).toStdString();

    chat->setPendingQuestion(std::nullopt);
    EXPECT_TRUE(testing::runUntil([&] { return tailRow(*view).has_value(); })) << "the answered card lets the paragraph stream on";
}

// A delta the reveal has not let out yet changes nothing on screen: the
// canvas keeps the tail's row as it was, its typeset text and its pixels.
TEST_F(TranscriptLiveTest, ADeltaNotLetOutYetLeavesTheTailsRowAsItWas)
{
    auto reply = chatMessage(Role::Assistant, {}, true);
    auto view = showReplyToGo(reply);
    const std::string words = nineLetterWords(400);
    streamInNow(*reply, *view, words);
    view->revealTick();
    const auto tail = tailRow(*view);
    ASSERT_TRUE(tail);
    const std::string key = view->rows()[*tail].key();
    const auto shownRich = [&]() -> std::shared_ptr<const AttrString> {
        const auto &feed = view->canvas()->feed();
        for (const CanvasRow &row : feed)
            if (row.key == key)
                if (const auto *prose = std::get_if<CanvasRow::Prose>(&row.kind)) return prose->rich;
        return nullptr;
    };
    const auto before = shownRich();
    ASSERT_TRUE(before);
    ASSERT_EQ(before->length(), 20);
    streamInNow(*reply, *view, "more words still to come ");
    EXPECT_EQ(shownRich(), before);
    EXPECT_EQ(view->revealedLength(key), 20);
    // The next step lets the new text's way out as before.
    view->revealTick();
    ASSERT_TRUE(shownRich());
    EXPECT_GT(shownRich()->length(), 20);
}

// A tool group's live line in the transcript, on the motion clock: each
// step stays up for 1.2 s, and a step that a newer one replaces while it
// waits never shows.
TEST_F(TranscriptLiveTest, AGroupsLiveStepWaitsItsTurnAndAStepReplacedWhileWaitingNeverShows)
{
    MotionTicker::shared().setClock(&clock);
    struct Restore {
        ~Restore() { MotionTicker::shared().setClock(nullptr); }
    } restore;
    const auto bash = [](const std::string &id, const std::string &description) {
        return ContentBlock::toolUse(id, "Bash", JSONValue::parse("{\"command\":\"make\",\"description\":\"" + description + "\"}"));
    };
    const auto done = [](const std::string &id) { return ContentBlock::toolResult(id, "ok", false); };
    auto reply = chatMessage(Role::Assistant, {bash("t0", "Prepare"), done("t0"), bash("t1", "Step A")}, true);
    auto view = showReplyToGo(reply);
    // The group's header row and what its live line shows.
    const auto shown = [&]() -> std::string {
        view->reloadNow();
        for (const CanvasRow &row : view->canvas()->feed())
            if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind); block && block->view->isDisclosureHeader()) {
                view->canvas()->grab();
                return block->view->plainText().toStdString();
            }
        return "no header";
    };
    const auto at = [&](double seconds) { clock.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds))); };
    ASSERT_EQ(shown(), "Step A");
    at(0.1);
    reply->setContent({bash("t0", "Prepare"), done("t0"), bash("t1", "Step A"), done("t1"), bash("t2", "Step B")});
    EXPECT_EQ(shown(), "Step A") << "A has had only 0.1 s";
    at(0.3);
    reply->setContent({bash("t0", "Prepare"), done("t0"), bash("t1", "Step A"), done("t1"), bash("t2", "Step B"), done("t2"), bash("t3", "Step C")});
    EXPECT_EQ(shown(), "Step A");
    std::vector<std::string> seen{"Step A"};
    double elapsed = 0.4, cameAt = 0;
    for (int tick = 0; tick < 40; ++tick) {
        at(0.05);
        elapsed += 0.05;
        if (const std::string now = shown(); now != seen.back()) {
            seen.push_back(now);
            if (!cameAt) cameAt = elapsed;
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Step A", "Step C"})) << "B never shows";
    // C took the line once A had had its 1.2 s, not before.
    EXPECT_GE(cameAt, 1.2 - 1e-9);
    EXPECT_LT(cameAt, 1.25 + 1e-9);
}

// The status row belongs to the message the chat's screen names, not to
// one the transcript picks: a view named none has no status row, and the
// turn of a named message that streams is live though a later one is not.
TEST_F(TranscriptLiveTest, TheStatusRowIsTheMessageTheScreenNames)
{
    auto reply = chatMessage(Role::Assistant, {ContentBlock::text("Still going")}, true);
    auto note = chatMessage(Role::Assistant, {ContentBlock::text("A note that came after.")});
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Go")}), reply, note});
    auto view = std::make_unique<TranscriptView>(chat, false);
    view->setClock([this] { return now; });
    view->resize(800, 600);
    view->show();
    view->reloadNow();
    ASSERT_FALSE(view->rows().empty());
    EXPECT_FALSE(view->statusMessageID());
    EXPECT_NE(view->rows().back().kind, TranscriptView::Row::Kind::Status) << "no status row until the screen names its message";
    EXPECT_FALSE(view->turnIsLive()) << "the last message does not stream";

    view->setStatusMessageID(reply->id());
    ASSERT_TRUE(testing::runUntil([&] { return view->rows().back().kind == TranscriptView::Row::Kind::Status; }));
    EXPECT_EQ(view->rows().back().messageID, reply->id());
    EXPECT_EQ(view->canvas()->feed().back().key, view->rows().back().key());
    EXPECT_TRUE(view->turnIsLive()) << "the named message streams";

    view->setStatusMessageID(std::nullopt);
    ASSERT_TRUE(testing::runUntil([&] { return view->rows().back().kind != TranscriptView::Row::Kind::Status; }));
    EXPECT_FALSE(view->turnIsLive());
}

// The turn's state is what the chat's screen passes in, not what the
// transcript reads off the chat: responding makes the status row live, a
// card waiting pauses it, background work keeps it hosted until a card
// waits; and an unread reply lands the room the screen gives below the top.
TEST_F(TranscriptLiveTest, TheTurnsStateAndTheRoomAboveAnUnreadReplyAreTheScreens)
{
    auto messages = exchanges(30);
    chat->setMessages(messages);
    auto view = std::make_unique<TranscriptView>(chat, false);
    view->setClock([this] { return now; });
    view->resize(800, 600);
    view->show();
    view->reloadNow();
    view->setStatusMessageID(messages.back()->id());
    const auto statusHosted = [&] {
        return !view->canvas()->feed().empty() && view->rows().back().kind == TranscriptView::Row::Kind::Status
            && std::holds_alternative<CanvasRow::Hosted>(view->canvas()->feed().back().kind);
    };
    ASSERT_TRUE(testing::runUntil([&] { return view->rows().back().kind == TranscriptView::Row::Kind::Status; }));
    ASSERT_FALSE(chat->isResponding());
    EXPECT_FALSE(view->turnIsLive());
    EXPECT_FALSE(statusHosted()) << "a turn at rest";

    view->setResponding(true);
    EXPECT_TRUE(view->turnIsLive()) << "the screen says the agent responds, though the chat was never sent to";
    EXPECT_TRUE(testing::runUntil(statusHosted)) << "the live strip's row";
    view->setPaused(true);
    ASSERT_FALSE(chat->pendingQuestion());
    EXPECT_FALSE(view->turnIsLive()) << "a card waits, as the screen says";
    EXPECT_TRUE(testing::runUntil([&] { return !statusHosted(); }));
    view->setResponding(false);
    view->setWorkingInBackground(true);
    EXPECT_FALSE(view->workingInBackground()) << "nothing works on while a card waits";
    view->setPaused(false);
    EXPECT_TRUE(view->workingInBackground());
    EXPECT_TRUE(testing::runUntil(statusHosted)) << "background work keeps the strip";
    view->setWorkingInBackground(false);
    EXPECT_TRUE(testing::runUntil([&] { return !statusHosted(); }));

    // The room above an unread reply is the screen's figure.
    view->setUnreadTopContext(61);
    view->setWindowKey(false);
    const std::string unread = messages[31]->id();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    view->setPendingUnreadAnchor(unread);
    std::string key;
    for (const auto &row : view->rows())
        if (row.messageID == unread) {
            key = row.key();
            break;
        }
    const auto offset = [&]() -> std::optional<double> {
        const auto position = view->canvas()->rowPosition(key);
        if (!position) return std::nullopt;
        return position->first - view->verticalScrollBar()->value();
    };
    EXPECT_TRUE(testing::runUntil([&] { return offset() && std::abs(*offset() - 61) < 0.5; }))
        << "the reply's first row 61 points below the top; it is " << offset().value_or(-1);
}

// The rest of the inputs are the screen's too: where the chat and its
// settings say one thing and the screen another, the transcript follows
// the screen.
TEST_F(TranscriptLiveTest, TheModeSizeQueueAnchorRequestAndDropsAreTheScreens)
{
    auto messages = exchanges(30);
    chat->setMessages(messages);
    chat->isWindowKey = true;
    chat->isPaneActive = true;
    auto view = std::make_unique<TranscriptView>(chat, false);
    view->setClock([this] { return now; });
    view->resize(800, 600);
    view->show();
    view->setWindowKey(true);
    view->setPaneActive(true);
    view->setStatusMessageID(messages.back()->id());
    view->reloadNow();
    ASSERT_TRUE(testing::runUntil([&] { return view->mountSettled() && !view->backfillPending(); }, std::chrono::seconds(20)));

    // The mode: the settings say verbose, the screen summary.
    chat->hub().settings().transcriptMode = TranscriptMode::Verbose;
    view->setMode(TranscriptMode::Summary);
    EXPECT_TRUE(testing::runUntil([&] { return view->mode() == TranscriptMode::Summary; }));
    EXPECT_EQ(view->statusTopPadding(), 13);
    view->setMode(TranscriptMode::Normal);
    EXPECT_TRUE(testing::runUntil([&] { return view->mode() == TranscriptMode::Normal; }));
    chat->hub().settings().transcriptMode = TranscriptMode::Normal;

    // The reading size: the settings hold none (12), the screen says 16.
    view->setBodySize(16);
    EXPECT_TRUE(testing::runUntil([&] { return view->canvas()->bodySize() == 18; })) << "prose at the size + 2, without a change of the chat";
    view->setBodySize(12);
    EXPECT_TRUE(testing::runUntil([&] { return view->canvas()->bodySize() == 14; }));

    // The queue: the chat holds none; the screen gives one message, held.
    ASSERT_TRUE(chat->queued().empty());
    const auto kinds = [&] {
        std::vector<TranscriptView::Row::Kind> tail;
        for (size_t index = view->rows().size() - 3; index < view->rows().size(); ++index) tail.push_back(view->rows()[index].kind);
        return tail;
    };
    using Kind = TranscriptView::Row::Kind;
    view->setQueue(std::make_shared<const std::vector<PendingMessage>>(std::vector<PendingMessage>{{"a", "first", {}, std::nullopt}}), true);
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Resume, Kind::Queued, Kind::Status}));
    EXPECT_EQ(view->rows()[view->rows().size() - 2].messageID, "a");
    EXPECT_EQ(view->statusTopPadding(), 8) << "close under the queue";
    view->setQueue(nullptr, false);
    EXPECT_EQ(view->rows().back().kind, Kind::Status);
    EXPECT_NE(view->rows()[view->rows().size() - 2].kind, Kind::Queued);

    // A selection drop is a new count from the screen, not the chat's.
    view->setSelectionDrop(5);
    view->canvas()->selectAll();
    ASSERT_TRUE(view->canvas()->selectedText());
    view->setSelectionDrop(5);
    EXPECT_TRUE(view->canvas()->selectedText()) << "the same count keeps it";
    view->setSelectionDrop(6);
    EXPECT_FALSE(view->canvas()->selectedText()) << "a new one drops it";

    // An unread reply on screen is seen only where the screen says its
    // window is key and its pane active, whatever the chat thinks.
    const std::string unread = messages[58]->id();
    chat->setUnreadAnchorID(unread);
    view->setWindowKey(false);
    view->setPendingUnreadAnchor(unread);
    QTest::qWait(30);
    EXPECT_EQ(chat->unreadAnchorID(), unread) << "a window the screen says is in the back keeps it";
    view->setPaneActive(false);
    view->setWindowKey(true);
    QTest::qWait(30);
    EXPECT_EQ(chat->unreadAnchorID(), unread) << "and so does a pane it says is not the active one";
    view->setPaneActive(true);
    EXPECT_TRUE(testing::runUntil([&] { return !chat->unreadAnchorID(); })) << "seen once both hold";
    view->setPendingUnreadAnchor(std::nullopt);

    // A reveal request the screen passes, for a reader away from the end,
    // waits as the chat's unread anchor; the chat's request is cleared.
    view->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    ASSERT_FALSE(chat->revealAnchorRequest());
    const std::string asked = messages[40]->id();
    view->setRevealAnchorRequest(asked);
    EXPECT_TRUE(testing::runUntil([&] { return chat->unreadAnchorID() == asked; })) << "the screen's request, skipped, is the anchor";
    EXPECT_EQ(view->verticalScrollBar()->value(), 0) << "the reader stays";
}

// While the screen is resized live the backfill waits; it takes the rows
// up again once the resize ends.
TEST_F(TranscriptLiveTest, TheBackfillWaitsOutALiveResize)
{
    chat->setMessages(exchanges(80));
    auto view = showView(800, 400);
    view->setResizing(true);
    ASSERT_TRUE(view->backfillPending());
    const size_t waiting = view->placeholderKeys().size();
    ASSERT_GT(waiting, 0u);
    ASSERT_TRUE(testing::runUntil([&] { return view->backfillWaiting(); })) << "its step came and stood aside";
    EXPECT_EQ(view->placeholderKeys().size(), waiting) << "nothing measured while the resize runs";
    EXPECT_TRUE(view->backfillPending());
    view->setResizing(false);
    EXPECT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(view->placeholderKeys().empty());
}

// A reply of thousands of paragraphs, coming whole or as one delta of a
// streaming reply, is not measured in one turn of the loop: the rows at the
// end are measured and shown at once, the backfill measures the others a
// step at a time, and the reader is at the end throughout.
// The rows of a reply of megabytes: those on screen are measured in the
// turn it comes in, and no more than a window of others, whatever its text;
// the backfill measures the rest in steps of their own.
TEST_F(TranscriptLiveTest, ThousandsOfNewRowsAreMeasuredAroundTheEndAndTheRestByTheBackfill)
{
    std::string paragraphs;
    for (int paragraph = 0; paragraph < 6000; ++paragraph)
        paragraphs += "Paragraph " + std::to_string(paragraph) + ": the parser keeps its offsets while each module changes and the tests run again.\n\n";
    paragraphs += "The last paragraph.";
    // A megabyte of one character, no break in it, and the same end.
    const std::string oneCharacter = std::string(1024 * 1024, 'x') + "\n\nThe last paragraph.";
    struct Case {
        const char *name;
        const std::string &text;
        bool streaming;
    };
    for (const Case &row : {Case{"paragraphs, one delta of a streaming reply", paragraphs, true},
                            Case{"paragraphs, a reply that comes whole", paragraphs, false},
                            Case{"one character, one delta of a streaming reply", oneCharacter, true},
                            Case{"one character, a reply that comes whole", oneCharacter, false}}) {
        SCOPED_TRACE(row.name);
        const bool streaming = row.streaming;
        const std::string &huge = row.text;
        MessageRow::resetMemos();
        std::shared_ptr<ChatMessage> reply;
        auto view = showStreamingReply(3, reply);
        ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
        const int64_t measuredBefore = *view->diagnostics().integer("rowsMeasured");
        if (streaming) {
            reply->appendText(huge);
        } else {
            auto messages = exchanges(3);
            messages.push_back(chatMessage(Role::Assistant, {ContentBlock::text(huge)}));
            chat->setMessages(messages);
        }
        view->reloadNow();
        const size_t rowCount = view->rows().size();
        ASSERT_GT(rowCount, 40u);
        EXPECT_TRUE(view->backfillPending());
        EXPECT_GT(view->placeholderKeys().size(), rowCount / 2) << "most rows wait for the backfill";
        const int64_t measured = *view->diagnostics().integer("rowsMeasured") - measuredBefore;
        // A delta taken in place hands the new rows to the window at once: it
        // does not measure rows from the reply's top first, which the window
        // would leave to the backfill (a reload that is not in place may).
        if (streaming) EXPECT_LE(measured, 20);
        QScrollBar *bar = view->verticalScrollBar();
        EXPECT_EQ(bar->value(), bar->maximum());
        // The rows on screen are measured and drawn; a reply that came
        // whole shows its end (a streaming one lets its text out in steps).
        const double top = bar->value();
        const double bottom = top + view->viewport()->height();
        int onScreen = 0;
        for (const CanvasRow &row : view->canvas()->feed()) {
            if (row.y + row.height <= top || row.y >= bottom) continue;
            ++onScreen;
            EXPECT_FALSE(std::holds_alternative<CanvasRow::Pending>(row.kind)) << row.key;
        }
        EXPECT_GT(onScreen, 0);
        if (!streaming) {
            bool endShown = false;
            for (size_t index = rowCount; index-- > rowCount - 5;)
                endShown = endShown || rowText(*view, index).contains(QStringLiteral("The last paragraph."));
            EXPECT_TRUE(endShown);
        }
        ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(60)));
        EXPECT_TRUE(view->placeholderKeys().empty());
        EXPECT_EQ(bar->value(), bar->maximum());
        reply->setIsStreaming(false);
        chat->setMessages({});
        view.reset();
    }
}

TEST_F(TranscriptLiveTest, OnlyTheLastMessagesRowsRefreshWhileAReplyStreams)
{
    std::shared_ptr<ChatMessage> reply;
    auto view = showStreamingReply(20, reply);
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    const std::vector<CanvasRow> before(view->canvas()->feed().begin(), view->canvas()->feed().end() - 1);
    QTest::qWait(50);
    const int64_t reloads = *view->diagnostics().integer("fullReloads");
    // The reply's first paragraph, once settled, as the canvas draws it.
    const auto settledParagraph = [&]() -> const AttrString * {
        const auto &feed = view->canvas()->feed();
        for (size_t index = before.size(); index < feed.size(); ++index)
            if (const auto *prose = std::get_if<CanvasRow::Prose>(&feed[index].kind); prose && prose->text.contains(QStringLiteral("step 0.")))
                return prose->rich.get();
        return nullptr;
    };
    const AttrString *settled = nullptr;
    for (int step = 0; step < 20; ++step) {
        const std::string words = "Some streamed words, step " + std::to_string(step) + ".";
        reply->appendText(words + (step % 5 == 4 ? "\n\n" : " "));
        ASSERT_TRUE(testing::runUntil([&] {
            now += 0.016;
            for (size_t index = before.size(); index < view->canvas()->feed().size(); ++index)
                if (rowText(*view, index).contains(QString::fromStdString(words))) return true;
            return false;
        })) << step;
        // The settled paragraphs of the streaming reply are not made again
        // while the deltas only grow its tail (steps 10 to 13).
        if (step == 10) settled = settledParagraph();
        if (step == 13) {
            EXPECT_EQ(settledParagraph(), settled);
        }
    }
    EXPECT_TRUE(settled);
    // Nothing reloaded the whole feed; the rows above the reply stayed as they were.
    EXPECT_EQ(*view->diagnostics().integer("fullReloads"), reloads);
    EXPECT_GT(*view->diagnostics().integer("inPlaceRefreshes"), 0);
    const auto &feed = view->canvas()->feed();
    ASSERT_GE(feed.size(), before.size());
    for (size_t index = 0; index < before.size(); ++index) ASSERT_EQ(feed[index], before[index]) << index;
    EXPECT_GE(feed.size(), before.size() + 2);

    // A delta taken in place at once leaves nothing for the turn of the
    // event loop it had asked for: that turn rebuilds no rows.
    const int64_t inPlace = *view->diagnostics().integer("inPlaceRefreshes");
    streamInNow(*reply, *view, "One more delta.");
    EXPECT_EQ(*view->diagnostics().integer("inPlaceRefreshes"), inPlace + 1);
    QTest::qWait(20);
    EXPECT_EQ(*view->diagnostics().integer("fullReloads"), reloads);
    EXPECT_GE(*view->diagnostics().integer("skippedReloads"), 1);
}

// A reply of megabytes that came in one piece and ended with it, before
// the view asked for its rows (the agent's last lines read in one go): its
// blocks are made off the main thread, and the view shows the whole reply
// once they are, with nothing else changing to ask for it.
TEST_F(TranscriptLiveTest, AHugeReplyThatEndedAsItCameShowsOnceItsBlocksAreMade)
{
    std::shared_ptr<ChatMessage> reply;
    auto view = showStreamingReply(2, reply);
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    std::string huge;
    for (int k = 0; huge.size() < MessageRow::finishedAheadBytes + 100000; ++k)
        huge += "The parser keeps its offsets while module " + std::to_string(k) + (k % 5 ? " changes.\n" : ".\n\n");
    huge += "\n\nThe last paragraph of the huge reply.";
    const size_t parses = MarkdownRenderCache::shared().parses();
    reply->appendText(huge);
    reply->setIsStreaming(false);
    const auto shown = [&] {
        const auto &feed = view->canvas()->feed();
        for (size_t index = feed.size(); index-- > 0;)
            if (rowText(*view, index).contains(QStringLiteral("The last paragraph of the huge reply."))) return true;
        return false;
    };
    ASSERT_TRUE(testing::runUntil(shown, std::chrono::seconds(30)));
    EXPECT_EQ(MarkdownRenderCache::shared().parses() - parses, 0u) << "nothing of the reply was parsed on the main thread";
}

TEST_F(TranscriptLiveTest, ALongStreamingReplyLaysEachSettledParagraphOutOnce)
{
    std::shared_ptr<ChatMessage> reply;
    auto view = showStreamingReply(3, reply);
    const size_t above = view->canvas()->feed().size() - 1;
    // The prose rows of the reply with the text each was typeset from.
    const auto proseRows = [&] {
        std::vector<std::pair<QString, const AttrString *>> rows;
        const auto &feed = view->canvas()->feed();
        for (size_t index = above; index < feed.size(); ++index)
            if (const auto *prose = std::get_if<CanvasRow::Prose>(&feed[index].kind); prose && prose->rich)
                rows.emplace_back(prose->text, prose->rich.get());
        return rows;
    };
    std::string full;
    std::vector<std::pair<QString, const AttrString *>> settledAt3000;
    for (int paragraph = 0; paragraph < 120; ++paragraph) {
        const std::string text = "Paragraph " + std::to_string(paragraph) + " tells of the parser and its settled head, word after word.\n\n";
        for (size_t at = 0; at < text.size(); at += 16) {
            streamInNow(*reply, *view, text.substr(at, 16));
        }
        full += text;
        if (settledAt3000.empty() && full.size() > 3000) settledAt3000 = proseRows();
    }
    ASSERT_GT(full.size(), 8000u);
    const auto rows = proseRows();
    // The reply's head is cut into settled runs no longer than two steps of
    // 2,000 bytes, not drawn as one run that grows with every paragraph.
    ASSERT_GE(rows.size(), 4u);
    for (const auto &[text, rich] : rows) EXPECT_LT(text.size(), 4200) << text.left(40).toStdString();
    // A run cut early is still the very text typeset then: later paragraphs
    // never made it again.
    ASSERT_GE(settledAt3000.size(), 2u);
    EXPECT_EQ(rows.front().second, settledAt3000.front().second);
    EXPECT_EQ(rows.front().first, settledAt3000.front().first);
    // The runs read as the reply does: selected whole, they copy as its
    // paragraphs, each once and in order (runs join with a blank line).
    QString paragraphs = QString::fromStdString(full).trimmed();
    paragraphs.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
    view->canvas()->selectAll();
    QString copied = view->canvas()->selectedText().value_or(QString());
    const qsizetype start = copied.indexOf(QStringLiteral("Paragraph 0 tells"));
    ASSERT_GE(start, 0);
    copied = copied.mid(start).trimmed();
    copied.replace(QStringLiteral("\n\n"), QStringLiteral("\n"));
    EXPECT_EQ(copied.toStdString(), paragraphs.toStdString());

    // Finished, the reply is one run again, with the same text.
    reply->setIsStreaming(false);
    view->reloadNow();
    const auto finished = proseRows();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished.front().first.trimmed().toStdString(), paragraphs.toStdString());
}

// While a reply streams, a closed block of code in it keeps its row, as its
// settled paragraphs do: a delta builds only the rows from the first block
// that changed, and the rows before stand as they are, heights and all.
// Wrapping the code still builds its row again at once.
TEST_F(TranscriptLiveTest, AStreamingRepliesClosedCodeKeepsItsRowThroughDeltas)
{
    auto reply = chatMessage(Role::Assistant, {ContentBlock::text("Intro.\n\n```python\nprint(1)\n```\n\nMiddle paragraph.\n\nStill coming")}, true);
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Show me")}), reply});
    auto view = showView();
    TranscriptCanvasView *canvas = view->canvas();
    const auto &feed = canvas->feed();
    const auto codeRow = [&] { return firstCodeRow(feed); };
    const auto refreshes = [&] { return view->diagnostics().integer("inPlaceRefreshes").value_or(0); };
    const auto stream = [&](const char *delta) {
        const int64_t count = refreshes();
        reply->appendText(delta);
        return testing::runUntil([&] { return refreshes() > count; });
    };
    // The first delta builds the reply's rows in place, and notes the blocks they came from.
    ASSERT_TRUE(stream(" words"));
    ASSERT_TRUE(codeRow());
    const size_t code = *codeRow();
    const std::string key = feed[code].key;
    const double measured = feed[code].height;
    // The code's row as the canvas holds it, taller than it measures.
    std::vector<double> heights;
    for (const CanvasRow &row : feed) heights.push_back(row.height);
    heights[code] += 40;
    canvas->applyRowHeights(heights, false, 600);
    for (const char *delta : {" more words", " and more"}) {
        SCOPED_TRACE(delta);
        ASSERT_TRUE(stream(delta));
        ASSERT_EQ(codeRow(), code);
        EXPECT_EQ(feed[code].key, key);
        EXPECT_EQ(feed[code].height, measured + 40) << "the code's row stood as it was";
        EXPECT_TRUE(std::get<CanvasRow::Code>(feed[code].kind).scrolls);
    }
    // "Wrap Lines" builds it again, wrapped.
    const auto at = canvas->rowPosition(key);
    ASSERT_TRUE(at);
    const QPoint onCode(int(canvas->columnLeft() + canvas->columnWidth()) - 20, int(at->first + at->second / 2));
    menuTitles(canvas, onCode, QStringLiteral("Wrap Lines"));
    ASSERT_EQ(codeRow(), code);
    EXPECT_FALSE(std::get<CanvasRow::Code>(feed[code].kind).scrolls);
    EXPECT_EQ(feed[code].height, measured);
}

// "Wrap Lines" on a code block wraps it at once while a reply streams under
// it, though the reply's latest words still wait for their refresh.
TEST_F(TranscriptLiveTest, WrapLinesWrapsACodeBlockWhileAReplyStreams)
{
    const auto earlier = chatMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```\nlet a = 1\n```")});
    auto reply = chatMessage(Role::Assistant, {ContentBlock::text("Streaming words")}, true);
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Show me")}), earlier, reply});
    auto view = showView();
    TranscriptCanvasView *canvas = view->canvas();
    const auto &feed = canvas->feed();
    const auto codeRow = [&] { return firstCodeRow(feed); };
    ASSERT_TRUE(codeRow());
    ASSERT_TRUE(std::get<CanvasRow::Code>(feed[*codeRow()].kind).scrolls);
    const auto at = canvas->rowPosition(feed[*codeRow()].key);
    ASSERT_TRUE(at);
    // The block's menu, and its "Wrap Lines" chosen in the same turn of the
    // loop as a delta arrives, whose refresh waits for the next turn.
    bool chosen = false;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu) return;
        reply->appendText(" and more");
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("Wrap Lines")) {
                action->trigger();
                chosen = true;
            }
        menu->close();
    });
    const QPoint onCode(int(canvas->columnLeft() + canvas->columnWidth()) - 20, int(at->first + at->second / 2));
    QContextMenuEvent event(QContextMenuEvent::Mouse, onCode, canvas->mapToGlobal(onCode));
    QApplication::sendEvent(canvas, &event);
    ASSERT_TRUE(chosen);
    QCoreApplication::processEvents();
    ASSERT_TRUE(codeRow());
    EXPECT_FALSE(std::get<CanvasRow::Code>(feed[*codeRow()].kind).scrolls) << "the block wraps";
}

// A code block's "Wrap Lines" in its right-click menu carries a tick that
// says whether the block wraps: none while it scrolls, one once chosen.
TEST_F(TranscriptLiveTest, WrapLinesIsTickedOnceTheCodeBlockWraps)
{
    chat->setMessages({chatMessage(Role::User, {ContentBlock::text("Show me")}),
                       chatMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```\nlet a = 1\n```")})});
    auto view = showView();
    TranscriptCanvasView *canvas = view->canvas();
    const auto &feed = canvas->feed();
    const auto onCode = [&]() -> std::optional<QPoint> {
        const auto code = firstCodeRow(feed);
        if (!code) return std::nullopt;
        const auto at = canvas->rowPosition(feed[*code].key);
        if (!at) return std::nullopt;
        return QPoint(int(canvas->columnLeft() + canvas->columnWidth()) - 20, int(at->first + at->second / 2));
    };
    // Whether the menu's "Wrap Lines" shows a tick; nothing when the item
    // is missing or cannot carry one.
    const auto ticked = [&](QPoint at) -> std::optional<bool> {
        std::optional<bool> shown;
        QTimer::singleShot(50, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (QAction *action : menu->actions())
                    if (action->text() == QStringLiteral("Wrap Lines") && action->isCheckable()) shown = action->isChecked();
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, canvas->mapToGlobal(at));
        QApplication::sendEvent(canvas, &event);
        return shown;
    };
    ASSERT_TRUE(onCode());
    ASSERT_TRUE(std::get<CanvasRow::Code>(feed[*firstCodeRow(feed)].kind).scrolls);
    EXPECT_EQ(ticked(*onCode()), std::optional<bool>(false)) << "no tick while the block scrolls";
    menuTitles(canvas, *onCode(), QStringLiteral("Wrap Lines"));
    ASSERT_TRUE(onCode());
    ASSERT_FALSE(std::get<CanvasRow::Code>(feed[*firstCodeRow(feed)].kind).scrolls);
    EXPECT_EQ(ticked(*onCode()), std::optional<bool>(true)) << "ticked once it wraps";
}

// Reloads asked for while the window is minimised are owed, not run: once
// it is back one reload runs, to the end when any of them went there, at
// the latest pin when one was given.
TEST_F(TranscriptLiveTest, ReloadsWhileMinimisedAreOwedWithTheirForceAndTheLatestPin)
{
    chat->setMessages(exchanges(20));
    auto view = showView(800, 400);
    ASSERT_TRUE(testing::runUntil([&] { return view->mountSettled() && !view->backfillPending(); }, std::chrono::seconds(20)));
    QScrollBar *bar = view->verticalScrollBar();
    const auto scrollUp = [&] {
        bar->setValue(bar->maximum() / 2);
        QApplication::processEvents();
        return bar->value();
    };
    int place = scrollUp();
    const int64_t reloads = view->diagnostics().integer("fullReloads").value_or(-1);
    view->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(view->windowState() & Qt::WindowMinimized);
    view->reloadCanvas(true, std::nullopt);
    EXPECT_EQ(bar->value(), place) << "nothing is reloaded while minimised";
    EXPECT_EQ(view->diagnostics().integer("fullReloads").value_or(-1), reloads);
    view->setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(testing::runUntil([&] { return bar->value() == bar->maximum(); })) << "the owed reload goes to the end, as asked";

    place = scrollUp();
    const std::string key = view->rows()[6].key();
    ASSERT_TRUE(view->canvas()->rowPosition(key));
    view->setWindowState(Qt::WindowMinimized);
    view->reloadCanvas(true, std::nullopt);
    view->reloadCanvas(false, rowPin(key, 12, view->mode()));
    EXPECT_EQ(bar->value(), place);
    view->setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(testing::runUntil([&] { return std::abs(view->canvas()->rowPosition(key)->first + 12 - bar->value()) < 0.5; }))
        << "the latest pin places its row 12 points above the top edge";
}

TEST_F(TranscriptLiveTest, TheDiagnosticsReportTheFeedAndItsWork)
{
    chat->setMessages(exchanges(3));
    auto view = showView();
    ASSERT_TRUE(chat->presentation().transcriptDiagnostics());
    const JSONValue report = chat->presentation().transcriptDiagnostics()();
    EXPECT_EQ(report.integer("rows"), int64_t(view->rows().size()));
    EXPECT_EQ(report.integer("feedRows"), int64_t(view->canvas()->feed().size()));
    EXPECT_GE(*report.integer("fullReloads"), 1);
    // A chat shorter than its view lists every row as in view.
    const JSONValue *inView = report.find("rowsInView");
    ASSERT_TRUE(inView && inView->asArray());
    EXPECT_EQ(inView->asArray()->size(), view->canvas()->feed().size());
    // The insets in whole points, and as they are.
    view->setTopInset(30.4);
    view->setBottomInset(20.6);
    const JSONValue insets = chat->presentation().transcriptDiagnostics()();
    EXPECT_EQ(insets.integer("insetTop"), 30);
    EXPECT_EQ(insets.integer("insetBottom"), 21);
    ASSERT_TRUE(insets.find("exact"));
    EXPECT_EQ(insets.find("exact")->number("insetTop"), 30.4);
    EXPECT_EQ(insets.find("exact")->number("insetBottom"), 20.6);
    view.reset();
    EXPECT_FALSE(chat->presentation().transcriptDiagnostics());
}

// A turn through the real Claude back-end and turn engine: the stand-in
// agent streams a burst of 10,000 units, then holds the turn a while. The
// reveal steps are taken by the test, one tick each, and the clock is the
// test's: the burst shows 8,100 units at the first step, cut after a space,
// the view keeps to the end at every step, and stops following when the
// reader scrolls 20 points up. A send from five clip heights up then jumps
// to 1.25 clip heights above the end and glides there in 0.3 s.
TEST(TranscriptStandInTest, AStreamedTurnIsRevealedAndFollowedUntilTheReaderLeaves)
{
    using namespace claude_testing;
    MessageRow::resetMemos();
    DisclosureState::reset();
    chat_testing::RealBackEndChat backEnd;
    const std::shared_ptr<AssistantState> &chat = backEnd.chat;
    // Earlier exchanges, so the transcript is taller than its view.
    chat->setMessages(exchanges(20));

    // Words of nine letters and a space.
    const std::string burst = nineLetterWords(10000);
    const auto event = [](const std::string &body) { return R"({"send":{"type":"stream_event","event":)" + body + "}}"; };
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"system","subtype":"init","session_id":"$uuid","model":"claude-standin"}})",
        event(R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"),
        event(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" + burst + R"("}})"),
        // The turn stays live past the test's reveal steps, even on a loaded machine.
        R"({"sleep":6000})",
        R"({"send":{"type":"assistant","message":{"content":[{"type":"text","text":")" + burst + R"("}]}}})",
        R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"done","duration_ms":5}})",
        // The next turn's reply waits, so the glide after the send meets a still end.
        R"({"expect":{"type":"user"}})",
        R"({"sleep":20000})",
    });

    double now = 100;
    TranscriptView view(chat, false);
    const Connection host = transcript_testing::hostTranscript(view, chat);
    view.setClock([&] { return now; });
    view.resize(800, 500);
    view.show();
    view.reloadNow();
    ASSERT_TRUE(testing::runUntil([&] { return !view.backfillPending(); }, std::chrono::seconds(20)));
    QScrollBar *bar = view.verticalScrollBar();
    chat->send("Please look", std::nullopt, std::vector<AssistantAttachment>());

    // The burst arrives whole, and shows nothing before the first step.
    std::string tailKey;
    ASSERT_TRUE(waitUntil([&] {
        const auto &messages = chat->messages();
        if (messages.empty() || messages.back()->role() != Role::Assistant || messages.back()->text().size() < burst.size()) return false;
        view.reloadNow();
        for (size_t index = 0; index < view.rows().size(); ++index)
            if (const auto context = view.rowContext(index); context && context->block.kind() == MessageBlock::Kind::StreamingTail)
                tailKey = view.rows()[index].key();
        return !tailKey.empty();
    }));
    EXPECT_EQ(view.revealedLength(tailKey), 0);
    ASSERT_TRUE(view.revealRunning());
    // The reveal steps by the view's clock, not the display's ticks: while
    // the clock stands still the timer shows nothing.
    QTest::qWait(60);
    EXPECT_EQ(view.revealedLength(tailKey), 0) << "no step while the clock stands still";
    // The hidden backlog is held to 2,000 units: 8,000 show at once, then a
    // twentieth of the rest, cut back to just after a space.
    now += 0.016;
    ASSERT_TRUE(testing::runUntil([&] { return view.revealedLength(tailKey) > 0; })) << "a step once 16 ms have passed";
    QTest::qWait(40);
    EXPECT_EQ(view.revealedLength(tailKey), 8100) << "one step for one interval";
    const auto tailText = [&] {
        const auto index = std::find_if(view.canvas()->feed().begin(), view.canvas()->feed().end(), [&](const CanvasRow &row) { return row.key == tailKey; });
        return index == view.canvas()->feed().end() ? QString() : view.canvas()->rowText(size_t(index - view.canvas()->feed().begin())).value_or(QString());
    };
    EXPECT_EQ(tailText().size(), 8100);
    EXPECT_TRUE(tailText().endsWith(QLatin1Char(' ')));
    EXPECT_NEAR(bar->value(), bar->maximum(), 0.5);
    // Each later step grows the text, and the view keeps to the end.
    int shown = view.revealedLength(tailKey);
    for (int tick = 0; tick < 400 && shown < int(burst.size()); ++tick) {
        view.revealTick();
        QCoreApplication::processEvents();
        const int next = view.revealedLength(tailKey);
        ASSERT_GT(next, shown) << tick;
        shown = next;
        ASSERT_NEAR(bar->value(), bar->maximum(), 0.5) << tick;
    }
    EXPECT_EQ(shown, int(burst.size()));
    EXPECT_TRUE(view.following());

    // The reader scrolls 20 points up: following stops, and the end of the
    // turn does not pull the view back down.
    bar->setValue(bar->maximum() - 20);
    ASSERT_TRUE(testing::runUntil([&] { return !view.following(); }));
    const int place = bar->value();
    ASSERT_TRUE(waitUntil([&] { return !chat->isResponding(); }));
    view.reloadNow();
    EXPECT_FALSE(view.following());
    EXPECT_EQ(bar->value(), place);
    // The finished reply shows its whole text, above the resting status row.
    ASSERT_TRUE(std::holds_alternative<CanvasRow::Status>(view.canvas()->feed().back().kind));
    EXPECT_TRUE(view.canvas()->rowText(view.canvas()->feed().size() - 2).value_or(QString()).trimmed().endsWith(QString::fromStdString(burst.substr(burst.size() - 20)).trimmed()));

    // Five clip heights up, the reader sends again: the view jumps to 1.25
    // clip heights above the end and glides down, ease-out, in 0.3 s.
    const double clip = view.viewport()->height();
    bar->setValue(int(bar->maximum() - 5 * clip));
    ASSERT_TRUE(testing::runUntil([&] { return !view.following(); }));
    chat->send("And then?", std::nullopt, std::vector<AssistantAttachment>());
    ASSERT_TRUE(testing::runUntil([&] {
        view.reloadNow();
        return view.gliding();
    }));
    EXPECT_NEAR(bar->value(), bar->maximum() - 1.25 * clip, 1);
    now += 0.15;
    view.glideTick();
    EXPECT_NEAR(bar->maximum() - bar->value(), 1.25 * clip / 8, 1.5);
    EXPECT_TRUE(view.gliding());
    now += 0.15;
    view.glideTick();
    EXPECT_FALSE(view.gliding());
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(view.following());

    auto session = ClaudeCodeSessionPool::shared().sessionBlocking(chat->conversationID);
    ASSERT_TRUE(session);
    if (auto provider = chat->provider()) provider->endSession(chat->conversationID);
    EXPECT_TRUE(waitUntil([&] { return session->isClosed(); }));
}

} // namespace
} // namespace tamb
