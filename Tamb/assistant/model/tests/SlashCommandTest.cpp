#include "assistant/model/SlashCommand.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

SlashCommand agentCommand(const std::string &name)
{
    SlashCommand command;
    command.name = name;
    return command;
}

SlashCommand skill(const std::string &name, std::optional<std::string> invocation, std::optional<std::string> label)
{
    SlashCommand command = agentCommand(name);
    command.isSkill = true;
    command.invocation = std::move(invocation);
    command.argumentLabel = std::move(label);
    return command;
}

std::vector<std::string> names(const std::vector<SlashCommand> &commands)
{
    std::vector<std::string> out;
    for (const auto &c : commands) out.push_back(c.name);
    return out;
}

} // namespace

TEST(SlashCommand, BuiltInLists)
{
    EXPECT_EQ(SlashCommand::localCommands().size(), 15u);
    EXPECT_EQ(SlashCommand::builtIn().size(), 19u);
    EXPECT_EQ(SlashCommand::hiddenCLINames().size(), 55u);
    EXPECT_EQ(SlashCommand::localNames().size(), 15u);
    EXPECT_EQ(SlashCommand::builtIn()[15].name, "compact");
    EXPECT_EQ(SlashCommand::localCommands()[9].argumentHint, "[project|user]");
}

TEST(SlashCommand, MergeDropsHiddenInternalLocalAndRepeated)
{
    auto merged = SlashCommand::mergeReported({agentCommand("compact"), agentCommand("model"), agentCommand("__probe"),
                                               agentCommand("config"), agentCommand("compact"), agentCommand("deploy")});
    auto list = names(merged);
    ASSERT_EQ(list.size(), 17u);
    EXPECT_EQ(list[15], "compact");
    EXPECT_EQ(list[16], "deploy");
    EXPECT_EQ(names(SlashCommand::mergeReported({})), names(SlashCommand::localCommands()));
    EXPECT_EQ(names(SlashCommand::fromNames({"init", "help"})).back(), "init");
}

TEST(SlashCommand, ParseReportedObjects)
{
    auto merged = parseSlashCommands({JSONValue::parse(R"({"name":"deploy","description":"","argumentHint":"[env]"})"),
                                      JSONValue::parse(R"({"description":"nameless"})"),
                                      JSONValue::parse(R"({"name":7})")});
    ASSERT_EQ(merged.size(), 16u);
    EXPECT_EQ(merged.back().name, "deploy");
    EXPECT_EQ(merged.back().description, std::nullopt);
    EXPECT_EQ(merged.back().argumentHint, "[env]");
}

TEST(SlashCommand, Matching)
{
    const auto offered = SlashCommand::builtIn();
    EXPECT_FALSE(SlashCommand::matching("$review", offered));
    auto found = SlashCommand::matching("/REVIEW 42 please", offered);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "review");
    EXPECT_FALSE(SlashCommand::matching("/", offered));
    EXPECT_FALSE(SlashCommand::matching("", offered));
    EXPECT_FALSE(SlashCommand::matching("review", offered));
}

TEST(SlashCommand, ExpandSkill)
{
    std::vector<SlashCommand> offered{skill("ship", "Use the ship skill.", "Target:"), skill("lint", std::nullopt, std::nullopt),
                                      skill("notes", std::nullopt, "About:"), agentCommand("plain")};
    EXPECT_EQ(SlashCommand::expandSkill("/ship    prod now ", offered), "Use the ship skill.\n\nTarget: prod now");
    EXPECT_EQ(SlashCommand::expandSkill("$ship", offered), "Use the ship skill.");
    EXPECT_EQ(SlashCommand::expandSkill("/lint", offered), "/lint");
    EXPECT_EQ(SlashCommand::expandSkill("$LINT  src/", offered), "/lint  src/");
    EXPECT_EQ(SlashCommand::expandSkill("/notes", offered), "/notes");
    EXPECT_EQ(SlashCommand::expandSkill("/plain x", offered), "/plain x");
    EXPECT_EQ(SlashCommand::expandSkill("hello", offered), "hello");
}

TEST(SlashCommand, JSONForm)
{
    auto command = skill("ship", "Use it.", std::nullopt);
    command.description = "Ship";
    auto back = SlashCommand::fromJSON(JSONValue::parse(command.toJSON().serialize()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, command);
    EXPECT_EQ(command.toJSON().find("argumentLabel"), nullptr);
    EXPECT_FALSE(SlashCommand::fromJSON(JSONValue::parse(R"({"name":"x","isLocal":false})")));
}

} // namespace tamb
