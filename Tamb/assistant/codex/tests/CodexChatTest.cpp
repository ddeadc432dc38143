// A Codex chat end to end: the chat engine makes its provider through the
// hub's Codex maker, and a turn played by the stand-in app-server lands in
// the chat's messages.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/accounts/testing/MemorySecrets.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantImageStore.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/codex/CodexProvider.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/AssistantTranscripts.h"
#include "assistant/model/ChatMessage.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "assistant/codex/tests/CodexHubTest.h"

namespace tamb {
namespace {

// The scenario lines that answer a chat's thread start and turn start with
// the ids `thread` and `turn`.
std::string threadAndTurnStart(const std::string &thread, const std::string &turn)
{
    return R"({"expect":{"method":"thread/start"}})" "\n" R"({"send":{"id":"$id","result":{"thread":{"id":")" + thread +
           "\"}}}}\n" R"({"expect":{"method":"turn/start"}})" "\n" R"({"send":{"id":"$id","result":{"turn":{"id":")" + turn + "\"}}}}\n";
}

// The hub's chat, made as the test starts.
class CodexChatTest : public codex_testing::CodexHubTest {
protected:
    void SetUp() override
    {
        CodexHubTest::SetUp();
        chat = AssistantState::make(hub);
    }
};

TEST_F(CodexChatTest, ATurnsDeltasReachTheChatsReply)
{
    {
        std::ofstream file(home + "/scenario.ndjson");
        file << threadAndTurnStart("T9", "U9")
             << R"({"send":{"method":"item/agentMessage/delta","params":{"threadId":"T9","turnId":"U9","delta":"Hi "}}})" "\n"
             << R"({"send":{"method":"item/agentMessage/delta","params":{"threadId":"T9","turnId":"U9","delta":"there"}}})" "\n"
             << R"({"send":{"method":"turn/completed","params":{"threadId":"T9","turn":{"id":"U9"}}}})" "\n"
             << R"({"hang":true})" "\n";
    }
    ASSERT_EQ(chat->providerKind(), ProviderKind::Codex);
    chat->send("hello codex");
    ASSERT_TRUE(tamb::testing::runUntil([&] {
        const auto &messages = chat->messages();
        return messages.size() >= 2 && messages.back()->text() == "Hi there" && !chat->loading;
    })) << (chat->messages().empty() ? std::string("(no messages)") : chat->messages().back()->text());
    EXPECT_EQ(chat->messages().front()->text(), "hello codex");
    EXPECT_FALSE(chat->messages().back()->failure());
    EXPECT_EQ(pool.session(chat->conversationID)->thread, "T9");
}

// The pinned codex signed out with no network, as it answered one turn
// (recorded, tests/testdata): the turn's status shows codex's own count and
// reason for each retry, never a made-up "1/1", and its warning shows as the
// agent's notice.
TEST_F(CodexChatTest, TheRealServersRetriesAndWarningShowInItsOwnWords)
{
    std::ifstream recording(tamb::testing::sourceDir() + "/Tamb/assistant/codex/tests/testdata/codex-0.177.3-signed-out-offline-turn.ndjson");
    ASSERT_TRUE(recording) << "the recording is missing";
    std::vector<std::string> captions;
    {
        std::ofstream file(home + "/scenario.ndjson");
        for (std::string line; std::getline(recording, line);) {
            const Result<JSONValue> parsed = JSONValue::parseStrict(line);
            ASSERT_TRUE(parsed) << line;
            const JSONValue *id = parsed->find("id");
            if (id && id->asNumber() && *id->asNumber() == 1) continue; // the handshake: the stand-in's own
            if (id) {
                // An answer to the thread's start or the turn's, in the order asked.
                file << (*id->asNumber() == 2 ? R"({"expect":{"method":"thread/start"}})" : R"({"expect":{"method":"turn/start"}})") << "\n";
                JSONValue answer = *parsed;
                answer["id"] = "$id";
                file << JSONValue::object({{"send", answer}}).serialize() << "\n";
                continue;
            }
            file << JSONValue::object({{"send", *parsed}}).serialize() << "\n";
        }
        file << R"({"hang":true})" "\n";
    }
    chat->send("Say hello.");
    std::set<std::string> seen;
    std::optional<std::string> notice;
    const std::string last = "Retrying \u2014 waiting for network: Connection failed: error sending request\u2026";
    ASSERT_TRUE(tamb::testing::runUntil([&] {
        if (chat->noticeText()) notice = chat->noticeText();
        const auto &messages = chat->messages();
        if (messages.empty() || !messages.back()->phase()) return false;
        if (auto caption = messages.back()->phase()->timedCaption(0)) seen.insert(*caption);
        return seen.count(last) && notice;
    }, std::chrono::seconds(20))) << "awaited the last retry's status and the warning; last status: " << (seen.empty() ? "" : *seen.rbegin());
    EXPECT_EQ(notice, "Falling back from WebSockets to HTTPS transport. stream disconnected before completion: failed to lookup address "
                      "information: Name does not resolve");
    for (const std::string &caption : seen) EXPECT_EQ(caption.find("(1/1)"), std::string::npos) << caption;
    if (auto provider = chat->provider()) provider->endSession(chat->conversationID);
}

// Lines of the server's that cannot be read are never lost without a word:
// the chat shows the notice for each reason, once, and a line whose JSON is
// sound but holds broken UTF-8 is read with the bytes replaced.
TEST_F(CodexChatTest, LinesTheServerWritesThatCannotBeReadAreSaid)
{
    {
        std::ofstream file(home + "/scenario.ndjson");
        file << threadAndTurnStart("T5", "U5")
             << R"({"raw":"not json\nstill {not json\n"})" "\n"
             << R"({"raw":"[1,2]\n"})" "\n"
             << R"({"rawBase64":"eyJtZXRob2QiOiJpdGVtL2FnZW50TWVzc2FnZS9kZWx0YSIsInBhcmFtcyI6eyJ0aHJlYWRJZCI6IlQ1IiwidHVybklkIjoiVTUiLCJkZWx0YSI6IkJlZm9yZSD/IGFmdGVyIn19Cg=="})" "\n"
             << R"({"send":{"method":"turn/completed","params":{"threadId":"T5","turn":{"id":"U5"}}}})" "\n"
             << R"({"hang":true})" "\n";
    }
    chat->send("hello codex");
    using R = DroppedOutputNotice::Reason;
    const auto notices = [&] {
        std::vector<R> reasons;
        for (const auto &message : chat->messages())
            if (message->droppedOutput()) reasons.push_back(message->droppedOutput()->reason);
        return reasons;
    };
    ASSERT_TRUE(tamb::testing::runUntil([&] { return !chat->loading && !chat->isResponding() && chat->messages().size() >= 3; }))
        << "awaited the turn's end";
    EXPECT_EQ(notices(), (std::vector<R>{R::Undecodable, R::UnknownShape}));
    bool replied = false;
    for (const auto &message : chat->messages()) replied = replied || message->text() == "Before \uFFFD after";
    EXPECT_TRUE(replied) << chat->messages().back()->text();
    if (auto provider = chat->provider()) provider->endSession(chat->conversationID);
}

// The version the server names in its handshake reaches the update check
// as the local agent's running version, and settles an offer it reaches.
TEST_F(CodexChatTest, TheServersVersionReachesTheUpdateCheck)
{
    {
        std::ofstream file(home + "/scenario.ndjson");
        file << R"({"answer":{"method":"initialize","result":{"userAgent":"codex_cli_rs/0.46.0 (Debian 12; x86_64) dumb","codexHome":")" << home
             << R"("}}})" "\n"
             << R"({"expect":{"method":"thread/start"}})" "\n"
             << R"({"send":{"id":"$id","result":{"thread":{"id":"T1"}}}})" "\n"
             << R"({"expect":{"method":"turn/start"}})" "\n"
             << R"({"send":{"id":"$id","result":{"turn":{"id":"U1"}}}})" "\n"
             << R"({"send":{"method":"turn/completed","params":{"threadId":"T1","turn":{"id":"U1"}}}})" "\n"
             << R"({"hang":true})" "\n";
    }
    const AgentCLI &codex = AgentCLI::codex();
    updates.offer({codex, CLIVersion{{0, 45}}, CLIVersion{{0, 46, 0}}, std::nullopt, CLIUpdateCheck::Staleness::Phase::Offered, std::nullopt});
    ASSERT_TRUE(updates.openStaleness(codex));
    chat->send("hello codex");
    ASSERT_TRUE(tamb::testing::runUntil([&] { return updates.runningVersion(codex).has_value() && !chat->loading; }));
    EXPECT_EQ(updates.runningVersion(codex), (CLIVersion{{0, 46, 0}}));
    EXPECT_FALSE(updates.openStaleness(codex)) << "the agent runs the release: no offer";
}

} // namespace
} // namespace tamb
