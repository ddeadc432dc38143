// Side questions: answered from the chat's context by its back-end, with one
// prewarmed retry for a conversation whose session was released.

#include "assistant/chat/AssistantHub.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "ChatTestSupport.h"

#include <gtest/gtest.h>

namespace tamb::chat_testing {
namespace {

class SideQuestionTest : public ChatFixture {
protected:
    // The two layers of optional keep two cases apart: the outer one is empty when the callback
    // never ran, the inner one when it ran without an answer. The callback writes to a local
    // variable, so it has to run before the drain ends; a test that holds answers back keeps its
    // own variable instead.
    std::optional<std::optional<SideAnswer>> ask(const std::string &question, std::vector<SideExchange> exchanges = {})
    {
        std::optional<std::optional<SideAnswer>> got;
        chat->askSideQuestion(question, exchanges, [&](std::optional<SideAnswer> answer) {
            EXPECT_FALSE(got) << "answered twice";
            got = std::move(answer);
        });
        drain();
        return got;
    }
    // The conversation counts as started only once a reply has come in, and the retry depends on
    // that. The ASSERT makes a change in that rule show up here first.
    void startConversation()
    {
        sendAndOpen("what does main do?");
        feed({complete("It starts the app.")});
        finish();
        ASSERT_TRUE(chat->backendSession().conversationStarted);
    }
    static SideAnswer answer(std::string text) { return SideAnswer{std::move(text), false, std::string("from the cache")}; }
};

TEST_F(SideQuestionTest, AnAnswerComesBackUnchanged)
{
    startConversation();
    provider->sideAnswers = {answer("Yes.")};
    const auto got = ask("is it fast?", {SideExchange{"earlier?", "earlier.", std::nullopt}});
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->text, "Yes.");
    EXPECT_EQ((*got)->fallbackNotice, "from the cache");
    ASSERT_EQ(provider->sideAsks.size(), 1u);
    EXPECT_EQ(provider->sideAsks[0].conversation, chat->conversationID);
    EXPECT_EQ(provider->sideAsks[0].question, "is it fast?");
    EXPECT_EQ(provider->sideAsks[0].exchanges, 1u);
    // The first ask was answered, so there was no reason to resume a session.
    EXPECT_TRUE(provider->prewarms.empty());
    EXPECT_EQ(chat->messages().size(), 2u) << "nothing joins the transcript";
}

TEST_F(SideQuestionTest, AReleasedSessionIsPrewarmedAndAskedOnce)
{
    startConversation();
    struct Row {
        const char *name;
        std::deque<std::optional<SideAnswer>> answers;
        std::optional<std::string> expected;
    };
    // An empty first answer is what sets off the retry. The second row keeps a third answer ready:
    // if the chat asked once more, it would get "too late" instead of nothing.
    const Row rows[] = {
        {"the second attempt answers", {std::nullopt, answer("Found it.")}, std::string("Found it.")},
        {"never more than one retry", {std::nullopt, std::nullopt, answer("too late")}, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Both rows share one chat and one provider, so the records are emptied to make the counts
        // below belong to this row.
        provider->sideAsks.clear();
        provider->prewarms.clear();
        provider->sideLog.clear();
        provider->sideAnswers = row.answers;
        const auto got = ask("where is it?");
        ASSERT_TRUE(got);
        EXPECT_EQ(*got ? std::optional((*got)->text) : std::nullopt, row.expected);
        EXPECT_EQ(provider->sideLog, (std::vector<std::string>{"ask", "prewarm", "ask"}));
        ASSERT_EQ(provider->prewarms.size(), 1u);
        const AssistantRequest &request = provider->prewarms[0];
        // The prewarm only reopens the session: it resumes the same conversation, and has no
        // message, fork, recap or editor state to send along.
        EXPECT_TRUE(request.resume);
        EXPECT_TRUE(request.messages.empty());
        EXPECT_EQ(request.conversationID, chat->conversationID);
        EXPECT_EQ(request.maxTokens, 16000);
        EXPECT_FALSE(request.forkFrom);
        EXPECT_FALSE(request.forkCut);
        EXPECT_FALSE(request.contextRecap);
        EXPECT_FALSE(request.editorState);
        EXPECT_EQ(provider->sideAsks[1].question, "where is it?");
    }
}

TEST_F(SideQuestionTest, NoAnswerWithoutAsking)
{
    // A Messages-API chat has no side questions: its provider is never asked.
    chat->backendSession().sessionProviderKind = ProviderKind::Claude;
    provider->providerKind = ProviderKind::Claude;
    // An answer lies ready, so a chat that asked in spite of the block would return it and fail
    // the test.
    provider->sideAnswers = {answer("never")};
    auto got = ask("anything?");
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
    EXPECT_TRUE(provider->sideAsks.empty());

    // A chat with nothing sent yet is blocked too.
    chat = AssistantState::make(hub);
    got = ask("anything?");
    // The callback runs even when the question is blocked, so a caller waiting for it is not left
    // hanging.
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
    EXPECT_TRUE(provider->sideAsks.empty());
}

TEST_F(SideQuestionTest, AConversationNotStartedIsNotPrewarmed)
{
    // Sent, but the reply has not started the conversation yet.
    sendAndOpen("first question");
    ASSERT_FALSE(chat->backendSession().conversationStarted);
    // Not being blocked matters here: the question does go out, and what is missing is only the
    // retry. With no conversation started there is no session to resume, so one empty answer is
    // final.
    ASSERT_FALSE(chat->sideQuestionBlocker());
    const auto got = ask("meanwhile?");
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
    EXPECT_EQ(provider->sideLog, std::vector<std::string>{"ask"});
}

TEST_F(SideQuestionTest, TheRetryReadsTheConversationWhenItIsMade)
{
    startConversation();
    const std::string first = chat->conversationID;
    // The provider answers later: the chat moves to another conversation meanwhile.
    provider->holdSideAnswers = true;
    std::optional<std::optional<SideAnswer>> got;
    // Calls the chat directly rather than through ask(), as the answer comes long after that
    // helper would have returned. The question reaches the provider within this call, with no
    // drain.
    chat->askSideQuestion("q", {}, [&](std::optional<SideAnswer> answer) { got = std::move(answer); });
    ASSERT_EQ(provider->heldSideAnswers.size(), 1u);
    chat->conversationID = "MOVED";
    // The empty answer makes the chat prewarm and ask again within this call. Both steps must read
    // the conversation id now; one saved with the first question would resume the conversation the
    // chat has left.
    provider->heldSideAnswers[0](std::nullopt);
    ASSERT_EQ(provider->prewarms.size(), 1u);
    EXPECT_EQ(provider->prewarms[0].conversationID, "MOVED");
    ASSERT_EQ(provider->sideAsks.size(), 2u);
    EXPECT_EQ(provider->sideAsks[0].conversation, first);
    EXPECT_EQ(provider->sideAsks[1].conversation, "MOVED");
    // The failed first attempt is not reported. The caller hears once, after the retry.
    EXPECT_FALSE(got);
    provider->heldSideAnswers[1](SideAnswer{"late answer", false, std::nullopt});
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->text, "late answer");
}

TEST_F(SideQuestionTest, PrewarmRequestOffersEditorToolsOnlyToProvidersThatRunThem)
{
    // The definitions are installed for the whole class, not for one hub, so the last line of the
    // test takes them out again for the tests that follow.
    AssistantHub::installEditorToolDefinitions({AssistantTool{"read_file", "Read a file.", JSONValue::object(), false}});
    startConversation();
    // Both ids get values of their own, so the checks below show that the request copies them and
    // does not just leave them empty.
    chat->backendSession().sessionStoreDir = "/store";
    chat->backendSession().backendSessionID = "backend-1";
    for (const bool editorTools : {true, false}) {
        SCOPED_TRACE(editorTools ? "uses editor tools" : "runs its own tools");
        provider->editorTools = editorTools;
        const AssistantRequest request = chat->prewarmRequest(*provider);
        EXPECT_EQ(request.tools.size(), editorTools ? 1u : 0u);
        if (editorTools) {
            EXPECT_EQ(request.tools[0].name, "read_file");
        }
        EXPECT_EQ(request.model, chat->requestModelID());
        EXPECT_EQ(request.system, chat->systemPrompt(*provider));
        EXPECT_EQ(request.effort, chat->requestEffort());
        EXPECT_EQ(request.accountID, chat->accountID());
        EXPECT_EQ(request.sessionStoreDir, "/store");
        EXPECT_EQ(request.backendSessionID, "backend-1");
        EXPECT_EQ(request.permissionsRevision, permissionsRevision());
        EXPECT_TRUE(request.runner.command.empty());
    }
    // A turn's request offers them the same way.
    provider->editorTools = true;
    sendAndOpen("again");
    EXPECT_EQ(provider->requests.back().tools.size(), 1u);
    AssistantHub::installEditorToolDefinitions({});
}

// Through the real Claude Code back-end: the stand-in agent's session was
// ended, so the first ask finds none; the prewarm resumes it and the second
// ask is answered.
TEST(SideQuestionEndToEndTest, TheStandInAnswersAfterThePrewarm)
{
    using namespace claude_testing;
    chat_testing::RealBackEndChat backEnd;
    const auto &chat = backEnd.chat;
    // The scenario is stored under the conversation id, so the resumed session finds it too. It
    // has to be written before the first send, which starts the agent.
    writeScenario(chat->conversationID, {
        R"({"answer":{"subtype":"side_question","response":{"response":"It prints the greeting."}}})",
        R"({"expect":{"type":"user"}})",
        R"({"defaultTurn":true})",
    });
    chat->send("what does main do?", std::nullopt, std::vector<AssistantAttachment>());
    // A real process answers here, in its own time, so the test polls for each state instead of
    // draining.
    ASSERT_TRUE(waitUntil([&] { return !chat->isResponding(); }));
    ASSERT_TRUE(chat->backendSession().conversationStarted);
    auto provider = chat->provider();
    ASSERT_TRUE(provider);
    // Keeping the first session lets the test see it close and compare its process id later, after
    // the pool has replaced it.
    auto first = ClaudeCodeSessionPool::shared().sessionBlocking(chat->conversationID);
    ASSERT_TRUE(first);
    provider->endSession(chat->conversationID);
    // Without this wait the question could still reach the old session, and the prewarm would not
    // be put to the test.
    ASSERT_TRUE(waitUntil([&] { return first->isClosed(); }));

    std::optional<std::optional<SideAnswer>> got;
    chat->askSideQuestion("and then?", {}, [&](std::optional<SideAnswer> answer) { got = std::move(answer); });
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->text, "It prints the greeting.");
    EXPECT_EQ(chat->messages().size(), 2u);

    auto second = ClaudeCodeSessionPool::shared().sessionBlocking(chat->conversationID);
    ASSERT_TRUE(second);
    // A different process id proves that the answer came from a newly started agent.
    EXPECT_NE(second->pid(), first->pid());
    // Ends the second agent as well, so no process outlives the test.
    provider->endSession(chat->conversationID);
    EXPECT_TRUE(waitUntil([&] { return second->isClosed(); }));
}

} // namespace
} // namespace tamb::chat_testing
