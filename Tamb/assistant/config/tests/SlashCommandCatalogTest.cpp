/*
 * Checks how the catalog puts together the slash commands of a context: the built-in ones of its
 * provider, followed by skills learned from a probe. A refresh starts a probe, its answer fills
 * the cache, and commands reads the cache back. Lists reported by a running session enter through
 * record instead and are lent to later reports by merged. The tests also cover expiry,
 * invalidation and storage across restarts. Each catalog is given plain pointers to the fixture's
 * store and clock, so both have to outlive it, and time passes only when a test advances the
 * clock.
 */
#include "assistant/config/SlashCommandCatalog.h"

#include "agents/AgentCLI.h"

#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

using namespace std::chrono_literals;
using Context = SlashCommandCatalog::Context;

std::vector<std::string> commandNames(const std::vector<SlashCommand> &commands)
{
    std::vector<std::string> names;
    for (const SlashCommand &command : commands) names.push_back(command.name);
    return names;
}

Skill skillNamed(std::string name, std::optional<std::string> inlineInstructions = std::nullopt)
{
    Skill skill;
    skill.name = std::move(name);
    // Read from skill.name because the parameter has already been moved from.
    skill.description = "about " + skill.name;
    skill.inlineInstructions = std::move(inlineInstructions);
    // The label is set only beside inline instructions, so a test can tell whether it travels with
    // them into the command.
    if (skill.inlineInstructions) skill.inlineArgumentLabel = "Target:";
    return skill;
}

// A probe whose answers the test gives, one per call, when it likes.
struct HeldProbe {
    std::vector<std::function<void(std::optional<std::vector<SlashCommand>>)>> waiting;
    std::vector<std::string> asked; // "token|runner"
    SlashCommandCatalog::Probe probe()
    {
        // The callable keeps a pointer to this object, so a HeldProbe has to stay alive and in
        // place for as long as a catalog may call it.
        return [this](const Context &, const std::optional<std::string> &token, const std::string &runner,
                      std::function<void(std::optional<std::vector<SlashCommand>>)> done) {
            // A missing token is recorded as "-", which keeps it apart from an empty one: no token
            // with an empty runner gives "-|".
            asked.push_back(token.value_or("-") + "|" + runner);
            waiting.push_back(std::move(done));
        };
    }
    void answer(std::optional<std::vector<SlashCommand>> commands)
    {
        // At least one callback has to be waiting. It is taken off the list before it runs,
        // because it may start another probe at once, which pushes onto the same vector.
        auto done = std::move(waiting.front());
        waiting.erase(waiting.begin());
        done(std::move(commands));
    }
};

class SlashCommandCatalogTest : public ::testing::Test {
protected:
    // Declared before the store, whose initializer uses this path; members are built in the order
    // they are declared.
    std::string folder = tamb::testing::makeTemporaryFolder("slash-catalog");
    std::unique_ptr<DefaultsStore> defaults = std::make_unique<DefaultsStore>(folder + "/defaults.json");
    ManualClock clock;
    // The space in the root is deliberate: the storage test expects it to be written as %20.
    Context codex{std::string("/work/a b"), ProviderKind::Codex, "cx", std::string("/homes/cx"), "local"};
};

TEST_F(SlashCommandCatalogTest, BuiltInsByProvider)
{
    SlashCommandCatalog catalog(defaults.get(), &clock);
    Context context = codex;
    EXPECT_EQ(catalog.commands(context).size(), 16u);
    EXPECT_EQ(catalog.commands(context).back().name, "compact");
    context.provider = ProviderKind::Claude;
    EXPECT_EQ(catalog.commands(context).size(), 15u);
    context.provider = ProviderKind::ClaudeCodeStreaming;
    EXPECT_EQ(catalog.commands(context).size(), 19u);
}

TEST_F(SlashCommandCatalogTest, ACodexProbeAddsItsSkillsAfterTheLocalCommandsAndCompact)
{
    SlashCommandCatalog catalog(defaults.get(), &clock);
    HeldProbe held;
    catalog.setCodexProbe(held.probe());
    catalog.refresh(codex, std::string("tok"), "  ");
    // The runner goes through to the probe untouched, even when it is only blanks.
    ASSERT_EQ(held.asked, std::vector<std::string>{"tok|  "});
    EXPECT_TRUE(catalog.isProbing(codex));
    catalog.refresh(codex, std::nullopt, ""); // one probe per context at a time
    EXPECT_EQ(held.asked.size(), 1u);

    // Four skills are answered but only two are added. "compact" and "clear" are already built-in
    // names and are left out, so the total is 16 + 2 = 18.
    held.answer(SlashCommandCatalog::skillCommands({skillNamed("review"), skillNamed("compact"), skillNamed("clear"),
                                                    skillNamed("simplify", std::string("Use the workflow."))}));
    EXPECT_FALSE(catalog.isProbing(codex));
    const std::vector<SlashCommand> commands = catalog.commands(codex);
    ASSERT_EQ(commands.size(), 18u);
    // The 16 built-in commands fill indexes 0 to 15, so the first probed skill is at 16.
    const SlashCommand &review = commands[16];
    EXPECT_EQ(review.name, "review");
    EXPECT_EQ(review.argumentHint, "[arguments]");
    EXPECT_TRUE(review.isSkill);
    EXPECT_FALSE(review.isLocal);
    // A plain skill is invoked by its name after a dollar sign, while one with inline instructions
    // is invoked by the text of those instructions.
    EXPECT_EQ(review.invocation, "$review");
    EXPECT_EQ(commands[17].invocation, "Use the workflow.");
    EXPECT_EQ(commands[17].argumentLabel, "Target:");

    // Fresh for five minutes; then probed again, and the new skills replace the old.
    clock.advance(299s);
    catalog.refresh(codex, std::nullopt, "");
    EXPECT_EQ(held.asked.size(), 1u);
    // This second brings the age to exactly 300, which already counts as stale; at 299 the refresh
    // above did nothing.
    clock.advance(1s);
    catalog.refresh(codex, std::nullopt, "");
    ASSERT_EQ(held.asked.size(), 2u);
    held.answer(SlashCommandCatalog::skillCommands({skillNamed("lint")}));
    EXPECT_EQ(commandNames(catalog.commands(codex)).back(), "lint");
    // 16 built-in commands and "lint" make 17, so "review" and "simplify" are gone and not merged
    // with the new answer.
    EXPECT_EQ(catalog.commands(codex).size(), 17u);

    // A failed probe keeps the list.
    clock.advance(300s);
    catalog.refresh(codex, std::nullopt, "");
    // No value stands for a failed probe, which is different from a successful answer that holds
    // an empty list.
    held.answer(std::nullopt);
    EXPECT_EQ(commandNames(catalog.commands(codex)).back(), "lint");

    // Other back-ends: the Messages API is never probed; without a probe of
    // its own, a claude context is not either.
    Context claude = codex;
    claude.provider = ProviderKind::Claude;
    catalog.refresh(claude, std::nullopt, "");
    claude.provider = ProviderKind::ClaudeCodeStreaming;
    catalog.refresh(claude, std::nullopt, "");
    // The three are the first probe, the one at 300 seconds and the failed one; neither Claude
    // refresh added to them.
    EXPECT_EQ(held.asked.size(), 3u);
}

TEST_F(SlashCommandCatalogTest, InvalidatingForgetsTheProvidersListsAndAProbeRunningThenAsksAgain)
{
    SlashCommandCatalog catalog(defaults.get(), &clock);
    HeldProbe held;
    catalog.setCodexProbe(held.probe());
    int changes = 0;
    auto watch = catalog.changed.connect([&] { ++changes; });
    catalog.refresh(codex, std::nullopt, "");
    held.answer(SlashCommandCatalog::skillCommands({skillNamed("old")}));
    ASSERT_EQ(catalog.cache().size(), 1u);
    EXPECT_EQ(changes, 1);

    // Past the five minutes, so the refresh really starts a probe, and that probe is still
    // unanswered when the lists are invalidated.
    clock.advance(301s);
    catalog.refresh(codex, std::nullopt, "");
    catalog.invalidate(ProviderKind::Codex);
    EXPECT_TRUE(catalog.cache().empty());
    EXPECT_EQ(catalog.generation(), 1);
    // The signal fired once for the first answer and once for the invalidation; starting a probe
    // does not fire it.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(catalog.commands(codex).size(), 16u);
    // The answer of the probe that began before is dropped; a new probe starts.
    held.answer(SlashCommandCatalog::skillCommands({skillNamed("stale")}));
    EXPECT_TRUE(catalog.cache().empty());
    // The new probe is started while the stale answer is being delivered, so its callback is
    // already waiting when answer returns.
    ASSERT_EQ(held.waiting.size(), 1u);
    held.answer(SlashCommandCatalog::skillCommands({skillNamed("fresh")}));
    EXPECT_EQ(commandNames(catalog.commands(codex)).back(), "fresh");

    // Another provider's lists stay.
    catalog.invalidate(ProviderKind::ClaudeCodeStreaming);
    EXPECT_EQ(catalog.cache().size(), 1u);
}

// A command of the agent's, with a description or not.
SlashCommand agentCommand(std::string name, std::optional<std::string> description = std::nullopt)
{
    SlashCommand command;
    command.name = std::move(name);
    command.description = std::move(description);
    return command;
}

TEST_F(SlashCommandCatalogTest, ASessionsListIsRecordedWhenItDescribesAndCompletedFromTheStoredOne)
{
    SlashCommandCatalog catalog(defaults.get(), &clock);
    Context claude = codex;
    claude.provider = ProviderKind::ClaudeCodeStreaming;

    // Bare names, or another back-end, are never recorded.
    catalog.record(SlashCommand::fromNames({"review", "simplify"}), claude);
    // Refused although it has a description, because the context is a Codex one.
    catalog.record({agentCommand("review", "Reviews")}, codex);
    EXPECT_TRUE(catalog.cache().empty());

    SlashCommand local = SlashCommand::localCommands().front();
    SlashCommand hinted = agentCommand("review", "Reviews the diff");
    hinted.argumentHint = "[path]";
    // One list may mix described and bare entries: "doctor" has no description, yet it is stored
    // along with the others.
    catalog.record({local, hinted, agentCommand("simplify", "Tidies"), agentCommand("doctor")}, claude);
    ASSERT_EQ(catalog.cache().size(), 1u);
    const std::vector<SlashCommand> &stored = catalog.cache().at(claude).commands;
    ASSERT_EQ(stored.size(), 4u);
    // The bundled skills become skills run as "/name".
    EXPECT_FALSE(stored[1].isSkill);
    EXPECT_TRUE(stored[2].isSkill);
    EXPECT_EQ(stored[2].invocation, "/simplify");
    EXPECT_TRUE(stored[3].isSkill);

    // A later report of bare names keeps its own order and length, lent
    // what the stored list knows; names it lacks are not added.
    const std::vector<SlashCommand> completed = catalog.merged({agentCommand("new"), agentCommand("review"), local}, claude);
    // Three were reported and three come back, although four are stored: "simplify" and "doctor"
    // are not appended.
    ASSERT_EQ(completed.size(), 3u);
    EXPECT_EQ(completed[0], agentCommand("new"));
    EXPECT_EQ(completed[1].description, "Reviews the diff");
    EXPECT_EQ(completed[1].argumentHint, "[path]");
    EXPECT_FALSE(completed[1].isSkill);
    EXPECT_EQ(completed[2], local);
    // Nothing stored: only the skill marking.
    EXPECT_EQ(catalog.merged({agentCommand("doctor")}, codex).front().invocation, "/doctor");

    // A skill name given beside the bundled ones; local commands never are skills.
    SlashCommand localDoctor = agentCommand("doctor");
    // "doctor" is one of the bundled skill names, so without this flag it would be marked as a
    // skill.
    localDoctor.isLocal = true;
    const auto marked = SlashCommandCatalog::markSkills({agentCommand("mine"), localDoctor, agentCommand("other")}, {"mine"});
    EXPECT_TRUE(marked[0].isSkill);
    EXPECT_EQ(marked[0].invocation, "/mine");
    EXPECT_FALSE(marked[1].isSkill);
    EXPECT_FALSE(marked[2].isSkill);
}

TEST_F(SlashCommandCatalogTest, AnAgentUpdateForgetsOnlyTheListsOfTheKindsThatRunIt)
{
    SlashCommandCatalog catalog(defaults.get(), &clock);
    HeldProbe held;
    catalog.setCodexProbe(held.probe());
    catalog.refresh(codex, std::nullopt, "");
    held.answer(SlashCommandCatalog::skillCommands({skillNamed("mine")}));
    ASSERT_EQ(catalog.cache().size(), 1u);

    catalog.agentUpdated(AgentCLI::claude());
    EXPECT_EQ(catalog.cache().size(), 1u);
    // The generation goes up even though no stored list belonged to that kind.
    EXPECT_EQ(catalog.generation(), 1); // the Claude Code kind's lists went
    catalog.agentUpdated(AgentCLI::codex());
    EXPECT_TRUE(catalog.cache().empty());
    EXPECT_EQ(catalog.generation(), 2);
    // Written out as it now stands: a restart does not bring the list back.
    SlashCommandCatalog reloaded(defaults.get(), &clock);
    EXPECT_TRUE(reloaded.cache().empty());
}

TEST_F(SlashCommandCatalogTest, ListsSurviveARestartAndTheNewestThirtyTwoAreKept)
{
    {
        // The inner scope ends this catalog before the store it points to is replaced further
        // down.
        SlashCommandCatalog catalog(defaults.get(), &clock);
        HeldProbe held;
        catalog.setCodexProbe(held.probe());
        // Each of the 33 contexts differs in its account and is stored one second after the last,
        // so "cx0" is the oldest and the one dropped at the limit of 32. "cx5" has no root, to
        // check that such a context can be stored too.
        for (int i = 0; i < 33; ++i) {
            Context context = codex;
            context.accountID = "cx" + std::to_string(i);
            if (i == 5) context.root.reset();
            catalog.refresh(context, std::nullopt, "");
            held.answer(SlashCommandCatalog::skillCommands({skillNamed("skill" + std::to_string(i))}));
            clock.advance(1s);
        }
        EXPECT_EQ(catalog.cache().size(), 32u);
        Context oldest = codex;
        oldest.accountID = "cx0";
        // Only the 16 built-in commands are left for the dropped context.
        EXPECT_EQ(catalog.commands(oldest).size(), 16u);
        ASSERT_TRUE(defaults->synchronize());
    }
    // A copy, because the store it comes from is replaced below while this value is still needed
    // for the broken list.
    const JSONValue stored = *defaults->value(SlashCommandCatalog::cacheKey);
    int rooted = 0;
    for (const JSONValue &list : *stored.asArray())
        if (auto rootText = list.find("context")->string("root")) {
            EXPECT_EQ(*rootText, "file:///work/a%20b");
            ++rooted;
        }
    // 32 lists were kept and "cx5" among them has no root, which leaves 31.
    EXPECT_EQ(rooted, 31);
    // A new store on the same file stands in for a restart, so only what synchronize wrote can
    // come back.
    defaults = std::make_unique<DefaultsStore>(folder + "/defaults.json");
    SlashCommandCatalog reloaded(defaults.get(), &clock);
    EXPECT_EQ(reloaded.cache().size(), 32u);
    Context rootless = codex;
    rootless.accountID = "cx5";
    rootless.root.reset();
    // Found only if the context read back equals this one, with its root still absent and not
    // turned into an empty path.
    EXPECT_EQ(commandNames(reloaded.commands(rootless)).back(), "skill5");
    Context spaced = codex;
    spaced.accountID = "cx32";
    EXPECT_EQ(commandNames(reloaded.commands(spaced)).back(), "skill32");

    // One list that does not read loses them all.
    JSONValue broken = stored;
    // The 32 good lists stay in front of the bad entry, so an empty cache shows that they were
    // thrown away with it.
    broken.asArray()->push_back(JSONValue::object({{"context", JSONValue::object({{"provider", "nobody"}})}}));
    defaults->setValue(SlashCommandCatalog::cacheKey, broken);
    SlashCommandCatalog emptied(defaults.get(), &clock);
    EXPECT_TRUE(emptied.cache().empty());
}

} // namespace
} // namespace tamb
