// What agent update runs leave behind: the version after each run, the
// caches a rise makes stale and the counter that chats and sections watch.

#include "assistant/accounts/AgentCLIVersions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "agents/AgentCLI.h"
#include "agents/AgentRunner.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "foundation/AtomicFile.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

// A catalog whose one account was just checked.
struct CheckedCatalog {
    CheckedCatalog()
    {
        catalog.refresh("cx", false, [](CodexModelCatalog::Body, std::function<void(Result<CodexModelCatalog::Lineup>)> done) {
            done(Error("offline"));
        });
    }
    CodexModelCatalog catalog;
};

TEST(AgentCLIVersionsTest, RunnerScopedKeysNameTheAgentAndItsRunner)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"", "claude|local"},
        {" \t\n", "claude|local"},
        {"ssh box {cwd}", "claude|ssh box {cwd}"},
        {" ssh box ", "claude| ssh box "}, // given as it is, untrimmed
    };
    for (const auto &[runner, key] : rows) EXPECT_EQ(AgentCLIVersions::runnerScopedKey(AgentCLI::claude(), runner), key) << runner;
}

TEST(AgentCLIVersionsTest, OnlyARiseMakesCachesStaleAndBumpsTheCounter)
{
    struct Row {
        const char *name;
        const AgentCLI *cli;
        std::optional<CLIVersion> before, after;
        bool kept;       // afterUpdate holds `after`
        int updates;     // the counter afterwards
        bool codexStale; // the Codex catalog checks again
    };
    const AgentCLI &codex = AgentCLI::codex();
    const AgentCLI &claude = AgentCLI::claude();
    const std::vector<Row> rows = {
        {"no version after", &codex, CLIVersion{{0, 5}}, std::nullopt, false, 0, false},
        {"unchanged", &codex, CLIVersion{{0, 5}}, CLIVersion{{0, 5}}, true, 0, false},
        {"same order, longer", &codex, CLIVersion{{0, 5}}, CLIVersion{{0, 5, 0}}, true, 0, false},
        {"lower", &codex, CLIVersion{{0, 6}}, CLIVersion{{0, 5}}, true, 0, false},
        {"rise", &codex, CLIVersion{{0, 5}}, CLIVersion{{0, 10}}, true, 1, true},
        {"unknown before", &codex, std::nullopt, CLIVersion{{0, 5}}, true, 1, true},
        {"claude rises", &claude, CLIVersion{{2, 0}}, CLIVersion{{2, 1}}, true, 1, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CheckedCatalog checked;
        ASSERT_FALSE(checked.catalog.needsCheck("cx", false));
        AgentCLIVersions versions(&checked.catalog);
        std::vector<std::string> log;
        versions.addCacheReset([&](const AgentCLI &cli) { log.push_back("reset " + cli.executable); });
        Connection watch = versions.updatesChanged.connect([&](long long value) { log.push_back("updates " + std::to_string(value)); });
        versions.recordUpdate(*row.cli, AgentRunner{"  "}, row.before, row.after);
        EXPECT_EQ(versions.afterUpdateVersion(*row.cli, AgentRunner{}), row.kept ? row.after : std::nullopt);
        EXPECT_EQ(versions.updates(), row.updates);
        EXPECT_EQ(checked.catalog.needsCheck("cx", false), row.codexStale);
        if (row.updates) EXPECT_EQ(log, (std::vector<std::string>{"reset " + row.cli->executable, "updates 1"}));
        else EXPECT_TRUE(log.empty());
    }
}

TEST(AgentCLIVersionsTest, SettingTheCounterNotifiesOnlyOnAChange)
{
    AgentCLIVersions versions;
    int notified = 0;
    Connection watch = versions.updatesChanged.connect([&](long long) { ++notified; });
    versions.setUpdates(0);
    EXPECT_EQ(notified, 0);
    versions.setUpdates(3);
    versions.setUpdates(3);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(versions.updates(), 3);
}

// A stub agent whose update prints nothing and moves its version on.
AgentCLI silentUpdater(const std::string &folder)
{
    const std::string script = folder + "/codex";
    const std::string text = "#!/bin/sh\nhere=$(dirname \"$0\")\ncase \"$1\" in\nupdate) echo 0.9.1 > \"$here/version\" ;;\n"
                             "--version) echo \"codex-cli $(cat \"$here/version\" 2>/dev/null || echo 0.8.0)\" ;;\nesac\n";
    EXPECT_TRUE(writeFileAtomically(script, text));
    ::chmod(script.c_str(), 0755);
    AgentCLI cli = AgentCLI::codex();
    cli.executable = script;
    return cli;
}

TEST(AgentCLIVersionsTest, ASilentUpdateAnswersTheProbedVersionAndCountsOnce)
{
    const std::string folder = testing::makeTemporaryFolder("silent-update");
    const AgentCLI cli = silentUpdater(folder);
    AgentCLIVersions versions;
    CLIUpdateCheck check(mainQueue(), &versions);
    std::optional<std::optional<CLIVersion>> answered;
    std::string output = "unset";
    check.runUpdate(cli, AgentRunner{}, [&](std::optional<CLIVersion> version, std::string text) {
        answered = version;
        output = std::move(text);
    });
    // A runner of blanks is this machine: the same run.
    EXPECT_TRUE(check.isUpdating(cli, AgentRunner{" "}));
    ASSERT_TRUE(testing::runUntil([&] { return answered.has_value(); }));
    EXPECT_EQ(*answered, (CLIVersion{{0, 9, 1}}));
    EXPECT_EQ(output, "");
    EXPECT_EQ(versions.updates(), 1);
    EXPECT_EQ(check.afterUpdateVersion(cli, AgentRunner{"\n"}), (CLIVersion{{0, 9, 1}}));

    // Updating again leaves the version where it was: nothing more counts.
    answered.reset();
    check.runUpdate(cli, AgentRunner{}, [&](std::optional<CLIVersion> version, std::string) { answered = version; });
    ASSERT_TRUE(testing::runUntil([&] { return answered.has_value(); }));
    EXPECT_EQ(versions.updates(), 1);
}


CLIVersion version(const char *text) { return *CLIVersion::read(text); }

// Why an update matters: the claude agent names the models that need a
// newer agent, split by whether the offered release brings them; every
// other case gives the general sentence.
TEST(AgentCLIVersionsTest, TheReasonNamesTheModelsThatNeedTheUpdate)
{
    EXPECT_EQ(CLIUpdateCheck::listPhrase({"A"}), "A");
    EXPECT_EQ(CLIUpdateCheck::listPhrase({"A", "B"}), "A and B");
    EXPECT_EQ(CLIUpdateCheck::listPhrase({"A", "B", "C"}), "A, B and C");
    EXPECT_EQ(CLIUpdateCheck::needPhrase({"A"}), "A needs");
    EXPECT_EQ(CLIUpdateCheck::needPhrase({"A", "B"}), "A and B need");

    const std::vector<ModelNeedingAgent> needed{{"Alpha", version("2.1.8")}, {"Gamma", version("2.2.0")}};
    struct Row {
        const char *name;
        const AgentCLI *cli;
        const char *available;
        std::optional<std::string> channel;
        bool nameTheChannel;
        std::vector<ModelNeedingAgent> needed;
        const char *reason;
    } rows[] = {
        {"reachable and beyond, latest", &AgentCLI::claude(), "2.1.9", "latest", true, needed,
         "Alpha needs this update; Gamma needs 2.2.0, which isn't out yet."},
        {"all reachable", &AgentCLI::claude(), "2.3.0", "stable", true, needed, "Alpha and Gamma need this update."},
        {"all beyond, channel named", &AgentCLI::claude(), "2.1.1", "stable", true, needed,
         "Alpha and Gamma need 2.2.0, which isn't on the stable channel."},
        {"all beyond, channel unnamed", &AgentCLI::claude(), "2.1.1", "stable", false, needed,
         "Alpha and Gamma need 2.2.0, which isn't on that channel."},
        {"no channel", &AgentCLI::claude(), "2.1.1", std::nullopt, true, needed, "Alpha and Gamma need 2.2.0 or newer."},
        {"the first of equal highest", &AgentCLI::claude(), "2.0", "latest", true,
         {{"A", version("2.1")}, {"B", version("2.1.0")}}, "A and B need 2.1, which isn't out yet."},
        {"nothing needs it", &AgentCLI::claude(), "2.3.0", "latest", true, {}, "Newer versions can offer models this one can't."},
        {"another agent", &AgentCLI::codex(), "2.3.0", "latest", true, needed, "Newer versions can offer models this one can't."},
    };
    for (const Row &row : rows) {
        CLIUpdateCheck::Staleness stale{*row.cli, version("2.1.0"), version(row.available), row.channel};
        EXPECT_EQ(stale.reason(row.nameTheChannel, row.needed), row.reason) << row.name;
    }
}

} // namespace
} // namespace tamb
