#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "assistant/accounts/testing/MemorySecrets.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/StaleAgentReason.h"
#include "assistant/config/AssistantSettings.h"
#include "foundation/DefaultsStore.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using E = AssistantEffort;

// An effort the agent offers, or any while it offers none, stays; else the
// last level below it in the offered list's order, else the list's first.
TEST(AssistantEffortClamp, TheOfferedListsOrderDecides)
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
        {E::Max, {E::Low, E::Medium, E::High}, E::High},
        {E::XHigh, {E::High, E::Low, E::Medium}, E::Medium},
        {E::Low, {E::Medium, E::High}, E::Medium},
        {E::High, {}, E::High},
        {E::Medium, {E::Low, E::Medium, E::High}, E::Medium},
        {E::Ultracode, {E::High, E::Ultracode}, E::Ultracode},
    };
    for (const auto &row : rows) EXPECT_EQ(clampedEffort(row.wanted, row.offered), row.expected) << rawValue(row.wanted);
    EXPECT_EQ(effortLabel(E::XHigh), "Extra");
}

class AssistantSettingsTest : public ::testing::Test {
protected:
    std::string folder = tamb::testing::makeTemporaryFolder("settings");
    DefaultsStore defaults{folder + "/defaults.json"};
    MemorySecrets secrets;
    AssistantAccountStore accounts{&defaults, secrets.secrets()};
    AssistantModelCatalog catalog;
    AssistantSettings settings{accounts, catalog, &defaults, nullptr};
};


TEST_F(AssistantSettingsTest, ModelsAndDefaults)
{
    const AssistantAccount &primary = accounts.activeAccount();
    // No lineup: the built-in list, whose Opus entry is the default, and
    // every id counts as offered.
    EXPECT_EQ(settings.model(primary), "opus");
    EXPECT_TRUE(settings.offersModel("anything", ProviderKind::ClaudeCodeStreaming, "primary"));
    accounts.setDefaultModel(std::string("default"), std::nullopt, "primary");
    EXPECT_EQ(settings.model(primary), "opus") << "the placeholder is no choice";
    catalog.setLineup("primary", {{AssistantModel{"opus", "Opus", {E::Low, E::High}, true, false, false}}, std::string("claude-opus-4-1"), {}});
    EXPECT_FALSE(settings.offersModel("haiku", ProviderKind::ClaudeCodeStreaming, "primary"));
    accounts.setDefaultModel(std::string("haiku"), std::nullopt, "primary");
    EXPECT_EQ(settings.model(primary), "opus") << "no longer offered";
    accounts.setDefaultModel(std::string("opus"), E::Max, "primary");
    EXPECT_EQ(settings.model(primary), "opus");
    EXPECT_EQ(settings.effort(primary, "opus"), E::High) << "the stored effort, fitted to the model";
    EXPECT_EQ(settings.effort(primary, "default"), E::Medium) << "another model starts at medium";
    EXPECT_EQ(settings.effortLevels("opus", ProviderKind::ClaudeCodeStreaming, "primary"), (std::vector<E>{E::Low, E::High}));
    EXPECT_TRUE(settings.effortLevels("unlisted", ProviderKind::ClaudeCodeStreaming, "primary").empty());
    EXPECT_EQ(settings.effort(primary, "unlisted"), E::Medium) << "an unlisted model keeps its start";
    ASSERT_NE(settings.currentModel(primary), nullptr);
    EXPECT_EQ(settings.currentModel(primary)->id, "opus");
}

// The default model of a Claude Code account by its lineup: the first
// Opus-named entry (less " (default)"), else the placeholder when listed,
// else the first.
TEST_F(AssistantSettingsTest, DefaultModelByLineup)
{
    const auto model = [](const char *id, const char *name) { return AssistantModel{id, name, {E::Medium}, true, false, true}; };
    struct Row {
        const char *label;
        std::vector<AssistantModel> models;
        std::string expected;
    };
    const Row rows[] = {
        {"the default entry named for Opus", {model("default", "Opus 4.8 (default)"), model("sonnet", "Sonnet 4.5")}, "default"},
        {"the first Opus entry", {model("default", "Sonnet 4.5 (default)"), model("opus", "Opus 4.8"), model("opus2", "Opus 5")}, "opus"},
        {"the placeholder when no Opus is listed", {model("sonnet", "Sonnet 4.5"), model("default", "Sonnet 4.5 (default)")}, "default"},
        {"else the first", {model("haiku", "Haiku 4"), model("sonnet", "Sonnet 4.5")}, "haiku"},
    };
    for (const Row &row : rows) {
        catalog.setLineup("primary", {row.models, std::nullopt, {}});
        EXPECT_EQ(settings.defaultModel(ProviderKind::ClaudeCodeStreaming, "primary"), row.expected) << row.label;
    }
}

// Stored permission modes are read strictly: anything unreadable is
// acceptEdits, never wider; a mode the model does not offer falls back.
TEST_F(AssistantSettingsTest, StoredPermissionModesAreReadStrictly)
{
    AssistantAccount api{"api", {}, {}, {}, {}, {}, std::string("claude")};
    accounts.setAccounts({accounts.activeAccount(), api});
    struct Row {
        const char *label;
        std::string account;
        std::optional<std::string> stored;
        bool modelSupportsAuto;
        AssistantPermissionMode expected;
    };
    using M = AssistantPermissionMode;
    const Row rows[] = {
        {"nothing stored", "primary", std::nullopt, true, M::AcceptEdits},
        {"a stored plan", "primary", std::string("plan"), true, M::Plan},
        {"an unknown value", "primary", std::string("everything"), true, M::AcceptEdits},
        {"a raw value in the wrong case", "primary", std::string("BypassPermissions"), true, M::AcceptEdits},
        {"auto without model support", "primary", std::string("auto"), false, M::AcceptEdits},
        {"auto with model support", "primary", std::string("auto"), true, M::Auto},
        {"the Messages API keeps what is stored", "api", std::string("plan"), false, M::Plan},
    };
    for (const Row &row : rows) {
        catalog.setLineup("primary", {{AssistantModel{"default", "Opus (default)", {E::Medium}, row.modelSupportsAuto, false, true}}, std::nullopt, {}});
        std::map<std::string, std::string> modes;
        if (row.stored) modes[row.account] = *row.stored;
        accounts.setPermissionModes(modes);
        EXPECT_EQ(settings.permissionMode(*accounts.account(row.account)), row.expected) << row.label;
    }
    catalog.setLineup("primary", {{AssistantModel{"default", "Opus (default)", {E::Medium}, true, false, true}}, std::nullopt, {}});
    accounts.setPermissionModes({{"primary", "auto"}});
    EXPECT_EQ(settings.permissionMode(accounts.activeAccount()), M::Auto);
    catalog.setLineup("primary", {{AssistantModel{"default", "Opus (default)", {E::Medium}, false, false, true}}, std::nullopt, {}});
    EXPECT_EQ(settings.permissionMode(accounts.activeAccount()), M::AcceptEdits);
}

// The per-account choices live in the account store: another settings over
// a reread store gives the same answers.
TEST_F(AssistantSettingsTest, PerAccountChoicesLiveInTheAccountStore)
{
    accounts.setDefaultModel(std::string("sonnet"), E::High, "primary");
    AssistantAccountStore reread(&defaults, secrets.secrets());
    EXPECT_EQ(reread.defaultModel("primary"), std::optional<std::string>("sonnet"));
    EXPECT_EQ(reread.defaultEffort("primary"), std::optional<E>(E::High));
    AssistantModelCatalog otherCatalog;
    AssistantSettings other(reread, otherCatalog, &defaults, nullptr);
    EXPECT_EQ(other.model(reread.activeAccount()), "sonnet");
    EXPECT_EQ(other.effort(reread.activeAccount(), "sonnet"), E::High);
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
    EXPECT_EQ(settings.apiKey(), "");
    EXPECT_EQ(settings.blocker(ProviderKind::Claude)->kind, AssistantSettings::Blocker::Kind::MissingAPIKey);
    ASSERT_TRUE(settings.setAPIKey("   "));
    EXPECT_FALSE(settings.hasAPIKey());
    ASSERT_TRUE(settings.setAPIKey("sk-1"));
    EXPECT_FALSE(settings.blocker(ProviderKind::Claude));
    EXPECT_FALSE(settings.blocker(ProviderKind::ClaudeCodeStreaming));
    // One item whichever account is active.
    EXPECT_EQ(secrets.state->items.at("anthropic-api-key"), "sk-1");
    AssistantAccount api{"api", {}, {}, {}, {}, {}, std::string("claude")};
    accounts.setAccounts({accounts.activeAccount(), api});
    accounts.setActiveID("api");
    AssistantModelCatalog otherCatalog;
    AssistantSettings again(accounts, otherCatalog, &defaults, nullptr);
    EXPECT_EQ(again.apiKey(), "sk-1") << "read back under the same item";
    ASSERT_TRUE(again.setAPIKey(""));
    EXPECT_FALSE(secrets.state->items.contains("anthropic-api-key")) << "an empty key deletes the item";
}

// A keyring that refuses the write: the key stays in memory, the failure
// comes back and stays to be shown until a write succeeds.
TEST_F(AssistantSettingsTest, AFailedKeyWriteIsReported)
{
    secrets.state->failing = true;
    Result<void> written = settings.setAPIKey("sk-2");
    EXPECT_FALSE(written);
    EXPECT_EQ(settings.apiKey(), "sk-2");
    ASSERT_TRUE(settings.apiKeyWriteError());
    EXPECT_NE(settings.apiKeyWriteError()->find("could not be saved"), std::string::npos);
    secrets.state->failing = false;
    EXPECT_TRUE(settings.setAPIKey("sk-3"));
    EXPECT_FALSE(settings.apiKeyWriteError());
}

TEST_F(AssistantSettingsTest, PermissionModeOfAnAccount)
{
    const AssistantAccount &primary = accounts.activeAccount();
    EXPECT_EQ(settings.permissionMode(primary), AssistantPermissionMode::AcceptEdits);
    accounts.setPermissionMode(AssistantPermissionMode::Plan, "primary");
    EXPECT_EQ(settings.permissionMode(primary), AssistantPermissionMode::Plan);
    AssistantAccountStore reread(&defaults, secrets.secrets());
    EXPECT_EQ(reread.storedPermissionMode("primary"), AssistantPermissionMode::Plan);
}

TEST(AssistantSettingsCodexTest, CodexAccountsReadTheirLineupOrTheBuiltInList)
{
    const std::string folder = tamb::testing::makeTemporaryFolder("settings-codex");
    DefaultsStore defaults{folder + "/defaults.json"};
    MemorySecrets secrets;
    AssistantAccountStore accounts{&defaults, secrets.secrets()};
    AssistantModelCatalog catalog;
    CodexModelCatalog codexCatalog;
    AssistantSettings settings{accounts, catalog, &defaults, nullptr, &codexCatalog};
    AssistantAccount primary{"primary", {}, {}, {}, {}, {}, {}};
    AssistantAccount codex{"cx", folder + "/cx", {}, {}, {}, {}, std::string("codex")};
    accounts.setAccounts({primary, codex});

    // Not answered yet: the built-in list, and every model counts as offered.
    EXPECT_EQ(settings.models(ProviderKind::Codex, "cx").size(), CodexModelCatalog::fallback().size());
    EXPECT_TRUE(settings.offersModel("gpt-4-anything", ProviderKind::Codex, "cx"));
    accounts.setDefaultModel(std::string("gpt-4-anything"), std::nullopt, "cx");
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
    CLIUpdateCheck::Staleness codex = stale;
    codex.cli = AgentCLI::codex();
    EXPECT_EQ(staleAgentReason(codex, true, catalog), CLIUpdateCheck::Staleness::generalReason) << "the lineups are Claude's";
    stale.installed = std::nullopt;
    EXPECT_EQ(staleAgentReason(stale, true, catalog), CLIUpdateCheck::Staleness::generalReason) << "no installed version to compare";
}

} // namespace
} // namespace tamb
