// The live transcript, offscreen: a streaming reply revealed at a steady
// pace and refreshed in place, following the end until the reader leaves,
// the glide after a send, the canvas's selection, copy, links and menus,
// find, and the unread anchor. A card toggle, a minimised window and the
// status strip are met in a chat tab of a real window (ChatLiveWindowTest).

#include "assistant/chat/tests/ChatTestSupport.h"
#include "foundation/testing/TestEnvironment.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/ui/transcript/CodeWrapState.h"
#include "assistant/ui/transcript/DisclosureState.h"
#include "assistant/ui/transcript/MessageRow.h"
#include "assistant/ui/markdown/MarkdownRenderCache.h"
#include "assistant/ui/markdown/AssistantDrags.h"
#include "look/lists/SidebarStyle.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/transcript/view/FindChips.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/transcript/view/tests/TranscriptTestHost.h"
#include "foundation/find/FindEngine.h"
#include "foundation/find/FindState.h"
#include "look/palette/EditorPalette.h"
#include "foundation/ChildSearch.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/EventLoop.h"
#include "git/tests/GitTestSupport.h"
#include "git/view/CommitHover.h"

#include <QAccessible>
#include <QFile>
#include <QApplication>
#include <QPushButton>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tamb {
namespace {

std::shared_ptr<ChatMessage> liveMessage(Role role, std::vector<ContentBlock> content, bool streaming = false)
{
    ChatMessage::Init init;
    init.role = role;
    init.content = std::move(content);
    init.isStreaming = streaming;
    return std::make_shared<ChatMessage>(std::move(init));
}

std::vector<std::shared_ptr<ChatMessage>> exchanges(int count)
{
    std::vector<std::shared_ptr<ChatMessage>> messages;
    for (int i = 0; i < count; ++i) {
        messages.push_back(liveMessage(Role::User, {ContentBlock::text("Question " + std::to_string(i))}));
        std::string reply = "Answer " + std::to_string(i) + ": ";
        for (int word = 0; word < 60; ++word) reply += "word ";
        messages.push_back(liveMessage(Role::Assistant, {ContentBlock::text(reply + "\n\nA second paragraph.")}));
    }
    return messages;
}

class TranscriptLiveTest : public chat_testing::ChatFixture {
protected:
    // The chat screen's inputs for the views the tests show on their own.
    std::vector<Connection> hosts;

    void SetUp() override
    {
        MessageRow::resetMemos();
        DisclosureState::reset();
        CodeWrapState::resetMemory();
    }

    std::unique_ptr<TranscriptView> showView(int width = 800, int height = 600)
    {
        auto view = std::make_unique<TranscriptView>(chat, false);
        hosts.push_back(transcript_testing::hostTranscript(*view, chat));
        view->setClock([this] { return now; });
        view->resize(width, height);
        view->show();
        view->reloadNow();
        return view;
    }

    // The index of the live message's streaming tail row.
    static std::optional<size_t> tailRow(TranscriptView &view)
    {
        for (size_t index = view.rows().size(); index-- > 0;)
            if (const auto context = view.rowContext(index); context && context->block.kind() == MessageBlock::Kind::StreamingTail)
                return index;
        return std::nullopt;
    }

    // A view of `count` exchanges and a reply that streams after them.
    std::unique_ptr<TranscriptView> showStreamingReply(int count, std::shared_ptr<ChatMessage> &reply)
    {
        auto messages = exchanges(count);
        reply = liveMessage(Role::Assistant, {}, true);
        messages.push_back(reply);
        chat->setMessages(messages);
        return showView();
    }

    // The find bar over the chat's transcript, open on `query`.
    std::shared_ptr<FindState> openFind(const char *query)
    {
        const std::shared_ptr<ProseFindEngine> prose = chat->proseFindEngine;
        auto bar = std::make_shared<FindState>();
        bar->setEngine(prose.get());
        prose->setFind(bar);
        bar->setQuery(query);
        bar->open(false);
        return bar;
    }

    static QString rowText(const TranscriptView &view, size_t index)
    {
        return view.canvas()->rowText(index).value_or(QString());
    }

    double now = 100;
};

TEST_F(TranscriptLiveTest, ABurstIsRevealedInEasedStepsCutAfterASpace)
{
    auto reply = liveMessage(Role::Assistant, {}, true);
    chat->setMessages({liveMessage(Role::User, {ContentBlock::text("Go")}), reply});
    auto view = showView();
    // 10,000 units: words of nine letters and a space.
    std::string burst;
    while (burst.size() < 10000) burst += "abcdefghi ";
    reply->appendText(burst);
    view->reloadNow();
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
    auto url = liveMessage(Role::Assistant, {}, true);
    chat->setMessages({liveMessage(Role::User, {ContentBlock::text("Link?")}), url});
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
    messages.push_back(liveMessage(Role::User, {ContentBlock::text("Never mind")}));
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
    messages.push_back(liveMessage(Role::Assistant, {ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"make"})")),
                                                     ContentBlock::toolResult("1", "built", false)}));
    auto reply = liveMessage(Role::Assistant, {}, true);
    messages.push_back(reply);
    chat->setMessages(messages);
    auto view = showView(800, 2400);
    reply->appendText("A first paragraph.\n\nStill coming");
    view->reloadNow();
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
    auto reply = liveMessage(Role::Assistant, {}, true);
    chat->setMessages({liveMessage(Role::User, {ContentBlock::text("Go")}), reply});
    auto view = showView();
    // A finished list item stays the tail, its line feed with it, until
    // the next line starts.
    reply->appendText("- an item still coming");
    view->reloadNow();
    auto tail = tailRow(*view);
    ASSERT_TRUE(tail);
    const std::string key = view->rows()[*tail].key();
    EXPECT_EQ(view->revealedLength(key), 0);
    // Its line ended: nothing is held back for the reveal.
    reply->appendText(" that ended\n");
    view->reloadNow();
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
    auto reply = liveMessage(Role::Assistant, {}, true);
    chat->setMessages({liveMessage(Role::User, {ContentBlock::text("Go")}), reply});
    auto view = showView();
    std::string words;
    while (words.size() < 400) words += "abcdefghi ";
    reply->appendText(words + "and the question");
    view->reloadNow();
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
    auto reply = liveMessage(Role::Assistant, {}, true);
    chat->setMessages({liveMessage(Role::User, {ContentBlock::text("Go")}), reply});
    auto view = showView();
    std::string words;
    while (words.size() < 400) words += "abcdefghi ";
    reply->appendText(words);
    view->reloadNow();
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
    reply->appendText("more words still to come ");
    view->reloadNow();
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
    auto reply = liveMessage(Role::Assistant, {bash("t0", "Prepare"), done("t0"), bash("t1", "Step A")}, true);
    chat->setMessages({liveMessage(Role::User, {ContentBlock::text("Go")}), reply});
    auto view = showView();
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
    auto reply = liveMessage(Role::Assistant, {ContentBlock::text("Still going")}, true);
    auto note = liveMessage(Role::Assistant, {ContentBlock::text("A note that came after.")});
    chat->setMessages({liveMessage(Role::User, {ContentBlock::text("Go")}), reply, note});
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
TEST_F(TranscriptLiveTest, ThousandsOfNewRowsAreMeasuredAroundTheEndAndTheRestByTheBackfill)
{
    std::string huge;
    for (int paragraph = 0; paragraph < 6000; ++paragraph)
        huge += "Paragraph " + std::to_string(paragraph) + ": the parser keeps its offsets while each module changes and the tests run again.\n\n";
    huge += "The last paragraph.";
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "one delta of a streaming reply" : "a reply that comes whole");
        MessageRow::resetMemos();
        std::shared_ptr<ChatMessage> reply;
        auto view = showStreamingReply(3, reply);
        ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
        if (streaming) {
            reply->appendText(huge);
        } else {
            auto messages = exchanges(3);
            messages.push_back(liveMessage(Role::Assistant, {ContentBlock::text(huge)}));
            chat->setMessages(messages);
        }
        view->reloadNow();
        const size_t rowCount = view->rows().size();
        ASSERT_GT(rowCount, 40u);
        EXPECT_TRUE(view->backfillPending());
        EXPECT_GT(view->placeholderKeys().size(), rowCount / 2) << "most rows wait for the backfill";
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
    reply->appendText("One more delta.");
    view->reloadNow();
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
            reply->appendText(text.substr(at, 16));
            view->reloadNow();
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

// A paragraph that settles while the reply streams is searched in the text
// it is drawn with, not in the markdown its tail once showed: a link's
// target is not found there, and a match's place is a place in the row.
TEST_F(TranscriptLiveTest, ASettledParagraphOfAStreamingReplyIsSearchedInTheTextItShows)
{
    std::shared_ptr<ChatMessage> reply;
    auto view = showStreamingReply(1, reply);
    std::string full;
    for (int paragraph = 0; full.size() < 6000; ++paragraph) {
        const std::string text = "Paragraph " + std::to_string(paragraph) + " links [the notes](https://example.com/hidden) in **bold** words.\n\n";
        for (size_t at = 0; at < text.size(); at += 16) {
            reply->appendText(text.substr(at, 16));
            view->reloadNow();
            // The reveal catches up with the tail before the next delta,
            // as it does when deltas come slower than its steps.
            for (int tick = 0; tick < 60; ++tick) view->revealTick();
        }
        full += text;
    }
    const std::optional<size_t> tail = tailRow(*view);
    size_t settled = 0;
    for (const auto &[key, segments] : view->findSnapshot()) {
        const auto index = std::find_if(view->rows().begin(), view->rows().end(), [&](const auto &row) { return row.key() == key; });
        ASSERT_NE(index, view->rows().end());
        const size_t row = size_t(index - view->rows().begin());
        if (row == tail || index->messageID != reply->id() || segments.empty()) continue;
        const QString text = QString::fromStdU16String(segments.front().text);
        if (!text.contains(QStringLiteral("Paragraph"))) continue;
        ++settled;
        EXPECT_FALSE(text.contains(QStringLiteral("https://example.com/hidden"))) << key;
        EXPECT_FALSE(text.contains(QStringLiteral("**"))) << key;
        EXPECT_EQ(text.toStdString(), rowText(*view, row).toStdString()) << key;
    }
    EXPECT_GE(settled, 1u) << "the reply's head settled into runs of its own";
}

TEST_F(TranscriptLiveTest, TheViewFollowsTheEndUntilTheReaderScrollsAway)
{
    auto messages = exchanges(15);
    auto reply = liveMessage(Role::Assistant, {}, true);
    messages.push_back(reply);
    chat->setMessages(messages);
    auto view = showView();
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
    messages.push_back(liveMessage(Role::User, {ContentBlock::text("One more question")}));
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
    ASSERT_TRUE(chat->currentScrollPlace);
    EXPECT_EQ(chat->currentScrollPlace(), std::nullopt);
    now += 0.15;
    view->glideTick();
    EXPECT_FALSE(view->gliding());
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(view->following());
    const auto place = chat->currentScrollPlace();
    ASSERT_TRUE(place);
    EXPECT_TRUE(place->atBottom);
}

TEST_F(TranscriptLiveTest, TheMouseSelectsAndCopiesAcrossRows)
{
    chat->setMessages({
        liveMessage(Role::Assistant, {ContentBlock::text("Please explain")}),
        liveMessage(Role::Assistant,
                    {ContentBlock::text("First paragraph with words.\n\n```\ncode line\n```\n\nSecond\xE2\x81\xA0joined paragraph.\n\nThird one here.")}),
    });
    auto view = showView();
    TranscriptCanvasView *canvas = view->canvas();
    const auto &feed = canvas->feed();
    ASSERT_EQ(feed.size(), 5u) << "three text rows, the code, the status row";
    ASSERT_TRUE(std::holds_alternative<CanvasRow::Code>(feed[2].kind));
    const QString code = std::get<CanvasRow::Code>(feed[2].kind).text;
    // The left edge of a character: the caret before it.
    const auto pointIn = [&](size_t row, int offset) {
        const auto rect = canvas->rangeRect(feed[row].key, offset, 1);
        EXPECT_TRUE(rect) << row << ":" << offset;
        return rect ? QPoint(int(std::ceil(rect->left())) + 1, int(rect->center().y())) : QPoint();
    };
    const auto text = [&](size_t row) { return canvas->rowText(row).value_or(QString()); };
    const int pause = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50;

    // A single click places a caret and copies nothing.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, pointIn(1, 2));
    EXPECT_FALSE(canvas->hasSelectedRange());
    EXPECT_FALSE(canvas->selectedText());
    QTest::qWait(pause);

    // A double click selects the word, a triple click the paragraph.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, pointIn(1, 7));
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, pointIn(1, 7));
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("paragraph"));
    QTest::qWait(pause);
    const int thirdAt = int(text(3).indexOf(QStringLiteral("Third")));
    ASSERT_GT(thirdAt, 0);
    const QPoint third = pointIn(3, thirdAt + 2);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, third);
    QTest::mouseDClick(canvas, Qt::LeftButton, {}, third);
    QTest::mousePress(canvas, Qt::LeftButton, {}, third);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, third);
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("Third one here."));
    QTest::qWait(pause);

    // A drag from mid-row to mid-row two rows later: pieces joined by a
    // blank line, word joiners gone, the same either way.
    const auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), canvas->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
        QTest::qWait(pause);
    };
    drag(pointIn(1, 6), pointIn(3, 10));
    const QString down = canvas->selectedText().value_or(QString());
    // The code block between them copies whole.
    EXPECT_EQ(down, QStringLiteral("paragraph with words.\n\n") + code + QStringLiteral("\n\nSecondjoi"));
    EXPECT_TRUE(code.contains(QStringLiteral("code line")));
    EXPECT_FALSE(down.contains(QChar(0x2060)));
    drag(pointIn(3, 10), pointIn(1, 6));
    EXPECT_EQ(canvas->selectedText().value_or(QString()), down);
    // Ctrl+C puts it on the clipboard.
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), down);

    // Shift extends from the anchor.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, pointIn(1, 0));
    QTest::qWait(pause);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ShiftModifier, pointIn(1, 5));
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("First"));
    // Escape drops it.
    QTest::keyClick(canvas, Qt::Key_Escape);
    EXPECT_FALSE(canvas->hasSelectedRange());

    // A feed change that removes the row holding the start moves the start
    // to the next surviving row; no position points past the feed.
    drag(pointIn(0, 2), pointIn(1, 5));
    chat->setMessages({chat->messages()[1]});
    view->reloadNow();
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
    ASSERT_TRUE(testing::runUntil([&] { return view->mountSettled() && !view->backfillPending(); }, std::chrono::seconds(20)));
    QScrollBar *bar = view->verticalScrollBar();
    TranscriptCanvasView *canvas = view->canvas();
    ASSERT_EQ(bar->value(), bar->maximum());
    const QPoint from(int(canvas->textLeft()) + 40, bar->value() + 100);
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(80, 0)), canvas->mapToGlobal(QPointF(from + QPoint(80, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    ASSERT_TRUE(canvas->selectionDragging());
    const auto top = canvas->rowAt(bar->value());
    ASSERT_TRUE(top);
    const double offset = bar->value() - top->second;
    const int before = bar->value();
    messages.push_back(liveMessage(Role::User, {ContentBlock::text("And another")}));
    messages.push_back(liveMessage(Role::Assistant, {ContentBlock::text("Another answer.\n\nWith a second paragraph.")}));
    chat->setMessages(messages);
    view->reloadNow();
    ASSERT_GT(bar->maximum(), before) << "the rows grew under the reader";
    EXPECT_EQ(bar->value(), before);
    ASSERT_TRUE(canvas->rowPosition(top->first));
    EXPECT_NEAR(bar->value() - canvas->rowPosition(top->first)->first, offset, 0.5);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, from + QPoint(80, 0));
    EXPECT_FALSE(canvas->selectionDragging());
}

TEST_F(TranscriptLiveTest, SelectAllEndingInAHostedRowCopiesItWhole)
{
    PeerMessage peer;
    peer.from = "other-chat";
    peer.fromName = "Builder";
    peer.text = "The build is green.";
    ChatMessage::Init init;
    init.role = Role::Assistant;
    init.peerMessage = peer;
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::text("Hello there.")}), std::make_shared<ChatMessage>(std::move(init))});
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
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::text("See [the docs](https://example.com/docs) and [this](javascript:alert(1)).")})});
    auto view = showView();
    std::vector<std::pair<std::string, bool>> opened;
    auto open = std::make_shared<AssistantOpenActions>();
    open->openLink = [&](const std::string &link, OpenLanding landing) { opened.emplace_back(link, landing == OpenLanding::otherPane); };
    view->blocks().setOpenActions(open);
    const auto links = view->canvas()->linkRects(0);
    ASSERT_EQ(links.size(), 2u);
    const QPoint docs = links[0].second.center().toPoint();
    QTest::mouseClick(view->canvas(), Qt::LeftButton, {}, docs);
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    QTest::mouseClick(view->canvas(), Qt::LeftButton, Qt::ControlModifier, docs);
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    // A script link never reaches the window's open actions.
    QTest::mouseClick(view->canvas(), Qt::LeftButton, {}, links[1].second.center().toPoint());
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, bool>>{{"https://example.com/docs", false}, {"https://example.com/docs", true}}));
}

// The canvas claims the I-beam over its text and the pointing hand over a
// link; over a header, the margins and code scrolled out of its box it
// claims nothing, so the arrow of the views around it shows.
TEST_F(TranscriptLiveTest, TheCanvasClaimsTheIBeamOverTextAndTheHandOverLinks)
{
    const std::string longLine = "x = [" + std::string(400, '1') + "]";
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::text("See [the docs](https://example.com/docs) for more.\n\n```python\n" + longLine + "\n```"),
                                                     ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"make","description":"Build"})")),
                                                     ContentBlock::toolResult("1", "ok", false), ContentBlock::text("Done.")})});
    auto view = showView();
    TranscriptCanvasView *canvas = view->canvas();
    const auto &feed = canvas->feed();
    std::optional<size_t> prose, code, header;
    for (size_t index = 0; index < feed.size(); ++index) {
        if (std::holds_alternative<CanvasRow::Prose>(feed[index].kind) && !prose) prose = index;
        if (std::holds_alternative<CanvasRow::Code>(feed[index].kind)) code = index;
        if (std::holds_alternative<CanvasRow::Header>(feed[index].kind)) header = index;
    }
    ASSERT_TRUE(prose && code && header);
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
        std::optional<Qt::CursorShape> cursor;
    };
    const double left = canvas->textLeft();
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
    ASSERT_EQ(canvas->codeScrollOffset(feed[*code].key), 200);
    EXPECT_EQ(canvas->cursorAt(QPointF(left + 2, middleOf(*code))), std::nullopt);
    EXPECT_EQ(canvas->cursorAt(QPointF(left + 100, middleOf(*code))), Qt::IBeamCursor);
    // A block view's own text claims the I-beam over its pieces only: not
    // over the number before a finding's summary.
    chat->setMessages({liveMessage(Role::Assistant,
                                   {ContentBlock::text(R"(Review:

```json
[{"file":"a.c","summary":"The parser drops a byte","failure_scenario":"A long line"}]
```)")})});
    view->reloadNow();
    std::optional<size_t> findings;
    for (size_t index = 0; index < canvas->feed().size(); ++index)
        if (const auto *block = std::get_if<CanvasRow::Block>(&canvas->feed()[index].kind);
            block && block->view->selectableText().contains(QStringLiteral("The parser drops a byte")))
            findings = index;
    ASSERT_TRUE(findings) << "a findings card";
    const std::string findingsKey = canvas->feed()[*findings].key;
    const int summaryAt = int(canvas->rowText(*findings)->indexOf(QStringLiteral("The parser")));
    const auto summary = canvas->rangeRect(findingsKey, summaryAt, 10);
    ASSERT_TRUE(summary);
    EXPECT_EQ(canvas->cursorAt(summary->center()), Qt::IBeamCursor);
    EXPECT_EQ(canvas->cursorAt(QPointF(summary->left() - 6, summary->center().y())), std::nullopt) << "the finding's number";

    // The claims are the window's arbiter's to stamp: the canvas sets no
    // cursor of its own as the pointer moves, which would shadow them.
    QMouseEvent move(QEvent::MouseMove, link.center(), canvas->mapToGlobal(link.center()), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    EXPECT_FALSE(canvas->testAttribute(Qt::WA_SetCursor));
    EXPECT_TRUE(dynamic_cast<CursorProviding *>(canvas));

    // Rows that move under a resting pointer have the cursor decided again.
    struct Changes : QObject {
        QObject *canvas = nullptr;
        int count = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == canvas && event->type() == QEvent::CursorChange) ++count;
            return false;
        }
    } changes;
    changes.canvas = canvas;
    qApp->installEventFilter(&changes);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    const auto grow = [&](const char *text) {
        auto messages = chat->messages();
        messages.push_back(liveMessage(Role::User, {ContentBlock::text(text)}));
        chat->setMessages(messages);
        view->reloadNow();
    };
    canvas->setAttribute(Qt::WA_UnderMouse, false);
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
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::text("Select these words, or drag [the docs](https://example.com/docs) away.")})});
    auto view = showView();
    TranscriptCanvasView *canvas = view->canvas();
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
    struct Reset {
        ~Reset() { AssistantImageDragSource::setStartObserver(nullptr); }
    } reset;
    const auto move = [&](QPoint to) {
        QMouseEvent event(QEvent::MouseMove, QPointF(to), canvas->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
    };
    const QString text = *canvas->rowText(0);
    const int these = int(text.indexOf(QStringLiteral("these")));
    canvas->setSelection(TranscriptCanvasView::TextPosition{0, these}, TranscriptCanvasView::TextPosition{0, these + 5});
    const auto word = canvas->rangeRect(canvas->feed()[0].key, these, 5);
    ASSERT_TRUE(word);
    const QPoint press = word->center().toPoint();

    // A press inside the selection that moves 4 points drags nothing; past 4 the selected text leaves.
    QTest::mousePress(canvas, Qt::LeftButton, {}, press);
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
    canvas->setSelection(std::nullopt, std::nullopt);
    const QImage plain = canvas->grab(started[0].frame.toAlignedRect()).toImage();
    EXPECT_EQ(started[0].image.convertToFormat(QImage::Format_ARGB32), plain.convertToFormat(QImage::Format_ARGB32));
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);

    // A web link leaves as its URL, and the caret it placed goes.
    const auto links = canvas->linkRects(0);
    ASSERT_EQ(links.size(), 1u);
    const QPoint onLink = links[0].second.center().toPoint();
    QTest::mousePress(canvas, Qt::LeftButton, {}, onLink);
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
    EXPECT_EQ(started[1].frame.size(), row.deviceIndependentSize());
    EXPECT_NEAR(started[1].frame.center().x(), onLink.x(), 1);
    EXPECT_NEAR(started[1].frame.center().y(), onLink.y() + 6, 1);
}

// The selection's wash: each line from the selection's first character on
// it to its last, not under the blank a selected line ends in; a line the
// selection leaves for a later one, in its row or the next, to the text's
// right edge; stacked lines meeting without a seam.
TEST_F(TranscriptLiveTest, ASelectionWashesEachLineToItsTextAndToTheEdgeWhereItGoesOn)
{
    std::string wrapped = "Wrapped";
    for (int i = 0; i < 40; ++i) wrapped += " words";
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::text(wrapped + " end.")}),
                       liveMessage(Role::Assistant, {ContentBlock::text("A second reply, short.\n\n```\nlet a = 1;   \nnext\n```")})});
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
    ASSERT_EQ(codeText.left(codeBreak), QStringLiteral("let a = 1;   "));
    const QString text = *canvas->rowText(*first);
    const std::string firstKey = canvas->feed()[*first].key, secondKey = canvas->feed()[*second].key;
    // A character's letters: the plate a find match on it would have, less
    // the point the plate is wider on each side.
    const auto glyph = [&](const std::string &key, int at) { return canvas->rangeRect(key, at, 1).value_or(QRectF()).adjusted(1, 0, -1, 0); };
    // Where the first line wraps: after a blank that stays on it.
    int nextLine = 1;
    while (nextLine < text.size() && glyph(firstKey, nextLine).top() < glyph(firstKey, 0).top() + 1) ++nextLine;
    ASSERT_LT(nextLine, text.size());
    ASSERT_EQ(text.at(nextLine - 1), QChar(' '));
    const QRectF blank = glyph(firstKey, nextLine - 1);
    ASSERT_GT(blank.width(), 2);
    const int lastWord = int(text.lastIndexOf(QChar(' '), nextLine - 2)) + 1;
    const int length = int(text.size());
    const double edge = canvas->textLeft() + canvas->measure();

    using Position = TranscriptCanvasView::TextPosition;
    struct Case {
        const char *name;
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
    canvas->setSelection(std::nullopt, std::nullopt);
    const QImage bare = canvas->grab().toImage();
    // How many pixels of a box the wash changed.
    const auto washed = [&](const QImage &shown, const QRectF &box) {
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
                rights.back().push_back(std::round(rects[line].right() * 4) / 4);
                if (line + 1 < rects.size()) { EXPECT_EQ(rects[line].bottom(), rects[line + 1].top()) << "stacked lines meet"; }
            }
        }
        std::vector<std::vector<double>> expected = test.rights;
        for (auto &row : expected)
            for (double &right : row) right = std::round(right * 4) / 4;
        EXPECT_EQ(rights, expected);
        // On screen: the wash stops at the last character, or runs on to the edge.
        const QImage shown = canvas->grab().toImage();
        const QRectF lastLine = canvas->selectionRects(test.to.row).back();
        const QRectF middle(lastLine.left(), lastLine.center().y() - 2, lastLine.width(), 4);
        EXPECT_GT(washed(shown, middle), 0);
        if (test.to.row > test.from.row) {
            const QRectF tail = canvas->selectionRects(test.from.row).back();
            const QRectF beyond(glyph(firstKey, length - 1).right() + 2, tail.center().y() - 2, edge - 4 - glyph(firstKey, length - 1).right(), 4);
            ASSERT_GT(beyond.width(), 20);
            EXPECT_GT(washed(shown, beyond), int(beyond.width() * 3 * 0.9)) << "washed to the edge after the row's text";
        }
        if (test.to.row == *first && test.to.offset == nextLine) {
            const QRectF under(blank.left() + 1, blank.top() + 1, blank.width() - 2, blank.height() - 2);
            EXPECT_EQ(washed(shown, under), 0) << "no wash under the blank the line ends in";
        }
        if (test.to.row == *code) {
            const QRectF blanks = glyph(codeKey, 10).united(glyph(codeKey, codeBreak - 1));
            EXPECT_EQ(washed(shown, blanks.adjusted(1, 1, -1, -1)), 0) << "no wash under the blanks the line ends in";
        }
    }
}

// Find plates hug the capitals of the match's font: padded by up to 4
// points above and below (less where the lines stand closer), a point
// wider than the match on either side, in the find colours on screen.
TEST_F(TranscriptLiveTest, FindPlatesHugTheCapitalsOfTheMatchesFont)
{
    std::string wrapped = "Needle";
    for (int i = 0; i < 40; ++i) wrapped += " words";
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::text("One line with a needle.")}),
                       liveMessage(Role::Assistant, {ContentBlock::text(wrapped + " and a needle.")})});
    auto view = showView();
    auto *canvas = findChildOfType<TranscriptCanvasView>(view.get());
    ASSERT_TRUE(canvas);
    auto bar = std::make_shared<FindState>();
    chat->proseFindEngine->setFind(bar);
    chat->proseFindEngine->search("needle");
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 3; }));
    ASSERT_TRUE(testing::runUntil([&] { return canvas->findHighlights().size() == 2; }));
    const QImage shown = canvas->grab().toImage();
    int plates = 0;
    for (size_t index = 0; index < canvas->feed().size(); ++index) {
        const CanvasRow &row = canvas->feed()[index];
        const auto found = canvas->findHighlights().find(row.key);
        if (found == canvas->findHighlights().end()) continue;
        const auto *prose = std::get_if<CanvasRow::Prose>(&row.kind);
        ASSERT_TRUE(prose && prose->rich);
        // The distance between the row's lines, from the first two lines' tops.
        const QString text = prose->text;
        const auto glyph = [&](int at) { return canvas->rangeRect(row.key, at, 1).value_or(QRectF()); };
        double gap = std::numeric_limits<double>::infinity();
        for (int at = 1; at < text.size(); ++at)
            if (glyph(at).top() > glyph(0).top() + 1) {
                gap = glyph(at).top() - glyph(0).top();
                break;
            }
        const std::vector<FindChip> chips = canvas->findPlates(index);
        ASSERT_EQ(chips.size(), found->second.size());
        for (size_t k = 0; k < chips.size(); ++k) {
            const TranscriptCanvasView::Highlight &match = found->second[k];
            SCOPED_TRACE(text.mid(match.location, match.length).toStdString() + " at " + std::to_string(match.location));
            const QFont font = *prose->rich->attributesAt(match.location).font;
            const double cap = QFontMetricsF(font).capHeight();
            const double pad = std::clamp((gap - 1 - cap) / 2, 0.0, 4.0);
            // The match's letters on its line, as a selection of it washes them.
            using Position = TranscriptCanvasView::TextPosition;
            canvas->setSelection(Position{index, match.location}, Position{index, match.location + match.length});
            const std::vector<QRectF> lines = canvas->selectionRects(index);
            canvas->setSelection(std::nullopt, std::nullopt);
            ASSERT_EQ(lines.size(), 1u);
            const QRectF word = lines.front();
            EXPECT_EQ(canvas->rangeRect(row.key, match.location, match.length), chips[k].box) << "the match's rectangle is its plate";
            EXPECT_EQ(chips[k].isCurrent, match.current);
            EXPECT_NEAR(chips[k].box.height(), cap + 2 * pad, 0.01);
            EXPECT_NEAR(chips[k].box.left(), word.left() - 1, 0.01);
            EXPECT_NEAR(chips[k].box.width(), word.width() + 2, 0.01);
            EXPECT_GE(chips[k].box.top(), word.top() - 4.01) << "on the match's line";
            EXPECT_LE(chips[k].box.bottom(), word.bottom() + 4.01) << "on the match's line";
            // The current match's colour fills the plate's rows and stops there.
            if (match.current) {
                int rows = 0;
                for (int y = int(word.top()) - 8; y < int(word.bottom()) + 8; ++y) {
                    bool filled = false;
                    for (int x = int(chips[k].box.left()) + 4; x < int(chips[k].box.right()) - 4; ++x)
                        filled = filled || shown.pixelColor(x, y) == EditorPalette::findChipColor();
                    rows += filled;
                }
                EXPECT_NEAR(rows, cap + 2 * pad, 1.01) << "rows in the current match's colour";
            }
            ++plates;
        }
    }
    EXPECT_EQ(plates, 3);
}

TEST_F(TranscriptLiveTest, MailAndFtpLinksDragOutAsTheirLetterAndHost)
{
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::text("Write [to me](mailto:me@example.com) or fetch [it](ftp://files.example.com/a).")})});
    auto view = showView();
    TranscriptCanvasView *canvas = view->canvas();
    std::vector<std::pair<QList<QUrl>, QImage>> started;
    AssistantImageDragSource::setStartObserver([&](const QMimeData &data, const QPixmap &image, const QRectF &, Qt::DropActions) {
        started.emplace_back(data.urls(), image.toImage());
    });
    struct Reset {
        ~Reset() { AssistantImageDragSource::setStartObserver(nullptr); }
    } reset;
    const auto links = canvas->linkRects(0);
    ASSERT_EQ(links.size(), 2u);
    for (const auto &[target, rect] : links) {
        const QPoint on = rect.center().toPoint();
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QTest::mousePress(canvas, Qt::LeftButton, {}, on);
        QMouseEvent event(QEvent::MouseMove, QPointF(on + QPoint(0, 8)), canvas->mapToGlobal(QPointF(on + QPoint(0, 8))), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(canvas, &event);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, on + QPoint(0, 8));
    }
    ASSERT_EQ(started.size(), 2u);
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
    {
        QFile out(QString::fromStdString(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("notes\n");
    }
    const std::string pipe = folder + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::text("Files.")})});
    auto view = showView();
    // The window resolves every link to the path it names.
    auto open = std::make_shared<AssistantOpenActions>();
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
    {
        QFile out(QString::fromStdString(file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("one\ntwo\nthree\n");
    }
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::text("Open [the notes](notes.txt#L3) or [the secret](file:///etc/passwd) now, then read on.")})});
    auto view = showView();
    auto open = std::make_shared<AssistantOpenActions>();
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
    EXPECT_EQ(started.size(), 1u) << "a file the window does not resolve never leaves";
    EXPECT_TRUE(canvas->selectedText()) << "the press selects instead";
}

// Opens the canvas's context menu at a point and answers its item titles.
// The titles of the menu a right-click at a point opens; `choose` is
// triggered when the menu has it.
std::vector<std::string> menuTitles(TranscriptCanvasView *canvas, QPoint at, const QString &choose = QString())
{
    std::vector<std::string> titles;
    QTimer::singleShot(50, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            QAction *chosen = nullptr;
            for (QAction *action : menu->actions()) {
                titles.push_back(action->isSeparator() ? std::string("-") : action->text().toStdString());
                if (!choose.isEmpty() && action->text() == choose) chosen = action;
            }
            if (chosen) chosen->trigger();
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, canvas->mapToGlobal(at));
    QApplication::sendEvent(canvas, &event);
    return titles;
}

TEST_F(TranscriptLiveTest, APointerRestingOnACommitHashShowsItsCardWhichOpensTheCommit)
{
    const std::string folder = testing::makeTemporaryFolder("transcript-commit");
    gittest::git(folder, {"init", "-q"});
    gittest::git(folder, {"commit", "-q", "--allow-empty", "-m", "Teach the parser its settled head"});
    std::string sha = gittest::git(folder, {"rev-parse", "HEAD"});
    while (!sha.empty() && (sha.back() == '\n' || sha.back() == '\r')) sha.pop_back();
    ASSERT_EQ(sha.size(), 40u);
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::text("The fix landed in commit " + sha + " yesterday.")})});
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
    ASSERT_TRUE(row);
    const auto rects = canvas->commitRects(*row);
    EXPECT_EQ(rects.front().first, sha);
    const QPoint onHash = rects.front().second.center().toPoint();
    CommitHover::shared().dismiss();
    QTest::mouseMove(canvas, onHash);
    EXPECT_FALSE(CommitHover::shared().hasTarget());

    auto open = std::make_shared<AssistantOpenActions>(view->blocks().openActions() ? *view->blocks().openActions() : AssistantOpenActions{});
    open->commitHover = CommitHoverSource{folder, [&](const BlameCommit &commit) { opened.push_back(commit.sha); }};
    view->blocks().setOpenActions(open);
    // Beside the hash, nothing; on it, the hover waits, looks it up and shows its card.
    QTest::mouseMove(canvas, QPoint(int(canvas->textLeft()) + 2, onHash.y()));
    EXPECT_FALSE(CommitHover::shared().hasTarget());
    QTest::mouseMove(canvas, onHash);
    EXPECT_TRUE(CommitHover::shared().hasTarget());
    ASSERT_TRUE(testing::runUntil([&] { return CommitHover::shared().shownCommit().has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(CommitHover::shared().shownCommit()->sha, sha);
    EXPECT_EQ(CommitHover::shared().shownCommit()->summary, "Teach the parser its settled head");
    ASSERT_TRUE(CommitHover::shared().popover());
    auto *openDiff = [&]() -> QPushButton * {
        for (QPushButton *button : CommitHover::shared().popover()->findChildren<QPushButton *>())
            if (button->text() == QLatin1String("Open Diff")) return button;
        return nullptr;
    }();
    ASSERT_TRUE(openDiff);
    openDiff->click();
    EXPECT_EQ(opened, std::vector<std::string>{sha});
    EXPECT_FALSE(CommitHover::shared().hasTarget());

    // A canvas taken off the screen takes its hover with it.
    QTest::mouseMove(canvas, QPoint(int(canvas->textLeft()) + 2, onHash.y()));
    QTest::mouseMove(canvas, onHash);
    ASSERT_EQ(CommitHover::shared().targetView(), canvas);
    view->hide();
    EXPECT_FALSE(CommitHover::shared().hasTarget());
}

// The first code row of a feed.
std::optional<size_t> firstCodeRow(const std::vector<CanvasRow> &feed)
{
    for (size_t index = 0; index < feed.size(); ++index)
        if (std::holds_alternative<CanvasRow::Code>(feed[index].kind)) return index;
    return std::nullopt;
}

TEST_F(TranscriptLiveTest, RowMenusOfferTheSelectionsAndTheLinksItems)
{
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::text("Words and [a link](https://example.com) here.")})});
    auto view = showView();
    TranscriptCanvasView *canvas = view->canvas();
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

    // A finished tool's header, drawn by the canvas, offers the call's own
    // entries and never the whole message.
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"make"})")),
                                                     ContentBlock::toolResult("1", "built", false)})});
    view->reloadNow();
    std::optional<size_t> header;
    for (size_t index = 0; index < feed.size(); ++index)
        if (std::holds_alternative<CanvasRow::Header>(feed[index].kind)) header = index;
    ASSERT_TRUE(header);
    const auto headerAt = canvas->rowPosition(feed[*header].key);
    ASSERT_TRUE(headerAt);
    const QPoint onHeader(int(canvas->textLeft()) + 40, int(headerAt->first + headerAt->second / 2));
    const std::vector<std::string> toolMenu{"Open Output in Editor", "Copy Output", "Copy Command", "Wrap Lines"};
    EXPECT_EQ(menuTitles(canvas, onHeader), toolMenu);
    // Opened, its output is its block's body: the same entries, its "Wrap
    // Lines" the one the header offers, wrapping the output's row.
    const std::string headerKey = feed[*header].key;
    ASSERT_TRUE(canvas->onHeaderClick(headerKey));
    view->reloadNow();
    const auto bodyRow = [&] { return firstCodeRow(feed); };
    ASSERT_TRUE(bodyRow());
    EXPECT_TRUE(std::get<CanvasRow::Code>(feed[*bodyRow()].kind).scrolls);
    const auto bodyAt = canvas->rowPosition(feed[*bodyRow()].key);
    ASSERT_TRUE(bodyAt);
    const QPoint onBody(int(canvas->textLeft() + canvas->measure()) - 20, int(bodyAt->first + bodyAt->second / 2));
    EXPECT_EQ(menuTitles(canvas, onBody), toolMenu);
    canvas->setSelection(std::nullopt, std::nullopt);
    menuTitles(canvas, onHeader, QStringLiteral("Wrap Lines"));
    view->reloadNow();
    ASSERT_TRUE(bodyRow());
    EXPECT_FALSE(std::get<CanvasRow::Code>(feed[*bodyRow()].kind).scrolls) << "the header's toggle wraps the output";
}

// While a reply streams, a closed block of code in it keeps its row, as its
// settled paragraphs do: a delta builds only the rows from the first block
// that changed, and the rows before stand as they are, heights and all.
// Wrapping the code still builds its row again at once.
TEST_F(TranscriptLiveTest, AStreamingRepliesClosedCodeKeepsItsRowThroughDeltas)
{
    auto reply = liveMessage(Role::Assistant, {ContentBlock::text("Intro.\n\n```python\nprint(1)\n```\n\nMiddle paragraph.\n\nStill coming")}, true);
    chat->setMessages({liveMessage(Role::User, {ContentBlock::text("Show me")}), reply});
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
    const auto earlier = liveMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```\nlet a = 1\n```")});
    auto reply = liveMessage(Role::Assistant, {ContentBlock::text("Streaming words")}, true);
    chat->setMessages({liveMessage(Role::User, {ContentBlock::text("Show me")}), earlier, reply});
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

// A block row's own menu shows while nothing is selected; with text
// selected anywhere in the transcript the selection's menu wins, the
// block's entries merged after its Copy, the block's "Copy" now "Copy Block".
TEST_F(TranscriptLiveTest, ASelectionsMenuWinsOverABlocksMenu)
{
    auto reply = liveMessage(Role::Assistant, {ContentBlock::text("Words before the failure.")});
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
    EXPECT_EQ(canvas->selectedText(), QStringLiteral("Words")) << "the selection stays";
}

// Each entry of a block's menu shows its symbol: a fence's, and a tool
// call's on its header.
TEST_F(TranscriptLiveTest, BlockMenuEntriesShowTheirSymbols)
{
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::text("Here:\n\n```python\nprint(1)\n```\n"),
                                                     ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"make"})")),
                                                     ContentBlock::toolResult("1", "built", false)})});
    auto view = showView();
    TranscriptCanvasView *canvas = view->canvas();
    const auto &feed = canvas->feed();
    const auto entriesAt = [&](QPoint at) {
        std::vector<std::pair<std::string, bool>> entries;
        QTimer::singleShot(50, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (QAction *action : menu->actions())
                    if (!action->isSeparator()) entries.push_back({action->text().toStdString(), !action->icon().isNull()});
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, canvas->mapToGlobal(at));
        QApplication::sendEvent(canvas, &event);
        return entries;
    };
    const auto pointIn = [&](auto isKind) -> std::optional<QPoint> {
        for (const CanvasRow &row : feed)
            if (isKind(row.kind)) {
                const auto at = canvas->rowPosition(row.key);
                if (at) return QPoint(int(canvas->textLeft() + canvas->measure()) - 12, int(at->first + at->second / 2));
            }
        return std::nullopt;
    };
    const auto fence = pointIn([](const CanvasRow::Kind &kind) { return std::holds_alternative<CanvasRow::Code>(kind); });
    ASSERT_TRUE(fence);
    const auto fenceEntries = entriesAt(*fence);
    ASSERT_FALSE(fenceEntries.empty());
    for (const auto &[title, pictured] : fenceEntries) EXPECT_TRUE(pictured) << title << " shows its symbol";
    const auto header = pointIn([](const CanvasRow::Kind &kind) { return std::holds_alternative<CanvasRow::Header>(kind); });
    ASSERT_TRUE(header);
    const auto toolEntries = entriesAt(*header);
    ASSERT_FALSE(toolEntries.empty());
    EXPECT_EQ(toolEntries.front().first, "Open Output in Editor");
    for (const auto &[title, pictured] : toolEntries) EXPECT_TRUE(pictured) << title << " shows its symbol";
}

TEST_F(TranscriptLiveTest, FindCountsCapsAndKeepsTheMainThreadFree)
{
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::text("aaaa")})});
    auto view = showView();
    // The view as the chat's find engine searches it.
    const auto target = chat->proseFindEngine->target();
    ASSERT_TRUE(target);
    const auto search = [&](ProseQuery query) {
        std::optional<std::vector<ProseMatch>> result;
        target->matches(query, [&](ProseFindAnswer answer) { result = answer.matches; });
        EXPECT_TRUE(testing::runUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
        return result.value_or(std::vector<ProseMatch>{});
    };
    // Plain matches do not overlap.
    EXPECT_EQ(search({"aa", false, false}).size(), 2u);
    EXPECT_EQ(search({"AA", true, false}).size(), 0u);
    EXPECT_EQ(search({"a+", false, true}).size(), 1u);
    // A pattern that can match nothing reports only its real matches; a
    // composed letter finds its decomposed form too, and a bare base letter
    // does not match the accented one.
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::text("xaax caf\u00e9 cafe\u0301 cafe")})});
    view->reloadNow();
    const auto found = search({"a*", false, true});
    ASSERT_EQ(found.size(), 4u) << "aa and the three single a's, no empty matches";
    for (const auto &match : found) EXPECT_GT(match.range.length, 0u);
    EXPECT_EQ(search({"caf\u00e9", false, false}).size(), 2u);
    EXPECT_EQ(search({"cafe", false, false}).size(), 1u);
    // A findings report reads "Reported N finding", "s" unless N is 1.
    const std::string one = R"([{"file":"a.c","summary":"Leaks","failure_scenario":"On exit"}])";
    const std::string three = R"([{"file":"a.c","summary":"x","failure_scenario":"y"},{"file":"b.c","summary":"x","failure_scenario":"y"},)"
                              R"({"file":"c.c","summary":"x","failure_scenario":"y"}])";
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::text("Review:\n```json\n" + one + "\n```")}),
                       liveMessage(Role::Assistant, {ContentBlock::text("Again:\n```json\n" + three + "\n```")})});
    view->reloadNow();
    EXPECT_EQ(search({"Reported 1 finding", true, false}).size(), 1u);
    EXPECT_EQ(search({"Reported 3 findings", true, false}).size(), 1u);
    // The open card's rows are searched: summary, location and scenario.
    EXPECT_EQ(search({"On exit", true, false}).size(), 1u);
    EXPECT_EQ(search({"c.c", true, false}).size(), 1u);

    // More than 5,000 occurrences give 5,000.
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::text(std::string(12000, 'b'))})});
    view->reloadNow();
    EXPECT_EQ(search({"b", false, false}).size(), TranscriptView::findMatchCap);

    // A runaway pattern over 100,000 letters: the main thread keeps turning.
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::text(std::string(100000, 'a') + "!")})});
    view->reloadNow();
    std::optional<size_t> count;
    target->matches({"(a+)+$", false, true}, [&](ProseFindAnswer answer) { count = answer.matches.size(); });
    EXPECT_FALSE(count) << "the search answers later, from its worker";
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(5);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(testing::runUntil([&] { return count.has_value(); }, std::chrono::seconds(60)));
    // However long the engine ran, the main thread went on turning meanwhile.
    if (clock.elapsed() > 50) { EXPECT_GT(turns, 0); }
    EXPECT_EQ(*count, 0u);
    // A later query cancels the one before it.
    std::optional<size_t> first, second;
    target->matches({"(a+)+$", false, true}, [&](ProseFindAnswer answer) { first = answer.matches.size(); });
    target->matches({"a!", false, false}, [&](ProseFindAnswer answer) { second = answer.matches.size(); });
    ASSERT_TRUE(testing::runUntil([&] { return second.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*second, 1u);
    EXPECT_FALSE(first);
}

TEST(TranscriptFindCurrent, AfterARefreshTheSameMatchThenItsRowThenWhatFollowsThenTheLast)
{
    using Match = ProseMatch;
    const std::vector<Match> matches{{"a", 0, "", {1, 2}}, {"a", 0, "", {9, 2}}, {"c", 2, "", {0, 2}}, {"d", 3, "", {4, 2}}};
    struct Case {
        const char *name;
        std::optional<Match> previous;
        bool opensOnLast;
        std::optional<size_t> expected;
    };
    const std::vector<Case> cases{
        {"none before: the last", std::nullopt, true, 3},
        {"none before, opening on the first", std::nullopt, false, 0},
        {"the same match", Match{"a", 5, "", {9, 2}}, true, 1},
        {"same row, the match gone: the row's first", Match{"a", 0, "", {4, 2}}, true, 0},
        {"row gone: the first at or below its index", Match{"b", 1, "", {0, 2}}, true, 2},
        {"row gone, nothing below: the last", Match{"z", 9, "", {0, 2}}, true, 3},
    };
    for (const Case &test : cases) EXPECT_EQ(ProseFindEngine::chooseCurrentMatch(matches, test.previous, test.opensOnLast), test.expected) << test.name;
    EXPECT_EQ(ProseFindEngine::chooseCurrentMatch({}, Match{"a", 0, "", {1, 2}}, true), std::nullopt);
}

TEST_F(TranscriptLiveTest, TheFindBarOpensOnTheLastMatchKeepsItAcrossChangesAndBeepsWithNone)
{
    auto messages = exchanges(4);
    chat->setMessages(messages);
    auto view = showView(800, 400);
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    int beeps = 0;
    const std::shared_ptr<ProseFindEngine> prose = chat->proseFindEngine;
    prose->beep = [&] { ++beeps; };
    ASSERT_TRUE(prose->target()) << "the view shows the chat: the engine searches it";
    auto bar = std::make_shared<FindState>();
    prose->setFind(bar);
    FindEngine *engine = prose.get();
    const auto currentText = [&] {
        const auto match = prose->currentMatch();
        if (!match) return std::string();
        for (const auto &[key, segments] : view->findSnapshot())
            if (key == match->rowKey)
                for (const ProseSegment &segment : segments)
                    if (segment.id == match->segment)
                        return QString::fromStdU16String(segment.text).mid(int(match->range.location), 8).toStdString();
        return std::string();
    };
    engine->search("Answer");
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 4; }));
    EXPECT_EQ(bar->current(), 4) << "the last match, the newest reply";
    EXPECT_EQ(currentText(), "Answer 3");
    engine->step(1);
    EXPECT_EQ(bar->current(), 1) << "past the last comes the first";
    engine->step(1);
    EXPECT_EQ(currentText(), "Answer 1");

    // A reply arrives above: the same match stays current, found again
    // 0.2 s after the change, once for a burst, without scrolling.
    auto more = exchanges(1);
    messages.insert(messages.begin(), more.begin(), more.end());
    chat->setMessages(messages);
    view->reloadNow();
    EXPECT_TRUE(prose->refreshScheduled());
    view->reloadNow();
    // The reader is at the end, away from the current match.
    view->scrollToY(view->verticalScrollBar()->maximum());
    const int scrolled = view->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 200);
    EXPECT_EQ(bar->matchCount(), 4) << "not before the pause";
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 5; }));
    EXPECT_FALSE(prose->refreshScheduled());
    EXPECT_EQ(currentText(), "Answer 1");
    EXPECT_EQ(bar->current(), 3);
    EXPECT_EQ(view->verticalScrollBar()->value(), scrolled);

    // Its reply removed: the first match at or below its row follows.
    ASSERT_EQ(messages[5]->role(), Role::Assistant);
    messages.erase(messages.begin() + 5);
    chat->setMessages(messages);
    view->reloadNow();
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 4; }));
    EXPECT_EQ(currentText(), "Answer 2");

    // No matches: a step beeps and changes nothing.
    engine->search("nowhere to be found");
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 0; }));
    engine->step(1);
    engine->step(-1);
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(bar->current(), 0);
    // A cleared query schedules nothing.
    engine->clear();
    view->reloadNow();
    EXPECT_FALSE(prose->refreshScheduled());
}

// The current match's letters are inked black over its plate, in a dark
// appearance too, where the rest of the text is light.
TEST_F(TranscriptLiveTest, TheCurrentMatchIsInkedBlackOverItsPlate)
{
    chat->setMessages(exchanges(2));
    auto view = std::make_unique<TranscriptView>(chat, true);
    hosts.push_back(transcript_testing::hostTranscript(*view, chat));
    view->setClock([this] { return now; });
    view->resize(800, 600);
    view->show();
    view->reloadNow();
    const auto bar = openFind("Answer");
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 2 && !view->canvas()->findHighlights().empty(); }));
    // Each match's letters on their line, as a selection of them washes them.
    std::optional<QRectF> current, other;
    TranscriptCanvasView *canvas = view->canvas();
    for (const auto &[key, highlights] : canvas->findHighlights())
        for (const TranscriptCanvasView::Highlight &highlight : highlights) {
            const size_t row = *canvas->rowIndexOf(key);
            canvas->setSelection(TranscriptCanvasView::TextPosition{row, highlight.location},
                                 TranscriptCanvasView::TextPosition{row, highlight.location + highlight.length});
            const std::vector<QRectF> lines = canvas->selectionRects(row);
            if (!lines.empty()) (highlight.current ? current : other) = lines.front();
        }
    canvas->setSelection(std::nullopt, std::nullopt);
    ASSERT_TRUE(current && other);
    const QImage drawn = view->canvas()->grab().toImage();
    const auto darkInk = [&](const QRectF &area) {
        int count = 0;
        const QRect pixels = area.toAlignedRect().intersected(QRect(QPoint(0, 0), drawn.size() / drawn.devicePixelRatio()));
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                if (QColor(drawn.pixel(QPoint(x, y) * drawn.devicePixelRatio())).lightness() < 60) ++count;
        return count;
    };
    // On the current plate the letters are black; the other plates, faint
    // over the dark ground, have dark pixels only between their light letters.
    const int onCurrent = darkInk(*current), onOther = darkInk(*other);
    EXPECT_GT(onCurrent, 100) << "black letters on the current plate";
    EXPECT_GT(onCurrent, onOther + 30);
}

TEST_F(TranscriptLiveTest, APressInTheTranscriptPutsTheFindHighlightsAwayAndKeepsTheBar)
{
    chat->setMessages(exchanges(2));
    auto view = showView();
    const auto bar = openFind("Answer");
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 2; }));
    EXPECT_TRUE(bar->highlightsVisible());
    const auto painted = [&] { return view->canvas()->grab().toImage(); };
    const QImage with = painted();
    QTest::mouseClick(view->canvas(), Qt::LeftButton, {}, QPoint(int(view->canvas()->textLeft()) + 4, 4));
    EXPECT_FALSE(bar->highlightsVisible());
    EXPECT_TRUE(bar->isPresented());
    EXPECT_EQ(bar->matchCount(), 2);
    EXPECT_NE(painted(), with) << "the plates are gone from the canvas";
}

TEST_F(TranscriptLiveTest, AMatchIsRevealedWithItsMargins)
{
    chat->setMessages(exchanges(30));
    auto view = showView(800, 400);
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    std::optional<std::vector<ProseMatch>> result;
    chat->proseFindEngine->target()->matches({"Answer 3:", false, false}, [&](ProseFindAnswer answer) { result = answer.matches; });
    ASSERT_TRUE(testing::runUntil([&] { return result.has_value(); }));
    ASSERT_EQ(result->size(), 1u);
    view->revealMatch(result->front());
    const auto rect = view->canvas()->rangeRect(result->front().rowKey, int(result->front().range.location), int(result->front().range.length));
    ASSERT_TRUE(rect);
    // 30 % of the clip height is 120, under the 140 cap.
    EXPECT_NEAR(rect->top() - view->verticalScrollBar()->value(), 0.3 * view->viewport()->height(), 1);
    // Already in view with room to spare: no scroll.
    const int value = view->verticalScrollBar()->value();
    view->revealMatch(result->front());
    EXPECT_EQ(view->verticalScrollBar()->value(), value);

    QScrollBar *bar = view->verticalScrollBar();
    const auto matchTop = [&] {
        return view->canvas()->rangeRect(result->front().rowKey, int(result->front().range.location), int(result->front().range.length))->top();
    };
    // Within 8 points of the top: scrolled, though it is on screen.
    bar->setValue(int(std::floor(matchTop())) - 5);
    view->revealMatch(result->front());
    EXPECT_NEAR(matchTop() - bar->value(), 0.3 * view->viewport()->height(), 1);

    // The composer's band lies over the view's foot: a match under it is
    // out of sight, and the usable height above it sets the 30 %.
    view->setBottomInset(100);
    const double usable = view->viewport()->height() - 100;
    bar->setValue(int(std::ceil(matchTop())) - view->viewport()->height() + 60);
    ASSERT_GT(matchTop() - bar->value(), usable) << "the match lies under the band";
    view->revealMatch(result->front());
    EXPECT_NEAR(matchTop() - bar->value(), 0.3 * usable, 1);
    view->setBottomInset(0);

    // In a taller view, 30 % would be 180 points: the match lands 140 below the top.
    view->resize(800, 600);
    view->reloadNow();
    ASSERT_EQ(view->viewport()->height(), 600);
    // Scrolled past it, so that it lies above the view whatever the rows' heights.
    bar->setValue(int(std::ceil(matchTop())) + 40);
    ASSERT_LT(matchTop() + 20, bar->value()) << "the match lies above the view";
    view->revealMatch(result->front());
    EXPECT_NEAR(matchTop() - bar->value(), 140, 1);
}

// A match among rows the backfill has not come to is revealed with the
// rows around it measured, a screen's height above it (itself included)
// and below it, so what the reader lands on holds its real heights; rows
// further away wait for the backfill.
TEST_F(TranscriptLiveTest, AMatchAmongRowsNotMeasuredYetIsRevealedWithTheRowsAroundIt)
{
    chat->setMessages(exchanges(300));
    auto view = showView(800, 400);
    ASSERT_GT(view->lazyWindow().boundary, 300u);
    ASSERT_NE(view->lazyWindow().boundary, LazyWindow::none);
    const auto waits = [&](size_t index) { return view->placeholderKeys().count(view->rows()[index].key()) > 0; };
    // An answer's row in the middle of the rows not measured yet.
    size_t row = 201;
    ASSERT_TRUE(view->rowContext(row));
    ASSERT_TRUE(waits(row - 40) && waits(row) && waits(row + 40));
    view->revealMatch(ProseMatch{view->rows()[row].key(), row, "drawn", {0, 6}});
    EXPECT_FALSE(waits(row));
    const double budget = view->viewport()->height();
    const auto heightOf = [&](size_t index) { return view->canvas()->feed()[index].height; };
    // Up from the match's row, until the heights reach the budget.
    double above = 0;
    size_t first = row + 1;
    while (first > 0 && above < budget) above += heightOf(--first);
    for (size_t index = first; index <= row; ++index) EXPECT_FALSE(waits(index)) << index;
    // Down from the row after it, the same.
    double below = 0;
    size_t last = row;
    while (last + 1 < view->rows().size() && below < budget) below += heightOf(++last);
    for (size_t index = row + 1; index <= last; ++index) EXPECT_FALSE(waits(index)) << index;
    EXPECT_GT(last, row + 1);
    EXPECT_LT(first, row - 1);
    // No further.
    EXPECT_TRUE(waits(first - 2));
    EXPECT_TRUE(waits(last + 2));
    // The match is on screen, at its place among the measured rows.
    const auto rect = view->canvas()->rangeRect(view->rows()[row].key(), 0, 6);
    ASSERT_TRUE(rect);
    const double top = view->verticalScrollBar()->value();
    EXPECT_GE(rect->top(), top);
    EXPECT_LE(rect->bottom(), top + view->viewport()->height());
    // The heights measured are kept on the chat, rounded up.
    EXPECT_EQ(chat->transcriptRowHeights[view->rows()[row + 1].key()], std::ceil(heightOf(row + 1)));
}

// A match in a long reply far from where the reader is, in a row the
// canvas has not built yet, is revealed where the match lies in the reply,
// not at the reply's top.
TEST_F(TranscriptLiveTest, AMatchDeepInAReplyNotBuiltYetIsRevealedAtTheMatch)
{
    auto messages = exchanges(200);
    std::string reply;
    for (int word = 0; word < 700; ++word) reply += "word ";
    messages[41] = liveMessage(Role::Assistant, {ContentBlock::text(reply + "needle at the end.")});
    chat->setMessages(messages);
    auto view = showView(800, 400);
    while (view->backfillPending()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    // A new message reloads the chat at its end; the rows far above are not built.
    messages.push_back(liveMessage(Role::User, {ContentBlock::text("One more question")}));
    chat->setMessages(messages);
    QApplication::processEvents();
    view->reloadNow();
    QApplication::processEvents();
    TranscriptCanvasView *canvas = view->canvas();
    std::optional<size_t> row;
    for (size_t index = 0; index < canvas->feed().size() && !row; ++index)
        if (const auto text = canvas->onHostedCopy(canvas->feed()[index].key); text && text->contains(QStringLiteral("needle"))) row = index;
    ASSERT_TRUE(row);
    ASSERT_TRUE(std::holds_alternative<CanvasRow::Pending>(canvas->feed()[*row].kind)) << "the reply's row is not built yet";
    ASSERT_GT(canvas->feed()[*row].height, 2.0 * view->viewport()->height()) << "a reply taller than the view";
    const std::string key = canvas->feed()[*row].key;
    const int at = int(canvas->onHostedCopy(key)->indexOf(QStringLiteral("needle")));
    view->revealMatch(ProseMatch{key, *row, "", {size_t(at), 6}});
    const auto rect = canvas->rangeRect(key, at, 6);
    ASSERT_TRUE(rect);
    const double top = view->verticalScrollBar()->value();
    EXPECT_GE(rect->top(), top);
    EXPECT_LE(rect->bottom(), top + view->viewport()->height());
}

TEST_F(TranscriptLiveTest, DiffsAndReadsAreSearchedALineEachAndADiffInItsFirst400Lines)
{
    // 250 lines replaced by 250 others: a diff of 500 lines; a read of
    // three numbered lines; a command's output.
    std::string before, after;
    for (int i = 0; i < 250; ++i) {
        before += "o" + std::to_string(i) + ";\n";
        after += "n" + std::to_string(i) + ";\n";
    }
    JSONValue input = JSONValue::object();
    input["file_path"] = JSONValue("/src/long.txt");
    input["old_string"] = JSONValue(before);
    input["new_string"] = JSONValue(after);
    const std::string read = "     1\tfirst r;\n     2\tsecond r;\n     3\tthird r;\n";
    chat->hub().settings().transcriptMode = TranscriptMode::Verbose;
    chat->setMessages({liveMessage(Role::Assistant, {ContentBlock::thinking("pondering it"), ContentBlock::toolUse("1", "Edit", input),
                                                     ContentBlock::toolResult("1", "Updated.", false),
                                                     ContentBlock::toolUse("2", "Read", JSONValue::parse(R"({"file_path":"/src/r.c"})")),
                                                     ContentBlock::toolResult("2", read, false),
                                                     ContentBlock::toolUse("3", "Bash", JSONValue::parse(R"({"command":"make"})")),
                                                     ContentBlock::toolResult("3", "built b;\nlinked b;", false)})});
    auto view = showView();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    const auto target = chat->proseFindEngine->target();
    ASSERT_TRUE(target);
    const auto find = [&](const std::string &text, bool regex = false) {
        std::optional<std::vector<ProseMatch>> found;
        target->matches({text, true, regex}, [&](ProseFindAnswer answer) { found = answer.matches; });
        EXPECT_TRUE(testing::runUntil([&] { return found.has_value(); }));
        return found.value_or(std::vector<ProseMatch>());
    };
    struct Case {
        const char *query;
        bool regex;
        std::vector<std::pair<std::string, ProseRange>> expected; // segment, range
    };
    const std::vector<Case> cases{
        {"o0;", false, {{"diff0", {2, 3}}}},
        {"n149;", false, {{"diff399", {2, 5}}}}, // line 400, behind its "+ "
        {"n150;", false, {}},                     // line 401
        {"n249;", false, {}},
        {"more lines", false, {}},   // the note of the rest is not searched
        {"0;\\n", true, {}},        // nor across lines
        {"second r;", false, {{"read1", {0, 9}}}}, // its number stripped
        {"r;$", true, {{"read0", {6, 2}}, {"read1", {7, 2}}, {"read2", {6, 2}}}},
        {"linked", false, {{"body", {9, 6}}}},
        {"pondering", false, {{"body", {0, 9}}}},
    };
    for (const Case &test : cases) {
        const std::vector<ProseMatch> matches = find(test.query, test.regex);
        std::vector<std::pair<std::string, ProseRange>> got;
        for (const ProseMatch &match : matches) got.emplace_back(match.segment, match.range);
        EXPECT_EQ(got, test.expected) << test.query;
    }

    // A match in a line is drawn and revealed where that line lies in its row.
    auto bar = std::make_shared<FindState>();
    chat->proseFindEngine->setFind(bar);
    chat->proseFindEngine->search("third r;");
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 1; }));
    const ProseMatch match = chat->proseFindEngine->matches().front();
    std::optional<QString> text;
    for (size_t index = 0; index < view->canvas()->feed().size(); ++index)
        if (view->canvas()->feed()[index].key == match.rowKey) text = view->canvas()->rowText(index);
    ASSERT_TRUE(text);
    const qsizetype at = text->indexOf(QStringLiteral("third r;"));
    ASSERT_GT(at, 0);
    const auto line = view->canvas()->rangeRect(match.rowKey, int(at), 8);
    const auto first = view->canvas()->rangeRect(match.rowKey, 0, 5);
    ASSERT_TRUE(line && first);
    EXPECT_GT(line->top(), first->bottom() - 1) << "the third line, below the first";
    ASSERT_TRUE(view->canvas()->findHighlights().count(match.rowKey));
    EXPECT_EQ(view->canvas()->findHighlights().at(match.rowKey), (std::vector<TranscriptCanvasView::Highlight>{{int(at), 8, true}}));
    chat->hub().settings().transcriptMode = TranscriptMode::Normal;
}

TEST_F(TranscriptLiveTest, AMatchInATallBlockIsRevealedWhereItsPieceLies)
{
    // A findings card far taller than the view, the match in its last finding.
    std::string findings = "[";
    for (int i = 0; i < 40; ++i)
        findings += std::string(i ? "," : "") + R"({"file":"f)" + std::to_string(i) + R"(.c","summary":"Finding )" + std::to_string(i)
            + R"(","failure_scenario":")" + (i == 39 ? "the needle" : "plain") + R"("})";
    findings += "]";
    chat->setMessages({liveMessage(Role::User, {ContentBlock::text("Review it")}),
                       liveMessage(Role::Assistant, {ContentBlock::text("Review:\n```json\n" + findings + "\n```")})});
    auto view = showView(800, 400);
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    view->scrollToY(0);
    auto bar = std::make_shared<FindState>();
    chat->proseFindEngine->setFind(bar);
    chat->proseFindEngine->search("needle");
    ASSERT_TRUE(testing::runUntil([&] { return bar->matchCount() == 1; }));
    EXPECT_EQ(chat->proseFindEngine->matches()[0].segment, "f39.scenario");
    // The current chip shows in the view.
    const auto shown = [&] {
        const QImage image = view->viewport()->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == EditorPalette::findChipColor();
        return count;
    };
    EXPECT_TRUE(testing::runUntil([&] { return shown() > 20; })) << "scrolled to " << view->verticalScrollBar()->value();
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
        auto reply = liveMessage(Role::Assistant, c.content);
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

    std::string reply = "The new reply: ";
    for (int paragraph = 0; paragraph < 8; ++paragraph) {
        for (int word = 0; word < 40; ++word) reply += "word ";
        reply += "\n\n";
    }
    messages.push_back(liveMessage(Role::User, {ContentBlock::text("One more")}));
    messages.push_back(liveMessage(Role::Assistant, {ContentBlock::text(reply)}));
    const std::string unread = messages.back()->id();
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

TEST_F(TranscriptLiveTest, ARevealRequestGlidesThereFromTheEndOrWaitsAsTheUnreadAnchor)
{
    auto messages = exchanges(20);
    chat->setMessages(messages);
    auto view = showView();
    ASSERT_TRUE(testing::runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20)));
    double now = 0;
    view->setClock([&] { return now; });
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());
    const auto rowOf = [&](const std::string &id) {
        for (const auto &row : view->rows())
            if (row.messageID == id) return row.key();
        return std::string();
    };

    // At the end: a glide to the reply, which lands 14 × 2.6 points below the top.
    const std::string far = messages[5]->id();
    chat->setRevealAnchorRequest(far);
    EXPECT_TRUE(view->gliding());
    now = 0.31;
    view->glideTick();
    EXPECT_FALSE(view->gliding());
    EXPECT_NEAR(view->canvas()->rowPosition(rowOf(far))->first - bar->value(), 14 * 2.6, 0.5);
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

TEST_F(TranscriptLiveTest, TheDiagnosticsReportTheFeedAndItsWork)
{
    chat->setMessages(exchanges(3));
    auto view = showView();
    ASSERT_TRUE(chat->transcriptDiagnostics);
    const JSONValue report = chat->transcriptDiagnostics();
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
    const JSONValue insets = chat->transcriptDiagnostics();
    EXPECT_EQ(insets.integer("insetTop"), 30);
    EXPECT_EQ(insets.integer("insetBottom"), 21);
    ASSERT_TRUE(insets.find("exact"));
    EXPECT_EQ(insets.find("exact")->number("insetTop"), 30.4);
    EXPECT_EQ(insets.find("exact")->number("insetBottom"), 20.6);
    view.reset();
    EXPECT_FALSE(chat->transcriptDiagnostics);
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
    AssistantAccountStore accounts(nullptr);
    AssistantModelCatalog catalog;
    AssistantSettings settings(accounts, catalog, nullptr, nullptr);
    AccountUsageStore usage;
    AssistantHub::Environment environment;
    environment.settings = &settings;
    environment.usageStore = &usage;
    auto hub = std::make_shared<AssistantHub>(environment);
    auto chat = AssistantState::make(hub);
    // Earlier exchanges, so the transcript is taller than its view.
    chat->setMessages(exchanges(20));

    // Words of nine letters and a space.
    std::string burst;
    while (burst.size() < 10000) burst += "abcdefghi ";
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
