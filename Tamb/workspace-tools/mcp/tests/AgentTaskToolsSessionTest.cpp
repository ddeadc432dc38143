// The task tools reached the way a `claude` chat reaches them: the stand-in
// agent sends `mcp_message` control requests for the "tamb" server, the
// session answers them through the installed tools, and the cards land in
// the running turn.

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "agents/AgentCLI.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/TambAgentTools.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "foundation/Clock.h"
#include "workspace-tools/mcp/AgentTaskTools.h"

namespace tamb {
namespace {

using namespace claude_testing;

// Initialising this at namespace scope runs the install before the test body starts, which the
// launch further down relies on.
const auto *const kStandinEnvironment = installStandinBeforeTests();

// The control responses the agent read, by request id.
std::map<std::string, JSONValue> controlResponses(pid_t pid)
{
    std::map<std::string, JSONValue> found;
    for (const JSONValue &line : recordedStdin(pid)) {
        if (line.string("type") != "control_response") continue;
        const JSONValue *response = line.find("response");
        // The outer `response` carries the request id and the inner one the payload. An answer
        // without the inner object is skipped, so an id absent from the map means no usable answer
        // came for it.
        if (!response || !response->find("response")) continue;
        found[response->string("request_id").value_or("")] = *response->find("response");
    }
    return found;
}

TEST(AgentTaskToolsSessionTest, AnAgentsToolCallsPutAndTakeDownCardsInTheTurn)
{
    TambAgentTools::install();
    struct Uninstall {
        // The handler is process-wide. A destructor clears it even when a failed ASSERT leaves the
        // test early, so it can't leak into the next test.
        ~Uninstall() { installTambAgentToolsHandler(nullptr); }
    } uninstall;

    const std::string conversation = newConversationID();
    // Each `send` is followed by an `expect` for the same request id, so the three calls run
    // strictly one after another. The padding in the title, prompt and task id is there to be
    // trimmed, and m3's empty title is there to be refused.
    writeScenario(conversation, {
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"control_request","request_id":"m1","request":{"subtype":"mcp_message","server_name":"tamb","message":{"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"suggest_task","arguments":{"title":"  Cover the parser  ","prompt":"Add tests for the parser's error paths.\n","rationale":"spotted on the way past"}}}}}})",
        R"({"expect":{"type":"control_response","request_id":"m1"}})",
        R"({"send":{"type":"control_request","request_id":"m2","request":{"subtype":"mcp_message","server_name":"tamb","message":{"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"dismiss_task","arguments":{"task_id":" task_0123abcd ","reason":"done already"}}}}}})",
        R"({"expect":{"type":"control_response","request_id":"m2"}})",
        R"({"send":{"type":"control_request","request_id":"m3","request":{"subtype":"mcp_message","server_name":"tamb","message":{"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"suggest_task","arguments":{"title":"","prompt":"x"}}}}}})",
        R"({"expect":{"type":"control_response","request_id":"m3"}})",
        R"({"defaultTurn":true})",
    });
    auto launched = CLISession::launch(chatConfig(conversation), false, Clock::system());
    ASSERT_TRUE(launched) << launched.error().message;
    std::shared_ptr<CLISession> session = *launched;
    const pid_t pid = session->pid();

    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("go")}));
    // The stand-in ends the turn only after it has read all three answers.
    const bool ended = turn.waitForEnd();
    const auto responses = controlResponses(pid);
    session->close(true);
    killProcess(pid);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(turn.failure());

    const auto suggested = turn.all<assistant_event::TaskSuggested>();
    // Two of the three calls are suggest_task, but m3 is refused for its empty title, so one event
    // is left.
    ASSERT_EQ(suggested.size(), 1u) << "the refused suggestion raises no card";
    const AssistantTaskSuggestion &card = suggested[0].suggestion;
    EXPECT_TRUE(std::regex_match(card.id, std::regex("task_[0-9a-f]{8}"))) << card.id;
    EXPECT_EQ(card.title, "Cover the parser");
    EXPECT_EQ(card.prompt, "Add tests for the parser's error paths.");
    EXPECT_EQ(card.rationale, std::optional<std::string>("spotted on the way past"));
    EXPECT_FALSE(card.folded);

    const auto withdrawn = turn.all<assistant_event::TaskSuggestionWithdrawn>();
    ASSERT_EQ(withdrawn.size(), 1u);
    // No card with this id was ever suggested in the scenario. The withdrawal is still raised,
    // with the id trimmed of the spaces the agent sent.
    EXPECT_EQ(withdrawn[0].id, "task_0123abcd");

    // The cards come before the turn's end, in the order the agent asked.
    const auto names = turn.names();
    // Gives the index of the first match, or `names.size()` for a name that never occurred, so a
    // missing taskSuggested fails the first comparison.
    const auto position = [&](std::string_view name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_LT(position("taskSuggested"), position("taskSuggestionWithdrawn"));
    EXPECT_LT(position("taskSuggestionWithdrawn"), position("complete"));

    ASSERT_EQ(responses.count("m1"), 1u);
    ASSERT_EQ(responses.count("m2"), 1u);
    ASSERT_EQ(responses.count("m3"), 1u);
    // Two ids are in play: `requestID` names the control request ("m1"), while `id` is the
    // JSON-RPC id inside its message (7) and must come back in the reply. Comparing serialized
    // text covers the whole payload at once.
    const auto expectReply = [&](const std::string &requestID, int id, const std::string &text, bool isError) {
        const JSONValue idValue(id);
        EXPECT_EQ(responses.at(requestID).serialize(),
                  JSONValue::object({{"mcp_response", TambAgentTools::toolCallReply(&idValue, text, isError)}}).serialize())
            << requestID;
    };
    // The text must hold the same id as the card, because that id is what the agent passes to
    // dismiss_task later.
    expectReply("m1", 7,
                "Suggested task " + card.id +
                    " is showing in the chat as a card. The user decides whether to run it, here or in a new conversation — you "
                    "will not be told either way. Carry on with the current turn.",
                false);
    expectReply("m2", 8, "Suggested task task_0123abcd is no longer showing.", false);
    expectReply("m3", 9, "suggest_task needs a non-empty title and prompt.", true);
}

} // namespace
} // namespace tamb
