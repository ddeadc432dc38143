// Which Claude accounts the settings section reads and asks for models:
// the default login, signed-in organisations and command accounts that
// are not signed out; never a bare organisation, a Messages API account or
// a Codex account.

#include "assistant/accounts/AssistantAccountsSection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "assistant/accounts/AgentCLIVersions.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/testing/MemorySecrets.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "foundation/Clock.h"
#include "foundation/testing/EventLoop.h"

namespace tamb {
namespace {

class AccountsSectionRefresh : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto account = [](std::string id, std::optional<std::string> command, std::optional<bool> signedOut,
                                std::optional<std::string> kind = std::nullopt) {
            return AssistantAccount{std::move(id), std::nullopt, std::nullopt, signedOut, std::nullopt, std::move(command), std::move(kind)};
        };
        accounts.setAccounts({account("primary", std::nullopt, std::nullopt), account("org", std::nullopt, std::nullopt),
                              account("bare", std::nullopt, std::nullopt), account("out", std::nullopt, true),
                              account("runner", std::string("ssh box claude"), std::nullopt),
                              account("runnerOut", std::string("ssh box claude"), true), account("blank", std::string("   "), std::nullopt),
                              account("api", std::nullopt, std::nullopt, std::string("claude")),
                              account("cx", std::nullopt, std::nullopt, std::string("codex"))});
        ASSERT_TRUE(accounts.setToken("org", "sk-ant-oat01-org"));
        ASSERT_TRUE(accounts.setToken("out", "sk-ant-oat01-out"));
        // Probes are asked for (and their check times kept) but no agent
        // answers: the one named is not there.
        catalog.hasViewer = [] { return true; };
        AgentCLI absent = AgentCLI::claude();
        absent.executable = "/nonexistent/claude";
        catalog.agent = absent;
        usage.canRead = [] { return true; };
        // Label probes answer nothing.
        accounts.prober = [](const AssistantAccountStore::ProbeJob &, std::function<void(std::optional<AuthProbe>)> done) { done(std::nullopt); };
    }
    AssistantAccountsSection::Environment environment()
    {
        AssistantAccountsSection::Environment made;
        made.settings = &settings;
        made.usage = &usage;
        made.versions = &versions;
        made.usageRead = [this](const std::optional<std::string> &token, const std::optional<std::string> &, const std::string &command) {
            reads.push_back({token.value_or(""), command});
            return [](AccountUsageStore::ReadDone) {}; // never answers
        };
        return made;
    }
    std::set<std::string> asked() const
    {
        std::set<std::string> ids;
        for (const auto &[id, when] : catalog.checks()) ids.insert(id);
        return ids;
    }
    std::set<std::string> loading() const
    {
        std::set<std::string> ids;
        for (const auto &[id, entry] : usage.entries())
            if (entry.state == AccountUsageStore::State::Loading) ids.insert(id);
        return ids;
    }

    MemorySecrets secrets;
    AssistantAccountStore accounts{nullptr, secrets.secrets()};
    AssistantModelCatalog catalog;
    AssistantSettings settings{accounts, catalog, nullptr, nullptr};
    ManualClock clock;
    AccountUsageStore usage{&clock};
    AgentCLIVersions versions;
    std::vector<std::pair<std::string, std::string>> reads; // token, command
};

TEST_F(AccountsSectionRefresh, ShowingTheSectionReadsAndProbesTheAccountsThatCanRun)
{
    AssistantAccountsSection section(environment());
    section.appear();
    // A token is read even when marked signed out (the reading tells);
    // a command account marked signed out is not.
    EXPECT_EQ(loading(), (std::set<std::string>{"primary", "org", "out", "runner"})) << "usage of the accounts that can be read";
    EXPECT_EQ(asked(), (std::set<std::string>{"primary", "org", "runner"})) << "model lineups of those not signed out";
    // A token account's reading carries its token; a command account's none.
    EXPECT_TRUE(std::count(reads.begin(), reads.end(), std::make_pair(std::string("sk-ant-oat01-org"), std::string())));
    EXPECT_TRUE(std::count(reads.begin(), reads.end(), std::make_pair(std::string(), std::string("ssh box claude"))));
    for (const auto &[id, entry] : usage.entries()) EXPECT_NE(id, "cx") << "the Codex section reads its own";

    // Shown again within the hour: nothing is due; forced: all again.
    const auto checks = catalog.checks();
    testing::runUntil([&] { return catalog.probing().empty(); });
    section.refreshModels(false);
    EXPECT_EQ(catalog.checks(), checks);
    section.refreshAll();
    EXPECT_EQ(catalog.probing(), (std::set<std::string>{"primary", "org", "runner"})) << "the refresh button probes again";
}

TEST_F(AccountsSectionRefresh, ANewerAgentAsksForTheLineupsAgain)
{
    AssistantAccountsSection section(environment());
    section.appear();
    ASSERT_TRUE(testing::runUntil([&] { return catalog.probing().empty(); }));
    catalog.resetChecks();
    ASSERT_TRUE(asked().empty());
    versions.noteUpdated(AgentCLI::claude());
    EXPECT_EQ(asked(), (std::set<std::string>{"primary", "org", "runner"}));
}

} // namespace
} // namespace tamb
