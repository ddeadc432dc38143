// A relaunch in the middle of a Codex turn, end to end: the previous
// application held the stand-in app-server with the real session keeper
// and was killed while an approval was open. The next instance claims the
// server, the pool adopts it (its request ids a million higher), the saved
// chat resumes the turn from the held output, and the card answers the
// very process that asked.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "agents/ChildProcesses.h"
#include "agents/SupervisorHandover.h"
#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/accounts/testing/MemorySecrets.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantImageStore.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/codex/CodexHandover.h"
#include "assistant/codex/CodexProvider.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/tests/CodexHubTest.h"
#include "assistant/codex/tests/CodexTestSupport.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/AssistantTranscripts.h"
#include "assistant/model/ChatMessage.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "foundation/Uuid.h"
#include "foundation/testing/ReportingChild.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;
using namespace codex_testing;

std::string fileText(const std::string &path)
{
    // A file that cannot be opened reads as an empty string, so a caller that polls just does not
    // find its text yet.
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class CodexRestartEndToEndTest : public codex_testing::CodexHubTest {
protected:
    void SetUp() override
    {
        CodexHubTest::SetUp();
        // Done after the base set-up, so that these default targets are the ones in force for the
        // adopted server.
        pool.setAccountEventTargets({});
    }
    void TearDown() override
    {
        CodexHubTest::TearDown();
        // The check has to come before the signal: kill with a pid of -1 addresses every process
        // the user may signal. It is true only when the test stopped before it killed the helper
        // itself.
        if (previousApp > 0) {
            ::kill(previousApp, SIGKILL);
            (void)waitForExitBlocking(previousApp, std::chrono::seconds(5));
        }
    }

    // Minus one means there is no helper to clean up. The test stores the pid right after the
    // spawn and resets it once the exit has been waited for, so a pid the system has since given
    // to another process is not signalled.
    pid_t previousApp = -1;
};

TEST_F(CodexRestartEndToEndTest, AHeldTurnResumesAndItsCardAnswersTheServerThatAsked)
{
    // The helper gets the keeper, the folder, the instance name and the child's description as
    // arguments, so what is passed below makes it hold a codex server.
    const std::string app = tamb::testing::binaryDir() + "/bin/claude_handover_test_app";
    const std::string keeper = tamb::testing::binaryDir() + "/bin/wl-supervisor";
    ASSERT_TRUE(fs::exists(app) && fs::exists(keeper));
    const std::string folder = tamb::testing::makeTemporaryFolder("sv");
    // The helper and the SupervisorHandover further down are given this same folder and instance
    // name; with a different pair the claim would look elsewhere.
    const std::string instance = SupervisorRendezvous::instanceNameFor("/opt/codex-restart-test");
    const std::string logPath = folder + "-app.log";
    const std::string standin = tamb::testing::sourceDir() + "/Tamb/assistant/codex/tests/standin/codex";
    // The home and "local" are the two parts of the pool key checked after the adoption; the
    // random end keeps runs apart. The same string goes into the child's description and the saved
    // card's payload.
    const std::string holdKey = "codex:" + home + "|local#" + Uuid::random().toString();
    const std::string approval =
        R"({"id":7,"method":"item/commandExecution/requestApproval","params":{"threadId":"thr-1","turnId":"turn-1","itemId":"c1","command":"ls","availableDecisions":["accept","decline"]}})";

    // The turn was running when the application died: its first words and
    // the approval went out; the rest waits for the answer.
    writeScenario(home, {
        R"({"send":{"method":"item/agentMessage/delta","params":{"threadId":"thr-1","turnId":"turn-1","delta":"Looking. "}}})",
        std::string(R"({"send":)") + approval + "}",
        R"({"expect":{"id":7}})",
        R"({"send":{"method":"item/agentMessage/delta","params":{"threadId":"thr-1","turnId":"turn-1","delta":"Two files."}}})",
        R"({"send":{"method":"turn/completed","params":{"threadId":"thr-1","turn":{"id":"turn-1"}}}})",
        R"({"expect":{"method":"model/list"}})",
        R"({"send":{"id":"$id","result":{}}})",
        R"({"hang":true})",
    });

    JSONValue child = JSONValue::object();
    child["key"] = holdKey;
    child["meta"] = CodexHandoverMeta{home, "local", "-", 1, 100}.encoded();
    JSONValue roles = JSONValue::array(), argv = JSONValue::array();
    for (const char *role : {"stdin", "stdout", "stderr"})
        roles.push(role);
    argv.push(standin);
    argv.push("app-server");
    child["roles"] = roles;
    child["argv"] = argv;

    SpawnRequest request;
    request.executable = app;
    request.arguments = {keeper, folder, instance, child.serialize()};
    request.environment = currentEnvironment();
    request.environment["CODEX_HOME"] = home;
    auto spawned = testing::spawnReporting(request, logPath, std::chrono::seconds(10));
    ASSERT_TRUE(spawned) << spawned.error().message;
    // Stored before the next assertion, so that TearDown still ends the helper if one of them
    // stops the test.
    previousApp = spawned->process.pid();
    const std::string &line = spawned->line;
    const JSONValue started = JSONValue::parse(line);
    ASSERT_TRUE(started.find("pids")) << line << fileText(logPath);
    // This first reported pid goes into the card's payload and is compared with the adopted
    // connection's pid at the end.
    const pid_t serverPid = pid_t(*(*started.find("pids")->asArray())[0].asInteger());

    // The approval is out before the application dies.
    ASSERT_TRUE(tamb::testing::runUntil([&] { return fs::exists(home + "/argv.json"); }));
    // SIGKILL cannot be caught, so the helper gets no chance to shut its server down or hand it
    // over in an orderly way.
    ASSERT_EQ(::kill(previousApp, SIGKILL), 0);
    ASSERT_TRUE(waitForExitBlocking(previousApp, std::chrono::seconds(5)));
    previousApp = -1;
    // The claim must not run before the session is held without its application, so the test waits
    // for the log to say so.
    ASSERT_TRUE(tamb::testing::runUntil([&] { return fileText(logPath).find("holding 1 session(s)") != std::string::npos; }))
        << fileText(logPath);

    // The next instance claims the server for the pool.
    AssistantLogLines assistantLog;
    // The lookup turns a home into an account: the test's home gives "cx", the account the saved
    // record names, and another home gives an empty one.
    CodexHandover claimant(pool, [&](const std::optional<std::string> &dir) { return dir == home ? "cx" : ""; }, Clock::system());
    SupervisorHandover handover{SupervisorRendezvous({folder, instance, std::nullopt, ::getpid()})};
    handover.claimSessions({&claimant});
    ASSERT_TRUE(assistantLog.contains("codex: claimed 1 server(s) from the previous app session")) << ::testing::PrintToString(assistantLog.lines());
    // The adoption is waited for before the pool is asked about the key, as the claim alone need
    // not have finished it.
    pool.awaitAdoption();
    const CodexServerPool::Key key{home, "local"};
    ASSERT_TRUE(pool.isWarm(key));

    // The chat the killed application saved, with its card.
    PersistedAssistantSession record;
    record.conversationID = "codex-restart-chat";
    record.started = true;
    record.providerKind = "codex";
    record.accountID = "cx";
    record.sessionStoreDir = home;
    record.backendSessionID = "thr-1";
    PersistedAssistantMessage user;
    user.role = Role::User;
    user.content = {ContentBlock::text("list the files")};
    record.messages = {user};
    // The turn id is the one the scenario's later turn/completed names, so that message ends the
    // turn resumed here.
    record.inFlightTurn = PersistedTurnInFlight{"turn-1", true};
    PersistedAssistantRequest pending;
    PersistedAssistantRequest::Permission card;
    card.id = "7";
    card.toolName = "Bash";
    card.question = "Run ls?";
    // The payload carries what ties the card to its asker: the method and params of the request,
    // the hold key and the pid of the server.
    JSONValue payload = JSONValue::object();
    payload["method"] = "item/commandExecution/requestApproval";
    payload["params"] = *JSONValue::parse(approval).find("params");
    payload["hold"] = holdKey;
    payload["pid"] = static_cast<int64_t>(serverPid);
    card.resumePayload = payload.serialize();
    pending.permissions = std::vector{card};
    record.pendingRequest = pending;

    chat = AssistantState::make(hub);
    chat->restore(record);
    ASSERT_TRUE(tamb::testing::runUntil([&] { return chat->isResponding(); })) << ::testing::PrintToString(assistantLog.lines());
    EXPECT_EQ(chat->turnKind(), AssistantTurnKind::Resumed);
    // The saved card counts as restored until the request is live again. Waiting for exactly one
    // card that is no longer restored also shows that the held approval did not add a second one.
    ASSERT_TRUE(tamb::testing::runUntil([&] {
        const auto &cards = chat->pendingPermissions();
        return cards.size() == 1 && cards[0].id == "7" && !cards[0].isRestored;
    })) << chat->pendingPermissions().size();

    // Allow becomes "accept", one of the two decisions the request offered. The scenario waits for
    // a message with id 7, so only this answer lets "Two files." and turn/completed go out.
    chat->answerPermissionVerdict("7", PermissionVerdict::Allow);
    EXPECT_TRUE(standinReads(home, JSONValue::parse(R"({"id":7,"result":{"decision":"accept"}})")));
    ASSERT_TRUE(tamb::testing::runUntil([&] { return !chat->isResponding(); }));
    const ChatMessage &reply = *chat->messages().back();
    EXPECT_EQ(reply.role(), Role::Assistant);
    EXPECT_NE(reply.text().find("Two files."), std::string::npos) << reply.text();
    EXPECT_FALSE(reply.failed());
    EXPECT_EQ(pool.session("codex-restart-chat")->liveTurn, std::nullopt);

    // The adopted server is generation 2: its requests count from 2,000,001.
    auto live = pool.live("codex-restart-chat");
    ASSERT_TRUE(live);
    // An equal pid shows that the pool uses the adopted process and did not start a server of its
    // own.
    EXPECT_EQ(live->first->pid(), serverPid);
    ASSERT_TRUE(live->first->request("model/list", JSONValue::object(), 30).get().succeeded());
    // Which request comes first after the adoption depends on whether the
    // hand-back found held output, so only the numbering is checked.
    std::optional<int64_t> listID;
    ASSERT_TRUE(tamb::testing::runUntil([&] {
        for (const JSONValue &line : standinStdin(home))
            if (line.string("method") == "model/list") listID = line.integer("id");
        return listID.has_value();
    }));
    EXPECT_GE(*listID, 2000001);
    const auto logLines = assistantLog.lines();
    // Finding the text at position 0 is a prefix test; what follows "with" depends on the held
    // output and is left unchecked.
    EXPECT_TRUE(std::any_of(logLines.begin(), logLines.end(),
                            [](const std::string &l) { return l.rfind("codex: handing back thread thr-1 with ", 0) == 0; }))
        << ::testing::PrintToString(logLines);
}

} // namespace
} // namespace tamb
