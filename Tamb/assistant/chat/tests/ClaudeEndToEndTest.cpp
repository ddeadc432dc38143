// One turn of a chat through the real Claude Code back-end and the
// stand-in agent: send, stream, a permission card answered, the result.

#include "assistant/chat/tests/ChatTestSupport.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"

#include <gtest/gtest.h>

#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/testing/MemorySecrets.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "foundation/JSONValue.h"

namespace tamb {
namespace {

using namespace claude_testing;

TEST(ClaudeEndToEndTest, OneTurnWithAPermissionCard)
{
    chat_testing::RealBackEndChat backEnd;
    const auto &chat = backEnd.chat;
    int persists = 0;
    chat->links().onPersist = [&] { ++persists; };

    // The scenario is stored under the conversation's ID and has to be there before the send that
    // starts the agent. Its steps run in order: the tool request follows the user's line, and the
    // closing turn follows the answer to perm-1, so an answer that never reached the agent would
    // leave the chat responding.
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"control_request","request_id":"perm-1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"}}}})",
        R"({"expect":{"type":"control_response","request_id":"perm-1"}})",
        R"({"defaultTurn":true})",
    });

    chat->send("list the files", std::nullopt, std::vector<AssistantAttachment>());
    EXPECT_TRUE(chat->isResponding());
    // The request comes from another process, so the test polls for it. The assertion has to stop
    // the test on a time-out, because front() on an empty list is undefined.
    ASSERT_TRUE(waitUntil([&] { return !chat->pendingPermissions().empty(); }));
    // Taken as a copy, since answering the card empties the list it came from.
    const AssistantPermissionRequest card = chat->pendingPermissions().front();
    EXPECT_EQ(card.id, "perm-1");
    ASSERT_FALSE(chat->messages().empty());
    // The reply already stands as the last message while the card waits, and its phase is what
    // tells that the turn is held up by the user rather than by the agent.
    EXPECT_EQ(chat->messages().back()->phase()->kind, TurnPhase::Kind::AwaitingApproval);
    chat->answerPermissionVerdict("perm-1", PermissionVerdict::Allow);
    ASSERT_TRUE(waitUntil([&] { return !chat->isResponding(); }));

    // One message for the user and one for the reply: the permission exchange adds none of its
    // own. The size is asserted because the lines below index both.
    ASSERT_EQ(chat->messages().size(), 2u);
    EXPECT_EQ(chat->messages()[0]->role(), Role::User);
    EXPECT_EQ(chat->messages()[0]->text(), "list the files");
    const ChatMessage &reply = *chat->messages()[1];
    EXPECT_EQ(reply.role(), Role::Assistant);
    EXPECT_EQ(reply.content(), std::vector<ContentBlock>{ContentBlock::text("Hello from the stand-in.")});
    EXPECT_FALSE(reply.failed());
    EXPECT_FALSE(reply.isStreaming());
    ASSERT_TRUE(reply.stats());
    EXPECT_EQ(reply.stats()->outputTokens, 6);
    EXPECT_TRUE(chat->backendSession().conversationStarted);
    EXPECT_FALSE(chat->errorText());
    EXPECT_TRUE(chat->pendingPermissions().empty());
    // Only that something was saved counts here; how often a turn persists is left open.
    EXPECT_GT(persists, 0);

    // The agent got the user's answer on its control channel.
    auto session = ClaudeCodeSessionPool::shared().sessionBlocking(chat->conversationID);
    // The pool still holds the session after the result, so the agent outlives its turn. Its
    // process ID selects the recorded input to read.
    ASSERT_TRUE(session);
    std::optional<std::string> behavior;
    // The answer is nested twice: the outer "response" carries the request_id, the inner one the
    // behavior. The type is tested first, so find("response") is not dereferenced on lines of
    // another type. If no line matches, behavior stays empty and the comparison below fails.
    for (const JSONValue &line : recordedStdin(session->pid()))
        if (line.string("type") == "control_response" && line.find("response")->string("request_id") == "perm-1")
            behavior = line.find("response")->find("response")->string("behavior");
    EXPECT_EQ(behavior, "allow");

    auto provider = chat->provider();
    ASSERT_TRUE(provider);
    provider->endSession(chat->conversationID);
    // The session pointer was fetched before the end was asked for, so its closing can still be
    // watched here.
    EXPECT_TRUE(waitUntil([&] { return session->isClosed(); }));
}

// A wake-up the agent scheduled comes due after the turn ended: the chat's
// expectation watch takes it up as a turn of its own, answered into the
// last reply.
TEST(ClaudeEndToEndTest, AWakeUpArrivesAsATurnThroughTheExpectation)
{
    chat_testing::RealBackEndChat backEnd;
    const auto &chat = backEnd.chat;

    // After the default turn the agent pauses and then sends init, a text and a result with no
    // user line in between, which is a turn it begins by itself. The pause also leaves a gap in
    // which the chat can be seen idle.
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        R"({"defaultTurn":true})",
        R"({"sleep":300})",
        R"({"send":{"type":"system","subtype":"init","model":"claude-standin","session_id":"$uuid"}})",
        R"({"send":{"type":"assistant","uuid":"wake-1","message":{"model":"claude-standin","content":[{"type":"text","text":"The build is green."}]}}})",
        R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"The build is green.","duration_ms":5}})",
    });

    chat->send("check the build in a bit", std::nullopt, std::vector<AssistantAttachment>());
    ASSERT_TRUE(waitUntil([&] { return !chat->isResponding() && chat->messages().size() == 2; }));
    // The finished turn leaves the expectation set, which is what the later output arrives
    // through.
    EXPECT_TRUE(chat->hasExpectation());
    // The new text is awaited first and the idle state second. The other way round, the idle check
    // would pass at once, in the gap before the wake-up has begun.
    ASSERT_TRUE(waitUntil([&] { return chat->messages().back()->text().find("The build is green.") != std::string::npos; }));
    ASSERT_TRUE(waitUntil([&] { return !chat->isResponding(); }));
    ASSERT_EQ(chat->messages().size(), 2u);
    // Still two messages: the wake-up's text joins the earlier reply after a blank line instead of
    // opening a third message.
    EXPECT_EQ(chat->messages()[1]->text(), "Hello from the stand-in.\n\nThe build is green.");
    EXPECT_FALSE(chat->messages()[1]->isStreaming());

    auto provider = chat->provider();
    ASSERT_TRUE(provider);
    auto session = ClaudeCodeSessionPool::shared().sessionBlocking(chat->conversationID);
    ASSERT_TRUE(session);
    provider->endSession(chat->conversationID);
    EXPECT_TRUE(waitUntil([&] { return session->isClosed(); }));
}

// The user picks another account while a card waits, then allows the
// tool: the old account's agent is told no, the turn is stopped, and the
// allowance goes out as a message for the new account.
TEST(ClaudeEndToEndTest, AnAllowanceAfterAnAccountSwitchIsDeniedToTheOldAgent)
{
    AssistantAccountStore accounts(nullptr, MemorySecrets().secrets());
    AssistantAccount primary{"primary", {}, {}, {}, {}, {}, {}};
    AssistantAccount org{"org", std::string("/nonexistent/.claude-org"), "Org", {}, {}, {}, {}};
    // Two accounts are needed for the switch, so the hub is put together by hand here. The name
    // "Org" returns in the notice checked below.
    accounts.setAccounts({primary, org});
    ASSERT_TRUE(accounts.setToken("org", "org-token"));
    AssistantModelCatalog catalog;
    AssistantSettings settings(accounts, catalog, nullptr, nullptr);
    AccountUsageStore usage;
    // The environment takes plain pointers to the settings and the usage store. Both are declared
    // before the hub and the chat, so they are destroyed after them.
    AssistantHub::Environment environment;
    environment.settings = &settings;
    environment.usageStore = &usage;
    auto hub = std::make_shared<AssistantHub>(environment);
    auto chat = AssistantState::make(hub);
    LogWatcher log;

    // The pause after the answer keeps the turn open while the queue is looked at and cleared
    // below. The result then ends the stopped turn, and the hang keeps the process alive until the
    // session is ended.
    writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        R"({"send":{"type":"control_request","request_id":"perm-1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"rm -rf build"}}}})",
        R"({"expect":{"type":"control_response","request_id":"perm-1"}})",
        R"({"sleep":100})",
        R"({"send":{"type":"result","subtype":"error_during_execution","is_error":false,"duration_ms":3}})",
        R"({"hang":true})",
    });
    chat->send("clean the build", std::nullopt, std::vector<AssistantAttachment>());
    ASSERT_TRUE(waitUntil([&] { return !chat->pendingPermissions().empty(); }));
    // The switch has to fall between the card and its answer: the request belongs to the agent of
    // the first account, the verdict is given under the second.
    chat->pickAccount("org");
    ASSERT_EQ(chat->accountID(), "org");
    chat->answerPermissionVerdict("perm-1", PermissionVerdict::Allow);

    auto session = ClaudeCodeSessionPool::shared().sessionBlocking(chat->conversationID);
    ASSERT_TRUE(session);
    // The recorded input is polled, as the denial reaches the agent's process some time after the
    // verdict call returns.
    const auto lines = waitForStdin(session->pid(), [](const std::vector<JSONValue> &lines) {
        return std::any_of(lines.begin(), lines.end(), [](const JSONValue &line) { return line.string("type") == "control_response"; });
    });
    std::optional<std::string> behavior;
    // No request_id is compared here, because the scenario asks for permission just once.
    for (const JSONValue &line : lines)
        if (line.string("type") == "control_response") behavior = line.find("response")->find("response")->string("behavior");
    EXPECT_EQ(behavior, "deny");
    EXPECT_TRUE(log.contains("a card is answered under another account — denying it and stopping the turn"));
    EXPECT_EQ(chat->noticeText(), "Continuing as Org.");
    ASSERT_EQ(chat->queued().size(), 1u);
    // rfind with position 0 gives 0 only when the text begins with this sentence; what follows it
    // is left open.
    EXPECT_EQ(chat->queued()[0].text.rfind("Approved — go ahead with the Bash call you asked about.", 0), 0u);

    // The message would start the org account's own agent; this test ends here.
    chat->setQueued({});
    ASSERT_TRUE(waitUntil([&] { return !chat->isResponding(); }));
    auto provider = chat->provider();
    provider->endSession(chat->conversationID);
    EXPECT_TRUE(waitUntil([&] { return session->isClosed(); }));
}

} // namespace
} // namespace tamb
