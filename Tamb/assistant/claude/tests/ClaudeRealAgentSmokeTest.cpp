// The real `claude` agent from the project's npm tooling, offline and
// signed out: it must accept the exact chat command line, answer the
// handshake our session writes, and end the turn with a sign-in failure
// that the error classification recognises. A resume of an unknown
// conversation must end in a missing-conversation failure.

#include "assistant/claude/CLISession.h"
#include "assistant/claude/ClaudeErrorClassification.h"

#include "ClaudeTestSupport.h"

#include "assistant/accounts/testing/RealClaudeAgent.h"

#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using namespace claude_testing;
namespace ev = assistant_event;

std::string singleQuoted(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class ClaudeRealAgent : public ::testing::Test {
protected:
    void SetUp() override
    {
        installStandin();
        agent = testing::realClaudeAgent();
        ASSERT_TRUE(agent) << testing::realClaudeAgentMissing;
    }
    // Every option of the chat command line that a configuration can add.
    SessionConfig fullConfig(const std::string &conversation)
    {
        SessionConfig config = chatConfig(conversation);
        config.model = "sonnet";
        config.effort = "high";
        config.sessionFlags.ultracode = true;
        config.system = "Answer in one word.";
        config.permissionMode = "default";
        config.promptsForPermission = true;
        // The runner names the real binary; the rest of the command line is
        // the session's own.
        config.runner.command = singleQuoted(*agent);
        return config;
    }
    std::optional<std::string> agent;
};

// The text a finished turn failed with: a failed stop reason, or the
// stream's error.
std::optional<std::string> failureText(const TurnRecorder &turn)
{
    if (auto failure = turn.failure()) return failure->errorDescription();
    for (const auto &complete : turn.all<ev::Complete>())
        if (complete.stopReason.kind == StopReason::Kind::Failed) return complete.stopReason.detail;
    return std::nullopt;
}

TEST_F(ClaudeRealAgent, AcceptsTheChatCommandLineAndEndsTheTurnSignedOut)
{
    const SessionConfig config = fullConfig(newConversationID());
    auto launched = CLISession::launch(config, false, Clock::system());
    ASSERT_TRUE(launched) << launched.error().message;
    std::shared_ptr<CLISession> session = *launched;

    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("Say hello.")}));
    ASSERT_TRUE(turn.waitForEnd(std::chrono::seconds(60))) << ::testing::PrintToString(turn.names());
    // The agent took every option and our initialize, and reported itself.
    EXPECT_FALSE(turn.all<ev::CliVersion>().empty()) << ::testing::PrintToString(turn.names());
    const auto text = failureText(turn);
    ASSERT_TRUE(text) << ::testing::PrintToString(turn.names());
    EXPECT_TRUE(claude_errors::isAuthenticationError(*text)) << *text;
    EXPECT_FALSE(claude_errors::isUsageLimitError(*text)) << *text;
    session->close(true);
}

TEST_F(ClaudeRealAgent, ResumingAnUnknownConversationIsAMissingConversation)
{
    const SessionConfig config = fullConfig(newConversationID());
    auto launched = CLISession::launch(config, true, Clock::system());
    ASSERT_TRUE(launched) << launched.error().message;
    std::shared_ptr<CLISession> session = *launched;

    TurnRecorder turn(session->sendUserLine({UserContentPiece::textPiece("Still there?")}));
    ASSERT_TRUE(turn.waitForEnd(std::chrono::seconds(60))) << ::testing::PrintToString(turn.names());
    const auto text = failureText(turn);
    ASSERT_TRUE(text) << ::testing::PrintToString(turn.names());
    EXPECT_TRUE(claude_errors::isMissingConversationError(*text)) << *text;
    session->close(true);
}

} // namespace
} // namespace tamb
