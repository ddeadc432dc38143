// The Codex accounts section's work against the stand-in app-server: which
// accounts get usage reads and model fetches, the sign-in through to the
// naming step, and the removal confirmation.

#include "assistant/accounts/CodexAccountsSection.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include "agents/AgentCLI.h"
#include "agents/AgentCLIAvailability.h"
#include "assistant/accounts/AgentCLIVersions.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/CodexAccountProbe.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "assistant/accounts/CodexUsageRead.h"
#include "assistant/accounts/testing/CodexAccountStores.h"
#include "assistant/accounts/testing/MemorySecrets.h"
#include "assistant/codex/CodexConnection.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/CodexSignIn.h"
#include "assistant/codex/tests/CodexTestSupport.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

using namespace codex_testing;

constexpr const char *kRateLimits =
    R"({"answer":{"method":"account/rateLimits/read","result":{"rateLimits":{"primary":{"usedPercent":40,"resetsAt":4102444800}}}}})";
constexpr const char *kModels =
    R"({"answer":{"method":"model/list","result":{"data":[{"id":"gpt-9","displayName":"GPT-9"},{"id":"gpt-9-mini","displayName":"GPT-9 Mini"}]}}})";
constexpr const char *kAddress = "https://auth.example.com/oauth/authorize?client_id=x";
// The server's answer while the account is signed in.
constexpr const char *kSignedIn =
    R"({"answer":{"method":"account/read","result":{"account":{"type":"chatgpt","email":"me@example.com","planType":"plus"}}}})";

class CodexAccountsSectionTest : public ::testing::Test, protected testing::CodexAccountStores {
protected:
    void SetUp() override
    {
        CodexServerPool::AccountEventTargets targets;
        targets.loginCompleted = [this](JSONValue params, std::optional<std::string> from) {
            runOnMain([this, params = std::move(params), from = std::move(from)] { signIn.handleCompletion(params, from); });
        };
        pool.setAccountEventTargets(std::move(targets));
        usage.canRead = [] { return true; };
    }
    void TearDown() override
    {
        section.reset();
        pool.closeAll();
    }
    // A Codex account whose home plays `steps`, its server saying it is
    // signed in unless a step says otherwise.
    AssistantAccount codexAccount(const std::string &id, const std::vector<std::string> &steps, std::optional<bool> signedOut = false)
    {
        const std::string home = testing::makeTemporaryFolder("codex-section-" + id);
        std::vector<std::string> played{kSignedIn};
        played.insert(played.end(), steps.begin(), steps.end());
        writeScenario(home, played);
        homes[id] = home;
        return AssistantAccount{id, home, std::nullopt, signedOut, std::nullopt, std::nullopt, std::string("codex")};
    }
    void open()
    {
        CodexAccountsSection::Environment environment = codexEnvironment(&accounts, availability.get());
        environment.showSettings = [this] { ++shown; };
        environment.setBusy = [this](bool busy) { busyLog.push_back(busy); };
        section = std::make_unique<CodexAccountsSection>(std::move(environment));
    }
    size_t sent(const std::string &id, const std::string &method) const
    {
        if (!homes.contains(id)) return 0;
        size_t count = 0;
        for (const JSONValue &line : standinStdin(homes.at(id)))
            if (line.string("method") == method) ++count;
        return count;
    }
    bool usageRead(const std::string &id) const
    {
        auto entry = usage.entry(id);
        return entry && entry->plan;
    }
    // Every fetch, read and probe started has ended.
    bool settled() const
    {
        if (!catalog.probing().empty()) return false;
        if (probe && !probe->inFlight().empty()) return false;
        for (const auto &[id, home] : homes)
            if (usage.isReading(id)) return false;
        return true;
    }

    AssistantAccountStore accounts{nullptr, MemorySecrets().secrets()};
    std::unique_ptr<AgentCLIAvailability> availability;
    std::map<std::string, std::string> homes;
    std::unique_ptr<CodexAccountsSection> section;
    int shown = 0;
    std::vector<bool> busyLog;
};

TEST_F(CodexAccountsSectionTest, RefreshesSkipSignedOutHomelessAndSigningInAccounts)
{
    AssistantAccount ready = codexAccount("ready", {kRateLimits, kModels});
    AssistantAccount out = codexAccount("out", {kRateLimits, kModels}, true);
    AssistantAccount signing = codexAccount("signing", {std::string(R"({"answer":{"method":"account/login/start","result":{"loginId":"L","authUrl":")") + kAddress + R"("}}})",
                                                        R"({"answer":{"method":"account/login/cancel","result":{}}})", kRateLimits, kModels,
                                                        R"({"hang":true})"});
    AssistantAccount homeless{"homeless", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, std::string("codex")};
    AssistantAccount claude{"primary", {}, {}, {}, {}, {}, {}};
    accounts.setAccounts({claude, ready, out, signing, homeless});
    open();
    EXPECT_EQ(section->accounts().size(), 4u);

    section->startSignIn(signing);
    ASSERT_TRUE(testing::runUntil([&] { return signIn.flow() && signIn.flow()->authURL; }));
    EXPECT_TRUE(section->isBusy());
    section->refreshUsage(std::nullopt, true);
    section->refreshModels(ready, false);
    section->refreshModels(out, false);
    section->refreshModels(signing, false);
    EXPECT_TRUE(section->isWorking());
    ASSERT_TRUE(testing::runUntil([&] { return usageRead("ready") && catalog.hasLineup("ready") && settled(); }));
    EXPECT_FALSE(section->isWorking());
    EXPECT_EQ(sent("ready", "account/rateLimits/read"), 1u);
    EXPECT_EQ(catalog.quickModel("ready"), (CodexModelCatalog::QuickModel{"gpt-9-mini", std::nullopt}));
    // The borrowed server is closed once both are done.
    EXPECT_TRUE(testing::runUntil([&] { return !pool.isWarm({homes["ready"], "local"}); }));
    for (const char *skipped : {"out", "signing", "homeless"}) {
        SCOPED_TRACE(skipped);
        EXPECT_FALSE(usage.isReading(skipped));
        EXPECT_EQ(sent(skipped, "account/rateLimits/read"), 0u);
        EXPECT_EQ(sent(skipped, "model/list"), 0u);
        EXPECT_FALSE(catalog.hasLineup(skipped));
    }

    // Cancelling the sign-in of an account never signed in nor named removes it.
    section->cancelSignIn(signing);
    EXPECT_FALSE(accounts.account("signing"));
    EXPECT_FALSE(section->isBusy());
    // The login is cancelled on its server, which is then let go.
    EXPECT_TRUE(testing::runUntil([&] { return sent("signing", "account/login/cancel") == 1 && !pool.isWarm({homes["signing"], "local"}); }));
}

TEST_F(CodexAccountsSectionTest, ModelListsAreFetchedHourlyUnlessForcedOrTheAgentWasUpdated)
{
    AssistantAccount ready = codexAccount("ready", {kRateLimits, kModels});
    accounts.setAccounts({ready});
    open();
    section->appear();
    ASSERT_TRUE(testing::runUntil([&] { return catalog.hasLineup("ready") && usageRead("ready") && settled(); }));
    section->appear();
    section->refreshModels(std::nullopt, false);
    EXPECT_TRUE(settled()); // checked just now
    // Another agent's update leaves the list alone; a Codex rise fetches again.
    versions.recordUpdate(AgentCLI::claude(), AgentRunner{}, CLIVersion{{2, 0}}, CLIVersion{{2, 1}});
    EXPECT_TRUE(settled());
    versions.recordUpdate(AgentCLI::codex(), AgentRunner{}, CLIVersion{{0, 5}}, CLIVersion{{0, 6}});
    EXPECT_FALSE(settled());
    ASSERT_TRUE(testing::runUntil([&] { return settled(); }));
    section->refreshAll();
    ASSERT_TRUE(testing::runUntil([&] { return settled(); }));
    EXPECT_EQ(sent("ready", "model/list"), 3u);
}

TEST_F(CodexAccountsSectionTest, NothingStartsWhileTheAgentIsMissing)
{
    availability = std::make_unique<AgentCLIAvailability>(testing::makeTemporaryFolder("empty-path"));
    ASSERT_TRUE(testing::runUntil([&] { return availability->status(AgentCLI::codex()).kind == AgentCLIAvailability::Status::Kind::Missing; }));
    AssistantAccount ready = codexAccount("ready", {kRateLimits, kModels});
    accounts.setAccounts({ready});
    open();
    EXPECT_TRUE(section->agentMissing());
    section->refreshAll();
    section->appear();
    EXPECT_TRUE(settled());
    EXPECT_FALSE(usage.isReading("ready"));
    EXPECT_TRUE(standinStdin(homes["ready"]).empty());
}

// Each account's server tells whether it is still signed in and as whom:
// an account signed out elsewhere shows signed out, one signed in again
// shows signed in with its email and plan, a server that cannot answer
// leaves its account as it was. Showing the section asks again only after
// 30 seconds; the refresh button asks every time; a name cleared asks that
// account alone.
TEST_F(CodexAccountsSectionTest, EachAccountsServerTellsItsSignInAndLabel)
{
    AssistantAccount gone = codexAccount("gone", {R"({"answer":{"method":"account/read","result":{"account":null,"requiresOpenaiAuth":true}}})"});
    gone.label = "me@old.example.com";
    AssistantAccount back = codexAccount(
        "back", {R"({"answer":{"method":"account/read","result":{"account":{"type":"chatgpt","email":"  you@example.com\n","planType":"pro"}}}})"});
    AssistantAccount refusing =
        codexAccount("refusing", {R"({"answer":{"method":"account/read","error":{"code":-32000,"message":"try later"}}})"});
    refusing.label = "kept@example.com";
    AssistantAccount homeless{"homeless", std::nullopt, std::string("old@example.com"), false, std::nullopt, std::nullopt, std::string("codex")};
    back.signedOut = true;
    accounts.setAccounts({gone, back, refusing, homeless});
    AssistantLogLines log;
    open();
    section->appear();
    EXPECT_EQ(probe->lastSweep(), clock.secondsSinceReferenceDate());
    ASSERT_TRUE(testing::runUntil([&] { return settled(); }, std::chrono::seconds(20)));
    EXPECT_EQ(accounts.account("gone")->signedOut, true) << "signed out elsewhere";
    EXPECT_EQ(accounts.account("gone")->label, std::string("me@old.example.com")) << "an answer without a label keeps the one it had";
    EXPECT_EQ(accounts.account("back")->signedOut, false);
    EXPECT_EQ(accounts.account("back")->label, std::string("you@example.com (Pro)"));
    EXPECT_EQ(accounts.account("refusing")->signedOut, false);
    EXPECT_EQ(accounts.account("refusing")->label, std::string("kept@example.com"));
    EXPECT_TRUE(log.contains("codex: account/read failed: try later")) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(accounts.account("homeless")->label, std::string("old@example.com"));
    const auto probes = [&] { return std::vector<size_t>{sent("gone", "account/read"), sent("back", "account/read"), sent("refusing", "account/read")}; };
    EXPECT_EQ(probes(), (std::vector<size_t>{1, 1, 1}));
    // The signed-out account reads no usage and fetches no models from now on.
    EXPECT_TRUE(testing::runUntil([&] { return !pool.isWarm({homes["gone"], "local"}); })) << "the borrowed server is let go";

    // Shown again within 30 seconds (a section of its own each time, as
    // the settings make it), nothing is asked; at 30 seconds every account is.
    clock.advance(std::chrono::seconds(29));
    open();
    section->appear();
    EXPECT_TRUE(probe->inFlight().empty()) << "no account is asked";
    clock.advance(std::chrono::seconds(1));
    open();
    section->appear();
    // A probe of an account is never asked twice at once.
    section->refreshAll();
    ASSERT_TRUE(testing::runUntil([&] { return settled(); }, std::chrono::seconds(20)));
    EXPECT_EQ(probes(), (std::vector<size_t>{2, 2, 2}));
    section->refreshAll();
    ASSERT_TRUE(testing::runUntil([&] { return settled(); }, std::chrono::seconds(20)));
    EXPECT_EQ(probes(), (std::vector<size_t>{3, 3, 3}));

    // Clearing a name asks that account alone, and is no sweep.
    const std::optional<double> swept = probe->lastSweep();
    clock.advance(std::chrono::seconds(5));
    section->commitName(*accounts.account("back"), "Work");
    EXPECT_TRUE(probe->inFlight().empty()) << "a name given asks nothing";
    section->commitName(*accounts.account("back"), " ");
    ASSERT_TRUE(testing::runUntil([&] { return settled(); }, std::chrono::seconds(20)));
    EXPECT_EQ(probes(), (std::vector<size_t>{3, 4, 3}));
    EXPECT_EQ(probe->lastSweep(), swept);
}

TEST(CodexAccountProbeLabel, TheLabelIsTheEmailAndThePlan)
{
    struct Row {
        const char *account;
        std::optional<std::string> label;
    };
    const Row rows[] = {
        {R"({"email":"  me@example.com ","planType":"pro"})", "me@example.com (Pro)"},
        {R"({"email":"","planType":"team"})", "ChatGPT (Team)"},
        {R"({"planType":"team"})", "ChatGPT (Team)"},
        {R"({"email":"me@example.com","planType":"   "})", "me@example.com"},
        {R"({"email":"me@example.com"})", "me@example.com"},
        {R"({"email":"me@example.com","planType":"proLite"})", "me@example.com (ProLite)"},
        {R"({"email":7,"planType":null})", std::nullopt},
        {R"({"type":"apiKey"})", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.account);
        EXPECT_EQ(CodexAccountProbe::label(JSONValue::parse(row.account)), row.label);
        const AuthProbe probe = CodexAccountProbe::authProbe(JSONValue::object({{"account", JSONValue::parse(row.account)}}));
        EXPECT_FALSE(probe.signedOut);
        EXPECT_EQ(probe.label, row.label);
    }
    for (const char *answer : {R"({"account":null})", R"({})", R"({"account":"me"})"}) {
        SCOPED_TRACE(answer);
        const AuthProbe probe = CodexAccountProbe::authProbe(JSONValue::parse(answer));
        EXPECT_TRUE(probe.signedOut);
        EXPECT_FALSE(probe.label);
    }
}

TEST_F(CodexAccountsSectionTest, ACompletedSignInMakesAnUnusableDefaultWayAndAsksForAName)
{
    AssistantAccount fresh = codexAccount("fresh", {
        std::string(R"({"expect":{"method":"account/login/start"}})"),
        std::string(R"({"send":{"id":"$id","result":{"loginId":"L1","authUrl":")") + kAddress + R"("}}})",
        R"({"expect":{"method":"test/finish"}})",
        R"({"send":{"method":"account/login/completed","params":{"loginId":"L1","success":true}}})",
        R"({"send":{"id":"$id","result":{}}})",
        kRateLimits,
        kModels,
    }, true);
    // The current default is signed out, so the new account takes its place.
    AssistantAccount gone = codexAccount("gone", {}, true);
    accounts.setAccounts({gone, fresh});
    accounts.setActiveID("gone");
    open();
    section->startSignIn(fresh);
    ASSERT_TRUE(testing::runUntil([&] { return signIn.flow() && (signIn.flow()->authURL || signIn.flow()->error); }));
    ASSERT_FALSE(signIn.flow()->error) << *signIn.flow()->error;
    EXPECT_EQ(busyLog, (std::vector<bool>{false, true}));

    auto server = pool.connection({homes["fresh"], "local"}, AssistantCredential::defaultLogin(), AgentRunner{}, "");
    ASSERT_TRUE(server);
    ASSERT_TRUE((*server)->request("test/finish", JSONValue::object(), 30).get().succeeded());
    ASSERT_TRUE(testing::runUntil([&] { return section->naming().has_value(); }));
    EXPECT_FALSE(signIn.completed());
    EXPECT_EQ(section->naming()->id, "fresh");
    EXPECT_EQ(accounts.account("fresh")->signedOut, false);
    EXPECT_EQ(accounts.activeID(), "fresh");
    EXPECT_EQ(shown, 1);
    // The forced refreshes run although the account was signed out before.
    ASSERT_TRUE(testing::runUntil([&] { return usageRead("fresh") && catalog.hasLineup("fresh") && settled(); }));
    EXPECT_TRUE(section->isBusy());
    section->finishNaming("  ");
    EXPECT_FALSE(section->naming());
    EXPECT_FALSE(accounts.account("fresh")->nickname);
    EXPECT_EQ(busyLog, (std::vector<bool>{false, true, false}));
}

TEST_F(CodexAccountsSectionTest, CancellingKeepsANamedAccountAndRemovalIsConfirmed)
{
    // Without a home the sign-in is refused at once: its flow shows the
    // failure until cancelled, and no server is started.
    AssistantAccount named{"named", std::nullopt, std::nullopt, false, std::string("Work"), std::nullopt, std::string("codex")};
    AssistantAccount other = codexAccount("other", {});
    accounts.setAccounts({named, other});
    open();
    section->startSignIn(named);
    ASSERT_TRUE(signIn.flow());
    EXPECT_EQ(signIn.flow()->error, std::string(CodexSignIn::noHomeText));
    EXPECT_TRUE(section->isBusy());
    section->cancelSignIn(named);
    EXPECT_TRUE(accounts.account("named"));
    EXPECT_FALSE(signIn.flow());

    section->askToRemove(other);
    section->cancelRemoval();
    EXPECT_TRUE(accounts.account("other"));
    EXPECT_FALSE(section->removing());
    section->askToRemove(other);
    section->confirmRemoval();
    EXPECT_FALSE(accounts.account("other"));
    EXPECT_FALSE(section->removing());

    // Going away ends a running sign-in and lowers the busy flag.
    section->startSignIn(named);
    EXPECT_TRUE(signIn.flow());
    section.reset();
    EXPECT_FALSE(signIn.flow());
    EXPECT_FALSE(busyLog.back());
}

// A server asked to end may still write its home on the way out: an
// abandoned sign-in's account and a removed account lose their home only
// once their servers have ended, and no server starts there again.
TEST_F(CodexAccountsSectionTest, AnAccountsServersHaveEndedBeforeItsHomeGoes)
{
    namespace fs = std::filesystem;
    const std::string saves = R"({"saveOnEnd":{"ms":300,"file":"auth.json"}})";
    const auto serverPid = [](const std::string &home) -> pid_t {
        std::ifstream file(home + "/argv.json");
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::optional<double> pid = JSONValue::parse(text).number("pid");
        return pid ? pid_t(*pid) : 0;
    };
    const auto ended = [](pid_t pid) {
        return testing::runUntil([pid] { return ::kill(pid, 0) != 0 && !fs::exists("/proc/" + std::to_string(pid)); }, std::chrono::seconds(10));
    };
    open();
    // How the account goes: its sign-in abandoned, removed while a chat's
    // server is on it, or removed just after its idle server was closed
    // (the closing server not yet ended, as when a cancelled sign-in's
    // server is closed on the subprocess queue before the removal).
    enum class Way { SignInCancelled, Removed, RemovedWhileItsServerEnds };
    for (const Way way : {Way::SignInCancelled, Way::Removed, Way::RemovedWhileItsServerEnds}) {
        SCOPED_TRACE(way == Way::SignInCancelled ? "sign-in cancelled" : way == Way::Removed ? "removed" : "removed while its server ends");
        const AssistantAccount account = accounts.createAccount(ProviderKind::Codex);
        ASSERT_TRUE(account.configDir && AssistantAccountStore::isOwnHome(*account.configDir));
        const std::string home = *account.configDir;
        writeScenario(home, {std::string(R"({"answer":{"method":"account/login/start","result":{"loginId":"L","authUrl":")") + kAddress + R"("}}})",
                             R"({"answer":{"method":"account/login/cancel","result":{}}})", saves, R"({"hang":true})"});
        const CodexServerPool::Key key{home, "local"};
        if (way == Way::SignInCancelled) {
            section->startSignIn(account);
            ASSERT_TRUE(testing::runUntil([&] { return signIn.flow() && (signIn.flow()->authURL || signIn.flow()->error); }));
            ASSERT_TRUE(signIn.flow()->authURL) << *signIn.flow()->error;
        } else {
            ASSERT_TRUE(pool.connection(key, AssistantCredential::defaultLogin(), AgentRunner{}, account.id));
            // A chat's server on the account.
            if (way == Way::Removed) pool.attach("T1", "chat-" + account.id, key);
        }
        const pid_t server = serverPid(home);
        ASSERT_GT(server, 0);
        if (way == Way::SignInCancelled) {
            section->cancelSignIn(account);
        } else {
            if (way == Way::RemovedWhileItsServerEnds) pool.closeIfUnused(key);
            section->askToRemove(account);
            section->confirmRemoval();
        }
        EXPECT_FALSE(accounts.account(account.id));
        EXPECT_FALSE(fs::exists(home));
        EXPECT_TRUE(ended(server));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_FALSE(fs::exists(home)) << "the home stays gone";
        EXPECT_FALSE(pool.connection(key, AssistantCredential::defaultLogin(), AgentRunner{}, account.id)) << "no server starts there again";
        EXPECT_FALSE(fs::exists(home));
    }
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

using namespace codex_testing;

// A banked reset is redeemed on the account's own server: the consume
// request names the credit and an idempotency key; a failed exchange
// leaves the message to try again and keeps the key, so the retry cannot
// spend a second reset; the answer then counts the credit as used.
TEST_F(CodexAccountsSectionTest, ABankedResetIsRedeemedOnTheAccountsServerAndARetryKeepsItsKey)
{
    const AssistantAccount account = codexAccount("a", {R"({"answer":{"method":"account/rateLimitResetCredit/consume","error":{"code":-32000,"message":"server busy"}}})"});
    UsageResetCredit credit{"c1", std::string("Weekly reset"), std::nullopt, Date::fromReference(0), std::nullopt, "weekly", "available"};
    usage.recordResetCredits(UsageResetCredits{2, std::vector<UsageResetCredit>{credit}}, "a");
    const CodexResetRedeemer redeemer{&pool, &usage, nullptr, &signIn};
    const auto resetState = [&] { return usage.entry("a")->resetState; };
    const auto consumes = [&] {
        std::vector<JSONValue> lines;
        for (const JSONValue &line : standinStdin(homes.at("a")))
            if (line.string("method") == "account/rateLimitResetCredit/consume") lines.push_back(line);
        return lines;
    };

    codexRedeemReset(redeemer, account, std::string("c1"));
    EXPECT_EQ(resetState(), AccountUsageStore::Entry::ResetState::redeeming());
    codexRedeemReset(redeemer, account, std::string("c1"));
    ASSERT_TRUE(testing::runUntil([&] { return resetState().kind == AccountUsageStore::Entry::ResetState::Kind::Message; }));
    EXPECT_EQ(resetState().message, "Couldn't use the reset. Try again.");
    ASSERT_EQ(consumes().size(), 1u) << "a second redemption while one runs starts nothing";
    const std::optional<std::string> key = codexResetAttemptKey("a");
    ASSERT_TRUE(key);
    const std::vector<JSONValue> first = consumes();
    const JSONValue *params = first.front().find("params");
    ASSERT_TRUE(params);
    EXPECT_EQ(params->string("idempotencyKey"), *key);
    EXPECT_EQ(params->string("creditId"), "c1");
    EXPECT_EQ(usage.entry("a")->resetCredits->availableCount, 2) << "nothing spent on a failure";

    // The retry sends the same key; the server redeems it and the fresh
    // reading names no credits, so the store counts the credit as used.
    writeScenario(homes.at("a"), {R"({"answer":{"method":"account/rateLimitResetCredit/consume","result":{"outcome":"reset"}}})", kRateLimits});
    ASSERT_TRUE(testing::runUntil([&] { return !pool.isWarm({homes.at("a"), "local"}); }));
    codexRedeemReset(redeemer, account, std::string("c1"));
    ASSERT_TRUE(testing::runUntil([&] { return resetState() == AccountUsageStore::Entry::ResetState::showing("Usage limits reset."); }));
    const std::vector<JSONValue> again = consumes();
    const JSONValue *retried = again.back().find("params");
    ASSERT_TRUE(retried);
    EXPECT_EQ(retried->string("idempotencyKey"), *key);
    EXPECT_EQ(usage.entry("a")->resetCredits->availableCount, 1);
    EXPECT_TRUE(usage.entry("a")->resetCredits->credits->empty()) << "the named credit is gone";
    EXPECT_TRUE(usage.entry("a")->plan) << "the fresh reading is taken in";
    EXPECT_FALSE(codexResetAttemptKey("a")) << "a settled attempt forgets its key";

    // Accounts that cannot redeem start nothing.
    AssistantAccount out = codexAccount("out", {});
    out.signedOut = true;
    AssistantAccount homeless = codexAccount("homeless", {});
    homeless.configDir.reset();
    for (const AssistantAccount &skipped : {out, homeless}) {
        codexRedeemReset(redeemer, skipped, std::nullopt);
        EXPECT_FALSE(usage.entry(skipped.id)) << skipped.id;
    }
}

// A usage read on the account's own server: a reading of its rate limits;
// none when the answer names none; a failed reading (no answer, the
// server's words as its detail, and a log line) when the server refuses.
TEST_F(CodexAccountsSectionTest, AUsageReadIsAReadingNothingOrAFailedReading)
{
    struct Row {
        const char *name;
        const char *step;
        bool reading;
        bool failed;
    };
    const Row rows[] = {
        {"rate limits", kRateLimits, true, false},
        {"no rate limits", R"({"answer":{"method":"account/rateLimits/read","result":{"rateLimits":null}}})", false, false},
        {"missing rate limits", R"({"answer":{"method":"account/rateLimits/read","result":{}}})", false, false},
        {"refused", R"({"answer":{"method":"account/rateLimits/read","error":{"code":-32000,"message":"not signed in"}}})", true, true},
    };
    std::vector<std::string> logged;
    std::mutex logging;
    setAssistantLogObserver([&](const std::string &line) {
        std::lock_guard lock(logging);
        if (line.starts_with("codex: account/rateLimits/read")) logged.push_back(line);
    });
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const AssistantAccount account = codexAccount("read", {row.step});
        {
            std::lock_guard lock(logging);
            logged.clear();
        }
        std::optional<std::optional<AccountUsageStore::Reading>> answered;
        codexUsageRead(pool, account.configDir, "local", account.id)([&](std::optional<AccountUsageStore::Reading> reading) { answered = reading; });
        ASSERT_TRUE(testing::runUntil([&] { return answered.has_value(); }, std::chrono::seconds(20)));
        EXPECT_EQ(answered->has_value(), row.reading);
        EXPECT_EQ(sent("read", "account/rateLimits/read"), 1u);
        std::lock_guard lock(logging);
        if (!row.reading) {
            EXPECT_TRUE(logged.empty());
        } else if (row.failed) {
            const AccountUsageStore::Reading &reading = **answered;
            ASSERT_TRUE(reading.failure);
            EXPECT_EQ(reading.failure->cause, AccountUsageStore::Failure::Cause::NoAnswer);
            EXPECT_FALSE(reading.failure->turned);
            EXPECT_EQ(reading.failure->elapsed, 0);
            EXPECT_NE(reading.failure->detail.find("not signed in"), std::string::npos) << reading.failure->detail;
            EXPECT_FALSE(reading.plan);
            EXPECT_EQ(reading.quota.kind, PlanUsage::Quota::Kind::Unknown);
            EXPECT_TRUE(reading.resets.unchanged);
            EXPECT_EQ(logged, std::vector<std::string>{"codex: account/rateLimits/read failed: " + reading.failure->detail});
        } else {
            const AccountUsageStore::Reading &reading = **answered;
            EXPECT_FALSE(reading.failure);
            ASSERT_TRUE(reading.plan && reading.plan->session);
            EXPECT_DOUBLE_EQ(reading.plan->session->fraction, 0.4);
            EXPECT_TRUE(reading.resets.unchanged) << "the answer named no banked resets";
            EXPECT_TRUE(logged.empty());
        }
        ASSERT_TRUE(testing::runUntil([&] { return !pool.isWarm({homes.at("read"), "local"}); })) << "the borrowed server is closed";
    }
    setAssistantLogObserver(nullptr);
}

// Each credit's attempts have a key of their own: another credit gets a
// new one, and a retry of it after a failure its own again.
TEST_F(CodexAccountsSectionTest, AnotherCreditsRedemptionSendsANewKey)
{
    const AssistantAccount account =
        codexAccount("b", {R"({"answer":{"method":"account/rateLimitResetCredit/consume","error":{"code":-32000,"message":"server busy"}}})"});
    const CodexResetRedeemer redeemer{&pool, &usage, nullptr, &signIn};
    const auto settledMessage = [&] { return usage.entry("b") && usage.entry("b")->resetState.kind == AccountUsageStore::Entry::ResetState::Kind::Message; };
    const auto keys = [&] {
        std::vector<std::string> sentKeys;
        for (const JSONValue &line : standinStdin(homes.at("b")))
            if (line.string("method") == "account/rateLimitResetCredit/consume")
                if (const JSONValue *params = line.find("params")) sentKeys.push_back(params->string("idempotencyKey").value_or(""));
        return sentKeys;
    };
    usage.recordResetCredits(UsageResetCredits{2, std::vector<UsageResetCredit>()}, "b");
    for (const char *credit : {"c1", "c2", "c2"}) {
        codexRedeemReset(redeemer, account, std::string(credit));
        ASSERT_TRUE(testing::runUntil(settledMessage, std::chrono::seconds(20))) << credit;
        ASSERT_TRUE(testing::runUntil([&] { return !pool.isWarm({homes.at("b"), "local"}); }));
    }
    const std::vector<std::string> sentKeys = keys();
    ASSERT_EQ(sentKeys.size(), 3u);
    EXPECT_NE(sentKeys[0], sentKeys[1]) << "another credit, another key";
    EXPECT_EQ(sentKeys[1], sentKeys[2]) << "a retry of the same credit, the same key";
    EXPECT_EQ(codexResetAttemptKey("b"), sentKeys[2]);
    // A redemption is not started while the agent is missing.
    AgentCLIAvailability missing(testing::makeTemporaryFolder("no-codex"));
    ASSERT_TRUE(testing::runUntil([&] { return missing.status(AgentCLI::codex()).kind == AgentCLIAvailability::Status::Kind::Missing; }));
    const CodexResetRedeemer withoutAgent{&pool, &usage, &missing, &signIn};
    codexRedeemReset(withoutAgent, account, std::string("c3"));
    EXPECT_EQ(codexResetAttemptKey("b"), sentKeys[2]) << "nothing started";
    // Nor while the account signs in: its server is the sign-in's.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    signIn.start(account, [released]() -> Result<std::shared_ptr<CodexConnection>> {
        released.wait();
        return Error("no server here");
    });
    ASSERT_TRUE(signIn.isSigningIn("b"));
    codexRedeemReset(redeemer, account, std::string("c3"));
    EXPECT_EQ(codexResetAttemptKey("b"), sentKeys[2]) << "nothing started";
    release->set_value();
    ASSERT_TRUE(testing::runUntil([&] { return !signIn.isSigningIn("b"); }));
    EXPECT_EQ(keys().size(), 3u);
}

} // namespace
} // namespace tamb
