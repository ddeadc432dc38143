// The band of cards in a chat tab of a real window, made with the
// application's content factories, over the real Claude back-end and the
// stand-in agent: what the agent asks shows as a card above the composer,
// and a click or a key on the card reaches the agent exactly.

#include "shell/tests/ChatCardsWindowFixture.h"
#include "shell/tests/EditorWindowFixture.h"
#include "shell/tests/WindowChatAgent.h"
#include "shell/tests/ApplicationKeysFilter.h"

#include "assistant/chat/AssistantState.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/AccountAddRequest.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/ClaudeStreamJSON.h"
#include "assistant/claude/TambAgentTools.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "assistant/ui/chatview/ChatPillRow.h"
#include "assistant/ui/transcript/view/CanvasRow.h"
#include "assistant/ui/transcript/view/tests/FeedProse.h"
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptView.h"
#include "assistant/ui/chatview/UsagePopover.h"
#include "foundation/DefaultsStore.h"
#include "assistant/ui/composer/view/ComposerTextView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "assistant/config/view/SlashCommandMenuView.h"
#include "assistant/ui/cards/CardBandView.h"
#include "assistant/ui/cards/CardChrome.h"
#include "assistant/ui/cards/CardViews.h"
#include "assistant/ui/cards/NoticeCards.h"
#include "assistant/ui/cards/PermissionCard.h"
#include "assistant/ui/cards/QuestionCard.h"
#include "assistant/ui/cards/TaskSuggestionCard.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "foundation/JSONValue.h"
#include "richtext/RichTextFonts.h"
#include "agents/AgentCLI.h"
#include "assistant/config/CLIVersion.h"
#include "shell/WindowChats.h"
#include "shell/WindowWiring.h"
#include "workspace-tools/mcp/AgentTaskTools.h"
#include "settings/view/SettingsWindowController.h"
#include "settings/view/AssistantSettingsPane.h"
#include "settings/SettingsModel.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtGui/QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <map>
#include <set>
#include <filesystem>
#include <fstream>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;
using namespace claude_testing;

TEST_F(ChatCardsWindowTest, APermissionRequestShowsAboveTheComposerAndAllowReachesTheAgent)
{
    openChat();
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        permissionStep("perm-1", "Bash", R"({"command":"cat invoice\u202Efdp.sh"})"),
        R"({"expect":{"type":"control_response","request_id":"perm-1"}})",
        R"({"defaultTurn":true})",
    });
    chat->send("show the invoice", std::nullopt, std::vector<AssistantAttachment>());

    CardBandView *band = foot->cardBand();
    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->isVisible(); }))
        << "the agent's request shows as a card";
    PermissionCard *card = band->permissionCard();
    EXPECT_EQ(card->title()->text().toStdString(), "Allow Bash?");
    // The band sits between the transcript and the composer.
    ASSERT_TRUE(runUntil([&] { return band->height() > 0; }));
    const auto topIn = [&](QWidget *widget) { return widget->mapTo(foot, QPoint(0, 0)).y(); };
    EXPECT_LE(topIn(band) + band->height(), topIn(foot->composer()));
    // The transcript scrolls under the chrome; its end keeps clear of the band.
    EXPECT_GE(topIn(band), topIn(foot->bottomChrome()));
    ASSERT_TRUE(foot->transcript());
    EXPECT_GE(foot->transcript()->bottomInset(), foot->height() - topIn(band));
    // What is approved shows as it is: the override character is escaped.
    ASSERT_TRUE(card->detailLabel());
    EXPECT_TRUE(card->detailLabel()->text().contains(QStringLiteral("\\u{202E}"))) << card->detailLabel()->text().toStdString();
    EXPECT_FALSE(card->detailLabel()->text().contains(QChar(0x202E)));
    EXPECT_EQ(card->alwaysButton(), nullptr) << "no always option was offered";

    // Return typed in the composer answers nothing.
    ComposerTextView *field = foot->composer()->textView();
    field->setFocus();
    ASSERT_TRUE(runUntil([&] { return field->hasFocus(); }));
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(chat->pendingPermissions().size(), 1u) << "Return outside the card answers nothing";

    click(card->allowButton());
    ASSERT_NO_FATAL_FAILURE(expectAllowedAndTheTurnEnds("perm-1", band));
}

// An approval request whose input is no object, and a request of a kind the
// window does not serve: neither shows a card or gets a verdict the user
// never gave; the agent hears why at once and the next request shows.
TEST_F(ChatCardsWindowTest, AMalformedOrUnknownRequestShowsNoCardAndTheAgentHearsWhy)
{
    openChat();
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        permissionStep("perm-null", "Bash", "null"),
        R"({"expect":{"type":"control_response","request_id":"perm-null"}})",
        R"({"send":{"type":"control_request","request_id":"odd-1","request":{"subtype":"elicit_everything"}}})",
        R"({"expect":{"type":"control_response","request_id":"odd-1"}})",
        permissionStep("perm-2", "Bash", R"({"command":"ls"})"),
        R"({"expect":{"type":"control_response","request_id":"perm-2"}})",
        R"({"defaultTurn":true})",
    });
    chat->send("list files", std::nullopt, std::vector<AssistantAttachment>());

    CardBandView *band = foot->cardBand();
    std::set<std::string> shown;
    ASSERT_TRUE(runUntil([&] {
        if (band->permissionCard() && band->permissionCard()->isVisible()) shown.insert(band->permissionCard()->request().id);
        return shown.count("perm-2") > 0;
    })) << "the well-formed request after them shows; shown: " << [&] {
        std::string ids;
        for (const std::string &id : shown) ids += id + " ";
        return ids;
    }();
    EXPECT_EQ(shown, std::set<std::string>{"perm-2"}) << "no card for the malformed request";

    const auto response = [&](const std::string &id) -> std::optional<JSONValue> {
        auto session = ClaudeCodeSessionPool::shared().sessionBlocking(chat->conversationID);
        if (!session) return std::nullopt;
        std::optional<JSONValue> found;
        waitForStdin(session->pid(), [&](const std::vector<JSONValue> &lines) {
            for (const JSONValue &line : lines)
                if (line.string("type") == "control_response" && line.find("response") &&
                    line.find("response")->string("request_id") == id)
                    found = *line.find("response");
            return found.has_value();
        });
        return found;
    };
    for (const auto &[id, message] : std::vector<std::pair<std::string, std::string>>{
             {"perm-null", "Malformed can_use_tool request: input is not an object"},
             {"odd-1", "Unsupported control request subtype: elicit_everything"}}) {
        const std::optional<JSONValue> answer = response(id);
        ASSERT_TRUE(answer) << id;
        EXPECT_EQ(answer->string("subtype"), "error") << id;
        EXPECT_EQ(answer->string("error"), message) << id;
        EXPECT_EQ(answer->find("response"), nullptr) << id << ": no verdict";
    }

    click(band->permissionCard()->allowButton());
    ASSERT_NO_FATAL_FAILURE(expectAllowedAndTheTurnEnds("perm-2", band));
}

// A permission request too long to read (a 10 MB command) shows no card,
// yet the agent hears at once that it was refused, so the turn goes on and
// ends; the chat says which request was refused and why.
TEST_F(ChatCardsWindowTest, AnOverlongPermissionRequestIsRefusedAndTheTurnEnds)
{
    openChat();
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        R"({"raw":"{\"type\":\"control_request\",\"request_id\":\"huge-1\",\"request\":{\"subtype\":\"can_use_tool\",\"tool_name\":\"Bash\",\"input\":{\"command\":\"echo "})",
        R"({"stdoutBytes":10485760})",
        R"({"raw":"\"}}}\n"})",
        R"({"expect":{"type":"control_response","request_id":"huge-1"}})",
        R"({"defaultTurn":true})",
    });
    ComposerTextView *field = foot->composer()->textView();
    QTest::keyClicks(field, "run it");
    QTest::keyClick(field, Qt::Key_Return);

    CardBandView *band = foot->cardBand();
    bool cardShown = false;
    const auto dividerShown = [&] {
        if (band->permissionCard()) cardShown = true;
        if (!foot->transcript()) return false;
        for (const CanvasRow &row : foot->transcript()->canvas()->feed())
            if (const auto *divider = std::get_if<CanvasRow::Divider>(&row.kind);
                divider && divider->text == QStringLiteral("The agent's permission request for Bash was refused \u2014 it was longer than 8 MiB"))
                return true;
        return false;
    };
    ASSERT_TRUE(runUntil([&] { return dividerShown() && !chat->isResponding(); }, std::chrono::seconds(30)))
        << "awaited the refusal's row and the turn's end; responding: " << chat->isResponding();
    EXPECT_FALSE(cardShown) << "a request that could not be read shows no card";
    auto session = ClaudeCodeSessionPool::shared().sessionBlocking(chat->conversationID);
    ASSERT_TRUE(session);
    std::optional<JSONValue> answer;
    waitForStdin(session->pid(), [&](const std::vector<JSONValue> &lines) {
        for (const JSONValue &line : lines)
            if (line.string("type") == "control_response" && line.find("response") && line.find("response")->string("request_id") == "huge-1")
                answer = *line.find("response");
        return answer.has_value();
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("subtype"), "error");
    EXPECT_EQ(answer->find("response"), nullptr) << "no verdict the user never gave";
    EXPECT_TRUE(runUntil([&] { return tamb::testing::proseShows(foot->transcript()->canvas()->feed(), "Hello from the stand-in."); }))
        << "the turn's reply shows";
    endSession();
}

// A line of the agent's that cannot be read in the middle of a turn (9 MB
// long, or not JSON): the chat says a message was dropped, yet what the
// line ended still ends (a tool it answered fails), the reply after it
// shows, and the turn ends as the agent's result says, so the next message
// is sent, not queued.
struct OverlongLineRow {
    const char *name;
    // The agent's lines after the user's message, around the long line's
    // filler bytes (none: the line is whole, and broken).
    std::vector<std::string> before, after;
    size_t filler;
    const char *notice;
    bool toolFails;
};

void PrintTo(const OverlongLineRow &row, std::ostream *out) { *out << row.name; }

struct OverlongLineInATurnTest : ChatCardsWindowTest, ::testing::WithParamInterface<OverlongLineRow> {};

const std::string overlongInit = R"({"send":{"type":"system","subtype":"init","model":"claude-standin","session_id":"$uuid"}})";
const std::string overlongReply = R"({"send":{"type":"assistant","message":{"content":[{"type":"text","text":"The log is too big to read whole."}]}}})";
// The agent's own result names no message of ours: only the tools it waited on tell whose it is.
const std::string overlongResult =
    R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"The log is too big to read whole.","duration_ms":42}})";
const std::string overlongBash =
    R"({"send":{"type":"assistant","message":{"content":[{"type":"tool_use","id":"toolu_big","name":"Bash","input":{"command":"cat big.log"}}]}}})";
constexpr const char *tooLongNotice = "A message from the agent was dropped \u2014 it was longer than 8 MiB";
constexpr const char *notJSONNotice = "A message from the agent was dropped \u2014 it was not valid JSON";

const OverlongLineRow overlongLineRows[] = {
    {"ToolResult",
     {overlongInit, overlongBash,
      R"({"raw":"{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"tool_use_id\":\"toolu_big\",\"type\":\"tool_result\",\"content\":\""})"},
     {R"({"raw":"\"}]}}\n"})", overlongReply, overlongResult},
     9000000, tooLongNotice, true},
    {"Result",
     {overlongInit, overlongReply,
      R"({"raw":"{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"duration_ms\":42,\"result\":\""})"},
     {R"({"raw":"\"}\n"})"},
     9000000, tooLongNotice, false},
    {"ToolUse",
     {overlongInit,
      R"({"raw":"{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"tool_use\",\"id\":\"toolu_w\",\"name\":\"Write\",\"input\":{\"file_path\":\"big.log\",\"content\":\""})"},
     {R"({"raw":"\"}}]}}\n"})",
      R"({"send":{"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_w","content":"Wrote big.log"}]}}})",
      overlongReply, overlongResult},
     9000000, tooLongNotice, false},
    {"Text",
     {overlongInit, R"({"raw":"{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\""})"},
     {R"({"raw":"\"}]}}\n"})", overlongReply, overlongResult},
     9000000, tooLongNotice, false},
    {"UnreadableToolResult",
     {overlongInit, overlongBash,
      R"({"raw":"{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":[{\"tool_use_id\":\"toolu_big\",\"type\":\"tool_result\",\"content\":\"a \\q b\"}]}}\n"})",
      overlongReply, overlongResult},
     {}, 0, notJSONNotice, true},
    {"UnreadableResult",
     {overlongInit, overlongReply, R"({"raw":"{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"a \\q b\"}\n"})"},
     {}, 0, notJSONNotice, false},
};

TEST_P(OverlongLineInATurnTest, WhatTheLineEndedEndsAndTheNextMessageIsSent)
{
    const OverlongLineRow &row = GetParam();
    openChat();
    std::vector<std::string> steps{R"({"expect":{"type":"user"}})"};
    steps.insert(steps.end(), row.before.begin(), row.before.end());
    if (row.filler) steps.push_back(R"({"stdoutBytes":)" + std::to_string(row.filler) + "}");
    steps.insert(steps.end(), row.after.begin(), row.after.end());
    writeScenario(chat->conversationID, steps);
    ComposerTextView *field = foot->composer()->textView();
    QTest::keyClicks(field, "read the log");
    QTest::keyClick(field, Qt::Key_Return);

    const auto feedHas = [&](const std::function<bool(const CanvasRow &)> &wanted) {
        if (!foot->transcript()) return false;
        for (const CanvasRow &shown : foot->transcript()->canvas()->feed())
            if (wanted(shown)) return true;
        return false;
    };
    const auto noticeShown = [&] {
        return feedHas([&](const CanvasRow &shown) {
            const auto *divider = std::get_if<CanvasRow::Divider>(&shown.kind);
            return divider && divider->text == QString::fromUtf8(row.notice);
        });
    };
    const auto replyShown = [&](const char *text) {
        return feedHas([&](const CanvasRow &shown) {
            const auto *prose = std::get_if<CanvasRow::Prose>(&shown.kind);
            return prose && prose->text.contains(QString::fromUtf8(text));
        });
    };
    ASSERT_TRUE(runUntil([&] { return noticeShown() && replyShown("too big to read whole"); }, std::chrono::seconds(30)))
        << "the notice and the reply after the long line show";
    EXPECT_TRUE(runUntil([&] { return !chat->isResponding(); }, std::chrono::seconds(20))) << "the turn ends as the agent said";
    EXPECT_EQ(feedHas([](const CanvasRow &shown) {
                  const auto *header = std::get_if<CanvasRow::Header>(&shown.kind);
                  return header && header->failed;
              }),
              row.toolFails)
        << "a tool whose answer could not be read shows as failed";
    if (row.toolFails)
        EXPECT_TRUE(feedHas([](const CanvasRow &shown) {
            const auto *header = std::get_if<CanvasRow::Header>(&shown.kind);
            return header && header->failed && header->text.contains(QStringLiteral("cat big.log"));
        })) << "the failed answer is the tool's own";

    // The next message goes to the agent at once.
    QTest::keyClicks(field, "and now");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(chat->queued().empty()) << "the message is sent, not queued";
    EXPECT_TRUE(runUntil([&] { return replyShown("Hello from the stand-in."); }, std::chrono::seconds(20)))
        << "the agent answered the next message";
    EXPECT_TRUE(chat->queued().empty());
    endSession();
}

INSTANTIATE_TEST_SUITE_P(Lines, OverlongLineInATurnTest, ::testing::ValuesIn(overlongLineRows),
                         [](const ::testing::TestParamInfo<OverlongLineRow> &info) { return std::string(info.param.name); });

// One turn of the real agent, signed out, as it wrote it (recorded from the
// pinned release with the chat's command line, tests/testdata): every kind
// of line it sends is read or passed over without a word, so the chat shows
// the agent's answer and no notice of anything dropped; its notification to
// the chat's tools gets no JSON-RPC reply.
TEST_F(ChatCardsWindowTest, TheRealAgentsLinesOfATurnShowNoDroppedNotice)
{
    openChat();
    std::ifstream recording(testing::sourceDir() + "/Tamb/assistant/claude/tests/testdata/claude-2.1.348-signed-out-turn.ndjson");
    ASSERT_TRUE(recording) << "the recording is missing";
    const std::string recordedUser = "11111111-2222-3333-4444-555555555555";
    std::vector<std::string> steps, startup, turn;
    std::optional<std::string> notificationID;
    bool turnBegun = false;
    for (std::string line; std::getline(recording, line);) {
        if (line.empty()) continue;
        const Result<JSONValue> parsed = JSONValue::parseStrict(line);
        ASSERT_TRUE(parsed) << line;
        // What the agent writes before it reads the user's message (its
        // tools' handshake) comes at its start; the rest answers the message.
        if (parsed->string("type") == "command_lifecycle") turnBegun = true;
        if (const JSONValue *request = claude_json::objectMember(*parsed, "request"))
            if (const JSONValue *message = claude_json::objectMember(*request, "message"); message && !message->find("id"))
                notificationID = parsed->string("request_id");
        for (size_t at = line.find(recordedUser); at != std::string::npos; at = line.find(recordedUser, at))
            line.replace(at, recordedUser.size(), "$uuid");
        (turnBegun ? turn : startup).push_back(JSONValue::object({{"raw", JSONValue(line + "\n")}}).serialize());
    }
    ASSERT_TRUE(notificationID) << "the recording holds the tools' notification";
    steps = startup;
    // The agent reads the answer to its tools' notification before the
    // user's message, as the real one does.
    steps.push_back(JSONValue::object({{"expect", JSONValue::object({{"type", JSONValue("control_response")},
                                                                      {"request_id", JSONValue(*notificationID)}})}})
                        .serialize());
    steps.push_back(R"({"expect":{"type":"user"}})");
    steps.insert(steps.end(), turn.begin(), turn.end());
    steps.push_back(R"({"hang":true})");
    writeScenario(chat->conversationID, steps);

    ComposerTextView *field = foot->composer()->textView();
    QTest::keyClicks(field, "Say hello.");
    QTest::keyClick(field, Qt::Key_Return);
    const auto shown = [&](const QString &text) {
        for (const CanvasRow &row : foot->transcript()->canvas()->feed()) {
            if (const auto *prose = std::get_if<CanvasRow::Prose>(&row.kind); prose && prose->text.contains(text)) return true;
            if (const auto *divider = std::get_if<CanvasRow::Divider>(&row.kind); divider && divider->text.contains(text)) return true;
        }
        return false;
    };
    ASSERT_TRUE(runUntil([&] { return foot->transcript() && shown(QStringLiteral("Not logged in")) && !chat->isResponding(); },
                         std::chrono::seconds(30)))
        << "awaited the agent's answer and the turn's end";
    EXPECT_FALSE(shown(QStringLiteral("dropped"))) << "no line of the agent was dropped";
    // The answer the agent read, in the stand-in's record of its input (the
    // signed-out session may have ended by now), once the agent has read it.
    std::optional<JSONValue> taken;
    const auto findAnswer = [&] {
        for (const auto &entry : std::filesystem::directory_iterator(recordsFolder())) {
            if (entry.path().extension() != ".stdin") continue;
            std::ifstream input(entry.path());
            for (std::string text; std::getline(input, text);) {
                const Result<JSONValue> line = JSONValue::parseStrict(text);
                if (line && line->string("type") == "control_response" && line->find("response") &&
                    line->find("response")->string("request_id") == *notificationID)
                    taken = *line->find("response")->find("response");
            }
        }
        return taken.has_value();
    };
    EXPECT_TRUE(runUntil(findAnswer)) << "awaited the agent's record of the notification's answer";
    ASSERT_TRUE(taken) << "the notification's control request was answered";
    EXPECT_EQ(taken->find("mcp_response"), nullptr) << "a notification gets no JSON-RPC reply: " << taken->serialize();
    endSession();
}

// What the agent writes that the chat cannot show is said, never lost
// quietly: a block of an unknown kind inside a reply shows the notice in its
// turn, and a line that is no JSON between two turns shows it in the next.
TEST_F(ChatCardsWindowTest, ContentTheChatCannotShowIsSaidInsideATurnAndBetweenTurns)
{
    openChat();
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"assistant","message":{"content":[{"type":"text","text":"Here is the chart."},{"type":"fancy_chart","data":[1,2]},{"type":"redacted_thinking","data":"sealed"}]}}})",
        R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"Here is the chart.","user_message_uuid":"$uuid"}})",
        R"({"raw":"not json between turns\n"})",
        R"({"expect":{"type":"user"}})",
        R"({"defaultTurn":true})",
    });
    ComposerTextView *field = foot->composer()->textView();
    const auto dividers = [&] {
        std::vector<std::string> texts;
        if (!foot->transcript()) return texts;
        for (const CanvasRow &row : foot->transcript()->canvas()->feed())
            if (const auto *divider = std::get_if<CanvasRow::Divider>(&row.kind)) texts.push_back(divider->text.toStdString());
        return texts;
    };
    const auto proseShown = [&](const QString &text) {
        return foot->transcript() && tamb::testing::proseShows(foot->transcript()->canvas()->feed(), text);
    };
    const std::string unknownKind = "A message from the agent was dropped \u2014 it was of a kind this version does not read";
    const std::string notJSON = "A message from the agent was dropped \u2014 it was not valid JSON";

    QTest::keyClicks(field, "draw it");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return proseShown(QStringLiteral("Here is the chart.")) && !chat->isResponding(); }))
        << "awaited the first reply";
    ASSERT_TRUE(runUntil([&] { return dividers() == std::vector<std::string>{unknownKind}; }))
        << "the unknown block's notice shows in its turn; rows: " << ::testing::PrintToString(dividers());

    QTest::keyClicks(field, "again");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return proseShown(QStringLiteral("Hello from the stand-in.")) && !chat->isResponding(); }))
        << "awaited the second reply";
    EXPECT_TRUE(runUntil([&] { return dividers() == std::vector<std::string>{unknownKind, notJSON}; }))
        << "the line between the turns is said in the next; rows: " << ::testing::PrintToString(dividers());
    endSession();
}

TEST_F(ChatCardsWindowTest, DenyAndAlwaysAllowAndTheCardsOwnReturnKey)
{
    openChat();
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"control_request","request_id":"perm-1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"rm -rf build"},"permission_suggestions":[{"type":"addRules","rules":[{"toolName":"Bash"}],"behavior":"allow","destination":"session"}]}}})",
        R"({"expect":{"type":"control_response","request_id":"perm-1"}})",
        permissionStep("perm-2", "mcp__github__create_issue", R"({"title":"x"})"),
        R"({"expect":{"type":"control_response","request_id":"perm-2"}})",
        permissionStep("perm-3", "Write", R"({"file_path":"a.txt"})"),
        R"({"expect":{"type":"control_response","request_id":"perm-3"}})",
        permissionStep("perm-4", "Bash", R"({"command":"cat /very/long/path/without/any/space/in/it/to/read.txt"})"),
        R"({"expect":{"type":"control_response","request_id":"perm-4"}})",
        R"({"defaultTurn":true})",
    });
    chat->send("clean up", std::nullopt, std::vector<AssistantAttachment>());
    CardBandView *band = foot->cardBand();

    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->request().id == "perm-1"; }));
    ASSERT_TRUE(band->permissionCard()->alwaysButton());
    EXPECT_EQ(band->permissionCard()->alwaysButton()->toolTip().toStdString(), "Allow and don't ask again for this");
    click(band->permissionCard()->denyButton());
    std::optional<JSONValue> answer = answerTo("perm-1");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "deny");

    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->request().id == "perm-2"; }));
    EXPECT_EQ(band->permissionCard()->title()->text().toStdString(), "Allow github \u25B8 Create issue?");
    // Return inside the card is its default action, Allow.
    band->permissionCard()->allowButton()->setFocus();
    ASSERT_TRUE(runUntil([&] { return band->permissionCard()->allowButton()->hasFocus(); }));
    QTest::keyClick(band->permissionCard()->allowButton(), Qt::Key_Return);
    answer = answerTo("perm-2");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "allow");

    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->request().id == "perm-3"; }));
    click(band->permissionCard()->allowButton());
    answer = answerTo("perm-3");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "allow");

    // A click into the detail to select from it keeps the keyboard in the
    // card: Return there is still Allow.
    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->request().id == "perm-4"; }));
    ASSERT_TRUE(band->permissionCard()->detailLabel());
    QWidget *detail = band->permissionCard()->detailLabel()->viewport();
    click(detail);
    ASSERT_TRUE(runUntil([&] { return band->permissionCard()->detailLabel()->hasFocus(); }));
    QTest::keyClick(band->permissionCard()->detailLabel(), Qt::Key_Return);
    answer = answerTo("perm-4");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "allow");
    EXPECT_TRUE(runUntil([&] { return !chat->isResponding(); }));
    endSession();
}

TEST_F(ChatCardsWindowTest, AFirstClickIntoAnInactiveWindowOnlyActivatesIt)
{
    openChat();
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        permissionStep("perm-1", "Bash", R"({"command":"ls"})"),
        R"({"expect":{"type":"control_response","request_id":"perm-1"}})",
        R"({"defaultTurn":true})",
    });
    chat->send("list", std::nullopt, std::vector<AssistantAttachment>());
    CardBandView *band = foot->cardBand();
    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->allowButton()->isVisible(); }));
    PermissionCard *card = band->permissionCard();

    // Another window takes the keyboard.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(runUntil([&] { return other.isActiveWindow() && !window->isActiveWindow(); }));
    QApplication::processEvents();

    const QPoint onAllow = card->allowButton()->mapTo(window, card->allowButton()->rect().center());
    // A press goes to the widget the window finds at the point.
    const auto clickAt = [&] {
        QWidget *hit = window->childAt(onAllow);
        ASSERT_TRUE(hit);
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, onAllow));
    };
    clickAt();
    QApplication::processEvents();
    EXPECT_EQ(chat->pendingPermissions().size(), 1u) << "the first click only activated the window";
    EXPECT_EQ(card->shield()->takenPresses(), 1);
    ASSERT_TRUE(runUntil([&] { return window->isActiveWindow(); }));

    clickAt();
    const std::optional<JSONValue> answer = answerTo("perm-1");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "allow");
    endSession();
}

TEST_F(ChatCardsWindowTest, ThreeQuestionsReachTheAgentAsAnswered)
{
    openChat();
    const std::string questions = R"({"questions":[)"
        R"({"question":"Which database?","header":"Database","multiSelect":false,"options":[{"label":"Postgres","description":"Relational"},{"label":"SQLite"}]},)"
        R"({"question":"Which features?","header":"Features","multiSelect":true,"options":[{"label":"A"},{"label":"B"},{"label":"C"}]},)"
        R"({"question":"Anything else?","header":"","multiSelect":false,"options":[{"label":"No"}]}]})";
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        permissionStep("ask-1", "AskUserQuestion", questions),
        R"({"expect":{"type":"control_response","request_id":"ask-1"}})",
        R"({"defaultTurn":true})",
    });
    chat->send("set it up", std::nullopt, std::vector<AssistantAttachment>());
    CardBandView *band = foot->cardBand();
    ASSERT_TRUE(runUntil([&] { return band->questionCard() && band->questionCard()->isVisible(); }));
    QuestionCard *card = band->questionCard();
    EXPECT_EQ(card->title()->text().toStdString(), "Which database?");
    ASSERT_TRUE(card->stepPill());
    EXPECT_EQ(card->stepPill()->text().toStdString(), "1/3");
    EXPECT_EQ(card->primaryButton()->text().toStdString(), "Skip");
    ASSERT_EQ(card->optionRows().size(), 2u);

    // One click on a single-choice option answers and moves on.
    click(card->optionRows()[0]);
    ASSERT_TRUE(runUntil([&] { return band->questionCard()->model().index() == 1 && band->questionCard()->optionRows().size() == 3; }));
    card = band->questionCard();
    click(card->optionRows()[2]);
    ASSERT_TRUE(runUntil([&] { return card->optionRows().size() == 3 && card->optionRows()[2]->picked(); }));
    click(card->optionRows()[0]);
    ASSERT_TRUE(runUntil([&] { return card->optionRows()[0]->picked(); }));
    QTest::keyClicks(card->otherField(), " x ");
    EXPECT_EQ(card->primaryButton()->text().toStdString(), "Next");
    // The progress is the chat's: a rebuilt band comes back to it.
    ASSERT_TRUE(chat->questionProgress());
    EXPECT_EQ(chat->questionProgress()->index, 1);
    click(card->primaryButton());
    ASSERT_TRUE(runUntil([&] { return band->questionCard()->model().index() == 2 && band->questionCard()->otherField(); }));
    card = band->questionCard();
    EXPECT_EQ(card->primaryButton()->text().toStdString(), "Submit");
    card->otherField()->setFocus();
    QTest::keyClicks(card->otherField(), "ship it");
    QTest::keyClick(card->otherField(), Qt::Key_Return);

    const std::optional<JSONValue> answer = answerTo("ask-1");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "allow");
    const JSONValue *answers = answer->find("updatedInput") ? answer->find("updatedInput")->find("answers") : nullptr;
    ASSERT_TRUE(answers);
    EXPECT_EQ(answers->string("Which database?"), "Postgres");
    ASSERT_TRUE(answers->find("Which features?") && answers->find("Which features?")->isArray());
    EXPECT_EQ(answers->find("Which features?")->serialize(), R"(["A","C","x"])");
    EXPECT_EQ(answers->string("Anything else?"), "ship it");
    EXPECT_TRUE(runUntil([&] { return !band->questionCard(); }));
    endSession();
}

// While the usage popover is open the keyboard is the popover's: the
// plan card's keys under it answer nothing, and Escape closes the popover.
TEST_F(ChatCardsWindowTest, AnOpenPopoverKeepsTheKeysFromTheCardBelow)
{
    openChat();
    JSONValue input = JSONValue::object();
    input["plan"] = "# Plan\n1. Add the card\n";
    CardBandView *band = askPlanApproval(input, "plan the card");
    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->reviseButton(); }));
    PermissionCard *card = band->permissionCard();
    card->reviseButton()->setFocus();
    ASSERT_TRUE(runUntil([&] { return card->reviseButton()->hasFocus(); }));

    foot->toggleUsage();
    UsagePopover *popover = foot->usagePopover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(runUntil([&] { return popover->isVisible(); }));
    QTest::keyClick(popover, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(popover, Qt::Key_Escape);
    QApplication::processEvents();
    ASSERT_EQ(chat->pendingPermissions().size(), 1u) << "Ctrl+Return over the popover accepted nothing";
    EXPECT_FALSE(chat->planProgress() && chat->planProgress()->revising) << "Escape over the popover did not open the notes";
    EXPECT_TRUE(runUntil([&] { return !foot->usagePopover() || !foot->usagePopover()->isVisible(); })) << "Escape closed the popover";

    // Closed, the card's own keys are back.
    window->activateWindow();
    card->reviseButton()->setFocus();
    ASSERT_TRUE(runUntil([&] { return card->reviseButton()->hasFocus(); }));
    QTest::keyClick(card->reviseButton(), Qt::Key_Escape);
    EXPECT_TRUE(runUntil([&] { return chat->planProgress() && chat->planProgress()->revising; }));
    endSession();
}

TEST_F(ChatCardsWindowTest, APlanIsFoldedAcceptedWithItsEditedFileRevisedAndRejected)
{
    openChat();
    const std::string planFile = folder + "/project/PLAN.md";
    std::ofstream(planFile) << "# Plan\n1. Add the card\n";
    const auto planStep = [&](const std::string &id) {
        JSONValue input = JSONValue::object();
        input["plan"] = "# Plan\n1. Add the card\n";
        input["planFilePath"] = planFile;
        return R"({"send":{"type":"control_request","request_id":")" + id +
               R"(","request":{"subtype":"can_use_tool","tool_name":"ExitPlanMode","input":)" + input.serialize() + "}}}";
    };
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        planStep("plan-1"),
        R"({"expect":{"type":"control_response","request_id":"plan-1"}})",
        planStep("plan-2"),
        R"({"expect":{"type":"control_response","request_id":"plan-2"}})",
        planStep("plan-3"),
        R"({"expect":{"type":"control_response","request_id":"plan-3"}})",
        planStep("plan-4"),
        R"({"expect":{"type":"control_response","request_id":"plan-4"}})",
        planStep("plan-5"),
        R"({"expect":{"type":"control_response","request_id":"plan-5"}})",
        R"({"defaultTurn":true})",
    });
    chat->send("plan the card", std::nullopt, std::vector<AssistantAttachment>());
    CardBandView *band = foot->cardBand();
    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->request().id == "plan-1"; }));
    PermissionCard *card = band->permissionCard();
    EXPECT_TRUE(band->planApprovalFirst());
    EXPECT_FALSE(foot->composer()->isVisible()) << "the plan card takes the composer's place";
    EXPECT_EQ(card->title()->text().toStdString(), "Approve this plan?");
    ASSERT_TRUE(card->planText());
    EXPECT_TRUE(card->planText()->plainText().contains(QStringLiteral("Add the card")));
    ASSERT_TRUE(card->showInTabButton()) << "the plan has a file";
    EXPECT_EQ(card->showInTabButton()->cursor().shape(), Qt::ArrowCursor) << "the arrow shows over the whole card";

    // Folding is the chat's: a band built again shows the card folded.
    card->title()->onClick();
    ASSERT_TRUE(runUntil([&] { return chat->planProgress() && chat->planProgress()->folded && !card->planBody(); }));
    {
        CardBandView rebuilt(chat, &defaults, false);
        ASSERT_TRUE(rebuilt.permissionCard());
        EXPECT_EQ(rebuilt.permissionCard()->planBody(), nullptr) << "folded again after a rebuild";
        ASSERT_TRUE(rebuilt.permissionCard()->acceptButton()) << "a folded card has its actions in the header";
    }
    card->title()->onClick();
    ASSERT_TRUE(runUntil([&] { return card->planBody() != nullptr; }));

    // The plan edited in its file is what gets approved.
    std::ofstream(planFile, std::ios::trunc) << "# Plan\n1. Add the card\n2. Test it\n";
    ASSERT_TRUE(card->acceptButton());
    EXPECT_EQ(card->acceptButton()->toolTip().toStdString().rfind("Approve, and continue in ", 0), 0u);
    // The button part, left of its menu arrow, once the card has laid it out.
    QToolButton *accept = card->acceptButton();
    ASSERT_TRUE(runUntil([&] { return accept->isVisible() && accept->width() >= accept->sizeHint().width(); }))
        << accept->width() << " of " << accept->sizeHint().width();
    QTest::mouseClick(accept, Qt::LeftButton, {}, QPoint(6, accept->height() / 2));
    // The agent's answer to `id`: its behaviour, and words it holds.
    const auto answered = [&](const std::string &id, const std::string &behavior, const std::string &holding) {
        const std::optional<JSONValue> got = answerTo(id);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->string("behavior"), behavior);
        EXPECT_NE(got->serialize().find(holding), std::string::npos) << got->serialize();
    };
    std::optional<JSONValue> answer = answerTo("plan-1");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "allow");
    ASSERT_TRUE(answer->find("updatedInput"));
    EXPECT_EQ(answer->find("updatedInput")->string("plan"), "# Plan\n1. Add the card\n2. Test it\n");

    // Revise with notes.
    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->request().id == "plan-2"; }));
    card = band->permissionCard();
    ASSERT_TRUE(runUntil([&] { return card->reviseButton() != nullptr; }));
    click(card->reviseButton());
    ASSERT_TRUE(runUntil([&] { return card->feedbackField() && card->feedbackField()->hasFocus(); }))
        << "the notes take the keyboard; revising " << (chat->planProgress() ? chat->planProgress()->revising : -1) << " field "
        << (card->feedbackField() != nullptr) << " focus " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none")
        << " active " << window->isActiveWindow();
    QTest::keyClicks(card->feedbackField(), "use a smaller band");
    EXPECT_EQ(chat->planProgress()->feedback, "use a smaller band");
    QTest::keyClick(card->feedbackField(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_NO_FATAL_FAILURE(answered("plan-2", "deny", "use a smaller band"));

    // Reject.
    card = nextCard(band, "plan-3");
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->planButtons() && card->planButtons()->dismissButton());
    EXPECT_EQ(card->planButtons()->dismissButton()->toolTip().toStdString(), "Reject \u2014 stop and wait");
    click(card->planButtons()->dismissButton());
    answer = answerTo("plan-3");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "deny");

    // Bypass Permissions is asked for first; Cancel is the default.
    card = nextCard(band, "plan-4");
    ASSERT_TRUE(card);
    const auto modes = card->offeredModes();
    EXPECT_EQ(std::count(modes.begin(), modes.end(), AssistantPermissionMode::Plan), 0) << "Plan is never offered";
    EXPECT_EQ(modes.front(), AssistantPermissionMode::Manual);
    // Each row of the Accept menu carries its mode's name and symbol.
    ASSERT_TRUE(runUntil([&] { return card->acceptButton() && card->acceptButton()->menu(); }));
    const QList<QAction *> rows = card->acceptButton()->menu()->actions();
    ASSERT_EQ(size_t(rows.size()), modes.size());
    std::set<qint64> pictures;
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->text().toStdString(), std::string(displayName(modes[size_t(i)])));
        ASSERT_FALSE(rows[i]->icon().isNull()) << rows[i]->text().toStdString();
        const QImage picture = rows[i]->icon().pixmap(16, 16).toImage();
        pictures.insert(qint64(qHashBits(picture.constBits(), size_t(picture.sizeInBytes()))));
    }
    EXPECT_EQ(pictures.size(), modes.size()) << "every mode has a symbol of its own";
    // A click on the arrow pops the menu up and the event loop goes on.
    QToolButton *acceptButton = card->acceptButton();
    QTest::mouseClick(acceptButton, Qt::LeftButton, {}, QPoint(acceptButton->width() - 3, acceptButton->height() / 2));
    EXPECT_TRUE(runUntil([&] { return acceptButton->menu()->isVisible(); })) << "the modes show";
    acceptButton->menu()->close();
    card->acceptIn(AssistantPermissionMode::BypassPermissions);
    auto *alert = dynamic_cast<QMessageBox *>(card->bypassAlert());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text().toStdString().empty(), false);
    EXPECT_EQ(alert->defaultButton()->text().toStdString(), "Cancel");
    alert->defaultButton()->click();
    ASSERT_TRUE(runUntil([&] { return card->bypassAlert() == nullptr; }));
    EXPECT_EQ(chat->pendingPermissions().size(), 1u) << "Cancel answers nothing";
    // Return and Escape cancel, even with the keyboard on "Allow".
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        card->acceptIn(AssistantPermissionMode::BypassPermissions);
        alert = dynamic_cast<QMessageBox *>(card->bypassAlert());
        ASSERT_TRUE(alert);
        QAbstractButton *allow = nullptr;
        for (QAbstractButton *button : alert->buttons())
            if (button->text() == QStringLiteral("Allow")) allow = button;
        ASSERT_TRUE(allow);
        alert->activateWindow();
        allow->setFocus();
        ASSERT_TRUE(runUntil([&] { return allow->hasFocus(); }));
        const QPointer<QMessageBox> shown = alert;
        QTest::keyClick(allow, key);
        ASSERT_TRUE(runUntil([&] { return shown.isNull(); })) << "the key closed the alert";
        QApplication::processEvents();
        ASSERT_TRUE(!chat->pendingPermissions().empty() && chat->pendingPermissions().front().id == "plan-4" &&
                    band->permissionCard() == card)
            << "the key answered nothing";
    }
    window->activateWindow();
    card->acceptIn(AssistantPermissionMode::BypassPermissions);
    alert = dynamic_cast<QMessageBox *>(card->bypassAlert());
    ASSERT_TRUE(alert);
    for (QAbstractButton *button : alert->buttons())
        if (button->text() == QStringLiteral("Allow")) button->click();
    ASSERT_NO_FATAL_FAILURE(answered("plan-4", "allow", "bypassPermissions"));

    // Return in the notes sends them, Shift+Return breaks their line; the
    // field lies on its own veiled surface.
    card = nextCard(band, "plan-5");
    ASSERT_TRUE(card);
    ASSERT_TRUE(runUntil([&] { return card->reviseButton() != nullptr; }));
    // The alert is gone; the window is the active one again.
    window->activateWindow();
    ASSERT_TRUE(runUntil([&] { return window->isActiveWindow(); }));
    click(card->reviseButton());
    ASSERT_TRUE(runUntil([&] { return card->feedbackField() && card->feedbackField()->hasFocus(); }));
    QWidget *surface = card->feedbackField()->parentWidget();
    ASSERT_EQ(surface->objectName().toStdString(), "planFeedbackSurface");
    EXPECT_EQ(card->feedbackField()->mapTo(surface, QPoint(0, 0)), QPoint(8, 6)) << "padded 8 across and 6 down";
    {
        const QImage pixels = surface->grab().toImage();
        const double scale = pixels.width() / double(surface->width());
        const QColor veil = card->dark() ? QColor(0, 0, 0) : QColor(255, 255, 255);
        // The veil over the card surface at its opacity.
        const QColor wanted = EditorPalette::mix(veil, cardSurfaceColor(card->dark()), card->dark() ? 0.28 : 0.75);
        const QColor seen = pixels.pixelColor(int(4 * scale), pixels.height() / 2);
        EXPECT_NEAR(seen.red(), wanted.red(), 3) << seen.name().toStdString() << " for " << wanted.name().toStdString();
        EXPECT_NEAR(seen.green(), wanted.green(), 3);
        EXPECT_NEAR(seen.blue(), wanted.blue(), 3);
        const QColor edge = pixels.pixelColor(pixels.width() / 2, 0);
        EXPECT_NE(edge, seen) << "a hairline along the edge";
    }
    const int oneLine = card->feedbackField()->height();
    QTest::keyClicks(card->feedbackField(), "shorter");
    QTest::keyClick(card->feedbackField(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(card->feedbackField(), "please");
    EXPECT_EQ(chat->planProgress()->feedback, "shorter\nplease");
    EXPECT_EQ(card->feedbackField()->shownLines(), 2) << "two lines at least";
    EXPECT_EQ(card->feedbackField()->height(), oneLine) << "two lines fit the field as it opened";
    for (int i = 0; i < 6; ++i) QTest::keyClick(card->feedbackField(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(card->feedbackField()->shownLines(), CardTextField::maxLines) << "it grows to six lines";
    EXPECT_GT(card->feedbackField()->height(), oneLine);
    QTest::keyClick(card->feedbackField(), Qt::Key_Return);
    answer = answerTo("plan-5");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->string("behavior"), "deny");
    EXPECT_NE(answer->serialize().find("shorter\\nplease"), std::string::npos) << answer->serialize();
    EXPECT_TRUE(runUntil([&] { return !chat->isResponding(); }));
    EXPECT_TRUE(runUntil([&] { return foot->composer()->isVisible(); })) << "the composer comes back";
    endSession();
}

TEST_F(ChatCardsWindowTest, NoticeCardsShowForTheChatsErrorSignInAndOutdatedAgent)
{
    openChat();
    CardBandView *band = foot->cardBand();
    chat->setErrorText(std::string("No API key set. Add one in Assistant settings."));
    ASSERT_TRUE(runUntil([&] { return band->errorCard() && band->errorCard()->isVisible(); }));
    EXPECT_EQ(band->errorCard()->message()->text().toStdString(), "No API key set. Add one in Assistant settings.");
    EXPECT_LE(band->errorCard()->messageScroll()->maxHeight(), 120);
    click(band->errorCard()->dismissButton());
    EXPECT_FALSE(chat->errorText());
    ASSERT_TRUE(runUntil([&] { return !band->errorCard(); }));

    OutdatedCLIPrompt prompt;
    prompt.cli = AgentCLI::claude();
    prompt.required = *CLIVersion::read("2.1.0");
    prompt.installed = CLIVersion::read("1.0.3");
    prompt.detail = "too old";
    chat->setOutdatedCLI(prompt);
    ASSERT_TRUE(runUntil([&] { return band->outdatedCard() && band->outdatedCard()->isVisible(); }));
    EXPECT_EQ(band->outdatedCard()->header()->title()->text().toStdString(), prompt.cli.displayName + " is out of date (1.0.3)");
    EXPECT_EQ(band->outdatedCard()->updateRow()->button()->toolTip().toStdString(),
              "Runs `" + agentUpdateCommand(prompt.cli) + "`, then sends the message again.");
    click(band->outdatedCard()->header()->dismissButton());
    EXPECT_FALSE(chat->outdatedCLI());
    ASSERT_TRUE(runUntil([&] { return !band->outdatedCard(); }));
}

// How the agent ends a turn decides the card: an agent that stops without
// a reply leaves the error card, a refusal for being too old the
// outdated-agent card, a refused sign-in the sign-in card; each carries the
// agent's own words and goes by its dismiss button.
TEST_F(ChatCardsWindowTest, EachNoticeCardComesForTheTurnThatEndsWithIt)
{
    openChat();
    CardBandView *band = foot->cardBand();
    const auto failedResult = [](const std::string &text) {
        return R"({"send":{"type":"result","subtype":"error_during_execution","is_error":true,"result":")" + text + R"("}})";
    };
    struct Row {
        const char *name;
        std::vector<std::string> ending;
        std::function<QWidget *()> card;
        std::function<std::string()> text;
        const char *shows;
        std::function<QWidget *()> dismiss;
    };
    const std::vector<Row> rows = {
        {"error", {R"({"stderr":"fatal: the disk is full\n"})", R"({"exit":3})"}, [&]() -> QWidget * { return band->errorCard(); },
         [&] { return band->errorCard()->message()->text().toStdString(); }, "the disk is full",
         [&]() -> QWidget * { return band->errorCard()->dismissButton(); }},
        {"outdated agent", {failedResult("Claude Code 1.0.3: this model requires Claude Code 2.1.0 or newer"), R"({"hang":true})"},
         [&]() -> QWidget * { return band->outdatedCard(); }, [&] { return band->outdatedCard()->header()->title()->text().toStdString(); },
         "is out of date", [&]() -> QWidget * { return band->outdatedCard()->header()->dismissButton(); }},
        {"sign-in", {failedResult("Invalid API key \u00b7 Please run /login"), R"({"hang":true})"},
         [&]() -> QWidget * { return band->signInCard(); }, [&] { return band->signInCard()->detail()->text().toStdString(); },
         "Invalid API key \u00b7 Please run /login", [&]() -> QWidget * { return band->signInCard()->header()->dismissButton(); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> steps = {R"({"expect":{"type":"user"}})"};
        steps.insert(steps.end(), row.ending.begin(), row.ending.end());
        writeScenario(chat->conversationID, steps);
        ASSERT_FALSE(row.card()) << "no card before the turn";
        chat->send(std::string("a turn for the ") + row.name + " card", std::nullopt, std::vector<AssistantAttachment>());
        ASSERT_TRUE(runUntil([&] { return row.card() && row.card()->isVisible() && !chat->isResponding(); }, std::chrono::seconds(20)))
            << "error " << chat->errorText().value_or("none");
        EXPECT_NE(row.text().find(row.shows), std::string::npos) << row.text();
        // The card lies in the band, above the composer.
        const auto topIn = [&](QWidget *widget) { return widget->mapTo(foot, QPoint(0, 0)).y(); };
        EXPECT_LE(topIn(row.card()) + row.card()->height(), topIn(foot->composer()));
        click(row.dismiss());
        ASSERT_TRUE(runUntil([&] { return !row.card(); })) << "its dismiss button takes it away";
    }
    endSession();
}

TEST_F(ChatCardsWindowTest, QuestionProgressSurvivesARebuildAndARelaunchAndARestoredCardAnswersByMessage)
{
    openChat();
    const std::string questions = R"({"questions":[)"
        R"({"question":"Which database?","header":"Database","multiSelect":false,"options":[{"label":"Postgres"},{"label":"SQLite"}]},)"
        R"({"question":"Which features?","header":"Features","multiSelect":true,"options":[{"label":"A"},{"label":"B"}]}]})";
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        permissionStep("ask-1", "AskUserQuestion", questions),
        R"({"hang":true})",
    });
    chat->send("set it up", std::nullopt, std::vector<AssistantAttachment>());
    CardBandView *band = foot->cardBand();
    ASSERT_TRUE(runUntil([&] { return band->questionCard() != nullptr; }));
    click(band->questionCard()->optionRows()[1]);
    ASSERT_TRUE(runUntil([&] { return band->questionCard()->model().index() == 1; }));
    click(band->questionCard()->optionRows()[1]);
    band->questionCard()->setMinimized(true);

    // A band built again for the chat shows the card as it was left.
    {
        QWidget host;
        CardBandView rebuilt(chat, &defaults, false, &host);
        ASSERT_TRUE(rebuilt.questionCard());
        EXPECT_EQ(rebuilt.questionCard()->model().index(), 1);
        EXPECT_TRUE(rebuilt.questionCard()->model().minimized());
        EXPECT_TRUE(rebuilt.questionCard()->minimizedBar());
    }

    // The application ends; the next one restores the chat from its
    // record, and its next agent answers with a plain turn.
    ASSERT_NO_FATAL_FAILURE(relaunch({R"({"expect":{"type":"user"}})", R"({"defaultTurn":true})"}));
    ASSERT_TRUE(chat->pendingQuestion());
    EXPECT_TRUE(chat->pendingQuestion()->isRestored);
    ASSERT_TRUE(runUntil([&] { return band->questionCard() && band->questionCard()->model().request().isRestored; }));
    QuestionCard *card = band->questionCard();
    EXPECT_EQ(card->model().index(), 1) << "the question shown survives the relaunch";
    EXPECT_TRUE(card->model().minimized());
    card->setMinimized(false);
    ASSERT_TRUE(runUntil([&] { return card->restoredNote() != nullptr; })) << "a restored card says the answer goes on as a message";
    ASSERT_EQ(card->optionRows().size(), 2u);
    EXPECT_TRUE(card->optionRows()[1]->picked()) << "the pick survives the relaunch";
    const size_t before = chat->messages().size();
    ASSERT_EQ(band->questionCard(), card);
    EXPECT_EQ(card->primaryButton()->text().toStdString(), "Submit");
    // Laid out before the user can click it.
    ASSERT_TRUE(runUntil([&] {
        return window->childAt(card->primaryButton()->mapTo(window, card->primaryButton()->rect().center())) == card->primaryButton();
    }));
    click(card->primaryButton());
    ASSERT_TRUE(runUntil([&] { return chat->messages().size() > before && !chat->pendingQuestion(); }));
    const std::string sent = chat->messages()[before]->text();
    EXPECT_NE(sent.find("Which database?"), std::string::npos) << sent;
    EXPECT_NE(sent.find("SQLite"), std::string::npos) << sent;
    EXPECT_NE(sent.find("B"), std::string::npos) << sent;
    EXPECT_FALSE(chat->pendingQuestion());
    EXPECT_TRUE(runUntil([&] { return !chat->isResponding(); }));
    endSession();
}

// The agent's own commands, as it reports them, are in the "/" menu of a
// chat restored after a relaunch, as in a new one.
TEST_F(ChatCardsWindowTest, ARestoredChatsSlashMenuListsTheCommandsItsAgentReports)
{
    openChat();
    // The stand-in's turn reports "compact" and "review" as its commands.
    writeScenario(chat->conversationID, {R"({"expect":{"type":"user"}})", R"({"defaultTurn":true})"});
    ComposerTextView *field = foot->composer()->textView();
    const auto menuNames = [&] {
        std::set<std::string> names;
        if (!foot->composer()->menuView() || !foot->composer()->menuView()->isVisible()) return names;
        for (const auto &row : foot->composer()->menuView()->rows()) names.insert(row.command.name);
        return names;
    };
    const auto typeSlashAndLook = [&] {
        QTest::keyClicks(field, "/");
        const bool listed = runUntil([&] { return menuNames().count("review") > 0; });
        QTest::keyClick(field, Qt::Key_Escape);
        QTest::keyClick(field, Qt::Key_Backspace);
        return listed;
    };
    QTest::keyClicks(field, "hello");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return chat->messages().size() >= 2 && !chat->isResponding(); })) << "awaited the first turn";
    ASSERT_TRUE(typeSlashAndLook()) << "a new chat offers its agent's command; menu: " << ::testing::PrintToString(menuNames());

    // The application ends; the next one restores the chat from its record,
    // and its agent reports its commands again in the next turn.
    ASSERT_NO_FATAL_FAILURE(relaunch({R"({"expect":{"type":"user"}})", R"({"defaultTurn":true})"}));
    QTest::keyClicks(field, "again");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return chat->messages().size() >= 4 && !chat->isResponding(); })) << "awaited the restored chat's turn";
    EXPECT_TRUE(typeSlashAndLook()) << "the restored chat offers its agent's command; menu: " << ::testing::PrintToString(menuNames());
    endSession();
}

// A stub agent whose update succeeds, fails or hangs.
TEST_F(ChatCardsWindowTest, TheOutdatedAgentCardFollowsItsUpdate)
{
    openChat();
    CardBandView *band = foot->cardBand();
    const std::string stubFolder = folder + "/stub";
    std::filesystem::create_directories(stubFolder);
    const std::string stub = stubFolder + "/stub-agent";
    std::ofstream(stub) << "#!/bin/sh\n"
                           "case \"$1\" in\n"
                           "--version) cat '" << stubFolder << "/version' 2>/dev/null || echo 1.0.0 ;;\n"
                           "update) case $(cat '" << stubFolder << "/mode') in\n"
                           "  ok) echo 2.5.0 > '" << stubFolder << "/version'; echo updated ;;\n"
                           "  fail) echo 'npm ERR! code EACCES'; exit 1 ;;\n"
                           "  hang) sleep 20 ;;\n"
                           "  esac ;;\n"
                           "esac\n";
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    const auto mode = [&](const char *which) { std::ofstream(stubFolder + "/mode", std::ios::trunc) << which; };
    CLIUpdateCheck &updates = chat->hub().updates();
    const auto limit = updates.timeout;

    OutdatedCLIPrompt prompt;
    prompt.cli = AgentCLI::claude();
    prompt.cli.executable = stub;
    prompt.cli.displayName = "Stub";
    prompt.cli.updateArguments = {"update"};
    prompt.required = *CLIVersion::read("2.1.0");
    prompt.installed = CLIVersion::read("1.0.0");

    for (const char *outcome : {"fail", "hang", "ok"}) {
        SCOPED_TRACE(outcome);
        mode(outcome);
        updates.timeout = std::string(outcome) == "hang" ? std::chrono::milliseconds(800) : limit;
        chat->setOutdatedCLI(prompt);
        ASSERT_TRUE(runUntil([&] { return band->outdatedCard() && band->outdatedCard()->updateRow()->button()->isEnabled(); }));
        const int started = updates.updatesStarted();
        click(band->outdatedCard()->updateRow()->button());
        ASSERT_TRUE(runUntil([&] { return band->outdatedCard() && !band->outdatedCard()->updateRow()->button()->isEnabled(); }))
            << "ready, then updating";
        EXPECT_EQ(band->outdatedCard()->updateRow()->status()->text().toStdString(), "Updating\u2026");
        chat->updateOutdatedCLI();
        EXPECT_EQ(updates.updatesStarted(), started + 1) << "a second click starts nothing";
        if (std::string(outcome) == "ok") {
            EXPECT_TRUE(runUntil([&] { return !chat->outdatedCLI() && !band->outdatedCard(); }, std::chrono::seconds(20)))
                << "done: the card leaves";
            EXPECT_EQ(chat->noticeText().value_or(""), "Stub updated to 2.5.0.");
        } else {
            ASSERT_TRUE(runUntil([&] { return band->outdatedCard() && band->outdatedCard()->failure(); }, std::chrono::seconds(20)))
                << "a failure stays on the card";
            EXPECT_TRUE(band->outdatedCard()->updateRow()->button()->isEnabled()) << "and the row can be clicked again";
        }
    }
    updates.timeout = limit;
}

TEST_F(ChatCardsWindowTest, TheStaleAgentCardFollowsTheOfferThroughItsPhases)
{
    openChat();
    CardBandView *band = foot->cardBand();
    CLIUpdateCheck &updates = chat->hub().updates();
    CLIUpdateCheck::Staleness stale;
    stale.cli = AgentCLI::claude();
    stale.installed = CLIVersion::read("1.0.0");
    stale.available = *CLIVersion::read("9.9.0");
    updates.offer(stale);
    ASSERT_TRUE(runUntil([&] { return band->staleCard() && band->staleCard()->isVisible(); })) << "an offer shows in the foremost chat";
    EXPECT_EQ(band->staleCard()->header()->title()->text().toStdString(), stale.cli.displayName + " 9.9.0 is available");
    EXPECT_EQ(band->staleCard()->updateRow()->button()->toolTip().toStdString(), "Runs `" + agentUpdateCommand(stale.cli) + "`.");
    EXPECT_TRUE(band->staleCard()->updateRow()->button()->isEnabled());

    // The general reason is the fainter of the message's two runs.
    auto *message = band->staleCard()->findChild<QLabel *>(QStringLiteral("staleMessage"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->property("reasonTertiary").toBool());
    EXPECT_NE(message->text().indexOf(EditorPalette::tertiaryLabelColor(false).name(QColor::HexArgb)), -1) << message->text().toStdString();

    // A lineup that lists a model this agent cannot offer yet: the reason
    // names it, in the first sentence's secondary style, as soon as the
    // lineup is learned.
    AssistantModelCatalog &catalog = chat->hub().settings().modelCatalog();
    AssistantModelCatalog::Lineup lineup;
    lineup.blocked = {{"Opus 9", *CLIVersion::read("9.0")}, {"Opus 10", *CLIVersion::read("10.0")}};
    catalog.setLineup("stale-card-lineup", lineup);
    ASSERT_TRUE(runUntil([&] {
        auto *shown = band->staleCard() ? band->staleCard()->findChild<QLabel *>(QStringLiteral("staleMessage")) : nullptr;
        return shown && !shown->property("reasonTertiary").toBool();
    })) << "the card follows the lineups";
    message = band->staleCard()->findChild<QLabel *>(QStringLiteral("staleMessage"));
    EXPECT_NE(message->text().indexOf(QStringLiteral("You have 1.0.0.")), -1) << message->text().toStdString();
    EXPECT_NE(message->text().indexOf(QStringLiteral("Opus 9 needs this update; Opus 10 needs 10.0 or newer.")), -1)
        << message->text().toStdString();
    EXPECT_EQ(message->text().indexOf(EditorPalette::tertiaryLabelColor(false).name(QColor::HexArgb)), -1) << "both runs secondary";
    catalog.forget("stale-card-lineup");
    ASSERT_TRUE(runUntil([&] {
        auto *shown = band->staleCard() ? band->staleCard()->findChild<QLabel *>(QStringLiteral("staleMessage")) : nullptr;
        return shown && shown->property("reasonTertiary").toBool();
    })) << "the general reason again once the lineup goes";

    stale.phase = CLIUpdateCheck::Staleness::Phase::Updating;
    updates.offer(stale);
    ASSERT_TRUE(runUntil([&] { return band->staleCard() && !band->staleCard()->updateRow()->button()->isEnabled(); }));
    EXPECT_EQ(band->staleCard()->updateRow()->status()->text().toStdString(), "Updating\u2026");
    ASSERT_TRUE(band->staleCard()->updateRow()->statusSymbol());
    EXPECT_EQ(band->staleCard()->updateRow()->statusSymbol()->objectName().toStdString(), "updateSpinner");

    stale.phase = CLIUpdateCheck::Staleness::Phase::Updated;
    updates.offer(stale);
    ASSERT_TRUE(runUntil([&] {
        return band->staleCard() && band->staleCard()->updateRow()->status()->text().toStdString() == stale.cli.displayName + " updated";
    }));
    EXPECT_FALSE(band->staleCard()->updateRow()->button()->isEnabled());
    EXPECT_EQ(band->staleCard()->updateRow()->statusSymbol()->objectName().toStdString(), "updateDoneSymbol");
    EXPECT_TRUE(band->staleCard()->updateRow()->statusSymbol()->parentWidget()->graphicsEffect()) << "the done label fades in";

    // Dismissed once updated, the record is forgotten and the card goes.
    click(band->staleCard()->header()->dismissButton());
    EXPECT_TRUE(runUntil([&] { return !band->staleCard(); }));
}

// The card's Update runs the agent's own update: the card says so while it
// runs, then that the agent was updated, and goes ten seconds later.
TEST_F(ChatCardsWindowTest, TheStaleAgentCardsUpdateRunsTheAgentsUpdateAndTheCardGoes)
{
    openChat();
    CardBandView *band = foot->cardBand();
    CLIUpdateCheck &updates = chat->hub().updates();
    std::ofstream(recordsFolder() + "/version") << "2.0.0\n";
    std::ofstream(recordsFolder() + "/update-to") << "9.9.0\n";
    CLIUpdateCheck::Staleness stale;
    stale.cli = AgentCLI::claude();
    stale.installed = CLIVersion::read("2.0.0");
    stale.available = *CLIVersion::read("9.9.0");
    updates.offer(stale);
    ASSERT_TRUE(runUntil([&] { return band->staleCard() && band->staleCard()->isVisible(); }));
    const int started = updates.updatesStarted();
    click(band->staleCard()->updateRow()->button());
    EXPECT_EQ(updates.staleness(stale.cli)->phase, CLIUpdateCheck::Staleness::Phase::Updating);
    ASSERT_TRUE(runUntil([&] {
        return band->staleCard() && band->staleCard()->updateRow()->status()->text().toStdString() == stale.cli.displayName + " updated";
    }, std::chrono::seconds(30))) << "the agent's update ran and raised its version";
    EXPECT_EQ(updates.updatesStarted(), started + 1);
    EXPECT_EQ(updates.staleness(stale.cli)->installed, CLIVersion::read("9.9.0"));
    const auto updated = std::chrono::steady_clock::now();
    ASSERT_TRUE(runUntil([&] { return !band->staleCard(); }, std::chrono::seconds(20))) << "the card goes once the success has shown";
    EXPECT_GE(std::chrono::steady_clock::now() - updated, std::chrono::seconds(9));
    EXPECT_FALSE(updates.staleness(stale.cli));
    std::filesystem::remove(recordsFolder() + "/version");
    std::filesystem::remove(recordsFolder() + "/update-to");
}

AssistantTaskSuggestion suggested(std::string id, std::string title, std::string prompt, std::optional<std::string> rationale)
{
    AssistantTaskSuggestion made;
    made.id = std::move(id);
    made.title = std::move(title);
    made.prompt = std::move(prompt);
    made.rationale = std::move(rationale);
    return made;
}

// The agent's suggested tasks show one at a time in the band: the pill
// steps through the batch at a steady height, the prompt opens on request
// and closes on a step, the card folds the whole batch, the worktree choice
// is the window's, and the two run buttons send the suggestion's text here
// or in a new chat tab, taking it out of the batch.
TEST_F(ChatCardsWindowTest, ASuggestedTaskStepsFoldsAndRunsHereOrInANewSession)
{
    openChat();
    std::string longPrompt;
    for (int line = 0; line < 40; ++line) longPrompt += (line ? "\nStep " : "Step ") + std::to_string(line) + " of the documentation pass";
    std::string longRationale;
    for (int word = 0; word < 60; ++word) longRationale += "because ";
    chat->setTaskSuggestions({suggested("a", "Add tests", "Write tests for the parser", std::string("Coverage is thin")),
                              suggested("b", "Fix lint", "/lint --fix", std::string()),
                              suggested("c", "Document", longPrompt, longRationale)});

    CardBandView *band = foot->cardBand();
    ASSERT_TRUE(runUntil([&] { return band->suggestionCard() && band->suggestionCard()->isVisible(); }));
    TaskSuggestionCard *card = band->suggestionCard();
    EXPECT_EQ(card->title()->text(), "Suggestion: Add tests");
    ASSERT_TRUE(card->stepPill());
    EXPECT_EQ(card->stepPill()->text(), "1/3");
    EXPECT_EQ(card->rationaleText(), "Coverage is thin");
    EXPECT_EQ(card->runHereButton()->toolTip(), "Send this prompt in this conversation");
    ASSERT_TRUE(runUntil([&] { return band->cardHeights().count(BandCard::suggestion("a")) && card->height() > 0; }));
    // At one width: the window may still be settling its own.
    const int height = card->heightForWidth(520);

    // The pill steps, the card keeps the height of its tallest suggestion.
    click(card->stepPill());
    ASSERT_TRUE(runUntil([&] { return card->suggestion().id == "b"; }));
    EXPECT_EQ(chat->shownTaskSuggestionID(), std::optional<std::string>("b"));
    EXPECT_EQ(card->rationaleText(), "") << "an empty rationale shows no line";
    QApplication::processEvents();
    EXPECT_EQ(card->heightForWidth(520), height);
    EXPECT_EQ(band->cardHeights().count(BandCard::suggestion("a")), 0u) << "the height is kept under the suggestion on show";

    // The prompt opens, and a step closes it.
    click(card->promptToggle());
    ASSERT_TRUE(card->showingPrompt());
    ASSERT_TRUE(card->promptBox());
    EXPECT_LT(card->promptBox()->heightForWidth(300), TaskSuggestionCard::promptBoxMaximum) << "a short prompt takes only its room";
    EXPECT_EQ(card->promptToggle()->text().endsWith("Hide Prompt"), true);
    click(card->stepPill());
    ASSERT_TRUE(runUntil([&] { return card->suggestion().id == "c"; }));
    EXPECT_FALSE(card->showingPrompt());
    EXPECT_EQ(card->heightForWidth(520), height) << "the tallest suggestion sized the card from the start";
    click(card->promptToggle());
    ASSERT_TRUE(card->promptBox());
    EXPECT_EQ(card->promptBox()->heightForWidth(300), int(TaskSuggestionCard::promptBoxMaximum)) << "a long prompt scrolls in its box";
    click(card->promptToggle());
    EXPECT_FALSE(card->showingPrompt());

    // Folding one folds the batch; the bar expands them all again.
    click(card->foldButton());
    ASSERT_TRUE(runUntil([&] { return card->folded(); }));
    for (const AssistantTaskSuggestion &each : chat->taskSuggestions()) EXPECT_TRUE(each.folded) << each.id;
    EXPECT_EQ(card->title()->text(), "Document");
    click(card->foldButton());
    ASSERT_TRUE(runUntil([&] { return !card->folded(); }));
    for (const AssistantTaskSuggestion &each : chat->taskSuggestions()) EXPECT_FALSE(each.folded) << each.id;

    // The worktree choice is the window's.
    ASSERT_FALSE(chat->hub().taskWorktree());
    click(card->worktreeBox());
    EXPECT_TRUE(chat->hub().taskWorktree());

    // Run Here sends the instruction, a blank line and the prompt in this chat.
    click(card->runHereButton());
    ASSERT_TRUE(runUntil([&] { return chat->userMessageText(Role::User).has_value(); }));
    EXPECT_EQ(*chat->userMessageText(Role::User), "Do this work in a git worktree: call EnterWorktree before you start.\n\n" + longPrompt);
    ASSERT_EQ(chat->taskSuggestions().size(), 2u);
    ASSERT_TRUE(runUntil([&] { return !chat->isResponding(); }));

    // Run in New Session: a slash command keeps its place before the
    // instruction, in a new chat tab of this pane.
    chat->setShownTaskSuggestionID(std::string("b"));
    ASSERT_TRUE(runUntil([&] { return band->suggestionCard() && band->suggestionCard()->suggestion().id == "b"; }));
    card = band->suggestionCard();
    click(card->worktreeBox());
    EXPECT_FALSE(chat->hub().taskWorktree());
    const std::shared_ptr<AppModel> &model = window->model();
    const size_t tabsBefore = model->activePane()->tabs().size();
    const std::shared_ptr<EditorTab> chatTab = model->activePane()->activeTab();
    click(card->runInNewChatButton());
    ASSERT_TRUE(runUntil([&] { return model->activePane()->tabs().size() == tabsBefore + 1; }));
    auto other = WindowChat::stateOf(model->activePane()->activeTab()->assistantState.get());
    ASSERT_TRUE(other);
    ASSERT_NE(other, chat);
    ASSERT_TRUE(runUntil([&] { return other->userMessageText(Role::User).has_value(); }));
    EXPECT_EQ(*other->userMessageText(Role::User),
              "/lint --fix\n\nDo this work in the current checkout: do not call EnterWorktree, whatever CLAUDE.md or memory says about worktrees.");
    ASSERT_EQ(chat->taskSuggestions().size(), 1u);
    EXPECT_EQ(chat->taskSuggestions().front().id, "a");
    // Back in the first chat's tab, its band shows what is left.
    model->selectTab(model->activePane(), chatTab, true);
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    ASSERT_TRUE(runUntil([&] {
        EditorColumn *column = content->detail()->column(model->activePaneID());
        foot = column ? dynamic_cast<AssistantChatView *>(column->contentView()) : nullptr;
        return foot && foot->isVisible();
    }));
    band = foot->cardBand();
    ASSERT_TRUE(runUntil([&] { return band->suggestionCard() && band->suggestionCard()->suggestion().id == "a"; }))
        << (band->suggestionCard() ? band->suggestionCard()->suggestion().id : std::string("no card")) << " shown "
        << chat->shownTaskSuggestionID().value_or("-");
    EXPECT_EQ(band->suggestionCard()->stepPill(), nullptr) << "a batch of one has no pill";

    // Dismissing the last suggestion takes the card away.
    click(band->suggestionCard()->dismissButton());
    ASSERT_TRUE(runUntil([&] { return !band->suggestionCard(); }));
    EXPECT_TRUE(chat->taskSuggestions().empty());
    EXPECT_EQ(band->cardHeights().count(BandCard::suggestion("a")), 0u);
    if (auto provider = other->provider()) provider->endSession(other->conversationID);
    endSession();
}

// Running a suggested task leaves the keyboard in the composer: a click on
// Run Here never takes it there, and Run Here pressed from the keyboard
// hands it back as the card goes on to the next suggestion.
TEST_F(ChatCardsWindowTest, RunningASuggestedTaskLeavesTheKeyboardInTheComposer)
{
    openChat();
    chat->setTaskSuggestions({suggested("a", "Add tests", "Write tests for the parser", std::string("Coverage is thin")),
                              suggested("b", "Fix lint", "Fix the lint warnings", std::string()),
                              suggested("c", "Document", "Document the parser", std::string())});
    CardBandView *band = foot->cardBand();
    ASSERT_TRUE(runUntil([&] { return band->suggestionCard() && band->suggestionCard()->isVisible(); }));
    ComposerTextView *field = foot->composer()->textView();
    click(field);
    ASSERT_TRUE(runUntil([&] { return field->hasFocus(); }));
    const auto focusName = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : std::string("none"); };

    click(band->suggestionCard()->runHereButton());
    ASSERT_TRUE(runUntil([&] { return chat->userMessageText(Role::User).has_value(); }));
    ASSERT_TRUE(runUntil([&] { return band->suggestionCard() && band->suggestionCard()->suggestion().id == "b"; }));
    for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
    EXPECT_TRUE(field->hasFocus()) << focusName();
    QTest::keyClicks(QApplication::focusWidget(), "next");
    EXPECT_EQ(chat->draft(), "next") << "what is typed next lands in the composer";
    ASSERT_TRUE(runUntil([&] { return !chat->isResponding(); }));

    // From the keyboard: Tab to Run Here, then Space.
    QPushButton *runHere = band->suggestionCard()->runHereButton();
    for (int step = 0; step < 12 && QApplication::focusWidget() != runHere; ++step) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), runHere) << focusName();
    QTest::keyClick(runHere, Qt::Key_Space);
    ASSERT_TRUE(runUntil([&] { return band->suggestionCard() && band->suggestionCard()->suggestion().id == "c"; }));
    EXPECT_TRUE(runUntil([&] { return field->hasFocus(); })) << focusName();
    ASSERT_TRUE(runUntil([&] { return !chat->isResponding(); }));
    endSession();
}

// The band follows what it shows without looking again later: an offer of
// the update check, a new body size and the window chrome over the screen
// reach the cards as they happen.
// An agent that suggests task after task in one turn: the card shows the
// first, its pill counts the batch and it keeps the height of the tallest
// suggestion, and a suggestion joining the batch makes no widget: the card
// is not built again for each one.
TEST_F(ChatCardsWindowTest, ABurstOfSuggestedTasksGrowsTheCardsBatchWithoutBuildingItAgain)
{
    // The agents' "tamb" server answers with the task tools, as the
    // application's launch has it do.
    TambAgentTools::install();
    struct Uninstall {
        ~Uninstall() { installTambAgentToolsHandler(nullptr); }
    } uninstall;
    openChat();
    constexpr int suggestions = 40;
    std::vector<std::string> steps{R"({"expect":{"type":"user"}})"};
    for (int k = 0; k < suggestions; ++k) {
        const std::string n = std::to_string(k);
        // One reason runs over lines: the card is as tall as it needs.
        std::string rationale = "module " + n + " keeps byte offsets";
        if (k == 30)
            for (int word = 0; word < 14; ++word) rationale += " and more";
        steps.push_back(R"({"send":{"type":"control_request","request_id":"m)" + n +
                        R"(","request":{"subtype":"mcp_message","server_name":"tamb","message":{"jsonrpc":"2.0","id":)" + n +
                        R"(,"method":"tools/call","params":{"name":"suggest_task","arguments":{"title":"Check module )" + n +
                        R"(","prompt":"Make module )" + n + R"( keep UTF-16 offsets.","rationale":")" + rationale + R"("}}}}}})");
    }
    steps.push_back(R"({"defaultTurn":true})");
    writeScenario(chat->conversationID, steps);

    // The widgets given a parent anywhere in the application (a card's
    // blocks are put together before they join the card), by the size of
    // the batch they came with.
    struct Made final : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent *>(event)->child()->isWidgetType()) ++count;
            return false;
        }
    } made;
    CardBandView *band = foot->cardBand();
    qApp->installEventFilter(&made);
    std::map<size_t, int> madeBy;
    auto watch = chat->changed.connect([&](AssistantState::Field field) {
        if (field == AssistantState::Field::TaskSuggestions) madeBy[chat->taskSuggestions().size()] = made.count;
    });
    chat->send("suggest some tasks", std::nullopt, std::vector<AssistantAttachment>());
    const bool arrived = runUntil([&] { return chat->taskSuggestions().size() == size_t(suggestions) && !chat->isResponding(); },
                                  std::chrono::seconds(120));
    qApp->removeEventFilter(&made);
    ASSERT_TRUE(arrived) << "the batch arrived; " << chat->taskSuggestions().size() << " of " << suggestions;
    TaskSuggestionCard *card = band->suggestionCard();
    ASSERT_TRUE(card && card->isVisible());
    EXPECT_EQ(card->title()->text(), "Suggestion: Check module 0");
    ASSERT_TRUE(card->stepPill());
    EXPECT_EQ(card->stepPill()->text(), QStringLiteral("1/%1").arg(suggestions));
    ASSERT_TRUE(madeBy.count(5) && madeBy.count(size_t(suggestions)));
    EXPECT_LT(madeBy[size_t(suggestions)] - madeBy[5], suggestions - 5)
        << "widgets made while the batch grew from 5 to " << suggestions;

    // The card is as tall as its tallest suggestion: stepping to it keeps
    // the height.
    // The card measures the batch a few milliseconds a turn: once it has
    // measured every suggestion at the width it is drawn at.
    const int width = card->width();
    const auto measured = [&] {
        return runUntil([&] {
            card->heightForWidth(width);
            return card->measuredCount() == size_t(suggestions);
        });
    };
    ASSERT_TRUE(measured()) << card->measuredCount() << " of " << suggestions << " measured";
    const int height = card->heightForWidth(width);
    // The block on show as tall as its own words need, and as the card lays
    // it: the card takes its measured height on a layout pass of its own,
    // which a loaded machine may hold a few turns.
    const auto natural = [&] { return card->shownBlock()->layout()->totalHeightForWidth(card->shownBlock()->width()); };
    EXPECT_TRUE(runUntil([&] { return natural() < card->shownBlock()->height(); }))
        << "the first suggestion is not the tallest: " << natural() << " vs " << card->shownBlock()->height();
    chat->stepTaskSuggestion(30);
    ASSERT_TRUE(runUntil([&] { return card->suggestion().id == chat->taskSuggestions()[30].id; }));
    EXPECT_GT(card->rationaleText().size(), 120);
    ASSERT_TRUE(measured());
    EXPECT_EQ(card->heightForWidth(width), height) << "the tall suggestion sized the card while it was hidden";
    QApplication::processEvents();
    EXPECT_EQ(natural(), card->shownBlock()->height()) << "the tallest suggestion fills the card";
    // A step on to a short suggestion: the card keeps the batch's
    // measures, and its height.
    const std::size_t measures = card->suggestionsMeasured();
    click(card->stepPill());
    ASSERT_TRUE(runUntil([&] { return card->suggestion().id == chat->taskSuggestions()[31].id; })) << "the pill steps";
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    EXPECT_EQ(card->heightForWidth(width), height) << "the card kept the tallest suggestion's height";
    EXPECT_EQ(card->suggestionsMeasured(), measures) << "the step measured the batch again";
    endSession();
}

TEST_F(ChatCardsWindowTest, TheBandFollowsTheUpdateCheckTheBodySizeAndTheTopInsetAtOnce)
{
    openChat();
    CardBandView *band = foot->cardBand();
    ASSERT_TRUE(runUntil([&] { return foot->height() > 0; }));
    EXPECT_EQ(band->topInset(), foot->topInset());
    EXPECT_EQ(band->bandMaximum(), cardBandMaximum(foot->height(), foot->topInset(), false))
        << "the band's budget leaves out the window chrome over the screen";

    CLIUpdateCheck &updates = chat->hub().updates();
    CLIUpdateCheck::Staleness stale;
    stale.cli = AgentCLI::claude();
    stale.installed = CLIVersion::read("1.0.0");
    stale.available = *CLIVersion::read("9.9.1");
    ASSERT_FALSE(band->staleCard());
    updates.offer(stale);
    EXPECT_TRUE(band->staleCard()) << "the offer shows as it is made";
    updates.dismiss(stale.cli);
    EXPECT_FALSE(band->staleCard()) << "and leaves as it is dismissed";

    chat->setErrorText(std::string("Something went wrong"));
    ASSERT_TRUE(runUntil([&] { return band->errorCard() != nullptr; }));
    QPointer<AssistantErrorCard> before = band->errorCard();
    const QLabel *message = before->findChild<QLabel *>();
    ASSERT_TRUE(message);
    const double size = textSize(message->font());
    EXPECT_DOUBLE_EQ(size, 14) << "body size 12 + 2, in text points as the transcript sets its prose";
    appDefaults().setDouble("editorFontSize", 18);
    ASSERT_TRUE(band->errorCard());
    EXPECT_NE(band->errorCard(), before.data()) << "the card is built again at the new size";
    const QLabel *larger = band->errorCard()->findChild<QLabel *>();
    ASSERT_TRUE(larger);
    EXPECT_DOUBLE_EQ(textSize(larger->font()), size + 6);
    appDefaults().remove("editorFontSize");
}

// At every width of the chat the notice cards are as tall as their content
// at the width they are drawn at: the message never runs under its button
// or past the card, whether the button shares its line or sits below it.
TEST_F(ChatCardsWindowTest, NoticeCardsAreMeasuredAtTheWidthTheyAreDrawnAt)
{
    openChat();
    CardBandView *band = foot->cardBand();
    chat->recordAuthFailure("Invalid API key \u00b7 Please run /login to sign in again with the account");
    chat->setErrorText(std::string("The agent stopped before it replied: the disk is full, free some room and send the message again."));
    CLIUpdateCheck::Staleness stale;
    stale.cli = AgentCLI::claude();
    stale.installed = CLIVersion::read("1.0.0");
    stale.available = *CLIVersion::read("9.9.2");
    chat->hub().updates().offer(stale);
    ASSERT_TRUE(runUntil([&] { return band->staleCard() && band->signInCard() && band->errorCard(); }));

    // Each card's message and the control beside or under it.
    struct Piece {
        std::string card;
        std::function<QWidget *()> frame, message, action;
    };
    const Piece staleCard{"stale", [&] { return band->staleCard(); },
                          [&] { return band->staleCard()->findChild<QLabel *>(QStringLiteral("staleMessage")); },
                          [&] { return band->staleCard()->updateRow(); }};
    const Piece outdatedCard{"outdated", [&] { return band->outdatedCard(); },
                             [&] { return band->outdatedCard()->findChild<QLabel *>(QStringLiteral("outdatedMessage")); },
                             [&] { return band->outdatedCard()->updateRow(); }};
    const Piece signInCard{"sign-in", [&] { return band->signInCard(); }, [&] { return band->signInCard()->detail(); },
                           [&] { return band->signInCard()->settingsButton(); }};
    const Piece errorCard{"error", [&] { return band->errorCard(); }, [&] { return band->errorCard()->message(); },
                          [&] { return band->errorCard()->dismissButton(); }};
    const int chrome = window->width() - foot->width();
    const auto checkWidths = [&](const std::vector<Piece> &pieces) {
        for (const int width : {320, 400, 480, 570, 640, 760, 900, 1200}) {
            window->resize(width + chrome, 900);
            ASSERT_TRUE(runUntil([&] { return foot->width() == width; })) << width << ": the chat is " << foot->width() << " wide";
            // The band settles in a pass or two after the width changed.
            runUntil([&] {
                return std::all_of(pieces.begin(), pieces.end(), [&](const Piece &piece) {
                    QWidget *frame = piece.frame();
                    return frame && frame->height() >= frame->heightForWidth(frame->width());
                });
            });
            for (const Piece &piece : pieces) {
                QWidget *frame = piece.frame();
                QWidget *message = piece.message();
                QWidget *action = piece.action();
                ASSERT_TRUE(frame && message && action) << piece.card;
                const std::string where = piece.card + " at " + std::to_string(width);
                EXPECT_EQ(frame->width(), band->width()) << where;
                EXPECT_GE(frame->height(), frame->heightForWidth(frame->width())) << where << ": the card is shorter than its content";
                const QRect messageBox(message->mapTo(frame, QPoint(0, 0)), message->size());
                const QRect actionBox(action->mapTo(frame, QPoint(0, 0)), action->size());
                EXPECT_TRUE(frame->rect().contains(messageBox)) << where << ": the message runs past the card";
                EXPECT_TRUE(frame->rect().contains(actionBox)) << where << ": the control runs past the card";
                EXPECT_FALSE(messageBox.intersects(actionBox)) << where << ": the message runs under its control";
                EXPECT_GE(message->height(), message->heightForWidth(message->width())) << where << ": the message is cut";
            }
        }
    };
    checkWidths({staleCard, signInCard, errorCard});

    // An agent too old for the model takes the stale card's place.
    OutdatedCLIPrompt prompt;
    prompt.cli = AgentCLI::claude();
    prompt.required = *CLIVersion::read("2.1.0");
    prompt.installed = CLIVersion::read("1.0.3");
    chat->setOutdatedCLI(prompt);
    ASSERT_TRUE(runUntil([&] { return band->outdatedCard() && !band->staleCard(); }));
    checkWidths({outdatedCard});
}

// Revising a plan, "Revise" is the primary action: filled with the accent,
// titled in white, in either scheme; "Back" stays a plain button.
TEST_F(ChatCardsWindowTest, RevisingAPlanFillsTheReviseButtonWithTheAccent)
{
    openChat();
    const AssistantPermissionRequest request = narrowPlan("plan-revise");
    chat->setPlanProgress(PlanCardProgress{"plan-revise", false, true, "", 0});
    for (bool dark : {false, true}) {
        PermissionCard card(request, chat, 300, [] {}, 12, dark);
        card.setAttribute(Qt::WA_DontShowOnScreen);
        card.resize(420, card.heightForWidth(420));
        card.show();
        QApplication::processEvents();
        ASSERT_TRUE(card.sendRevisionButton() && card.backButton()) << "the feedback box is open";
        const auto sample = [](QPushButton *button) {
            const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
            return image.pixelColor(int(5 * image.width() / double(button->width())), image.height() / 2);
        };
        const QColor accent = EditorPalette::accentColor(dark);
        const QColor fill = sample(card.sendRevisionButton());
        EXPECT_NEAR(fill.red(), accent.red(), 4) << "dark " << dark;
        EXPECT_NEAR(fill.green(), accent.green(), 4) << "dark " << dark;
        EXPECT_NEAR(fill.blue(), accent.blue(), 4) << "dark " << dark;
        const QColor back = sample(card.backButton());
        EXPECT_GT(std::abs(back.hue() - accent.hue()) + std::abs(back.saturation() - accent.saturation()), 60) << "Back is plain, dark " << dark;
    }
}

// As the plan card narrows, "Show in Tab" first turns into its symbol, then
// a folded card drops its inline actions, and only then is the title cut.
TEST_F(ChatCardsWindowTest, ShowInTabTurnsIntoItsSymbolBeforeTheFoldedCardsActionsGo)
{
    openChat();
    AssistantPermissionRequest request = narrowPlan("plan-narrow");
    request.planFilePath = folder + "/project/PLAN.md";
    chat->setPlanProgress(PlanCardProgress{"plan-narrow", true, false, "", 0});
    int opened = 0;
    PermissionCard card(request, chat, 300, [&] { ++opened; }, 12, false);
    ASSERT_TRUE(card.showInTabButton());
    ASSERT_TRUE(card.planInlineActions()) << "folded: the actions sit in the header";
    // Narrowing step by step: text with actions, then the symbol with
    // actions, then the symbol alone; never back while narrowing.
    card.show();
    int symbolFrom = 0, actionsGoneFrom = 0;
    for (int width = 900; width >= 160; width -= 4) {
        card.resize(width, 80);
        const bool symbol = card.showInTabAsSymbol();
        const bool actions = card.planInlineActions()->isVisibleTo(&card);
        EXPECT_EQ(card.showInTabButton()->text().isEmpty(), symbol) << width;
        EXPECT_EQ(card.showInTabButton()->icon().isNull(), !symbol) << width;
        if (symbol && !symbolFrom) symbolFrom = width;
        if (!actions && !actionsGoneFrom) actionsGoneFrom = width;
        if (symbolFrom) {
            EXPECT_TRUE(symbol) << "never back to text while narrowing, at " << width;
        }
        if (actionsGoneFrom) {
            EXPECT_FALSE(actions) << "never back to actions while narrowing, at " << width;
        }
        if (!symbol) {
            EXPECT_TRUE(actions) << "the text form keeps the actions, at " << width;
        }
    }
    EXPECT_EQ(card.showInTabAsSymbol() ? 1 : 0, 1);
    EXPECT_GT(symbolFrom, actionsGoneFrom) << "the symbol comes before the actions go";
    EXPECT_GT(actionsGoneFrom, 0);
    EXPECT_LT(symbolFrom, 900) << "a wide card shows the text";
    card.resize(900, 80);
    EXPECT_FALSE(card.showInTabAsSymbol()) << "widened again: the text comes back";
    EXPECT_TRUE(card.planInlineActions()->isVisibleTo(&card));
    QApplication::processEvents();

    // The folded header centres its title, actions and buttons on one
    // middle; the title keeps the row's full height, and a click anywhere
    // on it, its top edge too, folds and unfolds the card.
    {
        CardTitleView *title = card.title();
        QWidget *accept = card.acceptButton();
        QFont font = title->font();
        font = withTextSize(font, 14);
        font.setWeight(QFont::DemiBold);
        const QFontMetricsF metrics(font);
        const double titleMiddle = title->mapTo(&card, QPoint(0, 0)).y() + title->textTop() + (metrics.ascent() + metrics.descent()) / 2;
        const double acceptMiddle = accept->mapTo(&card, QPoint(0, 0)).y() + accept->height() / 2.0;
        EXPECT_NEAR(titleMiddle, acceptMiddle, 1.5);
        EXPECT_GE(title->height(), accept->height()) << "the title takes the row's height";
        QTest::mouseClick(title, Qt::LeftButton, {}, QPoint(20, 1));
        ASSERT_TRUE(runUntil([&] { return !chat->planProgress()->folded; })) << "a click at the title's top edge expands";
        ASSERT_TRUE(runUntil([&] { return card.title() && card.title() != title; }));
        card.title()->onClick();
        ASSERT_TRUE(runUntil([&] { return chat->planProgress()->folded && card.planInlineActions(); }));
    }

    // The plan is set as transcript prose: markdown marks become styles,
    // and a second view of the same plan renders nothing again.
    {
        const int before = PlanProseView::parses();
        PlanProseView first("# Steps\n\nSome **bold** words and `code`.\n", 13, false);
        PlanProseView second("# Steps\n\nSome **bold** words and `code`.\n", 13, false);
        EXPECT_EQ(PlanProseView::parses(), before + 1);
        EXPECT_TRUE(first.plainText().contains(QStringLiteral("Some bold words and code."))) << first.plainText().toStdString();
        EXPECT_FALSE(first.plainText().contains(QStringLiteral("**")));
        EXPECT_GT(first.heightForWidth(400), 2 * 13);
        EXPECT_EQ(second.heightForWidth(400), first.heightForWidth(400));
    }
    card.showInTabButton()->click();
    EXPECT_EQ(opened, 1);
    ASSERT_TRUE(chat->planProgress());
    EXPECT_TRUE(chat->planProgress()->folded) << "the file opens and the card stays folded";
}

// A card's message marks its links: a web address, and a path that names a
// file of the folder. A click on the path opens the file in the window.
TEST_F(ChatCardsWindowTest, LinksInACardsMessageAreMarkedAndOpenInTheWindow)
{
    openChat();
    std::ofstream(folder + "/project/GUIDE.md") << "# Guide\n";
    chat->setErrorText(std::string("See https://example.org/help or GUIDE.md, not missing.md or example.com."));
    CardBandView *band = foot->cardBand();
    ASSERT_TRUE(runUntil([&] { return band->errorCard() != nullptr; }));
    QLabel *message = nullptr;
    for (QLabel *label : band->errorCard()->findChildren<QLabel *>())
        if (label->property("cardMessage").isValid()) message = label;
    ASSERT_TRUE(message);
    EXPECT_EQ(message->textFormat(), Qt::RichText);
    const QString html = message->text();
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://example.org/help\">https://example.org/help</a>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral(">GUIDE.md</a>"))) << "a file of the folder is a link: " << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral(">missing.md</a>"))) << "a path naming no file is not";
    EXPECT_FALSE(html.contains(QStringLiteral("example.com</a>"))) << "nor a host not written as an address";
    EXPECT_TRUE(message->textInteractionFlags() & Qt::LinksAccessibleByMouse);

    // Following the path opens the file in the window.
    const int start = html.indexOf(QStringLiteral("<a href=\""), html.indexOf(QStringLiteral("</a>")));
    ASSERT_GE(start, 0);
    const int from = start + 9;
    const QString target = html.mid(from, html.indexOf(QLatin1Char('"'), from) - from);
    Q_EMIT message->linkActivated(target);
    const std::shared_ptr<AppModel> &model = window->model();
    EXPECT_TRUE(runUntil([&] {
        for (const auto &pane : model->panesAndTabs().panesInLayoutOrder())
            for (const auto &tab : pane->tabs())
                if (tab->fileURL().value_or("").ends_with("GUIDE.md")) return true;
        return false;
    })) << "the file opened from " << target.toStdString();
}

// The free answer sits under the options with its own check mark, grows
// from one line to six, and stops short of the buttons laid over the
// card's corner; Return answers only once there is an answer.
TEST_F(ChatCardsWindowTest, TheFreeAnswerGrowsUnderTheOptionsAndStopsShortOfTheButtons)
{
    openChat();
    AssistantQuestionRequest request;
    request.id = "free-answer";
    AssistantQuestion question;
    question.id = "q1";
    question.text = "Which features?";
    question.multiSelect = true;
    question.options = {{"o1", "A", std::nullopt}, {"o2", "B", std::string("the second")}};
    request.questions = {question};
    QuestionCard card(request, chat, 400, 12, false);
    card.resize(560, card.heightForWidth(560) > 0 ? card.heightForWidth(560) : 300);
    card.show();
    QApplication::processEvents();
    CardTextField *field = card.otherField();
    ASSERT_TRUE(field);
    ASSERT_TRUE(card.answerArea());
    EXPECT_TRUE(card.answerArea()->isAncestorOf(field)) << "the free answer is part of the answers";
    EXPECT_GT(field->mapTo(&card, QPoint(0, 0)).y(), card.optionRows().back()->mapTo(&card, QPoint(0, 0)).y())
        << "under the options";
    EXPECT_EQ(field->placeholderText().toStdString(), "Other\u2026");
    EXPECT_FALSE(card.otherChecked());
    ASSERT_TRUE(card.actionButtons());
    ASSERT_TRUE(runUntil([&] {
        const int fieldRight = field->mapTo(&card, QPoint(field->width(), 0)).x();
        const int buttonsLeft = card.actionButtons()->mapTo(&card, QPoint(0, 0)).x();
        return fieldRight <= buttonsLeft - int(QuestionCard::actionsGap);
    })) << "the field stops short of the buttons";
    EXPECT_EQ(card.primaryButton()->parentWidget(), card.actionButtons());

    EXPECT_EQ(field->shownLines(), 1);
    const int oneLine = field->height();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(card.isVisible()) << "no answer yet: Return does nothing";
    EXPECT_EQ(field->toPlainText(), QString());
    QTest::keyClicks(field, "first");
    EXPECT_TRUE(card.otherChecked()) << "a typed answer checks its mark";
    for (int line = 2; line <= 8; ++line) {
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(field, "line");
    }
    QApplication::processEvents();
    EXPECT_EQ(field->toPlainText().count(QLatin1Char('\n')), 7) << "Shift+Return breaks the line";
    EXPECT_EQ(field->shownLines(), CardTextField::maxLines) << "at most six lines show";
    EXPECT_GT(field->height(), oneLine * 4);
    ASSERT_TRUE(chat->questionProgress());
    EXPECT_EQ(chat->questionProgress()->other.at("Which features?").substr(0, 5), "first");
}

// The expanded plan card lays its header and footer over the scrolling
// plan: at rest the text keeps clear of both, and beneath them it fades out
// into the card's surface.
TEST_F(ChatCardsWindowTest, TheExpandedPlanScrollsUnderItsHeaderAndFooter)
{
    openChat();
    AssistantPermissionRequest request;
    request.id = "plan-bands";
    request.toolName = "ExitPlanMode";
    request.isPlanApproval = true;
    std::string plan = "# Plan\n";
    for (int step = 1; step <= 40; ++step) plan += std::to_string(step) + ". Step number " + std::to_string(step) + "\n";
    request.detail = plan;
    PermissionCard card(request, chat, 340, nullptr, 12, false);
    card.resize(600, card.heightForWidth(600) > 0 ? card.heightForWidth(600) : 340);
    card.show();
    QApplication::processEvents();
    QWidget *stack = card.planStack();
    ASSERT_TRUE(stack && card.planBody() && card.planHeader() && card.planFooter());
    EXPECT_EQ(card.planHeader()->parentWidget(), stack);
    EXPECT_EQ(card.planFooter()->parentWidget(), stack);
    EXPECT_EQ(card.planBody()->geometry(), stack->rect()) << "the body fills the stack";
    EXPECT_EQ(card.planHeader()->y(), 0) << "the header over the body's top";
    EXPECT_EQ(card.planFooter()->geometry().bottom(), stack->height() - 1) << "the footer over its bottom";
    EXPECT_LE(stack->height(), 340) << "header and footer lie inside the cap";
    EXPECT_TRUE(card.planBody()->scrolls()) << "a long plan scrolls";

    // At rest at the top the first line lies 4 below the header; at the end
    // the last line lies 4 above the footer.
    QScrollBar *bar = card.planBody()->verticalScrollBar();
    bar->setValue(0);
    QApplication::processEvents();
    const int textTop = card.planText()->mapTo(stack, QPoint(0, 0)).y();
    EXPECT_EQ(textTop, card.planHeader()->height() + 4);
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const int textBottom = card.planText()->mapTo(stack, QPoint(0, card.planText()->height())).y();
    EXPECT_EQ(textBottom, stack->height() - card.planFooter()->height() - 4);

    // The bands take no hits: the wheel over the header's empty part
    // scrolls the plan beneath it.
    bar->setValue(0);
    QApplication::processEvents();
    {
        QWidget *header = card.planHeader();
        const QPoint over(header->width() / 2, header->height() / 2);
        QWidget *hit = header->childAt(over);
        QWidget *target = hit ? hit : header;
        const QPointF local = target->mapFrom(header, over);
        QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        QApplication::instance()->notify(target, &wheel);
        EXPECT_GT(bar->value(), 0) << "the wheel over the header band scrolls the plan";
    }

    // The fade takes no clicks; the footer's buttons do.
    QWidget *fade = stack->findChild<QWidget *>(QStringLiteral("planFade"));
    ASSERT_TRUE(fade);
    EXPECT_TRUE(fade->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(card.reviseButton());
    EXPECT_TRUE(card.planFooter()->isAncestorOf(card.reviseButton()));

    // Drawn: the card's surface at the top edge, over the text.
    const QImage image = fade->grab().toImage();
    // (Just under the outline, which lies along the very edge.)
    const QColor top = image.pixelColor(image.width() / 2, int(2 * image.devicePixelRatio()));
    const QColor surface = cardSurfaceColor(false);
    EXPECT_LE(std::abs(top.red() - surface.red()), 8);
    EXPECT_LE(std::abs(top.green() - surface.green()), 8);
    EXPECT_LE(std::abs(top.blue() - surface.blue()), 8);
}


// "Show in Tab" opens the plan beside the chat: in a pane split off the
// chat's when the window shows no document, else in the pane after the
// active document pane, or one split off it when that pane is the chat's.
// "Show in Tab" on a plan card opens the plan file as an editor tab in a
// pane beside the chat, and that pane paints its text at once: the file's
// words are in its pixels, without another window coming and going.
TEST_F(ChatCardsWindowTest, ShowInTabOpensThePlanFileInAPaneThatPaintsAtOnce)
{
    openChat();
    const std::string planFile = folder + "/project/PLAN.md";
    std::ofstream(planFile) << "# Plan\nMMMMMMMM MMMMMMMM MMMMMMMM\nMMMMMMMM MMMMMMMM MMMMMMMM\n";
    JSONValue input = JSONValue::object();
    input["plan"] = "# Plan\nMMMMMMMM MMMMMMMM MMMMMMMM\n";
    input["planFilePath"] = planFile;
    CardBandView *band = askPlanApproval(input, "plan it");
    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->showInTabButton(); }));
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorPane> chatPane = model->activePane();
    click(band->permissionCard()->showInTabButton());
    std::shared_ptr<EditorPane> planPane;
    ASSERT_TRUE(runUntil([&] {
        for (const auto &pane : model->panesAndTabs().panesInLayoutOrder())
            if (pane != chatPane && pane->activeTab() && pane->activeTab()->fileURL().value_or("").ends_with("/PLAN.md")) planPane = pane;
        return planPane != nullptr;
    })) << "the plan file opened beside the chat";
    EXPECT_FALSE(planPane->activeTab()->previewing) << "as an editor tab, to edit";
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    EditorColumn *column = nullptr;
    // The body below the pane's title: ink of the file's text, dark on the
    // light editor or light on the dark one, in its upper rows.
    const auto inkedRows = [&] {
        const QImage image = column->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor ground = image.pixelColor(image.width() - 4, image.height() - 4);
        int rows = 0;
        for (int y = int(column->topInset()); y < std::min(image.height(), int(column->topInset()) + 120); ++y) {
            int inked = 0;
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (std::abs(pixel.lightness() - ground.lightness()) > 90) ++inked;
            }
            if (inked > 6) ++rows;
        }
        return rows;
    };
    ASSERT_TRUE(runUntil([&] { return (column = content->detail()->column(planPane->id)) && column->isVisible(); }));
    EXPECT_TRUE(runUntil([&] { return inkedRows() > 10; })) << "the pane shows the file's text: " << inkedRows() << " inked rows";
    ASSERT_TRUE(chat->planProgress());
    EXPECT_TRUE(chat->planProgress()->folded) << "the card folds";
    endSession();
}

TEST_F(ChatCardsWindowTest, APlanFileOpensInAPaneBesideTheChat)
{
    openChat();
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorPane> chatPane = model->activePane();
    const std::string first = folder + "/project/plan-one.md";
    const std::string second = folder + "/project/plan-two.md";
    std::ofstream(first) << "# One\n";
    std::ofstream(second) << "# Two\n";
    const auto paneShowing = [&](const std::string &path) -> std::shared_ptr<EditorPane> {
        for (const auto &pane : model->panesAndTabs().panesInLayoutOrder())
            if (pane->activeTab() && pane->activeTab()->fileURL().value_or("").ends_with(path.substr(path.rfind('/')))) return pane;
        return nullptr;
    };
    ASSERT_EQ(model->panesAndTabs().panesInLayoutOrder().size(), 1u);
    ASSERT_FALSE(model->activeDocumentPane()) << "the window shows only the chat";
    CardBandView *band = foot->cardBand();
    ASSERT_TRUE(band->openPlanFile);
    band->openPlanFile(first);
    ASSERT_TRUE(runUntil([&] { return paneShowing(first) != nullptr; }));
    EXPECT_EQ(model->panesAndTabs().panesInLayoutOrder().size(), 2u) << "a pane split off the chat's";
    EXPECT_NE(paneShowing(first), chatPane);
    EXPECT_TRUE(chatPane->activeTab()->assistantState) << "the chat stays where it is";

    // The plan's pane is the active document pane now, and the pane after
    // it is the chat's own: a new pane is split off the document pane.
    model->activatePane(paneShowing(first));
    ASSERT_EQ(model->activeDocumentPane(), paneShowing(first));
    band->openPlanFile(second);
    ASSERT_TRUE(runUntil([&] { return paneShowing(second) != nullptr; }));
    EXPECT_EQ(model->panesAndTabs().panesInLayoutOrder().size(), 3u);
    EXPECT_NE(paneShowing(second), chatPane);
    EXPECT_NE(paneShowing(second), paneShowing(first)) << "not over the document pane";
}

} // namespace
} // namespace tamb::shell
