// The chat's agent-update card and offers, with a stub agent program whose
// update command really runs.

#include "ChatTestSupport.h"

#include <sys/stat.h>

#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "foundation/AtomicFile.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb::chat_testing {
namespace {

class AgentUpdateTest : public ChatFixture {
protected:
    // A stub agent in its own folder: "update" sleeps, records the run and
    // moves the reported version to `after` (or fails); "--version" prints
    // the version.
    AgentCLI stub(const std::string &after, double sleepSeconds, bool fails = false)
    {
        // Each call replaces the folder, so runs() counts the updates of the latest stub.
        folder = testing::makeTemporaryFolder("agent-update");
        const std::string script = folder + "/claude";
        // The run is recorded before the sleep and the version is written after it. An update
        // killed by the timeout therefore still counts as a run but leaves the old version in
        // place.
        std::string text = "#!/bin/sh\nhere=$(dirname \"$0\")\ncase \"$1\" in\nupdate)\n  echo run >> \"$here/runs\"\n  sleep "
            + std::to_string(sleepSeconds) + "\n";
        // The failing form exits with 1 and writes no version file, so a later "--version" still
        // prints 2.0.0.
        text += fails ? "  echo 'npm ERR! network unreachable' >&1\n  exit 1\n"
                      : "  echo " + after + " > \"$here/version\"\n  echo 'Updated to " + after + "'\n";
        // Until an update has written the version file, cat fails and the fallback prints 2.0.0,
        // the same version card() gives as installed.
        text += ";;\n--version)\n  cat \"$here/version\" 2>/dev/null || echo '2.0.0 (Claude Code)'\n;;\nesac\n";
        EXPECT_TRUE(writeFileAtomically(script, text));
        ::chmod(script.c_str(), 0755);
        // A copy with its own executable, so the update runs the script and not an agent installed
        // on the machine.
        AgentCLI cli = AgentCLI::claude();
        cli.executable = script;
        return cli;
    }
    size_t runs() const
    {
        // The script adds one line per run; no file yet means no run.
        auto text = readFile(folder + "/runs");
        return text ? size_t(std::count(text->begin(), text->end(), '\n')) : 0;
    }
    // The update is a real process, so the test has to wait in real time. Draining before each
    // check lets the chat take in what has arrived before the condition looks at it.
    bool settled(const std::function<bool()> &condition)
    {
        return claude_testing::waitUntil([&] {
            drain();
            return condition();
        });
    }
    // An empty runner means the agent runs locally.
    static OutdatedCLIPrompt card(const AgentCLI &cli, CLIVersion required, std::string runner = {})
    {
        return OutdatedCLIPrompt{cli, AgentRunner{std::move(runner)}, required, CLIVersion{{2, 0, 0}}, "too old", std::nullopt};
    }
    std::string folder;
};

// The half-second sleep keeps the first update running while the second click arrives, which has
// to join it and not start another.
TEST_F(AgentUpdateTest, TwoClicksRunOneUpdateThatSettlesTheCard)
{
    const AgentCLI cli = stub("2.1.0", 0.5);
    chat->setOutdatedCLI(card(cli, CLIVersion{{2, 1}}));
    chat->updateOutdatedCLI();
    chat->updateOutdatedCLI();
    EXPECT_TRUE(updates.isUpdating(cli, AgentRunner{}));
    ASSERT_TRUE(settled([&] { return !chat->outdatedCLI(); }));
    // Checked on both sides: the script's own record of its runs and the checker's count of
    // updates started.
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(updates.updatesStarted(), 1);
    EXPECT_EQ(chat->noticeText(), "Claude Code updated to 2.1.0.");
    EXPECT_FALSE(updates.isUpdating(cli, AgentRunner{}));

    // Another chat's card for the same agent is settled by the re-check:
    // 2.1.0 reached, and 2.1 counts as equal.
    auto other = AssistantState::make(hub);
    other->setOutdatedCLI(card(cli, CLIVersion{{2, 1}}));
    other->recheckOutdatedCLI();
    EXPECT_FALSE(other->outdatedCLI());
    // 2.2 is newer than the 2.1.0 the agent now reports, so the re-check keeps this card.
    other->setOutdatedCLI(card(cli, CLIVersion{{2, 2}}));
    other->recheckOutdatedCLI();
    EXPECT_TRUE(other->outdatedCLI());
}

// An update counts as done when the agent reports a version that meets the requirement, not when
// its command exits with 0. In the second row the command succeeds but reaches 2.0.5, short of
// 2.1, and the card stays with a failure on it.
TEST_F(AgentUpdateTest, AFailingOrTimedOutUpdateStaysOnTheCard)
{
    struct Row {
        const char *name;
        std::string after;
        double sleep;
        bool fails;
        std::chrono::milliseconds timeout;
        // The version the card has to show afterwards: 2.0.5 where the command moved it, 2.0.0
        // where it failed or was cut off.
        std::optional<CLIVersion> installed;
    };
    const std::vector<Row> rows = {
        {"the command fails", "2.1.0", 0, true, CLIUpdateCheck::updateTimeout, CLIVersion{{2, 0, 0}}},
        {"still too old", "2.0.5", 0, false, CLIUpdateCheck::updateTimeout, CLIVersion{{2, 0, 5}}},
        {"times out", "2.1.0", 30, false, std::chrono::milliseconds(300), CLIVersion{{2, 0, 0}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new chat for each row, so that no card or notice of the row before is left to be
        // checked. The update checker is shared, which is why its timeout is set again in each
        // row.
        chat = AssistantState::make(hub);
        updates.timeout = row.timeout;
        const AgentCLI cli = stub(row.after, row.sleep, row.fails);
        chat->setOutdatedCLI(card(cli, CLIVersion{{2, 1}}));
        chat->updateOutdatedCLI();
        // Waits for the update to end and not for the card to go, as in these rows the card never
        // goes.
        ASSERT_TRUE(settled([&] { return !updates.isUpdating(cli, AgentRunner{}); }));
        ASSERT_TRUE(chat->outdatedCLI());
        EXPECT_TRUE(chat->outdatedCLI()->updateFailure);
        EXPECT_EQ(chat->outdatedCLI()->installed, row.installed);
        EXPECT_FALSE(chat->noticeText());
    }
}

// Two views of one offer: staleCLI() is the card in the chat, agentUpdateOffer() the offer that
// outlives closing that card. Both depend on the chat's provider, and the card also gives way to a
// running turn or a local outdated-agent card.
TEST_F(AgentUpdateTest, StaleOffersFollowTheChatsAgent)
{
    const AgentCLI &claude = AgentCLI::claude();
    EXPECT_FALSE(chat->staleCLI());
    updates.offer(CLIUpdateCheck::Staleness{claude, CLIVersion{{2, 0}}, CLIVersion{{2, 2}}, std::string("latest"),
                                            CLIUpdateCheck::Staleness::Phase::Offered, std::nullopt});
    ASSERT_TRUE(chat->staleCLI());
    ASSERT_TRUE(chat->agentUpdateOffer());
    // A card raised for a runner does not hide the local offer; a local one does.
    chat->setOutdatedCLI(card(claude, CLIVersion{{2, 1}}, "ssh box {cwd}"));
    EXPECT_TRUE(chat->staleCLI());
    // A runner of blanks alone counts as local, so this card is about the same agent as the offer
    // and hides it.
    chat->setOutdatedCLI(card(claude, CLIVersion{{2, 1}}, "  "));
    EXPECT_FALSE(chat->staleCLI());
    chat->setOutdatedCLI(std::nullopt);
    sendAndOpen("busy");
    EXPECT_FALSE(chat->staleCLI());
    finish();
    // With this provider kind the chat does not run the agent the offer is for, so both views are
    // empty. Setting the kind back below brings the offer back, since it was hidden and not
    // dropped.
    chat->backendSession().sessionProviderKind = ProviderKind::Claude;
    EXPECT_FALSE(chat->staleCLI());
    EXPECT_FALSE(chat->agentUpdateOffer());
    chat->backendSession().sessionProviderKind = ProviderKind::ClaudeCodeStreaming;
    chat->dismissStaleCLI();
    EXPECT_FALSE(chat->staleCLI()) << "the card is closed for this release";
    ASSERT_TRUE(chat->agentUpdateOffer()) << "the update is still offered where it is asked for";
    // The inner parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(chat->agentUpdateOffer()->available, (CLIVersion{{2, 2}}));
    // Once the agent reports the release, nothing is offered any more.
    updates.noteRunningVersion(CLIVersion{{2, 2}}, claude, "local");
    EXPECT_FALSE(chat->agentUpdateOffer());
}

} // namespace
} // namespace tamb::chat_testing
