#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/StaleAgentReason.h"
#include "assistant/config/AssistantSettings.h"
#include "foundation/DefaultsStore.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using E = AssistantEffort;

TEST(AssistantEffortClamp, Table)
{
    struct Row {
        E wanted;
        std::vector<E> offered;
        E expected;
    };
    const std::vector<Row> rows = {
        {E::XHigh, {}, E::XHigh},
        {E::XHigh, {E::Low, E::High}, E::High},
        {E::Ultracode, {E::Low, E::Medium, E::High}, E::High},
        {E::Low, {E::High, E::Max}, E::High},
        {E::Medium, {E::Low, E::Medium}, E::Medium},
    };
    for (const auto &row : rows) EXPECT_EQ(clampedEffort(row.wanted, row.offered), row.expected) << rawValue(row.wanted);
    EXPECT_EQ(effortLabel(E::XHigh), "Extra");
}

class AssistantSettingsTest : public ::testing::Test {
protected:
    std::string folder = tamb::testing::makeTemporaryFolder("settings");
    DefaultsStore defaults{folder + "/defaults.json"};
    AssistantAccountStore accounts{&defaults};
    AssistantModelCatalog catalog;
    AssistantSettings settings{accounts, catalog, &defaults, nullptr};
};

TEST_F(AssistantSettingsTest, ModelsAndDefaults)
{
    const AssistantAccount &primary = accounts.activeAccount();
    EXPECT_EQ(settings.model(primary), "default");
    EXPECT_TRUE(settings.offersModel("anything", ProviderKind::ClaudeCodeStreaming, "primary")); // no lineup yet
    catalog.setLineup("primary", {{AssistantModel{"opus", "Opus", {E::Low, E::High}, true, false, false}}, std::string("claude-opus-4-1"), {}});
    EXPECT_FALSE(settings.offersModel("haiku", ProviderKind::ClaudeCodeStreaming, "primary"));
    settings.setAccountDefaultModel("primary", std::string("haiku"));
    EXPECT_EQ(settings.model(primary), "default"); // no longer offered
    settings.setAccountDefaultModel("primary", std::string("opus"));
    settings.setAccountDefaultEffort("primary", E::Max);
    EXPECT_EQ(settings.effort(primary, "opus"), E::High);
    EXPECT_EQ(settings.effort(primary, "default"), E::Medium);
}

// The transcript mode is the window's: a choice is stored, told to the
// chats once, and read back by the next settings over the same defaults.
TEST_F(AssistantSettingsTest, TheTranscriptModeIsStoredToldAndReadBack)
{
    EXPECT_EQ(settings.transcriptMode, TranscriptMode::Normal);
    int told = 0;
    Connection telling = settings.transcriptModeChanged.connect([&] { ++told; });
    settings.setTranscriptMode(TranscriptMode::Verbose);
    settings.setTranscriptMode(TranscriptMode::Verbose);
    EXPECT_EQ(told, 1) << "only a change is told";
    EXPECT_EQ(defaults.string("assistant.transcriptMode"), std::optional<std::string>("verbose"));
    AssistantSettings again(accounts, catalog, &defaults, nullptr);
    EXPECT_EQ(again.transcriptMode, TranscriptMode::Verbose) << "read back at the next start";
    defaults.setString("assistant.transcriptMode", "sideways");
    AssistantSettings unknown(accounts, catalog, &defaults, nullptr);
    EXPECT_EQ(unknown.transcriptMode, TranscriptMode::Normal) << "an unknown stored value";
}

TEST_F(AssistantSettingsTest, EffortsByModelPersist)
{
    settings.setEffort(E::High, "opus");
    AssistantSettings again(accounts, catalog, &defaults, nullptr);
    EXPECT_EQ(again.effortByModel().at("opus"), E::High);
    EXPECT_EQ(defaults.value("assistant.effortByModel")->serialize(), R"({"opus":"high"})");
}

TEST_F(AssistantSettingsTest, BlockersAndTheAPIKey)
{
    EXPECT_EQ(settings.blocker(ProviderKind::Claude)->kind, AssistantSettings::Blocker::Kind::MissingAPIKey);
    settings.setAPIKey("   ");
    EXPECT_FALSE(settings.hasAPIKey());
    settings.setAPIKey("sk-1");
    EXPECT_FALSE(settings.blocker(ProviderKind::Claude));
    EXPECT_FALSE(settings.blocker(ProviderKind::ClaudeCodeStreaming));
}

TEST_F(AssistantSettingsTest, PermissionModeOfAnAccount)
{
    const AssistantAccount &primary = accounts.activeAccount();
    EXPECT_EQ(settings.permissionMode(primary), AssistantPermissionMode::AcceptEdits);
    accounts.setPermissionMode(AssistantPermissionMode::Plan, "primary");
    EXPECT_EQ(settings.permissionMode(primary), AssistantPermissionMode::Plan);
    AssistantAccountStore reread(&defaults);
    EXPECT_EQ(reread.storedPermissionMode("primary"), AssistantPermissionMode::Plan);
}

TEST(AssistantSettingsCodexTest, CodexAccountsReadTheirLineupOrTheBuiltInList)
{
    const std::string folder = tamb::testing::makeTemporaryFolder("settings-codex");
    DefaultsStore defaults{folder + "/defaults.json"};
    AssistantAccountStore accounts{&defaults};
    AssistantModelCatalog catalog;
    CodexModelCatalog codexCatalog;
    AssistantSettings settings{accounts, catalog, &defaults, nullptr, &codexCatalog};
    AssistantAccount primary{"primary", {}, {}, {}, {}, {}, {}};
    AssistantAccount codex{"cx", folder + "/cx", {}, {}, {}, {}, std::string("codex")};
    accounts.setAccounts({primary, codex});

    // Not answered yet: the built-in list, and every model counts as offered.
    EXPECT_EQ(settings.models(ProviderKind::Codex, "cx").size(), CodexModelCatalog::fallback().size());
    EXPECT_TRUE(settings.offersModel("gpt-4-anything", ProviderKind::Codex, "cx"));
    settings.setAccountDefaultModel("cx", std::string("gpt-4-anything"));
    EXPECT_EQ(settings.model(codex), "gpt-4-anything");

    AssistantModel small;
    small.id = "small";
    small.name = "Small 1";
    small.effortLevels = {E::Low, E::Medium};
    codexCatalog.setLineup("cx", CodexModelCatalog::Lineup{{small}, std::nullopt, E::High});
    EXPECT_FALSE(settings.offersModel("gpt-4-anything", ProviderKind::Codex, "cx"));
    EXPECT_TRUE(settings.offersModel("small", ProviderKind::Codex, "cx"));
    EXPECT_EQ(settings.model(codex), "default");
    // The lineup's configured effort, fitted to what the model offers.
    EXPECT_EQ(settings.effort(codex, "small"), E::Medium);
    EXPECT_EQ(settings.effort(codex, "unlisted"), E::High);

    accounts.remove(codex);
    EXPECT_FALSE(codexCatalog.hasLineup("cx"));
}


// The catalog's models that need a newer agent: every lineup's blocked
// models above the installed version, once per name at the highest
// requirement, by name; the stale-agent reason names them.
TEST(AssistantModelCatalogTest, ModelsNeedingANewerAgentAcrossLineups)
{
    const auto version = [](const char *text) { return *CLIVersion::read(text); };
    AssistantModelCatalog catalog;
    EXPECT_TRUE(catalog.modelsNeedingNewerAgent(version("0.1")).empty()) << "no lineups";
    AssistantModelCatalog::Lineup work;
    work.blocked = {{"Gamma", version("2.2.0")}, {"Alpha", version("2.1.5")}, {"Beta", version("2.1.0")}};
    catalog.setLineup("work", work);
    AssistantModelCatalog::Lineup home;
    home.blocked = {{"Alpha", version("2.2")}, {"Old", version("1.0")}};
    catalog.setLineup("home", home);
    const std::vector<ModelNeedingAgent> needed = catalog.modelsNeedingNewerAgent(version("2.1.0"));
    ASSERT_EQ(needed.size(), 2u) << "Beta asks for the installed 2.1.0; Old for less";
    EXPECT_EQ(needed[0], (ModelNeedingAgent{"Alpha", version("2.2")}));
    EXPECT_EQ(needed[1], (ModelNeedingAgent{"Gamma", version("2.2.0")}));
    EXPECT_EQ(catalog.modelsNeedingNewerAgent(version("2.1.9")).size(), 2u);
    EXPECT_TRUE(catalog.modelsNeedingNewerAgent(version("2.2.0")).empty()) << "2.2 and 2.2.0 are equal";

    CLIUpdateCheck::Staleness stale{AgentCLI::claude(), version("2.1.0"), version("2.2.0"), std::string("latest"),
                                    CLIUpdateCheck::Staleness::Phase::Offered, std::nullopt};
    EXPECT_EQ(staleAgentReason(stale, true, catalog), "Alpha and Gamma need this update.");
    stale.installed = std::nullopt;
    EXPECT_EQ(staleAgentReason(stale, true, catalog), CLIUpdateCheck::Staleness::generalReason) << "no installed version to compare";
}

} // namespace
} // namespace tamb
