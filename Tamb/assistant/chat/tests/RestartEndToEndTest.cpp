// A relaunch in the middle of a turn, end to end: the previous application
// ran the chat engine with the stand-in agent held by the real session
// keeper, saved the chat itself and was killed while a permission card was
// open, a background task ran and the reply had begun. The next instance
// claims the process, restores the chat from that file, and the turn goes
// on: the card answers the live agent, the task is the chat's again, and
// the reply ends exactly as the agent's final message. When the agent
// process is gone instead, the chat says the turn stopped.

#include "assistant/claude/tests/ClaudeTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "agents/ChildProcesses.h"
#include "agents/SupervisorHandover.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/ClaudeHandover.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/AssistantTranscripts.h"
#include "foundation/Clock.h"
#include "foundation/AtomicFile.h"
#include "foundation/Spawn.h"
#include "foundation/testing/ReportingChild.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;
using namespace claude_testing;

constexpr const char *kStopped = "The turn stopped: Tamb restarted while it was running.";

// The previous application: the real chat engine sent a message and was
// killed with SIGKILL while the agent waited for a card's answer, a
// background task ran and the reply had begun. Its chat file is what it
// saved itself; the keeper holds its agent.
struct PreviousInstance {
    std::string transcripts;
    std::string conversation;
    pid_t agent = 0;
    std::string socketDirectory;
    std::string instance;
    std::string log;

    // Runs the application to that point, then kills it.
    bool runAndKill()
    {
        const std::string app = testing::binaryDir() + "/bin/chat_restart_test_app";
        EXPECT_TRUE(fs::exists(app) && fs::exists(testing::binaryDir() + "/bin/wl-supervisor"));
        transcripts = testing::makeTemporaryFolder("transcripts");
        conversation = newConversationID();
        log = transcripts + "-app.log";
        writeScenario(conversation, {
            R"({"expect": {"type":"user"}})",
            R"({"send": {"type":"system","subtype":"init","session_id":")" + conversation + R"(","model":"claude-standin"}})",
            R"({"send": {"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}}}})",
            R"({"send": {"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Looking. "}}}})",
            R"({"send": {"type":"system","subtype":"background_tasks_changed","tasks":[{"task_id":"bg-1","task_type":"local_bash","description":"npm run watch"}]}})",
            R"({"send": {"type":"control_request","request_id":"perm-1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"}}}})",
            R"({"expect": {"type":"control_response","request_id":"perm-1"}})",
            R"({"send": {"type":"assistant","message":{"content":[{"type":"text","text":"Looking. Two files."}],"usage":{"input_tokens":5}}}})",
            R"({"send": {"type":"result","subtype":"success","is_error":false,"result":"Looking. Two files.","duration_ms":7,"usage":{"output_tokens":2}}})",
            R"({"hang": true})",
        });

        SpawnRequest request;
        request.executable = app;
        request.arguments = {transcripts, conversation};
        request.environment = currentEnvironment();
        auto spawned = testing::spawnReporting(request, log, std::chrono::seconds(15));
        if (!spawned) {
            ADD_FAILURE() << spawned.error().message;
            return false;
        }
        const std::string &line = spawned->line;
        const Result<JSONValue> ready = JSONValue::parseStrict(line);
        if (!ready || !ready->integer("agent") || *ready->integer("agent") <= 0) {
            ADD_FAILURE() << line << readFile(log).valueOr("");
            killProcess(spawned->process.pid());
            return false;
        }
        agent = pid_t(*ready->integer("agent"));
        socketDirectory = ready->string("socketDirectory").value_or("");
        instance = ready->string("instance").value_or("");
        if (::kill(spawned->process.pid(), SIGKILL) != 0 || !waitForExitBlocking(spawned->process.pid(), std::chrono::seconds(5))) return false;
        if (!waitUntil([&] { return readFile(log).valueOr("").find("holding 1 session(s)") != std::string::npos; })) {
            ADD_FAILURE() << readFile(log).valueOr("");
            return false;
        }
        return true;
    }

    // The chat file as the killed application left it.
    std::optional<PersistedAssistantSession> savedChat() const
    {
        AssistantTranscripts store(transcripts, decodeStoredChat, Clock::system());
        return loadStoredChat(store, conversation);
    }
};

struct ChatHost {
    AssistantAccountStore accounts{nullptr};
    AssistantModelCatalog catalog;
    AssistantSettings settings{accounts, catalog, nullptr, nullptr};
    AccountUsageStore usage;
    std::shared_ptr<AssistantHub> hub;
    ChatHost()
    {
        AssistantHub::Environment environment;
        environment.settings = &settings;
        environment.usageStore = &usage;
        hub = std::make_shared<AssistantHub>(environment);
    }
};

TEST(RestartEndToEndTest, AHeldTurnResumesWithItsCardAndBackgroundTask)
{
    PreviousInstance previous;
    ASSERT_TRUE(previous.runAndKill());
    const std::optional<PersistedAssistantSession> saved = previous.savedChat();
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->messages.size(), 2u);
    ASSERT_EQ(saved->messages[1].content.size(), 1u);
    EXPECT_EQ(saved->messages[1].content[0].toJSON().string("text"), "Looking. ");
    ASSERT_TRUE(saved->inFlightTurn);
    EXPECT_TRUE(saved->inFlightTurn->lastMessageStreaming);

    // The next instance claims the process, then restores the chat.
    LogWatcher assistantLog;
    ClaudeHandover claimant(ClaudeCodeSessionPool::shared());
    SupervisorHandover handover{SupervisorRendezvous({previous.socketDirectory, previous.instance, std::nullopt, ::getpid()})};
    handover.claimSessions({&claimant});
    ASSERT_TRUE(assistantLog.waitFor("adopted a warm claude for " + previous.conversation + " from the previous app session"));

    ChatHost host;
    auto chat = AssistantState::make(host.hub);
    chat->restore(saved);
    EXPECT_TRUE(chat->pendingPermissions().at(0).isRestored);

    ASSERT_TRUE(waitUntil([&] { return chat->isResponding(); })) << ::testing::PrintToString(assistantLog.lines());
    EXPECT_EQ(chat->turnKind(), AssistantTurnKind::Resumed);
    ASSERT_TRUE(waitUntil([&] {
        const auto &cards = chat->pendingPermissions();
        return cards.size() == 1 && cards[0].id == "perm-1" && !cards[0].isRestored;
    })) << chat->pendingPermissions().size();
    ASSERT_EQ(chat->backgroundWork().tasks.size(), 1u);
    EXPECT_EQ(chat->backgroundWork().tasks[0].id, "bg-1");
    EXPECT_TRUE(assistantLog.contains("restored 1 background task(s) from disk — the process survived with them"));

    chat->answerPermissionVerdict("perm-1", PermissionVerdict::Allow);
    const auto lines = waitForStdin(previous.agent, [](const std::vector<JSONValue> &lines) {
        return std::any_of(lines.begin(), lines.end(), [](const JSONValue &line) { return line.string("type") == "control_response"; });
    });
    std::optional<std::string> behavior;
    for (const JSONValue &line : lines)
        if (line.string("type") == "control_response") behavior = line.find("response")->find("response")->string("behavior");
    EXPECT_EQ(behavior, "allow");

    ASSERT_TRUE(waitUntil([&] { return !chat->isResponding(); }));
    ASSERT_EQ(chat->messages().size(), 2u);
    const ChatMessage &reply = *chat->messages().back();
    EXPECT_EQ(reply.role(), Role::Assistant);
    EXPECT_EQ(reply.text(), "Looking. Two files.");
    EXPECT_EQ(reply.content().size(), 1u);
    EXPECT_FALSE(reply.failed());
    EXPECT_FALSE(chat->backendSession().savedTurn);

    chat->provider()->endSession(previous.conversation);
    auto session = ClaudeCodeSessionPool::shared().sessionBlocking(previous.conversation);
    EXPECT_TRUE(!session || waitUntil([&] { return session->isClosed(); }));
}

TEST(RestartEndToEndTest, WithTheAgentGoneTheTurnIsMarkedStopped)
{
    PreviousInstance previous;
    ASSERT_TRUE(previous.runAndKill());
    // The agent dies after the application; nothing is claimed. It is the
    // keeper's child now, so it is signalled through a pidfd of its own.
    const int agent = int(::syscall(SYS_pidfd_open, previous.agent, 0));
    ASSERT_GE(agent, 0);
    ASSERT_EQ(::syscall(SYS_pidfd_send_signal, agent, SIGKILL, nullptr, 0), 0);
    pollfd ended{agent, POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, 5000), 1);
    ::close(agent);
    std::optional<PersistedAssistantSession> saved = previous.savedChat();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->model, "claude-standin") << "the model the agent reported is saved";
    // The card's answer went nowhere: the chat is restored without it.
    saved->pendingRequest.reset();

    ChatHost host;
    auto chat = AssistantState::make(host.hub);
    LogWatcher assistantLog;
    chat->restore(saved);
    ASSERT_TRUE(waitUntil([&] { return chat->messages().back()->failed(); }));
    ASSERT_EQ(chat->messages().size(), 2u);
    ASSERT_TRUE(chat->messages().back()->failure());
    EXPECT_EQ(chat->messages().back()->failure()->text, kStopped);
    EXPECT_EQ(chat->messages().back()->text(), "Looking. ");
    EXPECT_FALSE(chat->isResponding());
    EXPECT_TRUE(chat->backgroundWork().tasks.empty());
    EXPECT_TRUE(assistantLog.waitFor("restored 1 background task(s) from disk — no process left to speak for them, dropping"));
    // No process speaks for the reported model either: the next agent
    // reports its own.
    EXPECT_FALSE(chat->resolvedModel()) << *chat->resolvedModel();
}

} // namespace
} // namespace tamb
