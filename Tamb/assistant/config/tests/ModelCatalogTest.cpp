// The model catalog: the built-in list, the stored form and its checks,
// building a lineup from the agent's "list_models" reply, and the probe
// itself against the stand-in agent and the real one signed out.


#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <utility>

#include "agents/AgentCLI.h"
#include "assistant/accounts/testing/RealClaudeAgent.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/accounts/AgentCLIVersions.h"
#include "agents/AgentRunner.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

using E = AssistantEffort;
using Catalog = AssistantModelCatalog;

std::vector<std::string> ids(const std::vector<AssistantModel> &models)
{
    std::vector<std::string> out;
    for (const AssistantModel &model : models) out.push_back(model.id);
    return out;
}

std::vector<std::string> names(const std::vector<AssistantModel> &models)
{
    std::vector<std::string> out;
    for (const AssistantModel &model : models) out.push_back(model.name);
    return out;
}

Catalog::OfferedModel offered(std::string value, std::string resolved, std::string display = {}, bool disabled = false,
                              std::string description = {})
{
    Catalog::OfferedModel model;
    model.value = std::move(value);
    model.resolvedModel = std::move(resolved);
    model.displayName = std::move(display);
    model.description = std::move(description);
    model.disabled = disabled;
    model.effortLevels = {E::Low, E::High};
    model.supportsAutoMode = true;
    return model;
}

TEST(ModelCatalog, TheBuiltInListStandsForAnUnlearnedLineup)
{
    Catalog catalog;
    EXPECT_EQ(ids(catalog.models("any")), (std::vector<std::string>{"default", "opus", "sonnet", "haiku"}));
    EXPECT_FALSE(catalog.defaultModelID("any"));
    EXPECT_FALSE(catalog.hasLineup("any"));
    for (const AssistantModel &model : Catalog::fallback()) {
        EXPECT_EQ(model.effortLevels.size(), 6u) << model.id;
        EXPECT_TRUE(model.supportsAutoMode);
        EXPECT_FALSE(model.supportsFastMode);
    }
}

// Lineups from the agent's reply: which entry stands for "default", how
// models are named, which duplicates go, the tier order and the models that
// need a newer agent.
TEST(ModelCatalog, LineupsFromReplies)
{
    struct Row {
        const char *label;
        std::vector<Catalog::OfferedModel> reply;
        std::string runner;
        std::vector<std::string> ids;
        std::vector<std::string> names;
        std::optional<std::string> defaultID;
        size_t blocked;
    };
    const Row rows[] = {
        {"a [1m] default stands for its plain twin",
         {offered("default", "claude-opus-4-8[1m]"), offered("opus", "claude-opus-4-8"), offered("sonnet", "claude-sonnet-4-5")},
         "",
         {"default", "sonnet"},
         {"Opus 4.8 (default)", "Sonnet 4.5"},
         std::string("claude-opus-4-8[1m]"),
         0},
        {"without a default entry a Default leads",
         {offered("sonnet", "claude-sonnet-4-5")},
         "",
         {"default", "sonnet"},
         {"Default", "Sonnet 4.5"},
         std::nullopt,
         0},
        {"a disabled default counts as absent",
         {offered("default", "claude-opus-4-8", {}, true), offered("opus", "claude-opus-4-8")},
         "",
         {"default", "opus"},
         {"Default", "Opus 4.8"},
         std::nullopt,
         0},
        {"a parenthesised remark follows the name",
         {offered("sonnet[1m]", "claude-sonnet-4-5[1m]", "Sonnet (1M context)")},
         "",
         {"default", "sonnet[1m]"},
         {"Default", "Sonnet 4.5 (1M context)"},
         std::nullopt,
         0},
        {"tiers: Mythos, Opus, Haiku; two Opus keep their order",
         {offered("h", "claude-haiku-4-5"), offered("o1", "claude-opus-4-1"), offered("m", "claude-mythos-1"), offered("o2", "claude-opus-4-8")},
         "",
         {"default", "m", "o1", "o2", "h"},
         {"Default", "Mythos 1", "Opus 4.1", "Opus 4.8", "Haiku 4.5"},
         std::nullopt,
         0},
        {"a disabled model with a version needs a newer agent",
         {offered("sonnet", "claude-sonnet-4-5"), offered("mythos", "claude-mythos-1", "Mythos 1 (disabled)", true, "Needs 2.3.0 or later")},
         "",
         {"default", "sonnet"},
         {"Default", "Sonnet 4.5"},
         std::nullopt,
         1},
        {"not with a runner command",
         {offered("sonnet", "claude-sonnet-4-5"), offered("mythos", "claude-mythos-1", "Mythos 1 (disabled)", true, "Needs 2.3.0 or later")},
         "ssh box claude",
         {"default", "sonnet"},
         {"Default", "Sonnet 4.5"},
         std::nullopt,
         0},
    };
    for (const Row &row : rows) {
        const Catalog::Lineup lineup = Catalog::makeLineup(row.reply, row.runner);
        EXPECT_EQ(ids(lineup.models), row.ids) << row.label;
        EXPECT_EQ(names(lineup.models), row.names) << row.label;
        EXPECT_EQ(lineup.defaultModelID, row.defaultID) << row.label;
        EXPECT_EQ(lineup.blocked.size(), row.blocked) << row.label;
        for (const AssistantModel &model : lineup.models) EXPECT_TRUE(model.infersUltracode) << row.label;
    }
    const Catalog::Lineup blocked = Catalog::makeLineup(rows[5].reply, "");
    ASSERT_EQ(blocked.blocked.size(), 1u);
    EXPECT_EQ(blocked.blocked[0].name, "Mythos 1");
    EXPECT_EQ(blocked.blocked[0].required, *CLIVersion::read("2.3.0"));
}

TEST(ModelCatalog, ReplyLines)
{
    struct Row {
        const char *label;
        std::string line;
        std::optional<size_t> models;
    };
    const Row rows[] = {
        {"not JSON", "hello", std::nullopt},
        {"another type", R"({"type":"system","response":{"response":{"models":[]}}})", std::nullopt},
        {"no inner response", R"({"type":"control_response","response":{"subtype":"error"}})", std::nullopt},
        {"models of another type", R"({"type":"control_response","response":{"response":{"models":{}}}})", std::nullopt},
        {"an empty list", R"({"type":"control_response","response":{"response":{"models":[]}}})", 0},
        {"entries without value or resolved model are skipped",
         R"({"type":"control_response","response":{"response":{"models":[{"value":"a","resolvedModel":"claude-a"},{"value":"","resolvedModel":"x"},{"resolvedModel":"y"}]}}})",
         1},
    };
    for (const Row &row : rows) {
        const auto parsed = Catalog::parseModelsReply(row.line);
        EXPECT_EQ(parsed.has_value(), row.models.has_value()) << row.label;
        if (parsed && row.models) {
            EXPECT_EQ(parsed->size(), *row.models) << row.label;
        }
    }
    const auto plain = Catalog::parseModelsReply(
        R"({"type":"control_response","response":{"response":{"models":[{"value":"a","resolvedModel":"claude-a","supportedEffortLevels":["low","wild","high"]},{"value":"b","resolvedModel":"claude-b"}]}}})");
    ASSERT_TRUE(plain);
    EXPECT_EQ((*plain)[0].effortLevels, (std::vector<E>{E::Low, E::High})) << "unknown efforts dropped, order kept";
    EXPECT_TRUE((*plain)[1].effortLevels.empty()) << "no efforts listed, none offered";
    EXPECT_EQ(Catalog::modelsRequest().size(), 90u);
}

TEST(ModelCatalog, VersionComponents)
{
    const std::pair<const char *, std::optional<std::vector<long long>>> rows[] = {
        {"v2.1.9 and more", std::vector<long long>{2, 1, 9}},
        {" 2.1.9", std::vector<long long>{2, 1, 9}},
        {"2", std::nullopt},
        {"no digits", std::nullopt},
        {"version 2.1", std::nullopt},
        {"1..2", std::vector<long long>{1, 2}},
    };
    for (const auto &[text, expected] : rows) EXPECT_EQ(versionComponents(text), expected) << text;
}

class ModelCatalogStore : public ::testing::Test {
protected:
    std::string folder = tamb::testing::makeTemporaryFolder("model-catalog");
    DefaultsStore defaults{folder + "/defaults.json"};
};

// The stored form: written whole after each change, read back sorted by
// tier, checks by key; another schema or a value that does not decode is an
// empty cache; the old keys go at every start.
TEST_F(ModelCatalogStore, StoredLineupsAndChecks)
{
    double clock = 10000;
    {
        Catalog catalog(&defaults);
        catalog.now = [&] { return clock; };
        catalog.setLineup("work", Catalog::makeLineup({offered("default", "claude-opus-4-8[1m]"), offered("haiku", "claude-haiku-4-5")}, ""));
        EXPECT_EQ(defaults.string(Catalog::versionKey), std::optional<std::string>("v4"));
    }
    Catalog again(&defaults);
    ASSERT_TRUE(again.hasLineup("work"));
    EXPECT_EQ(ids(again.models("work")), (std::vector<std::string>{"default", "haiku"}));
    EXPECT_EQ(again.defaultModelID("work"), std::optional<std::string>("claude-opus-4-8[1m]"));

    // An equal lineup writes nothing.
    defaults.remove(Catalog::versionKey);
    again.setLineup("work", *again.lineup("work"));
    EXPECT_FALSE(defaults.string(Catalog::versionKey)) << "an equal lineup is not written";

    struct Row {
        const char *label;
        std::optional<std::string> version;
        std::string data;
        bool loads;
        std::vector<std::string> ids;
    };
    const Row rows[] = {
        {"an older schema", std::string("v3"), R"({"a":{"models":[{"id":"x","name":"X"}],"blocked":[]}})", false, {}},
        {"no version", std::nullopt, R"({"a":{"models":[{"id":"x","name":"X"}],"blocked":[]}})", false, {}},
        {"not JSON", std::string("v4"), "{", false, {}},
        {"a model without a name", std::string("v4"), R"({"a":{"models":[{"id":"x"}],"blocked":[]}})", false, {}},
        {"no models: dropped", std::string("v4"), R"({"a":{"models":[],"blocked":[]}})", false, {}},
        {"defaults of a bare model", std::string("v4"), R"({"a":{"models":[{"id":"x","name":"X"}],"blocked":[{"name":"Y","requires":"bad"}]}})", true, {"x"}},
        {"sorted by tier", std::string("v4"),
         R"({"a":{"models":[{"id":"h","name":"Haiku 4"},{"id":"o","name":"Opus 4"},{"id":"d","name":"Default"}],"blocked":[]}})", true,
         {"d", "o", "h"}},
    };
    for (const Row &row : rows) {
        if (row.version) defaults.setString(Catalog::versionKey, *row.version);
        else defaults.remove(Catalog::versionKey);
        defaults.setString(Catalog::lineupsKey, row.data);
        defaults.setValue(Catalog::checksKey, JSONValue::object({{"a", JSONValue(5.0)}}));
        defaults.setString("assistant.modelCatalog.lastCheck", "old");
        Catalog catalog(&defaults);
        EXPECT_EQ(catalog.hasLineup("a"), row.loads) << row.label;
        if (row.loads) {
            EXPECT_EQ(ids(catalog.models("a")), row.ids) << row.label;
            EXPECT_EQ(catalog.checks().at("a"), 5.0) << row.label;
        }
        if (!row.version || *row.version != "v4") {
            EXPECT_FALSE(defaults.value(Catalog::lineupsKey)) << row.label;
            EXPECT_FALSE(defaults.value(Catalog::checksKey)) << row.label;
        }
        EXPECT_FALSE(defaults.value("assistant.modelCatalog.lastCheck")) << row.label;
    }
    defaults.setString(Catalog::versionKey, "v4");
    defaults.setString(Catalog::lineupsKey, R"({"a":{"models":[{"id":"x","name":"X"}],"blocked":[]}})");
    Catalog fresh(&defaults);
    ASSERT_TRUE(fresh.hasLineup("a"));
    EXPECT_EQ(fresh.models("a")[0].effortLevels.size(), 6u) << "no efforts stored: all six";
    EXPECT_TRUE(fresh.models("a")[0].supportsAutoMode) << "absent: auto mode";
    EXPECT_FALSE(fresh.models("a")[0].supportsFastMode);
}

TEST_F(ModelCatalogStore, DueChecks)
{
    Catalog catalog(&defaults);
    double clock = 100000;
    catalog.now = [&] { return clock; };
    EXPECT_TRUE(catalog.needsCheck("k", false)) << "never checked";
    defaults.setString(Catalog::versionKey, Catalog::schemaTag);
    defaults.setValue(Catalog::checksKey, JSONValue::object({{"k", JSONValue(clock - 3599)}}));
    Catalog reread(&defaults);
    reread.now = [&] { return clock; };
    EXPECT_FALSE(reread.needsCheck("k", false)) << "3599 s ago";
    EXPECT_TRUE(reread.needsCheck("k", true)) << "forced";
    clock += 1;
    EXPECT_TRUE(reread.needsCheck("k", false)) << "3600 s ago";
    reread.resetChecks();
    EXPECT_FALSE(defaults.value(Catalog::checksKey));

    // Nothing is probed without a viewer, even forced, or with the agent
    // missing and only blanks as a runner command.
    reread.refreshIfNeeded("k", AssistantCredential::defaultLogin(), std::nullopt, "", true);
    EXPECT_TRUE(reread.probing().empty());
    EXPECT_TRUE(reread.checks().empty());
    reread.hasViewer = [] { return true; };
    reread.agentMissing = [] { return true; };
    reread.refreshIfNeeded("k", AssistantCredential::defaultLogin(), std::nullopt, " \t\n", true);
    EXPECT_TRUE(reread.probing().empty());
}

// An update that raised the claude agent's version makes every account due
// again, before the other caches of that agent are dropped; a codex rise, a
// run that left the version as it was, or a catalog gone leave the checks.
TEST_F(ModelCatalogStore, AClaudeUpdateMakesEveryAccountDue)
{
    const double clock = 100000;
    struct Row {
        const char *label;
        const AgentCLI *cli;
        std::optional<CLIVersion> before, after;
        bool due;
    };
    const AgentCLI claude = AgentCLI::claude(), codex = AgentCLI::codex();
    const Row rows[] = {
        {"claude rose", &claude, CLIVersion{{2, 0}}, CLIVersion{{2, 1}}, true},
        {"claude, version unknown before", &claude, std::nullopt, CLIVersion{{2, 1}}, true},
        {"claude unchanged", &claude, CLIVersion{{2, 1}}, CLIVersion{{2, 1}}, false},
        {"claude, no version after", &claude, CLIVersion{{2, 1}}, std::nullopt, false},
        {"codex rose", &codex, CLIVersion{{0, 5}}, CLIVersion{{0, 6}}, false},
    };
    for (const Row &row : rows) {
        defaults.setString(Catalog::versionKey, Catalog::schemaTag);
        defaults.setValue(Catalog::checksKey, JSONValue::object({{"a", JSONValue(clock - 10)}, {"b", JSONValue(clock - 20)}}));
        Catalog catalog(&defaults);
        catalog.now = [&] { return clock; };
        AgentCLIVersions versions;
        std::vector<std::string> order;
        versions.addCacheReset([&](const AgentCLI &) { order.push_back(catalog.checks().empty() ? "after reset" : "before reset"); });
        catalog.followAgentUpdates(versions);
        ASSERT_FALSE(catalog.needsCheck("a", false)) << row.label;
        versions.recordUpdate(*row.cli, AgentRunner{}, row.before, row.after);
        EXPECT_EQ(catalog.needsCheck("a", false), row.due) << row.label;
        EXPECT_EQ(catalog.needsCheck("b", false), row.due) << row.label;
        EXPECT_EQ(defaults.value(Catalog::checksKey).has_value(), !row.due) << row.label;
        if (row.due) {
            EXPECT_EQ(order, std::vector<std::string>{"after reset"}) << "the catalog goes first: " << row.label;
        }
    }
    AgentCLIVersions versions;
    {
        Catalog gone(&defaults);
        gone.followAgentUpdates(versions);
    }
    versions.recordUpdate(claude, AgentRunner{}, CLIVersion{{2, 1}}, CLIVersion{{2, 2}});
    EXPECT_EQ(versions.updates(), 1) << "a catalog that is gone is left out";
}

class ModelProbe : public ::testing::Test {
protected:
    std::string folder = tamb::testing::makeTemporaryFolder("model-probe");
    DefaultsStore defaults{folder + "/defaults.json"};
};

// The stand-in agent answers "list_models": the lineup is stored, the
// request was written once, the token reached only the child's environment.
TEST_F(ModelProbe, TheStandInsLineupIsLearned)
{
    const std::string records = folder + "/records";
    std::filesystem::create_directories(records);
    ::setenv("TAMB_STANDIN_RECORDS", records.c_str(), 1);
    Catalog catalog(&defaults);
    catalog.hasViewer = [] { return true; };
    AgentCLI agent = AgentCLI::claude();
    agent.executable = tamb::testing::sourceDir() + "/Tamb/assistant/claude/tests/standin/claude";
    catalog.agent = agent;
    catalog.refreshIfNeeded("acct", AssistantCredential::token("sk-ant-oat01-secret"), std::nullopt, "", false);
    EXPECT_TRUE(catalog.probing().contains("acct"));
    EXPECT_TRUE(catalog.checks().contains("acct")) << "the check counts from the start";
    EXPECT_FALSE(catalog.needsCheck("acct", true)) << "never twice at once";
    ASSERT_TRUE(testing::runUntil([&] { return catalog.probing().empty(); }, std::chrono::seconds(30)));
    ::unsetenv("TAMB_STANDIN_RECORDS");
    ASSERT_TRUE(catalog.hasLineup("acct"));
    // The default entry is named for its Opus model and sorts in that tier.
    EXPECT_EQ(ids(catalog.models("acct")), (std::vector<std::string>{"fable", "default", "haiku"}));
    EXPECT_EQ(catalog.models("acct")[1].name, "Opus 4.8 (default)");
    EXPECT_EQ(catalog.defaultModelID("acct"), std::optional<std::string>("claude-opus-4-8[1m]"));
    ASSERT_EQ(catalog.lineup("acct")->blocked.size(), 1u);
    EXPECT_EQ(catalog.lineup("acct")->blocked[0].name, "Mythos 1");

    std::string stdinText, startRecord;
    for (const auto &entry : std::filesystem::directory_iterator(records)) {
        std::ifstream in(entry.path());
        const std::string text(std::istreambuf_iterator<char>(in), {});
        if (entry.path().extension() == ".stdin") stdinText += text;
        else startRecord += text;
    }
    EXPECT_EQ(stdinText, Catalog::modelsRequest()) << "the request, once";
    const JSONValue start = JSONValue::parse(startRecord);
    const JSONValue *argv = start.find("argv");
    ASSERT_TRUE(argv && argv->asArray());
    EXPECT_EQ(argv->serialize().find("sk-ant-oat01-secret"), std::string::npos) << "no token among the arguments";
    EXPECT_NE(start.find("env")->serialize().find("sk-ant-oat01-secret"), std::string::npos) << "the token in the environment";
}

// The real agent of the npm tooling, signed out (a HOME of its own): every
// probe ends within its 30 seconds, learning nothing and blocking nothing.
TEST_F(ModelProbe, TheRealAgentSignedOutEndsEachProbeInTime)
{
    const std::optional<std::string> real = tamb::testing::realClaudeAgent();
    ASSERT_TRUE(real) << tamb::testing::realClaudeAgentMissing;
    const std::string home = folder + "/home";
    std::filesystem::create_directories(home + "/.claude");
    Catalog catalog(&defaults);
    catalog.hasViewer = [] { return true; };
    AgentCLI agent = AgentCLI::claude();
    agent.executable = *real;
    catalog.agent = agent;
    const auto started = std::chrono::steady_clock::now();
    catalog.refreshIfNeeded("signed-out", AssistantCredential::defaultLogin(), home + "/.claude", "", true);
    catalog.refreshIfNeeded("second", AssistantCredential::defaultLogin(), home + "/.claude", "", true);
    EXPECT_EQ(catalog.probing().size(), 2u) << "refreshIfNeeded returned at once";
    ASSERT_TRUE(testing::runUntil([&] { return catalog.probing().empty(); }, std::chrono::seconds(40)));
    EXPECT_LE(std::chrono::steady_clock::now() - started, std::chrono::seconds(32));
}

// Closing what asked for the probes ends them at once.
TEST_F(ModelProbe, CancellingEndsTheProbes)
{
    const std::string script = folder + "/claude";
    std::ofstream(script) << "#!/bin/sh\nexec sleep 60\n";
    ::chmod(script.c_str(), 0755);
    Catalog catalog(&defaults);
    catalog.hasViewer = [] { return true; };
    AgentCLI agent = AgentCLI::claude();
    agent.executable = script;
    catalog.agent = agent;
    catalog.refreshIfNeeded("slow", AssistantCredential::defaultLogin(), std::nullopt, "", false);
    ASSERT_TRUE(catalog.probing().contains("slow"));
    const auto started = std::chrono::steady_clock::now();
    catalog.cancelProbes();
    ASSERT_TRUE(testing::runUntil([&] { return catalog.probing().empty(); }, std::chrono::seconds(10)));
    EXPECT_LE(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(catalog.hasLineup("slow"));
    EXPECT_TRUE(catalog.needsCheck("slow", false)) << "a cancelled probe is no check: the next viewer asks again";
}

} // namespace
} // namespace tamb
