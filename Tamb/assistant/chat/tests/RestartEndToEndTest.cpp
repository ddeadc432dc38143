// A relaunch in the middle of a turn, end to end: the previous application
// held the stand-in agent with the real session keeper and was killed while
// a permission card was open and a background task ran. The next instance
// claims the process, restores the saved chat, and the turn goes on: the
// card answers the live agent and the task is the chat's again. When the
// agent process is gone instead, the chat says the turn stopped.

#include "assistant/claude/tests/ClaudeTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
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
#include "foundation/AtomicFile.h"
#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;
using namespace claude_testing;

constexpr const char *kStopped = "The turn stopped: Tamb restarted while it was running.";

std::string readLineFrom(int descriptor, std::chrono::milliseconds timeout)
{
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char chunk[512];
    while (bytes.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd entry{descriptor, POLLIN, 0};
        if (::poll(&entry, 1, int(left.count())) <= 0) break;
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count <= 0) break;
        bytes.append(chunk, size_t(count));
    }
    return bytes.substr(0, bytes.find('\n'));
}

// The chat file the killed application left behind.
PersistedAssistantSession savedChat(const std::string &conversation)
{
    PersistedAssistantSession record;
    record.conversationID = conversation;
    record.started = true;
    record.providerKind = "claudeCodeStreaming";
    record.backendSessionID = conversation;
    PersistedAssistantMessage user;
    user.role = Role::User;
    user.content = {ContentBlock::text("list the files")};
    PersistedAssistantMessage reply;
    reply.role = Role::Assistant;
    reply.content = {ContentBlock::text("Looking. ")};
    record.messages = {user, reply};
    record.inFlightTurn = PersistedTurnInFlight{std::nullopt, true};
    PersistedAssistantRequest request;
    PersistedAssistantRequest::Permission card;
    card.id = "perm-1";
    card.toolName = "Bash";
    card.question = "Run ls?";
    card.resumePayload = R"({"input":{"command":"ls"}})";
    request.permissions = std::vector{card};
    record.pendingRequest = request;
    AssistantBackgroundTask task;
    task.id = "bg-1";
    task.kind = AssistantBackgroundTask::Kind::Shell;
    task.type = "local_bash";
    task.description = "npm run watch";
    record.backgroundTasks = std::vector{task};
    return record;
}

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
    const std::string app = testing::binaryDir() + "/bin/claude_handover_test_app";
    const std::string keeper = testing::binaryDir() + "/bin/wl-supervisor";
    ASSERT_TRUE(fs::exists(app) && fs::exists(keeper));
    const std::string folder = testing::makeTemporaryFolder("sv");
    const std::string instance = SupervisorRendezvous::instanceNameFor("/opt/chat-restart-test");
    const std::string logPath = folder + "-app.log";
    const std::string standin = fs::path(recordsFolder()).parent_path().string() + "/bin/claude";
    const std::string conversation = newConversationID();

    // Before the kill the agent asks for a permission; its answer comes
    // from the restored chat.
    writeScenario(conversation, {
        R"({"send": {"type":"system","subtype":"init","session_id":")" + conversation + R"(","model":"claude-standin"}})",
        R"({"send": {"type":"control_request","request_id":"perm-1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"}}}})",
        R"({"expect": {"type":"control_response","request_id":"perm-1"}})",
        R"({"send": {"type":"assistant","message":{"content":[{"type":"text","text":"Looking. Two files."}],"usage":{"input_tokens":5}}}})",
        R"({"send": {"type":"result","subtype":"success","is_error":false,"result":"Looking. Two files.","duration_ms":7,"usage":{"output_tokens":2}}})",
        R"({"hang": true})",
    });

    HandoverTuning tuning;
    tuning.signature = "/work/a|mode=default|standin";
    tuning.permissionMode = "default";
    JSONValue child = JSONValue::object();
    child["key"] = "assistant:" + conversation;
    child["meta"] = tuning.meta();
    JSONValue roles = JSONValue::array(), argv = JSONValue::array();
    for (const char *role : {"stdin", "stdout", "stderr"}) roles.push(role);
    for (const std::string &word : {standin, std::string("--session-id"), conversation, std::string("--output-format"),
                                    std::string("stream-json")})
        argv.push(word);
    child["roles"] = roles;
    child["argv"] = argv;

    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    SpawnRequest request;
    request.executable = app;
    request.arguments = {keeper, folder, instance, child.serialize()};
    request.environment = currentEnvironment();
    request.stdoutMode = SpawnRequest::Stdio::Descriptor;
    request.stdoutDescriptor = report[1];
    request.stderrMode = SpawnRequest::Stdio::Descriptor;
    request.stderrDescriptor = log;
    auto spawned = spawnProcess(request);
    ::close(report[1]);
    ::close(log);
    ASSERT_TRUE(spawned) << spawned.error().message;
    const std::string line = readLineFrom(report[0], std::chrono::seconds(10));
    ::close(report[0]);
    const JSONValue started = JSONValue::parse(line);
    ASSERT_TRUE(started.find("pids")) << line << readFile(logPath).valueOr("");
    const pid_t agentPid = pid_t(*(*started.find("pids")->asArray())[0].asInteger());

    // The card is out before the application dies.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(recordsFolder() + "/" + std::to_string(agentPid) + ".json"); }));
    ASSERT_EQ(::kill(spawned->pid(), SIGKILL), 0);
    ASSERT_TRUE(waitForExitBlocking(spawned->pid(), std::chrono::seconds(5)));
    ASSERT_TRUE(waitUntil([&] { return readFile(logPath).valueOr("").find("holding 1 session(s)") != std::string::npos; }))
        << readFile(logPath).valueOr("");

    // The next instance claims the process, then restores the chat.
    LogWatcher assistantLog;
    ClaudeHandover claimant(ClaudeCodeSessionPool::shared());
    SupervisorHandover handover{SupervisorRendezvous({folder, instance, std::nullopt, ::getpid()})};
    handover.claimSessions({&claimant});
    ASSERT_TRUE(assistantLog.waitFor("adopted a warm claude for " + conversation + " from the previous app session"));

    ChatHost host;
    auto chat = AssistantState::make(host.hub);
    chat->restore(savedChat(conversation));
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
    const auto lines = waitForStdin(agentPid, [](const std::vector<JSONValue> &lines) {
        return std::any_of(lines.begin(), lines.end(), [](const JSONValue &line) { return line.string("type") == "control_response"; });
    });
    std::optional<std::string> behavior;
    for (const JSONValue &line : lines)
        if (line.string("type") == "control_response") behavior = line.find("response")->find("response")->string("behavior");
    EXPECT_EQ(behavior, "allow");

    ASSERT_TRUE(waitUntil([&] { return !chat->isResponding(); }));
    ASSERT_FALSE(chat->messages().empty());
    const ChatMessage &reply = *chat->messages().back();
    EXPECT_EQ(reply.role(), Role::Assistant);
    EXPECT_NE(reply.text().find("Two files."), std::string::npos) << reply.text();
    EXPECT_FALSE(reply.failed());
    EXPECT_FALSE(chat->savedTurn);

    chat->provider()->endSession(conversation);
    auto session = ClaudeCodeSessionPool::shared().sessionBlocking(conversation);
    EXPECT_TRUE(!session || waitUntil([&] { return session->isClosed(); }));
}

TEST(RestartEndToEndTest, WithTheAgentGoneTheTurnIsMarkedStopped)
{
    ChatHost host;
    auto chat = AssistantState::make(host.hub);
    PersistedAssistantSession record = savedChat(newConversationID());
    record.pendingRequest.reset();
    LogWatcher assistantLog;
    chat->restore(record);
    ASSERT_TRUE(waitUntil([&] { return chat->messages().back()->failed(); }));
    ASSERT_EQ(chat->messages().size(), 2u);
    ASSERT_TRUE(chat->messages().back()->failure());
    EXPECT_EQ(chat->messages().back()->failure()->text, kStopped);
    EXPECT_FALSE(chat->isResponding());
    EXPECT_TRUE(chat->backgroundWork().tasks.empty());
    EXPECT_TRUE(assistantLog.waitFor("restored 1 background task(s) from disk — no process left to speak for them, dropping"));
}

} // namespace
} // namespace tamb
