// A chat tab of a real window, made with the content factories the
// application installs, whose turns the stand-in agent plays through the
// real Claude back-end and turn engine, the transcript on the test's clock:
// a card opened or closed keeps its row where it was on screen, a window
// minimised during a turn puts its reload and reveal off until it is back,
// a reply that ends away from the reader waits as the chat's unread anchor
// until the key window's active pane shows it, a reveal asked of a reader
// scrolled up waits the same way, the chrome over the transcript's top
// keeps its start, an unread reply and a found match below it, the turn's
// status strip stands over its row, is lifted to the foot or keeps its
// glyph there on a wash that gives way to text, a waiting turn keeps
// nothing at the foot, and opening a card holds following a moment.

#include "shell/tests/EditorWindowFixture.h"
#include "assistant/ui/chatview/tests/GlyphAtTheFoot.h"
#include "foundation/testing/PixelsNear.h"

#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/model/AssistantProvider.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/ProseFindEngine.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/background/view/BackgroundTasksPopover.h"
#include "assistant/ui/chatview/ChatPillRow.h"
#include "shell/tests/ApplicationKeysFilter.h"
#include "foundation/ShortTime.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "assistant/ui/chatview/StatusStripViews.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/cards/CardBandView.h"
#include "assistant/ui/cards/PermissionCard.h"
#include "editor/model/EditorTab.h"
#include "foundation/ChildSearch.h"
#include "foundation/JSONValue.h"
#include "look/palette/EditorPalette.h"
#include "settings/AppearancePreference.h"
#include "settings/SettingsModel.h"
#include "settings/appearance/Appearance.h"
#include "shell/tests/AppearancePicks.h"
#include "settings/view/SettingsPickers.h"
#include "settings/view/SettingsWindowController.h"
#include "shell/WindowChats.h"

#include <QtGui/QStyleHints>
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <tuple>

namespace tamb::shell {
namespace {

using tamb::testing::colourDistance;

using tamb::testing::runUntil;

// The stand-in's lines, as the agent writes them.
std::string liveJSON(const std::string &text) { return JSONValue(text).serialize(); }
const std::string liveInit = R"({"send":{"type":"system","subtype":"init","model":"claude-standin","session_id":"$uuid"}})";
const std::string liveDone = R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"done"}})";
const std::string liveUser = R"({"expect":{"type":"user"}})";
std::string liveReply(const std::string &contentJSON)
{
    return R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[)" + contentJSON + "]}}}";
}
std::string liveText(const std::string &text) { return R"({"type":"text","text":)" + liveJSON(text) + "}"; }
std::string liveBash(const std::string &id, const std::string &command)
{
    return R"({"type":"tool_use","id":")" + id + R"(","name":"Bash","input":{"command":)" + liveJSON(command) + R"(,"description":"Run it"}})";
}
std::string liveResult(const std::string &id, const std::string &output)
{
    return R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":")" + id + R"(","content":)" + liveJSON(output)
        + "}]}}}";
}
const std::string liveStreamStart
    = R"({"send":{"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}}}})";
std::string liveDelta(const std::string &text)
{
    return R"({"send":{"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)" + liveJSON(text)
        + "}}}}";
}
std::string liveAsk(const std::string &id)
{
    return R"({"send":{"type":"control_request","request_id":")" + id
        + R"(","request":{"subtype":"can_use_tool","tool_name":"Bash","display_name":"Shell","input":{"command":"ls"}}}})";
}
std::string liveAnswered(const std::string &id) { return R"({"expect":{"type":"control_response","request_id":")" + id + R"("}})"; }

// Paragraphs enough to be taller than the chat's view.
std::string longAnswer(const std::string &label, int paragraphs)
{
    std::string text;
    for (int i = 0; i < paragraphs; ++i)
        text += label + " paragraph " + std::to_string(i) + ", which says a little more than fits in a word or two.\n\n";
    return text;
}

struct ChatLiveWindowTest : EditorWindowFixture {
    ChatLiveWindowTest() : EditorWindowFixture("chat-live-window")
    {
        wireModel = true;
        for (const auto &entry : std::filesystem::directory_iterator(claude_testing::recordsFolder())) recordsBefore.insert(entry.path());
    }

    ~ChatLiveWindowTest() override
    {
        // A scenario left waiting would hold its agent on.
        if (chat) {
            auto session = ClaudeCodeSessionPool::shared().sessionBlocking(chat->conversationID);
            if (auto provider = chat->provider()) provider->endSession(chat->conversationID);
            if (session) claude_testing::waitUntil([&] { return session->isClosed(); });
        }
        // What these agents read stays out of the records later tests of
        // the process read theirs from.
        std::error_code ignored;
        for (const auto &entry : std::filesystem::directory_iterator(claude_testing::recordsFolder()))
            if (!recordsBefore.count(entry.path())) std::filesystem::remove(entry.path(), ignored);
    }

    // A chat tab in the active pane of a window on a project folder.
    void openChat()
    {
        openEditorWindow("notes.txt", "notes\n");
        screen = openChatTab(&chat);
        ASSERT_TRUE(chat);
        chatPane = window->model()->activePane();
        ASSERT_TRUE(screen);
    }

    void send(const std::string &text) { chat->send(text, std::nullopt, std::vector<AssistantAttachment>()); }

    bool turnEnds() { return claude_testing::waitUntil([&] { return !chat->isResponding(); }, std::chrono::seconds(20)); }
    // The turn runs and its reply has come as far as `words`.
    bool streams(const std::string &words)
    {
        return claude_testing::waitUntil([&] { return chat->isResponding() && chat->messages().back()->text().find(words) != std::string::npos; },
                                         std::chrono::seconds(20));
    }

    // The chat's transcript once it shows its rows, on the test's clock.
    TranscriptView *transcript()
    {
        TranscriptView *shown = nullptr;
        runUntil([&] {
            shown = screen->transcript();
            return shown && !screen->resizing() && shown->isVisible() && !shown->canvas()->feed().empty();
        });
        if (shown && shown != clocked) {
            shown->setClock([now = clock] { return *now; });
            clocked = shown;
        }
        return shown;
    }

    // The row key and top of the first row of a message.
    std::optional<std::pair<std::string, double>> firstRowOf(TranscriptView *view, const std::string &messageID)
    {
        for (const auto &row : view->rows())
            if (row.messageID == messageID)
                if (const auto position = view->canvas()->rowPosition(row.key())) return std::make_pair(row.key(), position->first);
        return std::nullopt;
    }

    // A turn that asks leave to run a command, then ends with a long reply
    // once the test answers.
    static std::vector<std::string> askingTurn(const std::string &label)
    {
        const std::string answer = longAnswer(label, 30);
        return {liveUser,         liveStreamStart, liveDelta("Working on it. "), liveAsk(label), liveAnswered(label), liveDelta(answer),
                R"({"sleep":200})", liveReply(liveText("Working on it. " + answer)), liveDone};
    }
    // The turn's permission card stands in the band above the composer.
    bool cardShown()
    {
        return claude_testing::waitUntil(
            [&] {
                QApplication::processEvents();
                CardBandView *band = screen->cardBand();
                return !chat->pendingPermissions().empty() && band && band->permissionCard() && band->permissionCard()->isVisible()
                    && !screen->resizing();
            },
            std::chrono::seconds(20));
    }
    void allow()
    {
        ASSERT_TRUE(cardShown());
        const std::string card = chat->pendingPermissions().front().id;
        chat->answerPermissionVerdict(card, PermissionVerdict::Allow);
    }
    // The agent's scenario: a first turn with a reply taller than the
    // view, which the test sends and waits out, then `later`. The chat's
    // transcript once that reply is measured.
    TranscriptView *afterALongFirstTurn(const std::vector<std::string> &later)
    {
        std::vector<std::string> steps = {liveUser, liveInit, liveReply(liveText(longAnswer("First", 30))), liveDone};
        steps.insert(steps.end(), later.begin(), later.end());
        claude_testing::writeScenario(chat->conversationID, steps);
        send("first");
        if (!turnEnds()) return nullptr;
        TranscriptView *view = transcript();
        if (!view || !runUntil([&] { return !view->backfillPending(); }, std::chrono::seconds(20))) return nullptr;
        return view;
    }
    // How far below the view's top an unread reply's first row lands.
    double unreadTopContext() const { return (screen->bodySize() + 2) * 2.6; }
    // The reply's first row, where the reader meets it: its top on screen.
    std::optional<double> replyTopOnScreen(TranscriptView *view, const std::string &messageID)
    {
        const auto first = firstRowOf(view, messageID);
        if (!first) return std::nullopt;
        return first->second - view->verticalScrollBar()->value();
    }
    // A reply taller than the view, then a reply that has started and stays
    // live past the test; the transcript that shows them.
    TranscriptView *liveReplyUnderALongAnswer()
    {
        openChat();
        if (!chat) return nullptr;
        claude_testing::writeScenario(chat->conversationID, {
            liveUser,
            liveInit,
            liveReply(liveText(longAnswer("Earlier", 40))),
            liveDone,
            liveUser,
            liveStreamStart,
            liveDelta("A short start of the reply. "),
            R"({"sleep":30000})",
        });
        send("first");
        if (!turnEnds() || !transcript()) return nullptr;
        send("second");
        return streams("short start") ? transcript() : nullptr;
    }
    // The status row's top in the screen's coordinates.
    double statusTop(TranscriptView *view)
    {
        TranscriptCanvasView *canvas = view->canvas();
        const auto position = canvas->rowPosition(canvas->feed().back().key);
        return position ? canvas->mapTo(screen, QPointF(0, position->first)).y() : -1e9;
    }
    // The send's glide and the reveal run on the test's clock until the
    // reader is at the end with the turn's strip shown.
    bool atTheEndWithTheStrip(TranscriptView *view)
    {
        QWidget *stripHost = screen->statusLayer()->host(StatusGlyphLayerView::Slot::Strip);
        return runUntil([&] {
            *clock += 0.05;
            if (view->gliding()) view->glideTick();
            view->revealTick();
            return !view->gliding() && view->verticalScrollBar()->value() == view->verticalScrollBar()->maximum() && stripHost->isVisible();
        });
    }
    // The agent's scenario `steps`, then `text` sent: the chat's transcript
    // once the turn has ended (or, `untilCard`, once it asks leave).
    TranscriptView *sentThrough(const std::vector<std::string> &steps, const std::string &text, bool untilCard = false)
    {
        claude_testing::writeScenario(chat->conversationID, steps);
        send(text);
        if (!(untilCard ? cardShown() : turnEnds())) return nullptr;
        return transcript();
    }
    // After a long first turn, a second long reply sent for and ended: the
    // transcript once that reply's first row is laid out and measured.
    TranscriptView *afterASecondLongReply()
    {
        TranscriptView *view = afterALongFirstTurn({liveUser, liveReply(liveText(longAnswer("Second", 30))), liveDone});
        if (!view) return nullptr;
        send("second");
        if (!turnEnds()) return nullptr;
        const bool measured = runUntil(
            [&] { return chat->messages().size() == 4 && firstRowOf(view, chat->messages()[3]->id()) && !view->backfillPending(); },
            std::chrono::seconds(20));
        return measured ? view : nullptr;
    }
    // "second" sent; while its turn asks leave, `front` (another window)
    // takes the keyboard; then the card is allowed. The reply once it has
    // ended as the chat's unread anchor; empty, with the step that failed
    // added to the test's failures, when it does not.
    std::string secondReplyEndedAway(QWidget &front)
    {
        send("second");
        if (!claude_testing::waitUntil([&] { return !chat->pendingPermissions().empty(); }, std::chrono::seconds(20))) {
            ADD_FAILURE() << "the second turn asks leave";
            return {};
        }
        front.resize(200, 100);
        front.show();
        front.activateWindow();
        if (!QTest::qWaitForWindowActive(&front) || !runUntil([&] { return !chat->isWindowKey; })) {
            ADD_FAILURE() << "the chat hears that its window is in the back";
            return {};
        }
        allow();
        if (!turnEnds()) {
            ADD_FAILURE() << "the second turn ends";
            return {};
        }
        const std::string reply = chat->messages().back()->id();
        if (!runUntil([&] { return chat->unreadAnchorID() == reply; })) {
            ADD_FAILURE() << "the reply is the unread anchor";
            return {};
        }
        settle();
        return reply;
    }
    // The chat with a pane split off beside its own: that pane.
    std::shared_ptr<EditorPane> chatWithAPaneBeside()
    {
        openChat();
        if (!chat || !screen) return nullptr;
        return window->model()->panesAndTabs().splitPane(chatPane, SplitOrientation::Horizontal, false);
    }
    // The status layer and its strip's and glyph's hosts.
    std::tuple<StatusGlyphLayerView *, QWidget *, QWidget *> statusHosts() const
    {
        StatusGlyphLayerView *layer = screen->statusLayer();
        return {layer, layer->host(StatusGlyphLayerView::Slot::Strip), layer->host(StatusGlyphLayerView::Slot::Glyph)};
    }
    // What the screen shows over `wash`, and what it shows there without it.
    std::pair<QImage, QImage> overAndBeneath(StatusWashView *wash)
    {
        const QRect area(wash->mapTo(screen, QPoint(0, 0)), wash->size());
        const QImage shown = screen->grab(area).toImage().convertToFormat(QImage::Format_ARGB32);
        wash->setVisible(false);
        const QImage beneath = screen->grab(area).toImage().convertToFormat(QImage::Format_ARGB32);
        wash->setVisible(true);
        return {shown, beneath};
    }
    // A few turns of the event loop, where a deferred step would run.
    static void settle()
    {
        for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    }

    std::shared_ptr<AssistantState> chat;
    std::shared_ptr<EditorPane> chatPane;
    AssistantChatView *screen = nullptr;
    std::shared_ptr<double> clock = std::make_shared<double>(100);
    std::set<std::filesystem::path> recordsBefore;
    TranscriptView *clocked = nullptr;
};

// Each card of a finished turn opens and closes again on a click on its
// header, and the header stays where it was on screen each time: in the
// middle of the transcript, and at its end, where the view would otherwise
// keep to the new end. At the end the one exception is the chat's last
// line: where the header staying would leave it under the composer (or
// need room past the end), the view is at its end and the header moved
// only by as much, never under the top chrome.
TEST_F(ChatLiveWindowTest, ACardOpenedOrClosedKeepsItsRowWhereItWasOnScreen)
{
    openChat();
    TranscriptView *view = sentThrough({
        liveUser,
        liveInit,
        liveReply(liveText(longAnswer("Before", 20)) + "," + liveBash("t1", "make")),
        liveResult("t1", "built\nok\nmore\nlines\n"),
        liveReply(liveText(longAnswer("Between", 12)) + "," + liveBash("t2", "make test") + "," + liveBash("t3", "make install")),
        liveResult("t2", "tests passed\n"),
        liveResult("t3", "installed\n"),
        liveReply(liveText("Done.")),
        liveDone,
    }, "build it");
    ASSERT_TRUE(view);
    ASSERT_TRUE(runUntil([&] {
        size_t headers = 0;
        for (const CanvasRow &row : view->canvas()->feed()) headers += std::holds_alternative<CanvasRow::Header>(row.kind);
        return headers >= 2 && !view->backfillPending();
    }, std::chrono::seconds(20)));
    std::vector<std::string> headers;
    for (const CanvasRow &row : view->canvas()->feed())
        if (std::holds_alternative<CanvasRow::Header>(row.kind)) headers.push_back(row.key);
    TranscriptCanvasView *canvas = view->canvas();
    QScrollBar *bar = view->verticalScrollBar();
    const auto expanded = [&](const std::string &key) {
        const auto index = canvas->rowIndexOf(key);
        return index && std::get<CanvasRow::Header>(canvas->feed()[*index].kind).expanded;
    };
    for (const std::string &header : headers) {
        const auto position = canvas->rowPosition(header);
        ASSERT_TRUE(position) << header;
        // The last card is met at the end of the chat, the others further up,
        // where the reader drags the scroll bar: a scroll of the view's own
        // would keep it following, and a late layout would take it back to
        // the end.
        if (header == headers.back()) bar->setValue(bar->maximum());
        else bar->setValue(int(std::round(position->first - 120)));
        QApplication::processEvents();
        const bool wasOpen = expanded(header);
        for (int click = 0; click < 2; ++click) {
            const double onScreen = canvas->rowPosition(header)->first - bar->value();
            ASSERT_GT(onScreen, 0) << header;
            ASSERT_LT(onScreen, view->viewport()->height() - view->bottomInset() - 20) << header;
            const auto title = canvas->headerTitleBox(header);
            ASSERT_TRUE(title) << header;
            QTest::mouseClick(canvas, Qt::LeftButton, {}, title->center().toPoint());
            ASSERT_TRUE(runUntil([&] { return expanded(header) == (click == 0 ? !wasOpen : wasOpen); })) << header << " click " << click;
            QApplication::processEvents();
            const double now = canvas->rowPosition(header)->first - bar->value();
            if (header != headers.back() || std::abs(now - onScreen) <= 0.5) {
                EXPECT_NEAR(now, onScreen, 0.5) << header << " click " << click;
            } else {
                EXPECT_EQ(bar->value(), bar->maximum()) << "the header at the end moved from " << onScreen << " to " << now
                                                        << " with the view short of the end";
                EXPECT_GE(now, view->topInset() - 0.5) << "the header went under the top chrome";
            }
            // Two clicks in a row would be a double-click.
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        }
    }
}

// An Edit row at the end of a finished turn, opened by a click on its
// header with the chat at its end: the row stays where it was unless that
// would leave the chat's last line under the pills and the composer; then
// the view goes down just as far as brings that line above them. Closed
// again, the row stays where it is and the last line stays above them.
TEST_F(ChatLiveWindowTest, AnEditOpenedAtTheEndKeepsTheLastLineAboveTheComposer)
{
    openChat();
    const std::string file = folder + "/project/help.py";
    std::ofstream(file) << "a = 2\nb = 0\n";
    const std::string edit = R"({"type":"tool_use","id":"e1","name":"Edit","input":{"file_path":)" + liveJSON(file)
        + R"(,"old_string":"a = 1\nb = 0","new_string":"a = 2\nb = 0"}})";
    TranscriptView *view = sentThrough({
        liveUser,
        liveInit,
        liveReply(liveText(longAnswer("Before", 20)) + "," + edit),
        liveResult("e1", "The file has been updated."),
        liveDone,
    }, "edit it");
    ASSERT_TRUE(view);
    TranscriptCanvasView *canvas = view->canvas();
    std::string header;
    ASSERT_TRUE(runUntil([&] {
        header.clear();
        for (const CanvasRow &row : canvas->feed())
            if (std::holds_alternative<CanvasRow::Header>(row.kind)) header = row.key;
        return !header.empty() && !view->backfillPending();
    }, std::chrono::seconds(20))) << "no Edit row";
    QScrollBar *bar = view->verticalScrollBar();
    const auto expanded = [&] {
        const auto index = canvas->rowIndexOf(header);
        return index && std::get<CanvasRow::Header>(canvas->feed()[*index].kind).expanded;
    };
    // In the screen's coordinates: the header's top, the last row's bottom,
    // and where the pills and the composer begin.
    const auto headerTop = [&] { return canvas->mapTo(screen, QPointF(0, canvas->rowPosition(header)->first)).y(); };
    const auto lastBottom = [&] {
        double bottom = 0;
        for (const auto &row : view->rows())
            if (const auto position = canvas->rowPosition(row.key()); row.isBlock() && position)
                bottom = std::max(bottom, position->first + position->second);
        return canvas->mapTo(screen, QPointF(0, bottom)).y();
    };
    const auto chromeTop = [&] {
        return std::min(screen->composer()->mapTo(screen, QPoint(0, 0)).y(), screen->pills()->mapTo(screen, QPoint(0, 0)).y());
    };
    // The view at its end, as the finished turn left it.
    ASSERT_TRUE(runUntil([&] { return bar->value() == bar->maximum(); })) << "the view is not at the chat's end";
    settle();
    ASSERT_LE(lastBottom(), chromeTop() + 0.5) << "the last line is under the composer before the click";
    ASSERT_FALSE(expanded());

    for (int click = 0; click < 2; ++click) {
        SCOPED_TRACE(click == 0 ? "opening" : "closing");
        const double before = headerTop();
        const auto title = canvas->headerTitleBox(header);
        ASSERT_TRUE(title);
        QTest::mouseClick(canvas, Qt::LeftButton, {}, title->center().toPoint());
        ASSERT_TRUE(runUntil([&] { return expanded() == (click == 0); })) << "the click did not toggle the row";
        ASSERT_TRUE(runUntil([&] { return !view->backfillPending(); }));
        settle();
        const double last = lastBottom(), chrome = chromeTop(), top = headerTop();
        EXPECT_LE(last, chrome + 0.5) << "the last line ends " << last - chrome << " below the top of the pills and the composer";
        if (std::abs(top - before) > 0.5) {
            // The row moved, up as the card opened and down as it closed,
            // only as far as the end takes: the view is at its end.
            if (click == 0) EXPECT_LT(top, before) << "the row went down as the card opened";
            else EXPECT_GT(top, before) << "the row went up as the card closed";
            EXPECT_EQ(bar->value(), bar->maximum()) << "the row moved with the view short of the end";
            EXPECT_GE(top, view->mapTo(screen, QPoint(0, 0)).y() + view->topInset() - 0.5) << "the row went under the top chrome";
        }
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    }
}

// A turn that goes on while its window is minimised changes nothing on
// screen: the transcript keeps its rows and the reveal stands still; once
// the window is back, the reload put off runs and the reveal goes on.
TEST_F(ChatLiveWindowTest, AMinimisedWindowPutsItsReloadAndRevealOffUntilItIsBack)
{
    openChat();
    const std::string before = "Words before the question, shown at once. ";
    const std::string after = "And the words after it, which come while the window is down.";
    std::string streamed = "A streamed answer that goes on and on:";
    for (int word = 0; word < 80; ++word) streamed += " word";
    claude_testing::writeScenario(chat->conversationID, {
        liveUser,
        liveInit,
        liveStreamStart,
        liveDelta(before),
        liveAsk("perm-1"),
        liveAnswered("perm-1"),
        liveDelta(after),
        R"({"sleep":300})",
        liveReply(liveText(before + after)),
        liveDone,
        // The next turn streams and holds on.
        liveUser,
        liveStreamStart,
        liveDelta(streamed),
        R"({"sleep":30000})",
    });
    send("look");
    ASSERT_TRUE(claude_testing::waitUntil([&] { return !chat->pendingPermissions().empty(); }, std::chrono::seconds(20)));
    TranscriptView *view = transcript();
    ASSERT_TRUE(view);
    const auto feedHas = [&](const std::string &words) {
        const QString wanted = QString::fromStdString(words).trimmed();
        for (size_t index = 0; index < view->canvas()->feed().size(); ++index)
            if (view->canvas()->rowText(index).value_or(QString()).contains(wanted)) return true;
        return false;
    };
    ASSERT_TRUE(runUntil([&] {
        *clock += 0.016;
        view->revealTick();
        return feedHas(before);
    }));

    window->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(window->windowState() & Qt::WindowMinimized);
    const size_t rows = view->canvas()->feed().size();
    const std::string card = chat->pendingPermissions().front().id;
    chat->answerPermissionVerdict(card, PermissionVerdict::Allow);
    ASSERT_TRUE(turnEnds());
    ASSERT_NE(chat->messages().back()->text().find("while the window is down"), std::string::npos) << "the turn went on";
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    EXPECT_FALSE(feedHas(after)) << "no reload while minimised";
    EXPECT_EQ(view->canvas()->feed().size(), rows);

    window->setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(runUntil([&] { return feedHas(after); })) << "the reload put off runs once the window is back";

    // A reply streaming while the window is minimised is not revealed
    // until it is back.
    send("and more");
    std::string tail;
    ASSERT_TRUE(claude_testing::waitUntil([&] {
        QApplication::processEvents();
        tail.clear();
        for (size_t index = 0; index < view->rows().size(); ++index)
            if (const auto context = view->rowContext(index); context && context->block.kind() == MessageBlock::Kind::StreamingTail)
                tail = view->rows()[index].key();
        return !tail.empty() && chat->messages().back()->text().size() > 100;
    }, std::chrono::seconds(20)));
    window->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(window->windowState() & Qt::WindowMinimized);
    const int hidden = view->revealedLength(tail);
    ASSERT_LT(hidden, int(chat->messages().back()->text().size()));
    for (int step = 0; step < 3; ++step) {
        *clock += 0.016;
        view->revealTick();
        QApplication::processEvents();
    }
    EXPECT_EQ(view->revealedLength(tail), hidden) << "no reveal while minimised";
    window->setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(runUntil([&] { return view->revealRunning(); }));
    *clock += 0.016;
    view->revealTick();
    EXPECT_GT(view->revealedLength(tail), hidden) << "the reveal goes on once the window is back";
}

// A reply that ends while its window is in the back is the chat's unread
// anchor: the view shows its first row near the top, and the anchor stays
// until the chat's pane is the active one in the key window.
TEST_F(ChatLiveWindowTest, AReplyEndingAwayStaysUnreadUntilTheKeyWindowsActivePaneShowsIt)
{
    const auto other = chatWithAPaneBeside();
    ASSERT_TRUE(other);
    const std::shared_ptr<AppModel> &model = window->model();
    // The other pane shows a file of its own.
    model->activatePane(other);
    std::ofstream(folder + "/project/other.txt") << "other\n";
    model->openFile(folder + "/project/other.txt");
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    NativeEditorView *otherEditor = nullptr;
    ASSERT_TRUE(runUntil([&] {
        EditorColumn *otherColumn = content->detail()->column(other->id);
        otherEditor = otherColumn ? dynamic_cast<NativeEditorView *>(otherColumn->contentView()) : nullptr;
        return otherEditor && otherEditor->textView();
    }));
    model->activatePane(chatPane);
    TranscriptView *view = afterALongFirstTurn(askingTurn("perm-2"));
    ASSERT_TRUE(view);
    QScrollBar *bar = view->verticalScrollBar();
    EXPECT_FALSE(chat->unreadAnchorID()) << "a reply read as it came is no news";

    // Another window takes the keyboard while the turn runs.
    QWidget front;
    const std::string reply = secondReplyEndedAway(front);
    ASSERT_FALSE(reply.empty());
    // The reader was at the end: the reply's first row is brought near the top.
    const auto top = replyTopOnScreen(view, reply);
    ASSERT_TRUE(top);
    EXPECT_NEAR(*top, unreadTopContext(), 0.5);
    EXPECT_FALSE(view->following());

    // Its pane is the active one, but the window is in the back: unread.
    bar->setValue(bar->value() + 1);
    settle();
    EXPECT_EQ(chat->unreadAnchorID(), reply) << "a window in the back keeps the anchor";
    // The window is key again, but another pane is the active one, where
    // the keyboard goes back to: unread.
    model->activatePane(other);
    otherEditor->textView()->setFocus();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(runUntil([&] { return chat->isWindowKey; }));
    EXPECT_FALSE(chat->isPaneActive);
    bar->setValue(bar->value() - 1);
    settle();
    EXPECT_EQ(chat->unreadAnchorID(), reply) << "an inactive pane keeps the anchor";
    // Its pane active in the key window, with the reply on screen: read.
    model->activatePane(chatPane);
    EXPECT_TRUE(runUntil([&] { return !chat->unreadAnchorID(); })) << "seen in the key window's active pane";
    EXPECT_NEAR(*replyTopOnScreen(view, reply), unreadTopContext(), 1.5) << "the view stays where the reader met the reply";
}

// A reply that ends while its window is in the back waits as unread on
// screen; the window coming to the front, with nothing scrolled or
// changed, is the reader seeing it.
TEST_F(ChatLiveWindowTest, AnUnreadReplyOnScreenIsSeenWhenItsWindowComesToTheFront)
{
    openChat();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    TranscriptView *view = afterALongFirstTurn(askingTurn("perm-3"));
    ASSERT_TRUE(view);
    QWidget front;
    const std::string reply = secondReplyEndedAway(front);
    ASSERT_FALSE(reply.empty());
    const auto top = replyTopOnScreen(view, reply);
    ASSERT_TRUE(top);
    ASSERT_GE(*top, 0);
    ASSERT_LT(*top, view->viewport()->height()) << "the reply is on screen";
    EXPECT_EQ(chat->unreadAnchorID(), reply) << "unread while its window is in the back";
    const int place = view->verticalScrollBar()->value();

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(runUntil([&] { return !chat->unreadAnchorID(); })) << "seen once its window is the key window";
    EXPECT_EQ(view->verticalScrollBar()->value(), place) << "nothing scrolled";
}

// A reply that ends in a pane of the key window that is not the active
// one asks the transcript to reveal it: a reader at the end glides to its
// first row; a reader scrolled up stays, and the request waits as the
// chat's unread anchor until the pane is the active one.
TEST_F(ChatLiveWindowTest, AReplyEndingInAnInactivePaneIsRevealedFromTheEndOrWaitsAsTheUnreadAnchor)
{
    const auto other = chatWithAPaneBeside();
    ASSERT_TRUE(other);
    const std::shared_ptr<AppModel> &model = window->model();
    model->activatePane(chatPane);
    std::vector<std::string> later = askingTurn("perm-2");
    for (const std::string &step : askingTurn("perm-3")) later.push_back(step);
    TranscriptView *view = afterALongFirstTurn(later);
    ASSERT_TRUE(view);
    QScrollBar *bar = view->verticalScrollBar();

    // The reader keeps to the end while another pane is the active one.
    send("second");
    model->activatePane(other);
    ASSERT_TRUE(runUntil([&] { return !chat->isPaneActive; }));
    allow();
    ASSERT_TRUE(turnEnds());
    const std::string second = chat->messages().back()->id();
    ASSERT_TRUE(runUntil([&] { return chat->unreadAnchorID() == second; }));
    ASSERT_TRUE(view->gliding()) << "the reveal glides from the end " << bar->value() << " of " << bar->maximum() << " top " << replyTopOnScreen(view, second).value_or(-1) << " req " << chat->revealAnchorRequest().value_or("-");
    *clock += 0.31;
    view->glideTick();
    EXPECT_FALSE(view->gliding());
    EXPECT_NEAR(*replyTopOnScreen(view, second), unreadTopContext(), 0.5) << "the reply's first row near the top";
    ASSERT_TRUE(runUntil([&] { return !chat->revealAnchorRequest(); })) << "the request is served once";
    settle();
    EXPECT_EQ(chat->unreadAnchorID(), second) << "unread while its pane is not the active one";
    model->activatePane(chatPane);
    ASSERT_TRUE(runUntil([&] { return !chat->unreadAnchorID(); })) << "read once its pane is active";

    // Now the reader scrolls up while the next reply comes.
    send("third");
    model->activatePane(other);
    ASSERT_TRUE(runUntil([&] { return !chat->isPaneActive; }));
    ASSERT_TRUE(cardShown());
    ASSERT_TRUE(runUntil([&] {
        // The send's glide to the end, on the test's clock.
        *clock += 0.31;
        if (view->gliding()) view->glideTick();
        return !view->gliding() && bar->value() == bar->maximum();
    }));
    settle();
    bar->setValue(bar->maximum() - 200);
    ASSERT_TRUE(runUntil([&] { return !view->following(); })) << bar->value() << " of " << bar->maximum() << " gliding " << view->gliding();
    const int place = bar->value();
    allow();
    ASSERT_TRUE(turnEnds());
    const std::string third = chat->messages().back()->id();
    ASSERT_TRUE(runUntil([&] { return chat->unreadAnchorID() == third && !chat->revealAnchorRequest(); }))
        << "the request waits as the unread anchor";
    settle();
    EXPECT_FALSE(view->gliding()) << "a reader scrolled up stays";
    EXPECT_EQ(bar->value(), place);
    EXPECT_EQ(chat->unreadAnchorID(), third);
    EXPECT_FALSE(chat->revealAnchorRequest());
    model->activatePane(chatPane);
    EXPECT_TRUE(runUntil([&] { return !chat->unreadAnchorID(); })) << "read once its pane is active in the key window";
    EXPECT_EQ(bar->value(), place);
}

// A column that lays its chrome over the chat's screen: the transcript's
// first row starts below the chrome, an unread reply's first row lands
// below it with some earlier text above, and a found match is brought to
// 30 % of the height between the chrome and the composer's band (at most
// 140 points), measured from the chrome's edge.
TEST_F(ChatLiveWindowTest, TheChromeOverTheTranscriptsTopKeepsItsStartAnUnreadReplyAndAFoundMatchBelowIt)
{
    openChat();
    TranscriptView *view = afterASecondLongReply();
    ASSERT_TRUE(view);
    QScrollBar *bar = view->verticalScrollBar();
    const std::string question = chat->messages()[0]->id();
    const std::string reply = chat->messages()[1]->id();
    ASSERT_EQ(chat->messages()[1]->role(), Role::Assistant);
    bar->setValue(0);
    settle();
    const double startWithout = firstRowOf(view, question)->second - bar->value();

    const double chrome = 40;
    screen->setColumnTopInset(screen->y() + chrome);
    ASSERT_EQ(view->topInset(), chrome);
    settle();
    bar->setValue(0);
    settle();
    EXPECT_NEAR(firstRowOf(view, question)->second - bar->value(), startWithout + chrome, 0.5) << "the first row starts below the chrome";

    // At the end, the chat names the first reply as unread: its first row
    // comes to the top, under the chrome and the earlier text's room, or
    // as near as the transcript's start lets it (the question above it may
    // be shorter than that room).
    bar->setValue(bar->maximum());
    settle();
    chat->setUnreadAnchorID(reply);
    ASSERT_TRUE(runUntil([&] { return bar->value() < bar->maximum() - 100; })) << "the view goes to the unread reply";
    settle();
    const double replyTop = firstRowOf(view, reply)->second;
    EXPECT_NEAR(*replyTopOnScreen(view, reply), std::min(replyTop, chrome + unreadTopContext()), 0.5);

    // A match early in the second reply is brought into view.
    const auto second = firstRowOf(view, chat->messages()[3]->id());
    ASSERT_TRUE(second);
    const auto index = view->canvas()->rowIndexOf(second->first);
    ASSERT_TRUE(index);
    view->findSnapshot();
    const int location = int(view->canvas()->rowText(*index).value_or(QString()).indexOf(QStringLiteral("Second paragraph 5,")));
    ASSERT_GE(location, 0);
    view->revealMatch(ProseMatch{second->first, *index, std::string(), ProseRange{size_t(location), 6}});
    const auto match = view->canvas()->rangeRect(second->first, location, 6);
    ASSERT_TRUE(match);
    const double usable = view->viewport()->height() - chrome - view->bottomInset();
    ASSERT_LT(bar->value(), bar->maximum()) << "the match is not at the end";
    EXPECT_NEAR(match->top() - bar->value(), chrome + std::min(usable * 0.3, 140.0), 1) << usable << " at " << bar->value() << " of " << bar->maximum();
}

// A turn that waits for the user is not live: its strip stands over its
// row at the end, but once the reader scrolls up nothing is kept at the
// foot, and the canvas draws the row's still glyph itself. Answered, the
// turn is live again and the glyph is kept at the foot; when it waits
// again the glyph is let go, its views hidden a turn later. In summary
// mode the row is 13 points of room and the strip's 28, and the strip is
// made again for it.
TEST_F(ChatLiveWindowTest, AWaitingTurnKeepsNothingAtTheFootAndSummaryModeGivesTheStripLessRoom)
{
    openChat();
    TranscriptView *view = afterALongFirstTurn({
        liveUser,
        liveStreamStart,
        liveDelta("Looking. "),
        liveAsk("perm-a"),
        liveAnswered("perm-a"),
        liveDelta("Still looking. "),
        liveAsk("perm-b"),
        liveAnswered("perm-b"),
        liveReply(liveText("Looking. Still looking. Done.")),
        liveDone,
    });
    ASSERT_TRUE(view);
    QScrollBar *bar = view->verticalScrollBar();
    TranscriptCanvasView *canvas = view->canvas();
    const auto [layer, stripHost, glyphHost] = statusHosts();
    send("second");
    ASSERT_TRUE(cardShown());
    ASSERT_TRUE(runUntil([&] {
        *clock += 0.31;
        if (view->gliding()) view->glideTick();
        return !view->gliding() && bar->value() == bar->maximum() && stripHost->isVisible();
    })) << "at the end the waiting turn's strip stands over its row";
    EXPECT_FALSE(view->turnIsLive());
    EXPECT_EQ(stripHost->height(), 48) << "20 of room and the strip";
    // Placed at first as 64 points wide, then as wide as the strip says it is.
    const auto *shownStrip = findChildOfType<LiftedStatusStripView>(stripHost, Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(shownStrip);
    ASSERT_NE(std::lround(shownStrip->naturalWidth()), 64);
    EXPECT_TRUE(runUntil([&] { return std::abs(stripHost->width() - shownStrip->naturalWidth()) <= 1; }))
        << stripHost->width() << " for " << shownStrip->naturalWidth();
    EXPECT_FALSE(view->statusHeld());

    // Scrolled up while the turn waits: nothing at the foot.
    bar->setValue(bar->maximum() - 300);
    settle();
    EXPECT_FALSE(stripHost->isVisible()) << "following " << view->following() << ", at " << bar->value() << " of " << bar->maximum()
                                         << ", gliding " << view->gliding() << ", live " << view->turnIsLive();
    EXPECT_FALSE(glyphHost->isVisible());
    EXPECT_FALSE(canvas->statusGlyphHidden()) << "the canvas draws the row's glyph";
    EXPECT_FALSE(chat->statusGlyphLifted());

    // Answered: live again, the glyph kept at the foot.
    allow();
    ASSERT_TRUE(runUntil([&] { return glyphHost->isVisible(); })) << "the live turn keeps its glyph at the foot";
    EXPECT_TRUE(view->turnIsLive());
    EXPECT_TRUE(chat->statusGlyphLifted());
    EXPECT_TRUE(canvas->statusGlyphHidden());

    // It waits again: the glyph is let go at once, its views a turn later.
    std::optional<bool> shownWhenLetGo;
    const Connection watch = chat->changed.connect([&](AssistantState::Field field) {
        if (field == AssistantState::Field::StatusGlyphLifted && !chat->statusGlyphLifted() && !shownWhenLetGo)
            shownWhenLetGo = glyphHost->isVisible();
    });
    ASSERT_TRUE(cardShown());
    ASSERT_TRUE(runUntil([&] { return shownWhenLetGo.has_value(); }));
    EXPECT_TRUE(*shownWhenLetGo) << "the views stay up until the next turn of the event loop";
    settle();
    EXPECT_FALSE(glyphHost->isVisible());
    EXPECT_FALSE(canvas->statusGlyphHidden());

    // Summary mode: less room over the strip, and a strip made for it.
    const auto *before = findChildOfType<LiftedStatusStripView>(stripHost, Qt::FindDirectChildrenOnly);
    chat->hub().settings().setTranscriptMode(TranscriptMode::Summary);
    struct Restore {
        AssistantState &chat;
        ~Restore() { chat.hub().settings().setTranscriptMode(TranscriptMode::Normal); }
    } restore{*chat};
    ASSERT_TRUE(runUntil([&] { return view->mode() == TranscriptMode::Summary; }));
    view->scrollToY(view->verticalScrollBar()->maximum());
    ASSERT_TRUE(runUntil([&] { return stripHost->isVisible(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->statusTopPadding(), 13);
    EXPECT_EQ(stripHost->height(), 41) << "13 of room and the strip";
    const auto position = canvas->rowPosition(canvas->feed().back().key);
    ASSERT_TRUE(position);
    EXPECT_EQ(position->second, 41);
    const auto *after = findChildOfType<LiftedStatusStripView>(stripHost, Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before) << "the strip is made again for the mode";
    allow();
    ASSERT_TRUE(turnEnds());
}

// An unread reply named while the reader is up the chat, in the key
// window's active pane, leaves the reader where they are: the anchor is
// taken as applied there and counts as seen at once, though its row is
// not on screen and nothing scrolls.
TEST_F(ChatLiveWindowTest, AnUnreadReplyNamedWhileTheReaderIsUpTheChatLeavesThemThereAndCountsAsSeen)
{
    openChat();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    TranscriptView *view = afterASecondLongReply();
    ASSERT_TRUE(view);
    ASSERT_TRUE(runUntil([&] { return chat->isWindowKey && chat->isPaneActive; }));
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(0);
    ASSERT_TRUE(runUntil([&] { return !view->following(); }));
    settle();
    const std::string reply = chat->messages()[3]->id();
    ASSERT_GT(*replyTopOnScreen(view, reply), view->viewport()->height()) << "the reply's first row is off screen";

    chat->setUnreadAnchorID(reply);
    EXPECT_TRUE(runUntil([&] { return !chat->unreadAnchorID(); })) << "applied where the reader is, and so seen";
    EXPECT_EQ(bar->value(), 0) << "the reader stays";
}

// Opening a card while the reader follows the end of a live turn holds
// following a moment (0.35 s on the transcript's clock), so the opening is
// not pulled away; then
// following is decided again by where the reader is. Closing one holds
// nothing.
TEST_F(ChatLiveWindowTest, OpeningACardHoldsFollowingAMomentAndClosingItDoesNot)
{
    openChat();
    claude_testing::writeScenario(chat->conversationID, {
        liveUser,
        liveInit,
        liveReply(liveText(longAnswer("Before", 20)) + "," + liveBash("t1", "make")),
        liveResult("t1", "built\nok\n"),
        liveStreamStart,
        liveDelta("And now the rest. "),
        // The turn stays live past the test.
        R"({"sleep":30000})",
    });
    send("build it");
    ASSERT_TRUE(claude_testing::waitUntil([&] { return chat->messages().size() >= 2 && chat->messages().back()->text().find("the rest") != std::string::npos; },
                                          std::chrono::seconds(20)));
    TranscriptView *view = transcript();
    ASSERT_TRUE(view);
    TranscriptCanvasView *canvas = view->canvas();
    QScrollBar *bar = view->verticalScrollBar();
    std::string header;
    ASSERT_TRUE(runUntil([&] {
        *clock += 0.05;
        if (view->gliding()) view->glideTick();
        view->revealTick();
        header.clear();
        // The command's card: drawn by the canvas, or by its block view.
        for (size_t index = 0; index < view->rows().size(); ++index)
            if (const auto context = view->rowContext(index); context && !context->card.empty() && context->block.kind() == MessageBlock::Kind::Item)
                header = view->rows()[index].key();
        return !header.empty() && !view->gliding() && bar->value() == bar->maximum() && !view->backfillPending();
    }, std::chrono::seconds(20)));
    ASSERT_TRUE(view->turnIsLive());
    ASSERT_TRUE(view->following());
    const auto held = [&] {
        const JSONValue report = view->diagnostics();
        const JSONValue *hold = report.find("followHeld");
        return hold && hold->asBool().value_or(false);
    };
    // Open, the card shows its output: in a row of its own, or in its view.
    const size_t closedRows = view->rows().size();
    const double closedHeight = canvas->rowPosition(header)->second;
    const auto expanded = [&] {
        const auto position = canvas->rowPosition(header);
        return view->rows().size() > closedRows || (position && position->second > closedHeight + 5);
    };
    const auto click = [&] {
        const auto position = canvas->rowPosition(header);
        const auto box = canvas->headerTitleBox(header);
        QPointF at = box ? box->center() : QPointF(canvas->textLeft() + 60, position->first + 12);
        // A block view showing the card folds it from its header's title.
        const CanvasRow &row = canvas->feed()[*canvas->rowIndexOf(header)];
        if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind); block && block->view && block->view->isDisclosureHeader())
            if (const auto title = block->view->disclosureTitleBox(block->viewWidth(canvas->measure())))
                at = title->center() + block->box(QRectF(canvas->textLeft(), position->first, canvas->measure(), row.height)).topLeft();
        QTest::mouseClick(canvas, Qt::LeftButton, {}, at.toPoint());
    };
    ASSERT_FALSE(expanded());
    EXPECT_FALSE(held());

    const int64_t bump = view->toggleBump();
    click();
    ASSERT_TRUE(runUntil([&] { return expanded(); })) << header << " kind " << canvas->feed()[*canvas->rowIndexOf(header)].kind.index() << " bump " << view->toggleBump() - bump
        << " at " << canvas->rowPosition(header)->first << "+" << canvas->rowPosition(header)->second << " box " << bool(canvas->headerTitleBox(header)) << " bar " << bar->value();
    EXPECT_EQ(view->toggleBump(), bump + 1);
    EXPECT_TRUE(held()) << "the opening holds following";
    // 0.35 s on the transcript's clock.
    *clock += 0.34;
    settle();
    EXPECT_TRUE(held()) << "still, 0.34 s on";
    *clock += 0.02;
    ASSERT_TRUE(runUntil([&] { return !held(); }, std::chrono::seconds(5))) << "then no longer";
    EXPECT_EQ(view->following(), bar->value() >= bar->maximum() - 16) << "then following is decided by where the reader is";

    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    click();
    ASSERT_TRUE(runUntil([&] { return !expanded(); }));
    EXPECT_EQ(view->toggleBump(), bump + 2);
    EXPECT_FALSE(held()) << "a closing holds nothing";
}

// The status row at the end can lie below the visible foot while the
// reader is at the end only while the rows wait for a reload: in a
// minimised window, where reloads are put off, a composer that grows
// raises the foot over the row. The strip is lifted to the new foot,
// clear of the composer; once the window is back the rows take the new
// room and the strip stands over its row again.
TEST_F(ChatLiveWindowTest, AComposerGrowingInAMinimisedWindowLiftsTheStripToTheFootUntilTheRowsTakeTheRoom)
{
    openChat();
    TranscriptView *view = afterALongFirstTurn({liveUser, liveStreamStart, liveDelta("A short start of the reply. "), R"({"sleep":30000})"});
    ASSERT_TRUE(view);
    send("second");
    ASSERT_TRUE(streams("short start"));
    QScrollBar *bar = view->verticalScrollBar();
    TranscriptCanvasView *canvas = view->canvas();
    const auto [layer, stripHost, glyphHost] = statusHosts();
    const auto foot = [&] { return view->viewport()->mapTo(screen, QPoint(0, 0)).y() + view->viewport()->height() - view->bottomInset(); };
    ASSERT_TRUE(atTheEndWithTheStrip(view));
    EXPECT_FALSE(view->statusHeld());
    EXPECT_NEAR(stripHost->y(), statusTop(view), 1);

    window->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(window->windowState() & Qt::WindowMinimized);
    const double inset = view->bottomInset();
    const double rowTop = statusTop(view);
    ComposerTextView *field = screen->composer()->textView();
    QTest::keyClicks(field, "one");
    for (const char *line : {"two", "three", "four"}) {
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(field, line);
    }
    ASSERT_TRUE(runUntil([&] { return view->bottomInset() > inset + 20; })) << "the composer grows";
    settle();
    EXPECT_EQ(bar->value(), bar->maximum()) << "the reader is at the end";
    EXPECT_NEAR(statusTop(view), rowTop, 0.5) << "the rows wait for the window";
    ASSERT_GT(statusTop(view) + stripHost->height(), foot() + 0.5) << "the row lies below the foot";
    EXPECT_TRUE(stripHost->isVisible()) << "the whole strip is lifted";
    EXPECT_FALSE(glyphHost->isVisible());
    EXPECT_TRUE(view->statusHeld());
    EXPECT_NEAR(stripHost->y() + stripHost->height(), foot(), 1) << "to the visible foot";
    EXPECT_TRUE(chat->statusStatsLifted());
    EXPECT_TRUE(canvas->statusGlyphHidden());

    window->setWindowState(Qt::WindowNoState);
    ASSERT_TRUE(runUntil([&] { return !view->statusHeld() && stripHost->isVisible() && bar->value() == bar->maximum(); }))
        << "the rows take the new room";
    EXPECT_NEAR(stripHost->y(), statusTop(view), 1);
    EXPECT_LE(statusTop(view) + stripHost->height(), foot() + 0.5);
}

// While a turn streams, its status strip stands over the status row when
// the reader is at the end; scrolled up, only the glyph stays, at the foot
// of the visible rows, on a wash of the background that gives way by the
// share of the circle under it that the rows ink: the text beneath shows
// through it by that share.
TEST_F(ChatLiveWindowTest, TheStatusStripStandsOverItsRowThenKeepsItsGlyphAtTheFootOnAWashThatGivesWayToText)
{
    TranscriptView *view = liveReplyUnderALongAnswer();
    ASSERT_TRUE(view);
    QScrollBar *bar = view->verticalScrollBar();
    TranscriptCanvasView *canvas = view->canvas();
    const auto [layer, stripHost, glyphHost] = statusHosts();
    ASSERT_TRUE(atTheEndWithTheStrip(view) && screen->statusStrip()) << "the strip shows while the turn runs";

    // In place: over the status row, at the text column's edge.
    EXPECT_NEAR(stripHost->y(), statusTop(view), 1);
    EXPECT_EQ(stripHost->x(), canvas->mapTo(screen, QPoint(int(canvas->columnLeft()), 0)).x());
    EXPECT_FALSE(view->statusHeld());
    EXPECT_TRUE(canvas->statusGlyphHidden()) << "the canvas leaves the row's glyph to the strip";
    EXPECT_TRUE(chat->statusStatsLifted());
    EXPECT_FALSE(glyphHost->isVisible());

    // Scrolled up: the glyph alone, at the foot, the stats put away.
    bar->setValue(bar->maximum() - 300);
    ASSERT_TRUE(runUntil([&] { return glyphHost->isVisible() && !view->following(); }));
    EXPECT_FALSE(screen->statusStrip());
    tamb::testing::expectTheGlyphAloneAtTheFoot(*view, *chat, *stripHost, *glyphHost, *screen);
    // The layer makes its glyph view again when what it shows changes, and the
    // old one goes only later: the shown one is the one not hidden, looked up
    // anew after every run of the event loop.
    const auto shownSticky = [&]() -> StickyStatusView * {
        for (StickyStatusView *made : findChildrenOfType<StickyStatusView>(glyphHost))
            if (!made->isHidden()) return made;
        return nullptr;
    };
    ASSERT_TRUE(shownSticky());

    // Where text lies under the glyph, its wash gives way. The text stands
    // 20 points into the column, under the glyph's right half: the view
    // scrolls until lines lie under half the wash at least.
    for (int step = 0; step < 40 && layer->washOpacity() > 0.5; ++step) {
        bar->setValue(bar->value() - 3);
        QApplication::processEvents();
    }
    const double opacity = layer->washOpacity();
    ASSERT_LT(opacity, 0.6) << "text under the glyph";
    ASSERT_TRUE(glyphHost->isVisible());
    QApplication::processEvents();
    StickyStatusView *sticky = shownSticky();
    ASSERT_TRUE(sticky);
    StatusWashView *wash = sticky->wash();
    // With the wash, and what the window shows there without it (the
    // transcript's foot fades its text a little of its own).
    const auto [shown, beneath] = overAndBeneath(wash);
    ASSERT_EQ(layer->washOpacity(), opacity);
    // The glyph's own ink is left out.
    QImage glyphInk(wash->size(), QImage::Format_ARGB32_Premultiplied);
    glyphInk.fill(Qt::transparent);
    sticky->glyph()->render(&glyphInk, sticky->glyph()->mapTo(sticky, QPoint(0, 0)) - wash->pos(), QRegion(), QWidget::DrawChildren);
    const QImage washImage = wash->washImage().scaled(wash->size()).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), wash->size());
    ASSERT_EQ(beneath.size(), wash->size());
    const QColor background = shown.pixelColor(0, 0);
    double inkBeneath = 0, inkShown = 0, expected = 0, fullWash = 0;
    for (int y = 0; y < wash->height(); ++y)
        for (int x = 0; x < wash->width(); ++x) {
            if (qAlpha(glyphInk.pixel(x, y)) > 0) continue;
            const int under = colourDistance(beneath.pixelColor(x, y), background);
            if (under < 30) continue;
            const double alpha = qAlpha(washImage.pixel(x, y)) / 255.0;
            inkBeneath += under;
            inkShown += colourDistance(shown.pixelColor(x, y), background);
            expected += under * (1 - alpha * opacity);
            fullWash += under * (1 - alpha);
        }
    ASSERT_GT(inkBeneath, 2000) << "text lies under the wash";
    EXPECT_LT(fullWash, expected * 0.85) << "a full wash would hide the text more";
    EXPECT_NEAR(inkShown, expected, expected * 0.12) << "the text shows through the wash by its share: " << inkShown << " for " << expected
                                                      << ", a full wash " << fullWash << ", opacity " << opacity;
}

// Light and Dark flipped from Settings while the glyph waits at the foot:
// its wash takes the new background at once, so it shows nothing of its
// own where only the transcript's background lies beneath.
TEST_F(ChatLiveWindowTest, TheStickyGlyphsWashTakesTheNewLookWhenLightAndDarkFlip)
{
    ASSERT_FALSE(applicationIsDark()) << "the tests' desktop is light";
    SettingsWindowController &settings = SettingsWindowController::shared();
    settings.defaults = &defaults;
    struct Restore {
        SettingsWindowController &settings;
        ~Restore()
        {
            settings.close();
            settings.defaults = nullptr;
            SettingsModel::shared().setAppearance(AppearancePreference::system);
        }
    } restore{settings};
    TranscriptView *view = liveReplyUnderALongAnswer();
    ASSERT_TRUE(view);
    QScrollBar *bar = view->verticalScrollBar();
    StatusGlyphLayerView *layer = screen->statusLayer();
    QWidget *glyphHost = layer->host(StatusGlyphLayerView::Slot::Glyph);
    ASSERT_TRUE(atTheEndWithTheStrip(view));
    bar->setValue(bar->maximum() - 300);
    ASSERT_TRUE(runUntil([&] { return glyphHost->isVisible() && !view->following(); }));
    const auto shownSticky = [&]() -> StickyStatusView * {
        for (StickyStatusView *made : findChildrenOfType<StickyStatusView>(glyphHost))
            if (!made->isHidden()) return made;
        return nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return shownSticky() != nullptr; }));

    // The pixels of the wash's square that differ from the background,
    // where the background alone lies beneath (no text) outside the glyph
    // (whose live ink moves between two pictures), and how many such pixels
    // there are.
    const auto washOverBackground = [&](bool dark) -> std::pair<int, int> {
        StickyStatusView *sticky = shownSticky();
        if (!sticky || !glyphHost->isVisible()) return {0, 0};
        StatusWashView *wash = sticky->wash();
        const auto [shown, beneath] = overAndBeneath(wash);
        const QRect glyph = QRect(sticky->glyph()->mapTo(sticky, QPoint(0, 0)) - wash->pos(), sticky->glyph()->size()).adjusted(-1, -1, 1, 1);
        const QColor background = EditorPalette::background(dark);
        int apart = 0, plain = 0;
        for (int y = 0; y < std::min(shown.height(), beneath.height()); ++y)
            for (int x = 0; x < std::min(shown.width(), beneath.width()); ++x) {
                if (glyph.contains(x, y) || colourDistance(beneath.pixelColor(x, y), background) > 6) continue;
                ++plain;
                if (colourDistance(shown.pixelColor(x, y), background) > 12) ++apart;
            }
        return {apart, plain};
    };
    std::pair<int, int> light = washOverBackground(false);
    ASSERT_GT(light.second, 40) << "background lies under the wash";
    EXPECT_EQ(light.first, 0) << "in the light look";
    // A wash the layer dims to nothing would show nothing of any colour.
    ASSERT_GT(layer->washOpacity(), 0.2);

    AppearancePicker *picker = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAppearancePicker(settings, picker));
    inDarkThenLight(picker, "to dark", "back to light", [&](bool dark) {
        ASSERT_TRUE(runUntil([&] { return view->viewport()->grab().toImage().pixelColor(2, 2) == EditorPalette::background(dark); }))
            << "the transcript takes the new look";
        ASSERT_TRUE(shownSticky()) << "the glyph still waits at the foot";
        std::pair<int, int> after;
        EXPECT_TRUE(runUntil([&] {
            after = washOverBackground(dark);
            return after.second > 40 && after.first == 0;
        }, std::chrono::seconds(5)))
            << after.first << " of " << after.second << " pixels over the background stand apart from it";
    });
}

// The cards of calls that finished while the reply goes on have their
// headers drawn by their own views; once the reply has ended the canvas
// draws them. Each header's chevron, its symbol and title, and its row's
// height stay where they were, so nothing in the row moves as the turn ends.
TEST_F(ChatLiveWindowTest, PixelsAFinishedCallsHeaderStaysPutWhenTheReplyEnds)
{
    openChat();
    const std::string task = R"({"type":"tool_use","id":"t2","name":"Task","input":{"description":"Review the parser","prompt":"Look"}})";
    // The turn waits for leave to go on, the reply under way.
    TranscriptView *view = sentThrough({
        liveUser,
        liveInit,
        liveReply(liveText("Building first.") + "," + liveBash("t1", "make")),
        liveResult("t1", "built\n"),
        liveReply(task),
        liveResult("t2", "It reads well."),
        liveStreamStart,
        liveDelta("Built and reviewed. "),
        liveAsk("go"),
        liveAnswered("go"),
        liveReply(liveText("Built and reviewed. All good.")),
        liveDone,
    }, "build it", true);
    ASSERT_TRUE(view);
    TranscriptCanvasView *canvas = view->canvas();
    const std::vector<std::string> titles{"Run it", "Review the parser"};
    // The header row showing a title, once its cell (if it has one) shows.
    const auto headerRow = [&](const std::string &title) -> std::optional<CanvasRow> {
        for (const CanvasRow &row : canvas->feed()) {
            if (const auto *header = std::get_if<CanvasRow::Header>(&row.kind); header && header->text.startsWith(QString::fromStdString(title)))
                return row;
            if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind);
                block && block->view->isDisclosureHeader() && block->view->plainText().startsWith(QString::fromStdString(title)))
                return row;
        }
        return std::nullopt;
    };
    // The runs of inked columns across a header's row (from the foot of the
    // room above it), then the first and last inked lines of each run.
    const auto inkRuns = [&](const CanvasRow &row) {
        const double gap = std::holds_alternative<CanvasRow::Block>(row.kind) ? std::get<CanvasRow::Block>(row.kind).gap
                                                                             : std::get<CanvasRow::Header>(row.kind).gap;
        const auto position = canvas->rowPosition(row.key);
        const QImage shot = view->viewport()->grab().toImage();
        const int top = int(std::lround(position->first + gap)) - view->verticalScrollBar()->value();
        const QImage line = shot.copy(0, top, int(canvas->textLeft() + 240), int(std::lround(position->second - gap)));
        const QColor background = line.pixelColor(0, line.height() / 2);
        const auto inked = [&](int x, int y) { return colourDistance(line.pixelColor(x, y), background) > 60; };
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < line.width(); ++x) {
            bool any = false;
            for (int y = 0; y < line.height() && !any; ++y) any = inked(x, y);
            if (!any) continue;
            // The glyphs of a word touch or nearly: a gap of a column or two stays in the run.
            if (!runs.empty() && x - runs.back().second <= 2) runs.back().second = x;
            else runs.push_back({x, x});
        }
        std::vector<std::pair<int, int>> lines;
        for (const auto &[from, to] : runs) {
            std::pair<int, int> span{line.height(), -1};
            for (int y = 0; y < line.height(); ++y)
                for (int x = from; x <= to; ++x)
                    if (inked(x, y)) span = {std::min(span.first, y), std::max(span.second, y)};
            lines.push_back(span);
        }
        runs.insert(runs.end(), lines.begin(), lines.end());
        return std::pair{position->second - gap, runs};
    };
    std::vector<std::pair<double, std::vector<std::pair<int, int>>>> during;
    for (const std::string &title : titles) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(runUntil([&] {
            const auto row = headerRow(title);
            return row && canvas->preparedIslands().empty() && view->islandCells().count(row->key);
        })) << "a header drawn by its own view while the reply goes on";
        during.push_back(inkRuns(*headerRow(title)));
    }
    allow();
    ASSERT_TRUE(turnEnds());
    for (size_t index = 0; index < titles.size(); ++index) {
        SCOPED_TRACE(titles[index]);
        ASSERT_TRUE(runUntil([&] {
            const auto row = headerRow(titles[index]);
            return row && std::holds_alternative<CanvasRow::Header>(row->kind);
        })) << "the canvas draws the header once the reply has ended";
        const auto after = inkRuns(*headerRow(titles[index]));
        EXPECT_EQ(during[index].first, after.first) << "the header's row keeps its height";
        const auto &before = during[index].second, &now = after.second;
        ASSERT_GE(now.size(), 4u) << "the chevron, then the title, across and down";
        ASSERT_EQ(before.size(), now.size()) << ::testing::PrintToString(before) << " then " << ::testing::PrintToString(now);
        for (size_t run = 0; run < now.size(); ++run) {
            EXPECT_NEAR(before[run].first, now[run].first, 1) << "run " << run << " starts in place";
            EXPECT_NEAR(before[run].second, now[run].second, 1) << "run " << run << " ends in place";
        }
    }
}

// The agent starts a background shell and a sub-agent and schedules a cron
// job during a turn: the chat's pill counts each kind with its glyph and the
// job's time, a click opens the popover whose status lines tick, a stop on a
// row reaches the agent, and the agent's next report takes the task away;
// a row's Copy Description puts exactly its headline on the clipboard.
TEST_F(ChatLiveWindowTest, TheAgentsBackgroundWorkShowsOnThePillAndStopsFromItsPopover)
{
    openChat();
    const std::string tasks = R"({"send":{"type":"system","subtype":"background_tasks_changed","tasks":[)"
                              R"({"task_id":"b1","task_type":"local_bash","description":"npm test"},)"
                              R"({"task_id":"a1","task_type":"local_agent","description":"Survey the tests"}]}})";
    // A daily job an hour from now: its next fire stays far beyond the
    // test, whatever the clock reads as it runs (a job every five minutes
    // read "firing…" when the test ran across a fifth minute).
    const std::string schedule = [] {
        const time_t later = time(nullptr) + 3600;
        struct tm local {};
        localtime_r(&later, &local);
        return std::to_string(local.tm_min) + " " + std::to_string(local.tm_hour) + " * * *";
    }();
    const std::string cron = liveReply(R"({"type":"tool_use","id":"c1","name":"CronCreate","input":{"cron":")" + schedule +
                                       R"(","prompt":"Poll the queue\nthen sleep","recurring":true}})");
    const std::string scheduled = R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"c1","content":"Scheduled"}]},)"
                                  R"("tool_use_result":{"id":"job1","recurring":true}}})";
    // The stop is answered once the scenario has seen it.
    const std::string holdStops = R"({"answer":{"subtype":"stop_task","wait":true}})";
    const std::string stopAsked = R"({"expect":{"type":"control_request","subtype":"stop_task"}})";
    const std::string stopAnswered
        = R"({"send":{"type":"control_response","response":{"subtype":"success","request_id":"$request_id","response":{}}}})";
    const std::string afterStop = R"({"send":{"type":"system","subtype":"background_tasks_changed","tasks":[)"
                                  R"({"task_id":"a1","task_type":"local_agent","description":"Survey the tests"}]}})";
    claude_testing::writeScenario(chat->conversationID, {holdStops, liveUser, liveInit, tasks, cron, scheduled, stopAsked,
                                                         stopAnswered, afterStop, R"({"hang":true})"});
    send("run the tests in the background");
    ASSERT_TRUE(claude_testing::waitUntil([&] { return chat->backgroundWork().tasks.size() == 2 && chat->scheduleTasks().size() == 1; },
                                          std::chrono::seconds(20)));
    ActionsPill *pill = screen->pills()->actionsPill();
    ASSERT_TRUE(pill);
    ASSERT_TRUE(runUntil([&] { return pill->isOpen() && pill->isDocked(); }, std::chrono::seconds(5))) << "the segment opens and docks";
    const auto entries = BackgroundTasksSegment::entries(pill->shownTasks());
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], std::make_pair(AssistantBackgroundTask::Kind::Agent, QStringLiteral("1")));
    EXPECT_EQ(entries[1], std::make_pair(AssistantBackgroundTask::Kind::Shell, QStringLiteral("1")));
    EXPECT_EQ(entries[2].first, AssistantBackgroundTask::Kind::Scheduled);
    const std::vector<AssistantBackgroundTask> rows = chat->scheduleTasks();
    EXPECT_EQ(rows[0].id, "scheduled-cron-job1");
    EXPECT_EQ(rows[0].description, "Poll the queue");
    EXPECT_EQ(entries[2].second.toStdString(), shortTimeText(rows[0].firesAt->unixTime())) << "the job's next fire time";
    EXPECT_NE(pill->segment()->toolTip().toStdString().find("1 agent, 1 shell running in the background; a scheduled task at "),
              std::string::npos);

    QTest::mouseClick(pill->segment(), Qt::LeftButton, {}, QPoint(14, pill->segment()->height() / 2));
    BackgroundTasksPopover *popover = pill->segment()->popover();
    ASSERT_TRUE(popover && popover->isVisible());
    // Where the keyboard is in the window as the popover opens.
    const QPointer<QWidget> holder = QApplication::focusWidget();
    ASSERT_TRUE(holder && holder->window() == window) << "the window holds the keyboard: " << keyboardHolder();
    EXPECT_EQ(popover->headlines(), (QStringList{"npm test", "Survey the tests", "Poll the queue"}));
    const QStringList before = popover->statusTexts();
    EXPECT_TRUE(before[2].startsWith(QString::fromStdString(schedule + " \u00B7 fires in "))) << before[2].toStdString();
    ASSERT_TRUE(runUntil([&] { return popover->statusTexts()[0] != before[0]; }, std::chrono::seconds(3))) << "the elapsed time ticks";
    EXPECT_EQ(popover->stopButton("scheduled-cron-job1"), nullptr) << "a schedule has no stop";

    QMenu *menu = popover->rowMenu("a1", popover);
    ASSERT_EQ(menu->actions().size(), 2);
    menu->actions()[1]->trigger();
    delete menu;
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Survey the tests");

    QWidget *stop = popover->stopButton("b1");
    ASSERT_TRUE(stop);
    QTest::mouseClick(stop, Qt::LeftButton, {}, stop->rect().center());
    EXPECT_TRUE(chat->backgroundWork().stopping.contains("b1"));
    ASSERT_TRUE(claude_testing::waitUntil([&] { return chat->backgroundWork().tasks.size() == 1; }, std::chrono::seconds(20)))
        << "the agent heard the stop and dropped the task";
    EXPECT_EQ(chat->backgroundWork().tasks[0].id, "a1");
    ASSERT_TRUE(runUntil([&] { return popover->headlines().size() == 2; }));
    EXPECT_EQ(popover->headlines(), (QStringList{"Survey the tests", "Poll the queue"}));

    // The click on the stop gave the popover the keyboard; Escape closes it
    // and the keyboard is back where it was in the window.
    QPointer<QWidget> shown = popover->window();
    ASSERT_TRUE(runUntil([&] { return shown && QApplication::activeWindow() == shown; })) << "the click left the keyboard in " << keyboardHolder();
    key(Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !shown || !shown->isVisible(); })) << "Escape closes the popover";
    EXPECT_TRUE(runUntil([&] { return QApplication::activeWindow() == window && QApplication::focusWidget() == holder; }))
        << "the keyboard is in " << keyboardHolder();
    chat->stop();
}

// In a narrow chat pane beside another, the turn's strip reaches the pills.
// When the background-work pill opens, then grows, while the strip shows,
// the strip gives way where the pill now begins: a click on the segment
// opens its popover, and the pointer over it is the segment's.
TEST_F(ChatLiveWindowTest, ThePillThatGrowsUnderAShowingStripTakesTheClickAndThePointer)
{
    // Two panes, the chat in a narrow one on the left.
    ASSERT_TRUE(chatWithAPaneBeside());
    const std::shared_ptr<AppModel> &model = window->model();
    window->resize(1000, 600);
    ASSERT_TRUE(runUntil([&] { return std::abs(screen->width() - 400) <= 60; })) << screen->width();
    model->activatePane(chatPane);
    const std::string shell = R"({"task_id":"b1","task_type":"local_bash","description":"npm test"})";
    const std::string agent = R"({"task_id":"a1","task_type":"local_agent","description":"Survey the tests"})";
    const auto tasks = [](const std::string &list) {
        return R"({"send":{"type":"system","subtype":"background_tasks_changed","tasks":[)" + list + "]}}";
    };
    claude_testing::writeScenario(chat->conversationID, {
        liveUser,
        liveInit,
        liveStreamStart,
        liveDelta("A short start of the reply. "),
        R"({"sleep":300})",
        tasks(shell),
        R"({"sleep":1500})",
        tasks(shell + "," + agent),
        // The turn stays live past the test.
        R"({"hang":true})",
    });
    send("run the tests in the background");
    ASSERT_TRUE(streams("short start"));
    TranscriptView *view = transcript();
    ASSERT_TRUE(view);
    ASSERT_TRUE(atTheEndWithTheStrip(view) && screen->statusStrip()) << "the strip shows while the turn runs";
    ActionsPill *pill = screen->pills()->actionsPill();
    ASSERT_TRUE(pill);
    // The pill opens, docks, and grows a second entry.
    ASSERT_TRUE(runUntil([&] {
        return pill->isOpen() && pill->isDocked() && pill->seamShown() && pill->labelEntries().size() == 2 && pill->layoutProgress() >= 1
            && !pill->sequencePending();
    }, std::chrono::seconds(20))) << "the segment opens with both kinds";
    settle();
    ASSERT_TRUE(screen->statusStrip()) << "the strip still shows";
    QWidget *stripHost = screen->statusLayer()->host(StatusGlyphLayerView::Slot::Strip);
    BackgroundTasksSegment *segment = pill->segment();
    const QRect segmentInWindow(segment->mapTo(window, QPoint(0, 0)), segment->size());
    const QRect stripInWindow(stripHost->mapTo(window, QPoint(0, 0)), stripHost->size());
    ASSERT_EQ(stripInWindow.top() < segmentInWindow.bottom() && stripInWindow.bottom() > segmentInWindow.top(), true)
        << "the strip stands level with the pills";
    EXPECT_LE(stripInWindow.right(), pill->mapTo(window, QPoint(0, 0)).x()) << "the strip ends where the pill begins";
    // What the window draws over the segment is the pill alone: the same
    // with the strip taken away.
    const auto drawn = [&] { return window->grab(segmentInWindow).toImage().convertToFormat(QImage::Format_ARGB32); };
    const QImage withStrip = drawn();
    stripHost->setVisible(false);
    const QImage withoutStrip = drawn();
    stripHost->setVisible(true);
    ASSERT_EQ(withStrip.size(), withoutStrip.size());
    int differing = 0;
    for (int y = 0; y < withStrip.height(); ++y)
        for (int x = 0; x < withStrip.width(); ++x) differing += colourDistance(withStrip.pixelColor(x, y), withoutStrip.pixelColor(x, y)) > 8;
    EXPECT_EQ(differing, 0) << "the strip draws over the segment";

    // The pointer over the segment's first entry is the segment's: its
    // hover hides the seam.
    const QPoint entry = segmentInWindow.topLeft() + QPoint(14, segment->height() / 2);
    ASSERT_TRUE(pill->seamVisible());
    // The pointer comes from the transcript above.
    QTest::mouseMove(window->windowHandle(), entry - QPoint(0, 80));
    QTest::mouseMove(window->windowHandle(), entry);
    EXPECT_TRUE(runUntil([&] { return !pill->seamVisible(); })) << "the segment has the pointer";
    // A click there opens the popover of both tasks.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, entry);
    BackgroundTasksPopover *popover = nullptr;
    ASSERT_TRUE(runUntil([&] { return (popover = segment->popover()) && popover->isVisible(); })) << "the click reached the segment";
    EXPECT_EQ(popover->headlines(), (QStringList{"npm test", "Survey the tests"}));
    popover->close();
    chat->stop();
}

// Replies of growing length, each ending while its chat's tab is in the
// back: brought forward with Ctrl+Tab, a reply that fits above the
// composer shows whole, its last row above it; one taller than that shows
// its first row near the top. Never its end under the composer while its
// start could have stayed in view.
TEST_F(ChatLiveWindowTest, AReplyThatEndedInTheBackShowsItsLastRowAboveTheComposerWhenItFits)
{
    ApplicationKeysFilter keyFilter{delegate};
    openChat();
    const std::string gates = folder + "/gates";
    std::filesystem::create_directories(gates);
    constexpr int longest = 16;
    std::vector<std::string> later;
    for (int paragraphs = 1; paragraphs <= longest; ++paragraphs) {
        const std::string gate = gates + "/" + std::to_string(paragraphs);
        for (const std::string &step : {liveUser, R"({"waitFor":)" + liveJSON(gate) + "}",
                                        liveReply(liveText(longAnswer("Reply " + std::to_string(paragraphs), paragraphs))), liveDone})
            later.push_back(step);
    }
    TranscriptView *view = afterALongFirstTurn(later);
    ASSERT_TRUE(view);
    int whole = 0, fromTheTop = 0;
    for (int paragraphs = 1; paragraphs <= longest; ++paragraphs) {
        SCOPED_TRACE("a reply of " + std::to_string(paragraphs) + " paragraphs");
        send("turn " + std::to_string(paragraphs));
        ASSERT_TRUE(runUntil([&] { return chat->isResponding(); }));
        // The other tab comes forward; the reply ends behind it.
        window->activateWindow();
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && screen->isAncestorOf(QApplication::focusWidget()); }))
            << "the composer holds the keyboard";
        // The chat's screen as the pane shows it: none while another tab
        // is in front, a new one when the chat comes back.
        const auto shownChat = [&]() -> AssistantChatView * {
            EditorColumn *shown = activeColumnOf(*window);
            auto *chatScreen = shown ? dynamic_cast<AssistantChatView *>(shown->contentView()) : nullptr;
            return chatScreen && chatScreen->isVisible() ? chatScreen : nullptr;
        };
        key(Qt::Key_Tab, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return !shownChat(); })) << "Ctrl+Tab shows the other tab";
        screen = nullptr;
        clocked = nullptr;
        std::ofstream(gates + "/" + std::to_string(paragraphs)) << "go\n";
        ASSERT_TRUE(turnEnds());
        const std::string reply = chat->messages().back()->id();
        settle();
        key(Qt::Key_Tab, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return (screen = shownChat()) != nullptr; })) << "Ctrl+Tab brings the chat back";
        view = transcript();
        ASSERT_TRUE(view);
        // Once the rows are placed: the reply's first and last rows on
        // the screen, and where the pills begin.
        double first = 0, last = 0;
        const bool placed = runUntil([&] {
            bool found = false;
            for (const auto &row : view->rows())
                if (row.messageID == reply)
                    if (const auto position = view->canvas()->rowPosition(row.key())) {
                        const double top = view->canvas()->mapTo(screen, QPointF(0, position->first)).y();
                        if (!found) first = top;
                        last = top + position->second;
                        found = true;
                    }
            return found && !view->backfillPending() && !chat->unreadAnchorID();
        });
        ASSERT_TRUE(placed) << "the reply is placed and seen";
        settle();
        const double composerTop = screen->composer()->mapTo(screen, QPoint(0, 0)).y();
        const double chromeBottom = view->mapTo(screen, QPoint(0, 0)).y() + view->topInset();
        if (last <= composerTop) {
            ++whole;
            EXPECT_GE(first, chromeBottom - 0.5) << "the whole reply shows";
            continue;
        }
        ++fromTheTop;
        EXPECT_NEAR(first - chromeBottom, unreadTopContext(), 1.5)
            << "the reply's last row ends " << last - composerTop << " below the composer's top: its first row near the top";
        EXPECT_GT(last - first, composerTop - chromeBottom) << "a reply that fits between the chrome and the composer shows whole";
    }
    EXPECT_GT(whole, 0);
    EXPECT_GT(fromTheTop, 0) << "the longest replies are taller than the view";
}

} // namespace
} // namespace tamb::shell
