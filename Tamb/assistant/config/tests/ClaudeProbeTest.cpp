// Asking a stand-in `claude` for its command list: the skills it bundles for
// the skill catalog, and its commands for the slash-command catalog.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "agents/AgentCLI.h"
#include "assistant/accounts/AssistantAccount.h"
#include "assistant/config/SkillCatalog.h"
#include "assistant/config/SlashCommandCatalog.h"
#include "assistant/model/SlashCommand.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

TAMB_TEST_APPLICATION(QCoreApplication)

namespace tamb {
namespace {

constexpr const char *kReply =
    R"({"type":"control_response","response":{"subtype":"success","request_id":"x","response":{"commands":[)"
    R"({"name":"doctor","description":"Checks the install"},{"name":"doctor","description":"again"},)"
    R"({"name":"review","description":"Reviews","argumentHint":"[pr]"},{"description":"no name"},)"
    R"({"name":"simplify","description":""},{"name":"mine"}]}}})";

class ClaudeProbeTest : public ::testing::Test {
protected:
    // A stand-in agent that records its arguments and input, then answers
    // the "initialize" request with a reply of the wrong shape and a right one.
    void SetUp() override
    {
        folder = tamb::testing::makeTemporaryFolder("claude-probe");
        const std::string script = folder + "/claude";
        std::ofstream(script) << "#!/bin/sh\nhere=$(dirname \"$0\")\necho \"$@\" > \"$here/argv\"\nhead -n 1 > \"$here/stdin\"\n"
                                 "echo '{\"type\":\"control_response\",\"response\":{\"response\":{}}}'\necho '"
                              << kReply << "'\nsleep 30\n";
        ::chmod(script.c_str(), 0755);
        cli = AgentCLI::claude();
        cli.executable = script;
    }
    std::string read(const std::string &name) const
    {
        std::ifstream file(folder + "/" + name);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    std::string folder;
    AgentCLI cli;
};

TEST_F(ClaudeProbeTest, TheBundledSkillsAreTheKnownNamesOnceEach)
{
    AssistantAccount account{"org", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    std::optional<std::optional<std::vector<Skill>>> answer;
    SkillCatalog::probeClaude(account, std::nullopt, std::nullopt, folder, [&](auto skills) { answer = std::move(skills); }, &cli);
    ASSERT_TRUE(testing::runUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer);
    const std::vector<Skill> &skills = **answer;
    ASSERT_EQ(skills.size(), 2u);
    EXPECT_EQ(skills[0].name, "doctor");
    EXPECT_EQ(skills[0].description, "Checks the install");
    EXPECT_EQ(skills[0].scope, Skill::Scope::System);
    EXPECT_EQ(skills[0].provider, ProviderKind::ClaudeCodeStreaming);
    EXPECT_EQ(skills[0].accountID, "org");
    EXPECT_EQ(skills[1].name, "simplify");
    EXPECT_FALSE(skills[1].description); // an empty description is none
    EXPECT_EQ(read("argv"), "-p --verbose --input-format stream-json --output-format stream-json --strict-mcp-config"
              " --setting-sources user\n"); // a folder nobody trusted: the user's settings only
    EXPECT_EQ(read("stdin"), R"({"type":"control_request","request_id":"tamb-skills","request":{"subtype":"initialize"}})" "\n");
}

TEST_F(ClaudeProbeTest, AnAgentThatNeverAnswersGivesNothing)
{
    AgentCLI silent = cli;
    silent.executable = folder + "/missing-claude";
    AssistantAccount account{"org", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    std::optional<std::optional<std::vector<Skill>>> answer;
    SkillCatalog::probeClaude(account, std::nullopt, std::nullopt, std::nullopt, [&](auto skills) { answer = std::move(skills); }, &silent);
    ASSERT_TRUE(testing::runUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}

TEST_F(ClaudeProbeTest, TheSlashCommandProbeMarksSkillsOnDiskUnlessTheAgentRunsElsewhere)
{
    // A personal skill named like one of the agent's commands.
    const std::string config = folder + "/config";
    std::filesystem::create_directories(config + "/skills/mine");
    std::ofstream(config + "/skills/mine/SKILL.md") << "";
    SlashCommandCatalog::Context context{folder, ProviderKind::ClaudeCodeStreaming, "org", config, "local"};
    const SlashCommandCatalog::Probe probe = SlashCommandCatalog::claudeProbe(&cli);
    // A runner command names the agent itself (here the stand-in, run directly).
    for (const std::string &runner : {std::string(), folder + "/claude"}) {
        SCOPED_TRACE(runner);
        std::optional<std::optional<std::vector<SlashCommand>>> answer;
        probe(context, std::nullopt, runner, [&](auto commands) { answer = std::move(commands); });
        ASSERT_TRUE(testing::runUntil([&] { return answer.has_value(); }));
        ASSERT_TRUE(*answer);
        const std::vector<SlashCommand> &commands = **answer;
        auto named = [&](const std::string &name) {
            return std::find_if(commands.begin(), commands.end(), [&](const SlashCommand &c) { return c.name == name && !c.isLocal; });
        };
        ASSERT_NE(named("review"), commands.end());
        EXPECT_FALSE(named("review")->isSkill);
        ASSERT_NE(named("simplify"), commands.end());
        EXPECT_TRUE(named("simplify")->isSkill);
        EXPECT_EQ(named("simplify")->invocation, "/simplify");
        ASSERT_NE(named("mine"), commands.end());
        EXPECT_EQ(named("mine")->isSkill, runner.empty());
        EXPECT_EQ(read("stdin"), R"({"type":"control_request","request_id":"tamb-init","request":{"subtype":"initialize"}})" "\n");
    }
    EXPECT_FALSE(SlashCommandCatalog::parseInitializeReply(R"({"type":"control_response","response":{"response":{"commands":[1]}}})"));
    EXPECT_FALSE(SlashCommandCatalog::parseInitializeReply("not json"));
}

} // namespace
} // namespace tamb
