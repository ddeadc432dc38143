/*
 * Plays failed agent turns against a scripted provider and checks what the chat keeps: the retry,
 * the card for an outdated agent, the error line, the notice and the unread mark. A refusal for
 * age makes the chat ask which version is installed; in the chat tests the fixture answers from
 * `installedVersion`, or holds the question back. That answer decides between sending the turn
 * again and showing the card. The last tests run the probe itself against shell scripts and
 * against the agent from the npm tooling.
 */
#include "assistant/chat/AgentVersionProbe.h"
#include "agents/AgentCLI.h"
#include "ChatTestSupport.h"
#include "assistant/accounts/testing/RealClaudeAgent.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/TestEnvironment.h"

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tamb {
namespace {

using chat_testing::ChatFixture;
using chat_testing::complete;
using chat_testing::text;

// Two versions stand in this text, and the card takes the second one, 2.1.0, as the required
// version. The tests set the installed version apart from it, so it can differ from the 2.0.1 that
// the refusal names.
const std::string kTooOld = "Claude Code 2.0.1 is too old; this feature requires version 2.1.0 or newer";

class TurnFailuresTest : public ChatFixture {};

TEST_F(TurnFailuresTest, RefusalWithANewEnoughInstallRetriesOnce)
{
    // 2.1.3 is not below the required 2.1.0, so the refusal is taken to come from an agent
    // replaced since, and the turn is sent again.
    installedVersion = CLIVersion::read("2.1.3");
    sendAndOpen("go");
    fail(AssistantError::cli(kTooOld));
    ASSERT_EQ(provider->requests.size(), 2u);
    EXPECT_EQ(chat->noticeText(), "Claude Code 2.1.3 is installed.");
    EXPECT_EQ(provider->endedSessions.size(), 1u);
    // The empty failed reply went; only the user message and the new live reply remain.
    ASSERT_EQ(chat->messages().size(), 2u);
    EXPECT_EQ(chat->messages()[0]->role(), Role::User);
    EXPECT_FALSE(chat->outdatedCLI());
    // A second refusal in the same turn is the loop's to handle: no third request.
    fail(AssistantError::cli(kTooOld));
    // The retry is spent for this turn, so the same text now fails it like a plain error, even
    // though the installed version would still pass.
    EXPECT_EQ(provider->requests.size(), 2u);
    EXPECT_EQ(chat->errorText(), kTooOld);
    EXPECT_FALSE(chat->outdatedCLI());
    EXPECT_EQ(provider->endedSessions.size(), 3u) << "ended again by the refusal check and by the failed turn";
}

TEST_F(TurnFailuresTest, AStopWhileTheInstalledAgentIsProbedStillEndsTheTurn)
{
    // Holding the probe keeps its answer back, so the stop below lands after the refusal and
    // before the installed version is known.
    holdAgentProbes = true;
    sendAndOpen("go");
    // A turn is running, so this message waits in the queue; it shows later whether the end of the
    // turn released the queue.
    chat->send("next", std::nullopt, std::vector<AssistantAttachment>());
    fail(AssistantError::cli(kTooOld));
    ASSERT_EQ(heldAgentProbes.size(), 1u);
    // The stream has failed already, but the turn stays open while the probe is out.
    ASSERT_TRUE(chat->hasTurn());
    const int persistsBefore = persists;
    chat->stopHoldingQueue(false);
    ASSERT_EQ(provider->interruptAnswers.size(), 1u);
    // The provider reports nothing to interrupt, so no event from it will close the turn; the chat
    // has to end it by itself.
    provider->interruptAnswers[0](InterruptOutcome::NotRunning);
    drain();
    EXPECT_FALSE(chat->isResponding());
    // The late answer would normally allow a retry. After the stop it must not: the two requests
    // counted below are "go" and "next", with no second "go".
    heldAgentProbes[0](CLIVersion::read("2.1.3"));
    drain();
    // The end steps ran: the chat was saved and the queue's next message went.
    EXPECT_GT(persists, persistsBefore);
    EXPECT_TRUE(chat->queued().empty());
    EXPECT_EQ(provider->requests.size(), 2u);
    EXPECT_EQ(provider->requests.back().messages.back().content, std::vector<ContentBlock>{ContentBlock::text("next")});
}

TEST_F(TurnFailuresTest, OldOrUnknownInstallShowsTheCard)
{
    struct Row {
        const char *name;
        std::optional<CLIVersion> installed;
    };
    for (const Row &row : {Row{"older", CLIVersion::read("2.0.9")}, Row{"probe failed", std::nullopt}}) {
        SCOPED_TRACE(row.name);
        // A new chat for each row, while the provider is shared. Its records are cleared too, so
        // that the request count below belongs to this row alone.
        chat = AssistantState::make(hub);
        provider->requests.clear();
        provider->streams.clear();
        installedVersion = row.installed;
        sendAndOpen("go");
        // Here the refusal comes as the stop reason of a completed reply, not as a thrown error;
        // both ways lead to the same check.
        feed({complete("", StopReason::failed(kTooOld))});
        finish();
        ASSERT_TRUE(chat->outdatedCLI());
        EXPECT_EQ(chat->outdatedCLI()->required, *CLIVersion::read("2.1.0"));
        // For the failed probe this is empty: the card is shown with the installed version
        // unknown, and no retry is risked.
        EXPECT_EQ(chat->outdatedCLI()->installed, row.installed);
        EXPECT_EQ(chat->outdatedCLI()->detail, kTooOld);
        EXPECT_FALSE(chat->outdatedCLI()->updateFailure);
        EXPECT_EQ(provider->requests.size(), 1u);
        // The failed reply had no content, so its row is removed and the card alone tells of the
        // failure.
        EXPECT_EQ(transcript(), (std::vector<std::string>{"user: go"}));
    }
}

TEST_F(TurnFailuresTest, CodexChatsIgnoreTextsWithoutClaude)
{
    provider->providerKind = ProviderKind::Codex;
    chat->backendSession().sessionProviderKind = ProviderKind::Codex;
    // 9.9.9 is above the 2.0.0 in the text. Had the text been read as a refusal for age, the turn
    // would have been sent again; the single request below shows that it was not.
    installedVersion = CLIVersion::read("9.9.9");
    sendAndOpen("go");
    fail(AssistantError::cli("codex requires 2.0.0 or newer"));
    EXPECT_FALSE(chat->outdatedCLI());
    EXPECT_EQ(chat->errorText(), "codex requires 2.0.0 or newer");
    EXPECT_EQ(provider->requests.size(), 1u);
}

TEST_F(TurnFailuresTest, StreamedReplyIsKeptAndBecomesUnreadOnlyOutOfSight)
{
    for (const bool viewing : {false, true}) {
        SCOPED_TRACE(viewing ? "in sight" : "out of sight");
        chat = AssistantState::make(hub);
        chat->isViewing = viewing;
        // The window is key in both rows, so `isViewing` alone decides whether the reply becomes
        // unread.
        chat->isWindowKey = true;
        sendAndOpen("go");
        feed({text("partial")});
        fail(AssistantError::cli("the agent crashed"));
        // Text had arrived before the error, so the reply is kept and marked as failed, unlike an
        // empty one, which is removed.
        EXPECT_TRUE(last().failed());
        EXPECT_EQ(last().role(), Role::Assistant);
        if (viewing) EXPECT_FALSE(chat->unreadAnchorID());
        else EXPECT_EQ(chat->unreadAnchorID(), last().id());
    }
}

TEST_F(TurnFailuresTest, AgentUpdatedClearsTheCardAndResendsWhenIdle)
{
    installedVersion = CLIVersion::read("2.0.9");
    sendAndOpen("go");
    feed({complete("", StopReason::failed(kTooOld))});
    finish();
    ASSERT_TRUE(chat->outdatedCLI());
    // The refusal has ended sessions of its own, so the count is taken here and the check below
    // looks for exactly one more.
    const size_t ended = provider->endedSessions.size();
    chat->noteAgentUpdated(*CLIVersion::read("2.1.0"));
    // The resend needs the queue to run before its request reaches the provider.
    drain();
    EXPECT_FALSE(chat->outdatedCLI());
    EXPECT_EQ(chat->noticeText(), "Claude Code updated to 2.1.0.");
    EXPECT_EQ(provider->endedSessions.size(), ended + 1);
    ASSERT_EQ(provider->requests.size(), 2u) << "the last user message goes again";
    EXPECT_TRUE(chat->isResponding());
}

TEST_F(TurnFailuresTest, AgentUpdatedDuringATurnOnlyClearsTheCard)
{
    sendAndOpen("go");
    // The card is set by hand, because a real refusal would have ended the turn that this test
    // needs to be running.
    chat->setOutdatedCLI(OutdatedCLIPrompt{AgentCLI::claude(), AgentRunner{}, *CLIVersion::read("2.1.0"), std::nullopt, kTooOld,
                                           std::nullopt});
    const size_t ended = provider->endedSessions.size();
    chat->noteAgentUpdated(*CLIVersion::read("2.1.0"));
    EXPECT_FALSE(chat->outdatedCLI());
    EXPECT_EQ(chat->noticeText(), "Claude Code updated to 2.1.0.");
    // The running turn still uses its session, so the session must survive the update and the
    // message must not go twice.
    EXPECT_EQ(provider->endedSessions.size(), ended);
    EXPECT_EQ(provider->requests.size(), 1u);
    // Without a card there is nothing to do.
    chat->noteAgentUpdated(*CLIVersion::read("2.2.0"));
    // The notice still names 2.1.0 and not 2.2.0, which shows that the second call returned
    // without acting.
    EXPECT_EQ(chat->noticeText(), "Claude Code updated to 2.1.0.");
}

TEST_F(TurnFailuresTest, ResendNeedsAnIdleChatEndingInAUserMessage)
{
    chat->resendLastMessage();
    EXPECT_TRUE(provider->requests.empty()) << "no messages";
    sendAndOpen("go");
    finish();
    chat->resendLastMessage();
    EXPECT_EQ(provider->requests.size(), 1u) << "the newest message is the reply";
}

// The real probe: stub agents on a private PATH.
class AgentVersionProbeTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no stub is written to an invalid
    // folder.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    void stub(const std::string &body)
    {
        const std::string file = folder.path().toStdString() + "/claude";
        // The temporary stream closes at the end of this statement, so the whole script is on disk
        // before it is made executable and run. A second call replaces the first script.
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        ::chmod(file.c_str(), 0755);
    }

    // Turns the callback into a return value: the answer is awaited by draining the queue between
    // short sleeps. An empty result means that the probe answered without a version.
    std::optional<CLIVersion> probe(std::chrono::milliseconds timeout)
    {
        chat_testing::ManualQueue queue;
        bool answered = false;
        std::optional<CLIVersion> version;
        // A runner template runs the agent itself (as "docker exec box
        // claude" would); here an `sh -c` line runs the stub.
        AgentRunner runner{"sh -c 'exec \"$0\" \"$@\"' '" + folder.path().toStdString() + "/claude'"};
        probeAgentVersion(AgentCLI::claude(), runner, queue, timeout, [&](std::optional<CLIVersion> found) {
            answered = true;
            version = found;
        });
        for (int i = 0; i < 1000 && !answered; ++i) {
            queue.drain();
            if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(answered);
        return version;
    }

    QTemporaryDir folder;
};

TEST_F(AgentVersionProbeTest, ReadsTheInstalledVersion)
{
    stub("echo '2.1.3 (Claude Code)'");
    EXPECT_EQ(probe(std::chrono::seconds(20)), CLIVersion::read("2.1.3"));
    // The same path now answers differently, so this also shows that the first version is not
    // remembered between probes.
    stub("echo '2.0.9 (Claude Code)'");
    EXPECT_EQ(probe(std::chrono::seconds(20)), CLIVersion::read("2.0.9"));
}

TEST_F(AgentVersionProbeTest, FailingOrHangingAgentsAreUnknown)
{
    stub("echo 'no version here'; exit 3");
    EXPECT_EQ(probe(std::chrono::seconds(20)), std::nullopt);
    // `exec` makes the sleep the agent process itself and not a child of the shell. It would run
    // for 30 seconds, so the 300 ms limit passes first.
    stub("exec sleep 30");
    EXPECT_EQ(probe(std::chrono::milliseconds(300)), std::nullopt);
}

// The agent the project pins in its npm tooling, and the version npm
// records for it.
TEST_F(AgentVersionProbeTest, ReadsTheRealAgentsVersion)
{
    const std::optional<std::string> agent = testing::realClaudeAgent();
    // A setup without the pinned agent fails here and is not skipped.
    ASSERT_TRUE(agent) << testing::realClaudeAgentMissing;
    const std::string binary = *agent;
    // The expected version is read from the package's own manifest, so a new pin needs no change
    // in this test.
    std::ifstream manifest(testing::sourceDir() + "/node_modules/@anthropic-ai/claude-code/package.json");
    std::stringstream text;
    text << manifest.rdbuf();
    const JSONValue package = JSONValue::parse(text.str());
    ASSERT_TRUE(package.string("version"));
    // Its own home, so the probe leaves nothing in the user's.
    stub("HOME='" + folder.path().toStdString() + "' exec '" + binary + "' \"$@\"");
    const std::optional<CLIVersion> version = probe(std::chrono::seconds(60));
    ASSERT_TRUE(version) << "the real agent answers --version";
    EXPECT_EQ(version, CLIVersion::read(*package.string("version")));
}

} // namespace
} // namespace tamb
