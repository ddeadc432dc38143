// A Codex chat end to end: the chat engine makes its provider through the
// hub's Codex maker, and a turn played by the stand-in app-server lands in
// the chat's messages.

#include <gtest/gtest.h>

#include <fstream>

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
        file << R"({"expect":{"method":"thread/start"}})" "\n"
             << R"({"send":{"id":"$id","result":{"thread":{"id":"T9"}}}})" "\n"
             << R"({"expect":{"method":"turn/start"}})" "\n"
             << R"({"send":{"id":"$id","result":{"turn":{"id":"U9"}}}})" "\n"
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
