// The streaming provider: the content of a turn's user line, the launch
// configuration of a request, and a chat's turns through the pool.

#include <future>

#include <gtest/gtest.h>

#include "ClaudeTestSupport.h"
#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeCodeSessionPool.h"
#include "assistant/claude/ClaudeCodeStreamingProvider.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

using namespace claude_testing;

// Puts the given content last, behind a finished exchange. The pieces expected in UserLinePieces
// never hold "earlier" or "reply", so they also prove that history stays out of the user line.
// Each call takes a new conversation ID, which keeps requests apart in a shared pool.
AssistantRequest requestWith(std::vector<ContentBlock> content)
{
    AssistantRequest request;
    request.conversationID = newConversationID();
    request.model = "default";
    request.messages.push_back({Role::User, {ContentBlock::text("earlier")}});
    request.messages.push_back({Role::Assistant, {ContentBlock::text("reply")}});
    request.messages.push_back({Role::User, std::move(content)});
    return request;
}

// Flattens each piece to one tagged string, so that a whole list compares with == and a mismatch
// prints readably. An image shows its media type only; its data is not compared.
std::vector<std::string> describe(const std::vector<UserContentPiece> &pieces)
{
    std::vector<std::string> out;
    for (const UserContentPiece &piece : pieces)
        out.push_back(piece.kind == UserContentPiece::Kind::Text ? "text:" + piece.text : "image:" + piece.mediaType);
    return out;
}

TEST(ClaudeProviderContentTest, UserLinePieces)
{
    struct Row {
        const char *name;
        std::vector<ContentBlock> content;
        std::optional<std::string> editorState;
        std::optional<std::string> recap;
        std::vector<std::string> expected;
    };
    // The third row traced: "file: a.c", a blank line, then the two text blocks joined by one
    // newline, giving a single piece, while the empty recap adds nothing. A slash command instead
    // keeps the editor state in a piece of its own, so its block still begins with the slash. An
    // image with empty data is dropped, and an empty editor state counts as none.
    const std::vector<Row> rows = {
        {"image only", {ContentBlock::image("image/png", "AAAA"), ContentBlock::image("image/gif", "")}, std::nullopt, std::nullopt,
         {"image:image/png"}},
        {"slash command keeps its own block", {ContentBlock::text("/review the diff")}, "file: a.c", std::nullopt,
         {"text:file: a.c", "text:/review the diff"}},
        {"plain text joins the editor state", {ContentBlock::text("fix it"), ContentBlock::text("now")}, "file: a.c", std::string(""),
         {"text:file: a.c\n\nfix it\nnow"}},
        {"recap first", {ContentBlock::text("go")}, std::nullopt, "Earlier: we talked", {"text:Earlier: we talked", "text:go"}},
        {"editor state alone", {}, "file: a.c", std::nullopt, {"text:file: a.c"}},
        {"nothing at all", {}, std::string(""), std::nullopt, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so no editor state or recap carries over from the row before.
        AssistantRequest request = requestWith(row.content);
        request.editorState = row.editorState;
        request.contextRecap = row.recap;
        EXPECT_EQ(describe(ClaudeCodeStreamingProvider::userContentPieces(request)), row.expected);
    }
}

TEST(ClaudeProviderContentTest, SlashCommands)
{
    // Leading spaces are allowed, and the name may hold a colon, a hyphen, an underscore or a
    // letter outside ASCII.
    for (const char *text : {"/review", "  /compact now", "/mcp:tool-x_y args", "/é"})
        EXPECT_TRUE(ClaudeCodeStreamingProvider::isSlashCommand(text)) << text;
    // Rejected are a slash without a name, a space right after it, a dot in the name, and a slash
    // that is not the first visible character.
    for (const char *text : {"/", "/ review", "/a.b", "a/b", "", "review"})
        EXPECT_FALSE(ClaudeCodeStreamingProvider::isSlashCommand(text)) << text;
}

TEST(ClaudeProviderContentTest, LaunchConfigurationOfARequest)
{
    // No pool is passed, as this test only builds configurations and streams no turn.
    ClaudeCodeStreamingProvider provider("/work", AssistantPermissionMode::Manual, AssistantCredential::token("tok"));
    AssistantRequest request = requestWith({ContentBlock::text("hi")});
    request.resume = true;
    request.forkFrom = "f";
    request.forkCut = "cut";
    request.effort = "high";
    request.permissionsRevision = 4;
    request.sessionStoreDir = "/cfg";
    request.accountID = "acct";
    request.runner.command = " \n ";
    SessionConfig config = provider.sessionConfig(request);
    EXPECT_EQ(config.permissionMode, "default");
    EXPECT_TRUE(config.promptsForPermission);
    EXPECT_EQ(config.credential, AssistantCredential::token("tok")); // a blank runner is no runner
    // The request's forkCut arrives here under another name.
    EXPECT_EQ(config.resumeSessionAt, "cut");
    EXPECT_EQ(config.cwd, "/work");
    EXPECT_EQ(config.storeDir, "/cfg");
    // With a real runner command the provider's own token is left out and the configuration falls
    // back to the default login.
    request.runner.command = "ssh box";
    EXPECT_EQ(provider.sessionConfig(request).credential, AssistantCredential::defaultLogin());
    // The mode is read at each sessionConfig call, so a change applies to the next configuration
    // without a new provider. Bypassing is also the case in which prompting is switched off.
    provider.mode = AssistantPermissionMode::BypassPermissions;
    config = provider.sessionConfig(request);
    EXPECT_EQ(config.permissionMode, "bypassPermissions");
    EXPECT_FALSE(config.promptsForPermission);
}

class ClaudeProviderTurnTest : public ::testing::Test {
protected:
    ClaudeProviderTurnTest() { installStandin(); }
    ClaudeCodeSessionPool m_pool{Clock::system()};
};

TEST_F(ClaudeProviderTurnTest, AFreshChatStartsAndALiveOneDoesNot)
{
    ClaudeCodeStreamingProvider provider(tamb::testing::makeTemporaryFolder("work"), AssistantPermissionMode::AcceptEdits,
                                         AssistantCredential::defaultLogin(), {}, &m_pool);
    AssistantRequest request = requestWith({ContentBlock::text("hello")});
    {
        // The recorder lives in its own scope, so the first turn is over and its recorder gone
        // before the same request is streamed again.
        TurnRecorder turn(provider.stream(request));
        ASSERT_TRUE(turn.waitForEnd());
        EXPECT_FALSE(turn.failure());
        const auto names = turn.names();
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.front(), "starting");
        EXPECT_EQ(names.back(), "complete");
    }
    {
        TurnRecorder turn(provider.stream(request));
        ASSERT_TRUE(turn.waitForEnd());
        // The same conversation ID finds its process still running, so no "starting" event comes
        // first.
        EXPECT_EQ(turn.names().front(), "backgroundTasks");
    }
    // Holding the session here keeps the object alive past endSession, so isClosed can still be
    // asked at the end.
    auto session = m_pool.sessionBlocking(request.conversationID);
    ASSERT_TRUE(session);
    const JSONValue argv = *recordedLaunch(session->pid()).find("argv");
    // Searching the serialized array for both words with the comma between them proves that the
    // value directly follows its flag.
    EXPECT_NE(argv.serialize().find(R"("--permission-mode","acceptEdits")"), std::string::npos);

    // Completions of the other requirements arrive on the main thread.
    std::optional<InterruptOutcome> outcome;
    provider.interrupt("nobody", [&](InterruptOutcome value) {
        EXPECT_TRUE(isMainThread());
        outcome = value;
    });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, InterruptOutcome::NotRunning);

    // The outer optional tells whether the completion ran, the inner one whether it brought a
    // title. Assigning an empty value still sets the outer one, so a missing title would fail the
    // comparison rather than time out.
    std::optional<std::optional<std::string>> title;
    provider.generateTitle(request.conversationID, "what we did", [&](std::optional<std::string> value) { title = value; });
    ASSERT_TRUE(waitUntil([&] { return title.has_value(); }));
    EXPECT_EQ(*title, "A stand-in title");

    provider.endSession(request.conversationID);
    EXPECT_TRUE(waitUntil([&] { return session->isClosed(); }));
}

// A chat dropped right after it sent ends that turn, however late the pool
// gets to the send: before the drop it finds no process yet (a fresh chat),
// or it is still retuning a live one (a new model) when the drop closes it.
// Either way no process of the conversation is left running.
TEST_F(ClaudeProviderTurnTest, ADropAskedForAfterASendEndsThatTurn)
{
    struct Row {
        const char *name;
        bool liveFirst;
    };
    for (const Row row : {Row{"fresh chat", false}, Row{"live chat retuned", true}}) {
        SCOPED_TRACE(row.name);
        ClaudeCodeStreamingProvider provider(tamb::testing::makeTemporaryFolder("work"), AssistantPermissionMode::AcceptEdits,
                                             AssistantCredential::defaultLogin(), {}, &m_pool);
        AssistantRequest request = requestWith({ContentBlock::text("hello")});
        // A launch after the drop would play this again: its first turn would
        // end well, the turn of a fresh chat would hang.
        writeScenario(request.conversationID, row.liveFirst ? std::vector<std::string>{R"({"expect":{"type":"user"}})",
                                                                                        R"({"defaultTurn":true})",
                                                                                        R"({"expect":{"type":"user"}})",
                                                                                        R"({"hang":true})"}
                                                            : std::vector<std::string>{R"({"expect":{"type":"user"}})", R"({"hang":true})"});
        // The live row first completes a turn, then changes the model, so that the next send meets
        // a running process that needs retuning.
        if (row.liveFirst) {
            TurnRecorder first(provider.stream(request));
            ASSERT_TRUE(first.waitForEnd());
            ASSERT_FALSE(first.failure());
            request.model = "sonnet";
        }
        // The pool's queue held until both requests are in it, as a busy
        // machine may hold it.
        std::promise<void> release;
        // A shared_future can be copied into the queued lambda, whereas a plain future could only
        // be moved.
        std::shared_future<void> gate = release.get_future().share();
        m_pool.queue().async([gate] { gate.wait(); });
        TurnRecorder turn(provider.stream(request));
        provider.endSession(request.conversationID);
        // Released only after the send and the drop were both asked for, and before the wait:
        // until then the blocked queue could not end the turn.
        release.set_value();
        ASSERT_TRUE(turn.waitForEnd());
        ASSERT_TRUE(turn.failure());
        // The stopped text shows that the drop ended the turn, and not some launch error.
        EXPECT_EQ(turn.failure()->message, CLISession::stoppedText);
        EXPECT_FALSE(m_pool.sessionBlocking(request.conversationID));
    }
}

TEST_F(ClaudeProviderTurnTest, ALaunchFailureEndsTheTurnWithItsError)
{
    ClaudeCodeStreamingProvider provider(std::string("/nonexistent/folder/for/claude"), AssistantPermissionMode::Manual,
                                         AssistantCredential::defaultLogin(), {}, &m_pool);
    TurnRecorder turn(provider.stream(requestWith({ContentBlock::text("hello")})));
    ASSERT_TRUE(turn.waitForEnd());
    ASSERT_TRUE(turn.failure());
    // rfind with position 0 tests for a prefix, leaving the rest of the message open.
    EXPECT_EQ(turn.failure()->message.rfind("Could not launch claude", 0), 0u) << turn.failure()->message;
}

} // namespace
} // namespace tamb
