// What agent update runs leave behind: the version after each run, the
// caches a rise makes stale and the counter that chats and sections watch.

#include "assistant/accounts/AgentCLIVersions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>

#include "agents/AgentCLI.h"
#include "agents/AgentRunner.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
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

// `cli` run from an executable script at `path` that holds `text`.
AgentCLI agentScript(AgentCLI cli, const std::string &path, const std::string &text)
{
    EXPECT_TRUE(writeFileAtomically(path, text));
    ::chmod(path.c_str(), 0755);
    cli.executable = path;
    return cli;
}

// A stub agent whose update prints nothing and moves its version on.
AgentCLI silentUpdater(const std::string &folder)
{
    const std::string script = folder + "/codex";
    const std::string text = "#!/bin/sh\nhere=$(dirname \"$0\")\ncase \"$1\" in\nupdate) echo 0.9.1 > \"$here/version\" ;;\n"
                             "--version) echo \"codex-cli $(cat \"$here/version\" 2>/dev/null || echo 0.8.0)\" ;;\nesac\n";
    return agentScript(AgentCLI::codex(), script, text);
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

// A stand-in agent whose update does what `update` says (shell), counting
// its runs in ./runs; "--version" prints ./version.
AgentCLI scriptedAgent(const std::string &folder, const std::string &update)
{
    const std::string script = folder + "/claude";
    const std::string text = "#!/bin/sh\nhere=$(dirname \"$0\")\ncase \"$1\" in\nupdate) echo run >> \"$here/runs\"\n" + update +
                             "\n;;\n--version) echo \"$(cat \"$here/version\" 2>/dev/null || echo 2.0.1) (Claude Code)\" ;;\nesac\n";
    return agentScript(AgentCLI::claude(), script, text);
}

int runsOf(const std::string &folder)
{
    std::ifstream file(folder + "/runs");
    int count = 0;
    for (std::string line; std::getline(file, line);) ++count;
    return count;
}

// A local update from the notice: offered, updating, then updated for ten
// seconds and gone; or back to offered with why, for an update that fell
// short or hung. Two requests share one run.
TEST(AgentCLIVersionsTest, LocalUpdatesMoveTheNoticeThroughItsPhases)
{
    using Phase = CLIUpdateCheck::Staleness::Phase;
    struct Row {
        std::string name, update;
        std::optional<Phase> settled;
        std::optional<std::string> failure;
        std::optional<CLIVersion> installed;
    };
    const std::vector<Row> rows = {
        {"raising", "echo 2.0.14 > \"$here/version\"; echo Updated.", Phase::Updated, std::nullopt, version("2.0.14")},
        {"short", "echo 2.0.10 > \"$here/version\"; printf 'Checking\\r\\n  npm ERR! code EACCES  \\n\\n   \\n'", Phase::Offered,
         std::string("npm ERR! code EACCES"), version("2.0.10")},
        {"silent", ":", Phase::Offered, std::string("claude update left Claude Code at 2.0.1."), version("2.0.1")},
        {"hanging", "exec sleep 30", Phase::Offered, std::string("The update did not finish in time."), version("2.0.1")},
    };
    for (const Row &row : rows) {
        const std::string folder = testing::makeTemporaryFolder("local-update");
        const AgentCLI cli = scriptedAgent(folder, row.update);
        ManualClock clock;
        AgentCLIVersions versions;
        CLIUpdateCheck check(mainQueue(), &versions);
        CLIUpdateCheck::ReleaseChecks checks;
        checks.clock = &clock;
        check.setReleaseChecks(checks);
        check.timeout = std::chrono::milliseconds(1500);
        check.offer({cli, version("2.0.1"), version("2.0.14"), std::string("latest"), Phase::Offered, std::string("earlier failure")});
        std::vector<Phase> phases;
        Connection watch = check.changed.connect([&] {
            if (const auto shown = check.staleness(cli); shown && (phases.empty() || phases.back() != shown->phase)) phases.push_back(shown->phase);
        });

        check.runLocalUpdate(cli);
        check.runLocalUpdate(cli); // the second click joins
        ASSERT_EQ(check.staleness(cli)->phase, Phase::Updating) << row.name;
        EXPECT_FALSE(check.staleness(cli)->updateFailure) << row.name;
        ASSERT_TRUE(testing::runUntil([&] { return !check.isUpdating(cli, AgentRunner{}); }, std::chrono::seconds(20))) << row.name;
        EXPECT_EQ(check.updatesStarted(), 1) << row.name;
        EXPECT_EQ(runsOf(folder), 1) << row.name << ": two clicks, one update";
        ASSERT_TRUE(check.staleness(cli)) << row.name;
        EXPECT_EQ(check.staleness(cli)->phase, *row.settled) << row.name;
        // The stand-in is named by its path.
        const std::optional<std::string> failure =
            row.failure && row.failure->starts_with("claude ") ? std::optional<std::string>(folder + "/" + *row.failure) : row.failure;
        EXPECT_EQ(check.staleness(cli)->updateFailure, failure) << row.name;
        EXPECT_EQ(check.staleness(cli)->installed, row.installed) << row.name;
        EXPECT_EQ(check.probedVersion(cli), row.installed) << row.name;
        if (*row.settled == Phase::Updated) {
            EXPECT_EQ(phases, (std::vector<Phase>{Phase::Updating, Phase::Updated})) << row.name;
            EXPECT_EQ(check.runningVersion(cli), row.installed);
            EXPECT_FALSE(check.openStaleness(cli)) << "a finished update is no open offer";
            clock.advance(std::chrono::milliseconds(9999));
            EXPECT_TRUE(check.staleness(cli)) << "the success shows for ten seconds";
            clock.advance(std::chrono::milliseconds(1));
            EXPECT_FALSE(check.staleness(cli)) << "then it goes";
        } else {
            EXPECT_EQ(phases, (std::vector<Phase>{Phase::Updating, Phase::Offered})) << row.name;
            clock.advance(std::chrono::seconds(20));
            EXPECT_TRUE(check.staleness(cli)) << row.name << ": an offer stays";
        }
    }
}

// The failure sentence: the last line that says something, else what ran.
TEST(AgentCLIVersionsTest, UpdateFailureTexts)
{
    struct Row {
        std::string output;
        std::optional<CLIVersion> version;
        std::string text;
    };
    const AgentCLI &claude = AgentCLI::claude();
    for (const Row &row : {Row{"a\nlast line \t\n \n", std::nullopt, "last line"}, Row{"one\rtwo\x0bthree\x0c", std::nullopt, "three"},
                           Row{"first\xE2\x80\xA8second\xC2\x85", std::nullopt, "second"}, Row{"", version("2.0.8"), "claude update left Claude Code at 2.0.8."},
                           Row{" \t\n\n", std::nullopt, "claude update left Claude Code at the version it was on."}})
        EXPECT_EQ(CLIUpdateCheck::updateFailureText(row.output, claude, row.version), row.text) << row.output;
    EXPECT_EQ(CLIUpdateCheck::updateFailureText("", AgentCLI::codex(), std::nullopt), "codex update left Codex at the version it was on.");
}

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
        {"one reachable", &AgentCLI::claude(), "2.1.0", "stable", true, {{"Alpha", version("2.1.0")}}, "Alpha needs this update."},
        {"two beyond the channel", &AgentCLI::claude(), "2.0.9", "stable", true,
         {{"Alpha", version("2.0.10")}, {"Beta", version("2.1.0")}}, "Alpha and Beta need 2.1.0, which isn't on the stable channel."},
        {"one reachable, one not out", &AgentCLI::claude(), "2.1.5", "latest", true,
         {{"Alpha", version("2.1.0")}, {"Gamma", version("2.2.0")}}, "Alpha needs this update; Gamma needs 2.2.0, which isn't out yet."},
        {"three reachable", &AgentCLI::claude(), "2.3.0", "latest", false,
         {{"Alpha", version("2.1.0")}, {"Beta", version("2.2.0")}, {"Gamma", version("2.3.0")}}, "Alpha, Beta and Gamma need this update."},
        {"nothing needs it", &AgentCLI::claude(), "2.3.0", "latest", true, {}, "Newer versions can offer models this one can't."},
        {"another agent", &AgentCLI::codex(), "2.3.0", "latest", true, needed, "Newer versions can offer models this one can't."},
    };
    for (const Row &row : rows) {
        CLIUpdateCheck::Staleness stale{*row.cli, version("2.1.0"), version(row.available), row.channel,
                                        CLIUpdateCheck::Staleness::Phase::Offered, std::nullopt};
        EXPECT_EQ(stale.reason(row.nameTheChannel, row.needed), row.reason) << row.name;
    }
}


// The release checks: the network at most once a day per agent, the
// installed version compared with the release found, a notice when it is
// behind; between network checks only the installed version is compared
// again; closed notices and what was learned outlive the process.
TEST(AgentCLIVersionsTest, ReleaseChecksAskOnceADayAndOfferAGap)
{
    struct Services {
        int fetches = 0;
        std::map<std::string, std::function<void(std::optional<CLIVersion>, std::optional<std::string>)>> waiting;
        std::optional<CLIVersion> newest = version("2.2.0");
        std::optional<std::string> channel = std::string("latest");
        std::optional<CLIVersion> installed = version("2.1.0");
        int probes = 0;
        std::set<std::string> missing{"codex"};
        bool hold = false;
    };
    auto services = std::make_shared<Services>();
    const std::string folder = tamb::testing::makeTemporaryFolder("release-checks");
    DefaultsStore defaults(folder + "/defaults.json");
    ManualClock clock;
    clock.setWallTime(800000000);
    const auto make = [&](CLIUpdateCheck &check) {
        CLIUpdateCheck::ReleaseChecks checks;
        checks.fetchAvailable = [services](const AgentCLI &cli, auto done) {
            ++services->fetches;
            if (services->hold) {
                services->waiting[cli.executable] = std::move(done);
                return;
            }
            done(services->newest, services->newest ? services->channel : std::nullopt);
        };
        checks.probeInstalled = [services](const AgentCLI &, auto done) {
            ++services->probes;
            done(services->installed);
        };
        checks.isMissing = [services](const AgentCLI &cli) { return services->missing.count(cli.executable) > 0; };
        checks.clock = &clock;
        checks.defaults = &defaults;
        checks.dismissalsFile = folder + "/gaps.json";
        check.setReleaseChecks(std::move(checks));
    };
    ImmediateQueue answers;
    CLIUpdateCheck check(answers);
    make(check);
    int changes = 0;
    Connection watching = check.changed.connect([&] { ++changes; });

    check.checkForUpdates(false);
    EXPECT_EQ(services->fetches, 1) << "claude asked; codex is missing";
    ASSERT_TRUE(check.staleness(AgentCLI::claude()));
    const CLIUpdateCheck::Staleness offered = *check.staleness(AgentCLI::claude());
    EXPECT_EQ(offered.installed, version("2.1.0"));
    EXPECT_EQ(offered.available, version("2.2.0"));
    EXPECT_EQ(offered.channel, std::optional<std::string>("latest"));
    EXPECT_EQ(offered.phase, CLIUpdateCheck::Staleness::Phase::Offered);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(defaults.value("assistant.cliUpdate.available")->serialize(), R"({"claude":"2.2.0"})");
    EXPECT_EQ(defaults.value("assistant.cliUpdate.channels")->serialize(), R"({"claude":"latest"})");
    ASSERT_TRUE(defaults.value("assistant.cliUpdate.checks"));

    // Within the day: no network, and with a notice recorded nothing else.
    clock.setWallTime(800000000 + 3600);
    check.checkForUpdates(false);
    EXPECT_EQ(services->fetches, 1);
    EXPECT_EQ(changes, 1) << "a repeated finding notifies nobody";

    // Updated outside the application: a local run reports the release,
    // and the notice goes.
    check.noteRunningVersion(version("2.2.0"), AgentCLI::claude(), "local");
    EXPECT_FALSE(check.staleness(AgentCLI::claude()));
    const int probesBefore = services->probes;
    check.checkForUpdates(false);
    EXPECT_EQ(services->fetches, 1) << "still within the day";
    EXPECT_EQ(services->probes, probesBefore) << "the running version answers the re-check";
    EXPECT_FALSE(check.staleness(AgentCLI::claude()));

    // A day after the last network check: asked again, a newer release.
    clock.setWallTime(800000000 + CLIUpdateCheck::checkInterval);
    services->newest = version("2.3.0");
    services->channel = std::string("stable");
    check.checkForUpdates(false);
    EXPECT_EQ(services->fetches, 2);
    ASSERT_TRUE(check.staleness(AgentCLI::claude()));
    EXPECT_EQ(check.staleness(AgentCLI::claude())->installed, version("2.2.0")) << "the running version is the installed one";
    EXPECT_EQ(check.staleness(AgentCLI::claude())->channel, std::optional<std::string>("stable"));

    // Closed: it stays closed for that release, also in the next process;
    // while its update runs the notice shows anyway.
    check.dismiss(AgentCLI::claude());
    EXPECT_FALSE(check.staleness(AgentCLI::claude()));
    const Result<std::string> file = readFile(folder + "/gaps.json");
    ASSERT_TRUE(file);
    const JSONValue gaps = JSONValue::parse(*file);
    ASSERT_TRUE(gaps.find("claude"));
    EXPECT_EQ(gaps.find("claude")->string("available"), std::optional<std::string>("2.3.0"));
    EXPECT_EQ(gaps.find("claude")->find("dismissed")->asBool(), std::optional<bool>(true));
    EXPECT_NEAR(*gaps.find("claude")->number("since"), 800000000 + CLIUpdateCheck::checkInterval + kReferenceDateUnixOffset, 1);
    CLIUpdateCheck::Staleness updating = offered;
    updating.available = version("2.3.0");
    updating.phase = CLIUpdateCheck::Staleness::Phase::Updating;
    check.offer(updating);
    EXPECT_TRUE(check.staleness(AgentCLI::claude())) << "an update under way always shows";
    updating.phase = CLIUpdateCheck::Staleness::Phase::Offered;
    check.offer(updating);
    EXPECT_FALSE(check.staleness(AgentCLI::claude())) << "offered again: still closed";

    CLIUpdateCheck again(answers);
    make(again);
    EXPECT_EQ(again.availableVersion(AgentCLI::claude()), version("2.3.0")) << "the release learned is kept";
    again.offer(updating);
    EXPECT_FALSE(again.staleness(AgentCLI::claude())) << "the closed notice is kept";
    services->installed = version("2.1.0");
    again.checkForUpdates(false);
    EXPECT_EQ(services->fetches, 2) << "the check time is kept too";

    // Forced: asked at once. A check under way is not asked twice; a fetch
    // that fails changes nothing it knew.
    services->hold = true;
    again.checkForUpdates(true);
    EXPECT_EQ(services->fetches, 3);
    EXPECT_TRUE(again.isChecking(AgentCLI::claude()));
    again.checkForUpdates(true);
    EXPECT_EQ(services->fetches, 3) << "one check at a time";
    services->waiting.at("claude")(std::nullopt, std::nullopt);
    EXPECT_FALSE(again.isChecking(AgentCLI::claude()));
    EXPECT_EQ(again.availableVersion(AgentCLI::claude()), version("2.3.0"));

    // A malformed dismissals file gives no dismissals and no crash.
    ASSERT_TRUE(writeFileAtomically(folder + "/gaps.json", "{not json"));
    CLIUpdateCheck third(answers);
    make(third);
    third.offer(updating);
    EXPECT_TRUE(third.staleness(AgentCLI::claude()));
}

// Release checks answered by the test: the newest release and the
// installed version it says, counting the fetches and probes.
struct ScriptedReleases {
    int fetches = 0;
    int probes = 0;
    std::optional<CLIVersion> newest;
    std::optional<std::string> channel;
    std::optional<CLIVersion> installed;
    std::set<std::string> missing;
    bool viewer = true;

    void install(CLIUpdateCheck &check, Clock &clock, DefaultsStore *defaults, std::optional<std::string> dismissals)
    {
        CLIUpdateCheck::ReleaseChecks checks;
        checks.fetchAvailable = [this](const AgentCLI &, auto done) {
            ++fetches;
            done(newest, newest ? channel : std::nullopt);
        };
        checks.probeInstalled = [this](const AgentCLI &, auto done) {
            ++probes;
            done(installed);
        };
        checks.isMissing = [this](const AgentCLI &cli) { return missing.count(cli.executable) > 0; };
        checks.clock = &clock;
        checks.defaults = defaults;
        checks.dismissalsFile = std::move(dismissals);
        check.setReleaseChecks(std::move(checks));
        check.hasViewer = [this] { return viewer; };
    }
};

// When the check asks the network: a day after the last check started, not
// a second sooner (in between, the cached release is compared with the
// installed version again); only while someone can see a notice; never for
// a missing agent, and for one whose availability is not known yet.
TEST(AgentCLIVersionsTest, TheNetworkIsAskedADayAfterTheLastCheck)
{
    constexpr double start = 800000000;
    struct Row {
        const char *name;
        double after; // seconds since the first check
        bool viewer;
        bool codexMissing;
        int fetches; // in all, after the second call
        int probes;
        bool offered;
    };
    const Row rows[] = {
        {"a second short of a day", 86399, true, true, 1, 2, true},
        {"a day", 86400, true, true, 2, 2, true},
        {"a week, nobody looking", 7 * 86400, false, true, 1, 1, false},
        {"a week, codex not known to be missing", 7 * 86400, true, false, 3, 3, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ManualClock clock;
        clock.setWallTime(start);
        ImmediateQueue answers;
        CLIUpdateCheck check(answers);
        ScriptedReleases releases;
        // The first probe learns nothing, so no notice is recorded.
        releases.newest = version("2.0.14");
        releases.missing = {"codex"};
        releases.install(check, clock, nullptr, std::nullopt);
        check.checkForUpdates(false);
        ASSERT_EQ(releases.fetches, 1);
        ASSERT_EQ(releases.probes, 1);
        ASSERT_FALSE(check.staleness(AgentCLI::claude()));

        releases.viewer = row.viewer;
        if (!row.codexMissing) releases.missing.clear();
        releases.installed = version("2.0.13");
        clock.setWallTime(start + row.after);
        check.checkForUpdates(false);
        EXPECT_EQ(releases.fetches, row.fetches);
        EXPECT_EQ(releases.probes, row.probes);
        EXPECT_EQ(check.staleness(AgentCLI::claude()).has_value(), row.offered);
        EXPECT_FALSE(check.isChecking(AgentCLI::claude()));
    }
}

// The outdated rule: any release above the installed version, compared
// component by component with missing ones as 0; a notice that no longer
// holds goes with its dismissal; a repeated finding logs and tells nothing.
TEST(AgentCLIVersionsTest, AnAgentIsOutdatedExactlyWhenItsVersionIsBelowTheRelease)
{
    struct Row {
        const char *installed, *available;
        bool outdated;
    };
    const Row rows[] = {
        {"1.2", "1.2.0", false},  {"1.2.0", "1.2", false},    {"2.0.14", "2.0.14", false}, {"2.10.0", "2.9.9", false},
        {"2.0.8", "2.0.14", true}, {"2.0.14", "2.0.14.1", true}, {"1.2", "1.2.0.1", true},   {"2.9.9", "2.10.0", true},
    };
    std::vector<std::string> logged;
    setAssistantLogObserver([&](const std::string &line) { logged.push_back(line); });
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.installed) + " against " + row.available);
        const std::string folder = testing::makeTemporaryFolder("outdated-rule");
        ManualClock clock;
        clock.setWallTime(800000000);
        ImmediateQueue answers;
        CLIUpdateCheck check(answers);
        ScriptedReleases releases;
        releases.missing = {"codex"};
        releases.newest = version(row.available);
        releases.installed = version(row.installed);
        releases.install(check, clock, nullptr, folder + "/gaps.json");
        // A notice of an older gap, closed: it goes with its dismissal when
        // the agent is not behind, and is replaced when it is.
        check.offer({AgentCLI::claude(), version("0.9"), version("1.0"), std::nullopt, CLIUpdateCheck::Staleness::Phase::Updating,
                     std::string("an earlier failure")});
        check.offer({AgentCLI::claude(), version("0.9"), version("1.0"), std::nullopt, CLIUpdateCheck::Staleness::Phase::Offered,
                     std::nullopt});
        check.dismiss(AgentCLI::claude());
        ASSERT_FALSE(check.staleness(AgentCLI::claude()));
        logged.clear();
        int changes = 0;
        Connection watch = check.changed.connect([&] { ++changes; });
        check.checkForUpdates(true);
        const std::optional<CLIUpdateCheck::Staleness> shown = check.staleness(AgentCLI::claude());
        EXPECT_EQ(shown.has_value(), row.outdated);
        EXPECT_EQ(changes, 1);
        if (row.outdated) {
            EXPECT_EQ(shown->installed, version(row.installed));
            EXPECT_EQ(shown->available, version(row.available));
            EXPECT_EQ(shown->phase, CLIUpdateCheck::Staleness::Phase::Offered);
            EXPECT_FALSE(shown->updateFailure);
            EXPECT_EQ(logged, std::vector<std::string>{std::string("claude ") + row.installed + " is behind " + row.available});
            // Found again: no second line, nobody told.
            check.checkForUpdates(true);
            EXPECT_EQ(changes, 1);
            EXPECT_EQ(logged.size(), 1u);
        } else {
            EXPECT_FALSE(check.openStaleness(AgentCLI::claude()));
            EXPECT_TRUE(logged.empty());
        }
        // A notice that no longer holds goes with its dismissal; a new gap
        // shows although an older release's notice was closed.
        const Result<std::string> file = readFile(folder + "/gaps.json");
        ASSERT_TRUE(file);
        EXPECT_EQ(*file == "{}", !row.outdated) << *file;
    }
    setAssistantLogObserver(nullptr);
}

// A closed notice stays closed for its release, across launches, and comes
// back for a newer one; an update that reaches the release removes the
// notice and its dismissal; closing a success notice removes it at once.
// Versions reported by agents: only this machine's count, the highest wins.
TEST(AgentCLIVersionsTest, ClosedNoticesAndReportedVersions)
{
    const std::string folder = testing::makeTemporaryFolder("dismissals");
    DefaultsStore defaults(folder + "/defaults.json");
    ManualClock clock;
    clock.setWallTime(800000000);
    ImmediateQueue answers;
    ScriptedReleases releases;
    releases.missing = {"codex"};
    releases.newest = version("2.0.14");
    releases.channel = std::string("stable");
    releases.installed = version("2.0.8");
    const AgentCLI &claude = AgentCLI::claude();
    {
        CLIUpdateCheck check(answers);
        releases.install(check, clock, &defaults, folder + "/gaps.json");
        check.checkForUpdates(false);
        ASSERT_TRUE(check.staleness(claude));
        check.dismiss(claude);
        EXPECT_FALSE(check.staleness(claude));
        EXPECT_TRUE(check.openStaleness(claude)) << "the settings still list it";
        check.dismiss(claude); // once is enough
    }
    const JSONValue stored = JSONValue::parse(*readFile(folder + "/gaps.json"));
    ASSERT_TRUE(stored.find("claude"));
    EXPECT_EQ(stored.find("claude")->string("available"), std::optional<std::string>("2.0.14"));

    // The next launch: the same gap found again stays closed.
    CLIUpdateCheck check(answers);
    releases.install(check, clock, &defaults, folder + "/gaps.json");
    EXPECT_FALSE(check.staleness(claude)) << "no notice before a check";
    check.checkForUpdates(true);
    ASSERT_TRUE(check.openStaleness(claude));
    EXPECT_FALSE(check.staleness(claude)) << "closed for 2.0.14 in the last launch";

    // A newer release: shown again, offered.
    releases.newest = version("2.0.15");
    check.checkForUpdates(true);
    ASSERT_TRUE(check.staleness(claude));
    EXPECT_EQ(check.staleness(claude)->available, version("2.0.15"));
    EXPECT_EQ(check.staleness(claude)->phase, CLIUpdateCheck::Staleness::Phase::Offered);
    EXPECT_EQ(check.staleness(claude)->headline(), "Claude Code 2.0.15 is available");
    check.dismiss(claude);

    // Reports of running agents: through a runner nothing; a lower one
    // after a higher one changes nothing; the release reached clears the
    // notice and its dismissal.
    check.noteRunningVersion(version("2.0.15"), claude, "docker exec box {cmd}");
    EXPECT_TRUE(check.openStaleness(claude));
    EXPECT_FALSE(check.runningVersion(claude));
    check.noteRunningVersion(version("2.0.14"), claude, "local");
    check.noteRunningVersion(version("2.0.13"), claude, "local");
    EXPECT_EQ(check.runningVersion(claude), version("2.0.14"));
    EXPECT_TRUE(check.openStaleness(claude));
    check.noteRunningVersion(version("2.0.15"), claude, "local");
    EXPECT_FALSE(check.openStaleness(claude));
    EXPECT_EQ(*readFile(folder + "/gaps.json"), "{}");

    // A success notice closed goes at once.
    check.offer({claude, version("2.0.15"), version("2.0.16"), std::nullopt, CLIUpdateCheck::Staleness::Phase::Updated, std::nullopt});
    ASSERT_TRUE(check.staleness(claude));
    EXPECT_FALSE(check.openStaleness(claude));
    check.dismiss(claude);
    EXPECT_FALSE(check.staleness(claude));
    EXPECT_EQ(*readFile(folder + "/gaps.json"), "{}") << "nothing was closed for later";

    // A file with one entry short of a key is malformed as a whole.
    ASSERT_TRUE(writeFileAtomically(folder + "/gaps.json", R"({"claude":{"available":"2.0.16","since":1,"dismissed":true},)"
                                                           R"("codex":{"available":"0.2.0","dismissed":true}})"));
    CLIUpdateCheck reread(answers);
    releases.newest = version("2.0.16");
    releases.install(reread, clock, &defaults, folder + "/gaps.json");
    reread.checkForUpdates(true);
    EXPECT_TRUE(reread.staleness(claude)) << "no dismissals at all";
    const CLIUpdateCheck::Staleness codex{AgentCLI::codex(), version("0.1.0"), version("0.2.0"), std::nullopt,
                                          CLIUpdateCheck::Staleness::Phase::Offered, std::nullopt};
    EXPECT_EQ(codex.reason(true, {}), "Newer versions can offer models this one can't.");
}

} // namespace
} // namespace tamb
