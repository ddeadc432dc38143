// Model, effort and permission-mode choices, and accounts in a chat.

#include "ChatTestSupport.h"
#include "assistant/accounts/CodexModelCatalog.h"

#include <gtest/gtest.h>

namespace tamb::chat_testing {
namespace {

namespace ev = assistant_event;

// Starts on the built-in model list; a test calls learnLineup() when it needs models whose effort
// lists differ.
class ChoicesTest : public ChatFixture {
protected:
    void learnLineup()
    {
        // The effort lists differ on purpose: Opus offers Medium, Haiku offers nothing but High,
        // and Sonnet jumps from Low to XHigh. Moving between them forces the chosen effort to be
        // fitted again.
        AssistantModel opus{"opus", "Opus", {AssistantEffort::Low, AssistantEffort::Medium, AssistantEffort::High}, true, true, false};
        AssistantModel haiku{"haiku", "Haiku", {AssistantEffort::High}, false, false, false};
        AssistantModel sonnet{"sonnet", "Sonnet 4.5 (default)", {AssistantEffort::Low, AssistantEffort::XHigh}, true, false, true};
        catalog.setLineup("primary", {{opus, haiku, sonnet}, std::string("claude-sonnet-4-5"), {}});
    }
};

TEST_F(ChoicesTest, DefaultsFollowTheAccount)
{
    // Before the agent answers: the built-in list's Opus entry.
    EXPECT_EQ(chat->modelInUse(), "opus");
    EXPECT_EQ(chat->requestModelID(), "opus");
    learnLineup();
    EXPECT_EQ(chat->modelInUse(), "opus") << "the lineup's first Opus-named model";
    // This ID equals the one the lineup names beside its models, so it maps to the "default"
    // entry. The dated ID on the next line is not that string and is matched through the name
    // "Sonnet 4.5" to the model's own ID instead.
    EXPECT_EQ(chat->canonicalModelID("claude-sonnet-4-5"), "default");
    EXPECT_EQ(chat->canonicalModelID("claude-sonnet-4-5-20250929"), "sonnet"); // by display name
    accounts.setDefaultModel(std::string("default"), std::nullopt, "primary");
    EXPECT_EQ(chat->modelInUse(), "opus") << "the placeholder is no choice";
    accounts.setDefaultModel(std::string("haiku"), std::nullopt, "primary");
    EXPECT_EQ(chat->modelInUse(), "haiku"); // nothing picked: the account's default shows at once

}

TEST_F(ChoicesTest, ChoosingAModelRetunesTheEffort)
{
    learnLineup();
    chat->chooseModel("opus");
    EXPECT_TRUE(chat->modelPicked());
    // No effort has been set yet, so this is what the chat settles on for Opus by itself.
    EXPECT_EQ(chat->effectiveEffort(), AssistantEffort::Medium);
    chat->chooseModel("haiku"); // medium is not offered, nothing below it: the lowest
    EXPECT_EQ(chat->chosenEffort(), AssistantEffort::High);
    chat->chooseModel("sonnet");
    // Ultracode is not in Sonnet's list. The request carries it as "xhigh" plus a separate flag,
    // while the settings remember Ultracode itself under the model's ID, so the choice is not
    // flattened to XHigh there.
    chat->setEffort(AssistantEffort::Ultracode);
    EXPECT_EQ(chat->requestEffort(), "xhigh");
    EXPECT_TRUE(chat->requestFlags().ultracode);
    EXPECT_EQ(settings.effortByModel().at("sonnet"), AssistantEffort::Ultracode);
}

// Only the newest push of model and effort may report anything.
TEST_F(ChoicesTest, RetuneGenerationsDropStaleResults)
{
    learnLineup();
    sendAndOpen("go");
    chat->chooseModel("sonnet");
    chat->chooseModel("haiku");
    // Both pushes are held because retuneAnswer is unset, which lets the test answer them after
    // the newer choice was made.
    ASSERT_EQ(provider->modelPushes.size(), 2u);
    // The first push answers after the second was made: dropped.
    provider->modelPushes[0].second(LiveChange::refused("sonnet is not available"));
    // An effort push follows the answer to its model push, even a stale answer. One model answer
    // so far gives one effort push; effortPushes[1] is there only once modelPushes[1] has been
    // answered, so the order of these calls matters.
    ASSERT_EQ(provider->effortPushes.size(), 1u);
    provider->effortPushes[0].second(LiveChange::unconfirmed());
    // Neither the late refusal nor the late effort result may reach the user, who has since moved
    // on to Haiku.
    EXPECT_FALSE(chat->errorText());
    EXPECT_FALSE(chat->noticeText());
    // The newest one shows exactly one notice, the model's.
    provider->modelPushes[1].second(LiveChange::unconfirmed());
    provider->effortPushes[1].second(LiveChange::unconfirmed());
    // Two unconfirmed results arrive, yet the text names just the model, by its display name
    // rather than its ID.
    EXPECT_EQ(chat->noticeText(), "Haiku from your next message.");

    // A send in between makes the older push stale too.
    chat->chooseModel("opus");
    // Raises the counter by hand in place of a real send, so the push made for Opus carries an
    // older generation than the current one. Its refusal "no" must then leave no error text.
    ++chat->choices().tuningGeneration;
    provider->modelPushes.back().second(LiveChange::refused("no"));
    provider->effortPushes.back().second(LiveChange::applied());
    EXPECT_FALSE(chat->errorText());
}

TEST_F(ChoicesTest, ARefusedModeRevertsAndARemembererdBypassIsNotStored)
{
    // Makes the provider answer each mode push inside the call, so the mode is settled by the next
    // line.
    provider->modeAnswer = LiveChange::applied();
    chat->setPermissionMode(AssistantPermissionMode::BypassPermissions, true);
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::BypassPermissions);
    // Both calls pass true to have the mode remembered, but a bypass takes effect in the chat
    // without becoming the account's default; Manual, below, is stored.
    EXPECT_FALSE(accounts.storedPermissionMode("primary"));
    chat->setPermissionMode(AssistantPermissionMode::Manual, true);
    EXPECT_EQ(accounts.storedPermissionMode("primary"), AssistantPermissionMode::Manual);

    // Without a preset answer the next push is held, so the test can refuse it after the chat has
    // asked for Auto.
    provider->modeAnswer.reset();
    chat->setPermissionMode(AssistantPermissionMode::Auto, true);
    ASSERT_EQ(provider->modePushes.size(), 1u);
    provider->modePushes[0].second(LiveChange::refused("auto mode is off"));
    EXPECT_EQ(chat->errorText(), "auto mode is off");
    // The refusal brings back Manual, the mode in force before the attempt, and shows the agent's
    // own wording as the error.
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::Manual);
}

// The agent reports it runs in bypass mode: the chat takes the mode the
// agent runs in, as it takes any other reported mode, but never stores a
// bypass as the account's default; a replayed report is taken the same way.
TEST_F(ChoicesTest, AReportedBypassIsTheModeTheChatRunsIn)
{
    provider->modeAnswer = LiveChange::applied();
    sendAndOpen("go");
    feed({ev::ResolvedPermissionMode{AssistantPermissionMode::BypassPermissions, false}});
    EXPECT_EQ(chat->reportedPermissionMode(), AssistantPermissionMode::BypassPermissions);
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::BypassPermissions);
    // A mode the agent reports counts as picked for this chat, just as if the user had chosen it.
    EXPECT_TRUE(chat->permissionModePicked());
    EXPECT_FALSE(accounts.storedPermissionMode("primary")) << "a bypass is never an account's default";

    // Leaves bypass and stores Manual, so the replayed report that follows has a mode to change
    // and a stored default it must not overwrite.
    chat->setPermissionMode(AssistantPermissionMode::Manual, true);
    feed({ev::ResolvedPermissionMode{AssistantPermissionMode::BypassPermissions, true}});
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::BypassPermissions);
    EXPECT_EQ(accounts.storedPermissionMode("primary"), AssistantPermissionMode::Manual) << "the user's default stays";
}

TEST_F(ChoicesTest, ReportedModesAreAdopted)
{
    sendAndOpen("go");
    feed({ev::ResolvedPermissionMode{AssistantPermissionMode::Manual, false}});
    // A reported mode other than bypass does become the account's default, although the user chose
    // nothing here.
    EXPECT_EQ(accounts.storedPermissionMode("primary"), AssistantPermissionMode::Manual);
    feed({ev::ResolvedPermissionMode{AssistantPermissionMode::Plan, false}});
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::Plan);
    // Entering Plan keeps the mode it replaced, so that leaving Plan can return to it. The
    // agentEnteredPlan flag records that the change came from a report, not from the user.
    EXPECT_EQ(chat->prePlanMode(), AssistantPermissionMode::Manual);
    EXPECT_TRUE(chat->choices().agentEnteredPlan);
    // No modeAnswer is set in this test, so Manual is in effect again without any answer from the
    // provider.
    chat->restorePrePlanMode();
    EXPECT_EQ(chat->effectivePermissionMode(), AssistantPermissionMode::Manual);
}

TEST_F(ChoicesTest, WhileLoadingChoicesAreOnlyStored)
{
    // While this flag is set, setters treat values as saved state being put back. The value is
    // taken, but it does not count as a pick, is not persisted and is not pushed to the provider.
    chat->loading = true;
    chat->setPermissionMode(AssistantPermissionMode::Plan, true);
    chat->chooseModel("opus");
    chat->setFastMode(true);
    chat->loading = false;
    EXPECT_EQ(chat->chosenPermissionMode(), AssistantPermissionMode::Plan);
    EXPECT_FALSE(chat->permissionModePicked());
    // Outside loading, a move to Plan would remember the mode before it; a restored Plan must not
    // invent one.
    EXPECT_FALSE(chat->prePlanMode());
    EXPECT_FALSE(chat->modelPicked());
    EXPECT_EQ(persists, 0);
    EXPECT_TRUE(provider->modePushes.empty());
}

// Sets up one account for each case the chat must tell apart: the plain default login, a second
// login with a folder and a token, another back-end, a remote runner, and one that cannot be used.
class AccountTest : public ChatFixture {
protected:
    AccountTest()
    {
        AssistantAccount primary{"primary", {}, {}, {}, {}, {}, {}};
        AssistantAccount org{"org", std::string("/home/u/.claude-org"), "Org", {}, {}, {}, {}};
        AssistantAccount codex{"codex", std::string("/home/u/.codex"), {}, {}, {}, {}, std::string("codex")};
        AssistantAccount runner{"box", {}, {}, {}, "Box", std::string("ssh box {cwd}"), {}};
        // This account gets a token below like "org", so it is the true in its fourth field, not a
        // missing token, that makes it unusable.
        AssistantAccount gone{"gone", {}, "Gone", true, {}, {}, {}};
        accounts.setAccounts({primary, org, codex, runner, gone});
        EXPECT_TRUE(accounts.setToken("org", "org-token"));
        EXPECT_TRUE(accounts.setToken("gone", "gone-token"));
    }
};

TEST_F(AccountTest, RefusalsOnceASessionIsBound)
{
    sendAndOpen("go");
    finish();
    // The turn has tied the session to "primary". From here on other accounts are judged by
    // whether they could carry on that session, so a failure here would make the refusals below
    // meaningless.
    ASSERT_EQ(chat->backendSession().sessionAccountID, "primary");
    std::map<std::string, std::optional<AssistantState::AccountRefusal>> refusals;
    for (const auto &choice : chat->accountChoices()) refusals[choice.account.id] = choice.refusal;
    using R = AssistantState::AccountRefusal;
    // An empty value means the account may be picked. "org" qualifies because it shares the
    // session's back-end and computer, though it is a different login.
    EXPECT_EQ(refusals["primary"], std::nullopt);
    EXPECT_EQ(refusals["org"], std::nullopt);
    EXPECT_EQ(refusals["codex"], R::Backend);
    EXPECT_EQ(refusals["box"], R::Runner);
    EXPECT_EQ(refusals["gone"], R::Unusable);
    // Backend and runner refusals describe what the conversation is bound to, not the account that
    // was refused.
    EXPECT_EQ(chat->refusalExplanation(R::Backend), "This conversation runs on Claude Code.");
    EXPECT_EQ(chat->refusalExplanation(R::Runner), "This conversation runs on this computer.");
    EXPECT_EQ(chat->refusalExplanation(R::Unusable), "Not signed in.");

    // The active account moves to one that cannot take the session: the
    // chat stays with its session's account.
    accounts.setActiveID("codex");
    EXPECT_EQ(chat->accountID(), "primary");
    // "org" can take the session, so the chat follows the active account again even though the
    // session began on "primary".
    accounts.setActiveID("org");
    EXPECT_EQ(chat->accountID(), "org");
}

TEST_F(AccountTest, PickingAnAccount)
{
    // Picking an unusable account is ignored: no pick is kept and the chat's account does not
    // change.
    chat->pickAccount("gone");
    EXPECT_FALSE(chat->pickedAccountID());
    // Choosing the current account keeps no pick either, so the chat goes on following the active
    // account, and no notice appears.
    chat->pickAccount("primary"); // already current
    EXPECT_FALSE(chat->pickedAccountID());
    EXPECT_FALSE(chat->noticeText());
    sendAndOpen("go");
    chat->pickAccount("org");
    EXPECT_EQ(chat->accountID(), "org");
    EXPECT_EQ(chat->noticeText(), "Org from your next message.");
    // "org" has both a folder and a token. The token wins, and the folder is left out of the
    // launch.
    auto [directory, credential] = chat->launchCredential();
    EXPECT_FALSE(directory); // signs in with its token
    EXPECT_EQ(credential, AssistantCredential::token("org-token"));
}

TEST_F(AccountTest, ARunnerSignsInWithItsOwnLogin)
{
    chat->pickAccount("box");
    // The command keeps its {cwd} placeholder here; it is not filled in when the account is
    // picked.
    EXPECT_EQ(chat->runner().command, "ssh box {cwd}");
    EXPECT_EQ(chat->launchCredential().second, AssistantCredential::defaultLogin());
}

} // namespace
} // namespace tamb::chat_testing

namespace tamb::chat_testing {
namespace {

// Rebuilds the hub with a scripted Codex lineup fetch that records each request and answers at
// once.
class CodexLineupTest : public AccountTest {
protected:
    CodexLineupTest()
    {
        // A copy of the existing environment keeps the fixture's settings, queue, clock and
        // provider, so only the fetch differs.
        AssistantHub::Environment environment = hub->environment();
        environment.codexLineupFetch = [this](const std::optional<std::string> &home, const AssistantCredential &credential,
                                              const AgentRunner &runner, const std::string &accountID) -> CodexModelCatalog::Fetch {
            // Recorded when the fetch is requested, with "-" for a missing folder or token. A
            // local account has an empty runner command, so its entry ends in "runner=".
            fetches.push_back(accountID + " home=" + home.value_or("-") + " token=" + credential.tokenValue().value_or("-") + " runner="
                              + runner.command);
            // Runs the catalog's body against the scripted server and reports before returning, so
            // tests see the lineup without draining the queue.
            return [](CodexModelCatalog::Body body, std::function<void(Result<CodexModelCatalog::Lineup>)> done) {
                // The server's answers, page and configuration.
                done(body([](const std::string &method, const JSONValue &, double) -> Result<JSONValue> {
                    // Two models are listed, and each other method gets a configuration that names
                    // gpt-5.5. That is what turns gpt-5.5 into the "default" entry.
                    if (method == "model/list")
                        return JSONValue::parse(R"({"data":[{"id":"gpt-5.5","displayName":"GPT-5.5"},{"id":"gpt-9-mini","displayName":"GPT-9 Mini"}]})");
                    return JSONValue::parse(R"({"config":{"model":"gpt-5.5"}})");
                }));
            };
        };
        hub = std::make_shared<AssistantHub>(environment);
        // The first chat was made on the old hub, so it has to be replaced too. The new one lacks
        // the fixture's onPersist link, and persists does not count for it.
        chat = AssistantState::make(hub);
    }
    std::vector<std::string> fetches;
};

TEST_F(CodexLineupTest, PickingACodexAccountFetchesItsLineupOnceAnHourAndThePickerOffersIt)
{
    chat->pickAccount("codex");
    ASSERT_EQ(fetches, std::vector<std::string>{"codex home=/home/u/.codex token=- runner="});
    std::vector<std::string> offered;
    for (const AssistantModel &model : chat->availableModels()) offered.push_back(model.id + "|" + model.name);
    // The configured model is offered under the ID "default" with its name marked, and it comes
    // last although the server listed it first. The other model keeps its own ID.
    EXPECT_EQ(offered, (std::vector<std::string>{"gpt-9-mini|GPT-9 Mini", "default|GPT-5.5 (default)"}));
    EXPECT_EQ(chat->canonicalModelID("gpt-5.5"), "default");

    chat->pickAccount("org");
    chat->pickAccount("codex");
    EXPECT_EQ(fetches.size(), 1u); // checked just now
    // Other kinds fetch no Codex lineup.
    chat->pickAccount("org");
    // An explicit refresh does nothing here because the chat is on "org", which is not a Codex
    // account.
    chat->refreshCodexLineup();
    EXPECT_EQ(fetches.size(), 1u);
}

TEST_F(CodexLineupTest, TheScreenShowingAndAnAgentUpdateFetchTheActiveAccountsLineup)
{
    accounts.setActiveID("codex");
    // Made anew after the active account changed, so this chat has no pick or session and starts
    // on "codex".
    chat = AssistantState::make(hub);
    // Creating the chat fetches nothing; the lineup arrives only with screenShown().
    EXPECT_FALSE(settings.codexCatalog().quickModel("codex"));
    chat->screenShown();
    ASSERT_EQ(fetches.size(), 1u);
    // The quick model a one-shot completion runs on comes from that lineup.
    EXPECT_EQ(settings.codexCatalog().quickModel("codex"), (CodexModelCatalog::QuickModel{"gpt-9-mini", std::nullopt}));
    chat->screenShown();
    EXPECT_EQ(fetches.size(), 1u); // checked just now

    // Claude's update leaves the Codex lineups alone; Codex's fetches again.
    versions.recordUpdate(AgentCLI::claude(), AgentRunner{}, CLIVersion{{2, 0}}, CLIVersion{{2, 1}});
    EXPECT_EQ(fetches.size(), 1u);
    // The version is 0.5 before and after, so nothing was really updated and no fetch follows. The
    // move from 0.5 to 0.6 below does fetch, even though the lineup was checked moments ago.
    versions.recordUpdate(AgentCLI::codex(), AgentRunner{}, CLIVersion{{0, 5}}, CLIVersion{{0, 5}});
    EXPECT_EQ(fetches.size(), 1u);
    versions.recordUpdate(AgentCLI::codex(), AgentRunner{}, CLIVersion{{0, 5}}, CLIVersion{{0, 6}});
    EXPECT_EQ(fetches.size(), 2u);
}

// Rebuilds the hub with a usage probe that records which login each read would use and answers at
// once.
class UsageReadingTest : public AccountTest {
protected:
    UsageReadingTest()
    {
        AssistantHub::Environment environment = hub->environment();
        environment.usageProbe = [this](const AssistantAccount &account, const std::optional<std::string> &directory,
                                        const AssistantCredential &credential, const AgentRunner &runner) {
            const std::string description = account.id + " dir=" + directory.value_or("-") + " token="
                + credential.tokenValue().value_or("-") + " runner=" + runner.command;
            // The description is built with the reader, but it is recorded when the reader runs,
            // so probes counts actual reads. It is captured by value because the reader outlives
            // the call that made it.
            return [this, description](AccountUsageStore::ReadDone done) {
                probes.push_back(description);
                done(AccountUsageStore::Reading{std::nullopt, PlanUsage::Quota::clear(), {}, std::nullopt});
            };
        };
        usageStore.canRead = [] { return true; };
        hub = std::make_shared<AssistantHub>(environment);
        chat = AssistantState::make(hub);
    }
    std::vector<std::string> probes;
};

TEST_F(UsageReadingTest, EachAccountIsReadWithItsOwnCredential)
{
    chat->readUsage(*accounts.account("primary"), false, 600);
    chat->readUsage(*accounts.account("org"), false, 600);
    chat->readUsage(*accounts.account("box"), false, 600);
    chat->readUsage(*accounts.account("codex"), false, 600);
    chat->readUsage(*accounts.account("org"), false, 600); // read just now: not again
    // Five calls leave four entries. "org" shows its token and no folder, "codex" its folder and
    // no token, and "box" just its runner command, so no account borrows another's login.
    EXPECT_EQ(probes, (std::vector<std::string>{"primary dir=- token=- runner=", "org dir=- token=org-token runner=",
                                                "box dir=- token=- runner=ssh box {cwd}", "codex dir=/home/u/.codex token=- runner="}));
    // The popover can show an account other than the chat's own: the chat has not picked "org",
    // yet its usage is what the popover displays.
    chat->openUsagePopover(true, std::string("org"));
    EXPECT_EQ(chat->openUsageTick(), 1);
    EXPECT_EQ(chat->usagePopoverAccountID(), "org");
    chat->refreshPopoverUsage(true);
    // Opening and refreshing the popover add one read in all to the earlier four, although "org"
    // had been read just before.
    EXPECT_EQ(probes.size(), 5u);
}

} // namespace
} // namespace tamb::chat_testing
