/*
 * Exercises FormatState, which picks the tools for a file, asks about workspace trust, keeps a
 * warm node worker and reports the progress of a run. Tests set a root folder and a trust answer,
 * request a format and drive the main queue until the outcome arrives. Delays run on a manual
 * clock, so a test moves time to just before and then onto a threshold. Marker files, launch
 * counts and process ids show which programs really ran.
 */
#include "language/formatting/FormatState.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "foundation/Clock.h"
#include "language/formatting/tests/FormatTestSupport.h"

namespace tamb {
namespace {

using namespace format_test;
using namespace std::chrono_literals;

// The project folder and the folder that stands for the login path are kept apart, so a test
// decides whether a tool belongs to the project, to the user or to both.
struct StateWorld : ::testing::Test {
    void SetUp() override
    {
        base = testing::makeTemporaryFolder("state");
        root = base / "project";
        fs::create_directories(root);
        toolPath = base / "path";
        fs::create_directories(toolPath);
        state = std::make_unique<FormatState>(&main, &clock);
        // The test's own folder comes first, so a script placed there wins over a program of the
        // same name in /usr/bin.
        state->setToolPath(toolPath.string() + ":/usr/bin:/bin");
        // Reads the member at the time of the call. An empty optional means undecided, so a test
        // can change the answer and then call workspaceTrustChanged.
        state->workspaceTrust = [this](const std::string &) { return trust; };
        state->askWorkspaceTrust = [this](const std::string &workspace) { asked.push_back(workspace); };
    }
    // Ends the state while the queue, the clock and the members its callbacks use still exist.
    // Resetting twice does no harm, so a test may do it earlier.
    void TearDown() override { state.reset(); }
    FormatOutcome format(const std::string &text, const std::string &file)
    {
        std::optional<FormatOutcome> got;
        state->format(text, (root / file).string(), [&](FormatOutcome outcome) { got = std::move(outcome); });
        EXPECT_TRUE(main.runUntil([&] { return got.has_value(); }));
        return got.value_or(FormatOutcome::failed("no answer"));
    }

    fs::path base, root, toolPath;
    WaitingQueue main;
    ManualClock clock;
    std::optional<bool> trust;
    std::vector<std::string> asked;
    std::unique_ptr<FormatState> state;
};

TEST_F(StateWorld, AFileNoToolHandlesCompletesAtOnceWithoutFlags)
{
    int notices = 0;
    state->statusChanged = [&] { ++notices; };
    std::optional<FormatOutcome> got;
    state->format("x", (root / "notes.txt").string(), [&](FormatOutcome outcome) { got = outcome; });
    // The main queue has not been driven here, so the answer must have come from within the call
    // itself.
    ASSERT_TRUE(got) << "before format returns";
    EXPECT_EQ(*got, FormatOutcome::unchanged());
    EXPECT_EQ(notices, 0);
    EXPECT_FALSE(state->isRunning());
}

TEST_F(StateWorld, TheStatusShowsAfterAQuarterSecondAndSlowAfterTwo)
{
    writeText(root / ".editorconfig", "");
    const std::string gate = (base / "gate").string();
    // The script waits until the gate file exists, so the test decides when the run ends and the
    // checks before that do not depend on the tool's speed.
    writeScript(toolPath / "shfmt", "while [ ! -e '" + gate + "' ]; do sleep 0.02; done; tr a-z A-Z");
    state->setRoot(root.string());
    std::optional<FormatOutcome> got;
    state->format("ab", (root / "a.sh").string(), [&](FormatOutcome outcome) { got = outcome; });
    EXPECT_TRUE(state->isRunning());
    EXPECT_FALSE(state->showStatus());
    // At 249 ms nothing may be queued. One more millisecond reaches 250 and posts the status, and
    // another 1750 reach the 2 s for slow.
    clock.advance(249ms);
    EXPECT_FALSE(main.runOne(50ms));
    clock.advance(1ms);
    ASSERT_TRUE(main.runOne(5s));
    EXPECT_TRUE(state->showStatus());
    EXPECT_FALSE(state->isSlow());
    clock.advance(1750ms);
    ASSERT_TRUE(main.runOne(5s));
    EXPECT_TRUE(state->isSlow());
    writeText(gate, "");
    ASSERT_TRUE(main.runUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->text, "AB");
    EXPECT_FALSE(state->isRunning() || state->showStatus() || state->isSlow()) << "all flags clear at the end";

    // A run that ends within the quarter second never shows.
    got.reset();
    int notices = 0;
    state->statusChanged = [&] { ++notices; };
    // The gate file is still there, so this time the script runs straight through.
    state->format("cd", (root / "a.sh").string(), [&](FormatOutcome outcome) { got = outcome; });
    ASSERT_TRUE(main.runUntil([&] { return got.has_value(); }));
    // Moves past the 250 ms after the run has ended, which shows that its pending status timer no
    // longer has an effect.
    clock.advance(300ms);
    while (main.runOne(100ms)) {
    }
    EXPECT_FALSE(state->showStatus());
    EXPECT_EQ(notices, 2) << "running, then idle: no status in between";
}

TEST_F(StateWorld, ProjectProgramsWaitForTrust)
{
    writeText(root / ".prettierrc", "{}");
    fs::create_symlink(nodeModules(), root / "node_modules");
    state->setRoot(root.string());
    EXPECT_TRUE(state->formattingSteps((root / "a.js").string(), std::nullopt).empty()) << "prettier is only the project's";
    // Trust is still undecided, so looking up the steps asks for it; a refusal given earlier would
    // be a different case.
    EXPECT_EQ(asked, std::vector<std::string>{root.string()});
    EXPECT_TRUE(state->formattingSteps((root / "b.js").string(), std::nullopt).empty());
    EXPECT_EQ(asked.size(), 1u) << "asked once";
    EXPECT_EQ(format("const a={b:1}", "a.js"), FormatOutcome::unchanged()) << "saved as it is";

    trust = true;
    state->workspaceTrustChanged();
    EXPECT_EQ(format("const a={b:1}", "a.js"), FormatOutcome::formatted("const a = { b: 1 };\n"));
    ASSERT_TRUE(state->worker());
    EXPECT_EQ(state->worker()->launches(), 1) << "formatted in the warm node";

    // Saving the configuration restarts node, which reads it anew.
    writeText(root / ".prettierrc", "{\"semi\": false}");
    const pid_t before = state->worker()->processIdentifier();
    // notes.txt is not a configuration file, so the process stays the same; saving .prettierrc
    // below leads to a second launch.
    state->configFileSaved((root / "notes.txt").string());
    EXPECT_EQ(state->worker()->processIdentifier(), before);
    state->configFileSaved((root / ".prettierrc").string());
    // The missing semicolon proves that the new configuration was read and not the one node had
    // loaded before.
    EXPECT_EQ(format("const a={b:1}", "a.js"), FormatOutcome::formatted("const a = { b: 1 }\n"));
    EXPECT_EQ(state->worker()->launches(), 2);
}

// A project whose code announces itself: a prettier configuration that is
// code, and a prettier package and program of its own, each writing a
// marker file when run; the real prettier on the login path.
struct UntrustedProject {
    explicit UntrustedProject(const fs::path &root, const fs::path &toolPath)
        : configMarker(root / "config-ran"), packageMarker(root / "package-ran"), programMarker(root / "program-ran")
    {
        const std::string prettier = (nodeModules() / "prettier").string();
        fs::create_symlink(nodeModules() / ".bin" / "prettier", toolPath / "prettier");
        writeText(root / "code" / "prettier.config.cjs",
                  "require('fs').writeFileSync('" + configMarker.string() + "', 'ran');\nmodule.exports = { semi: false };\n");
        writeText(root / "data" / ".prettierrc.json", "{\"semi\": false}\n");
        writeText(root / "node_modules" / "prettier" / "package.json", "{\"name\": \"prettier\", \"main\": \"index.js\"}\n");
        // After writing its marker the package hands over to the real prettier, as the program
        // below does, so formatting works whichever of them runs.
        writeText(root / "node_modules" / "prettier" / "index.js",
                  "require('fs').writeFileSync('" + packageMarker.string() + "', 'ran');\nmodule.exports = require('" + prettier +
                      "');\n");
        writeScript(root / "node_modules" / ".bin" / "prettier",
                    "echo ran > '" + programMarker.string() + "'\nexec '" + (nodeModules() / ".bin" / "prettier").string() + "' \"$@\"");
    }
    // True as soon as one marker exists, so a single check covers the configuration, the package
    // and the program.
    bool anyRan() const { return fs::exists(configMarker) || fs::exists(packageMarker) || fs::exists(programMarker); }
    fs::path configMarker, packageMarker, programMarker;
};

TEST_F(StateWorld, AnUntrustedWorkspaceRunsNoneOfItsOwnCodeAndSaysWhy)
{
    const UntrustedProject project(root, toolPath);
    trust = false;
    state->setRoot(root.string());
    state->workspaceTrustChanged();

    // Its configuration is code: prettier does not run, and the outcome
    // says why, naming the workspace's trust.
    FormatOutcome outcome = format("const a={b:1}", "code/a.js");
    EXPECT_EQ(outcome.kind, FormatOutcome::Kind::Unchanged);
    EXPECT_EQ(outcome.notice, "prettier would run prettier.config.cjs, and this workspace is not trusted to run its own code "
                              "(workspace trust: \u201CDon't Trust\u201D)");
    // A data configuration applies: the login path's prettier formats with
    // it, neither the project's program nor its package (in the worker).
    outcome = format("const a={b:1}", "data/a.js");
    // The missing semicolon shows that the data configuration was applied, even though the
    // project's own code stayed unused.
    EXPECT_EQ(outcome, FormatOutcome::formatted("const a = { b: 1 }\n"));
    EXPECT_EQ(state->worker()->launches(), 0) << "the worker loads the project's packages";
    EXPECT_FALSE(project.anyRan());

    // The same folder trusted runs its own code.
    trust = true;
    state->workspaceTrustChanged();
    outcome = format("const a={b:1}", "code/a.js");
    EXPECT_EQ(outcome, FormatOutcome::formatted("const a = { b: 1 }\n"));
    EXPECT_TRUE(fs::exists(project.configMarker));
    // One marker is enough: prettier may be loaded as a package or started as a program, and both
    // are the project's code.
    EXPECT_TRUE(fs::exists(project.packageMarker) || fs::exists(project.programMarker));
}

TEST_F(StateWorld, TheWorkerFollowsTheRootAndWarmsUpOnceTrusted)
{
    writeText(root / ".prettierrc", "{}");
    fs::create_symlink(nodeModules(), root / "node_modules");
    trust = true;
    state->setRoot(root.string());
    auto worker = state->worker();
    ASSERT_TRUE(worker);
    state->setRoot(root.string());
    EXPECT_EQ(state->worker(), worker) << "the same folder keeps its worker";
    // Stops one millisecond short of the 2 s delay to show that nothing is queued early.
    clock.advance(1999ms);
    EXPECT_FALSE(main.runOne(50ms));
    clock.advance(1ms);
    ASSERT_TRUE(main.runOne(5s));
    // The launch may happen after the queued call has returned, so the test polls for up to 30 s,
    // in 600 steps of 50 ms.
    for (int wait = 0; wait < 600 && worker->launches() == 0; ++wait) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(worker->launches(), 1) << "warmed up 2 s after the folder opened";
    const pid_t pid = worker->processIdentifier();

    const fs::path other = base / "other";
    fs::create_directories(other);
    state->setRoot(other.string());
    EXPECT_NE(state->worker(), worker);
    // Signal 0 sends nothing and just tests whether the process exists. The guard matters because
    // a pid of 0 or below would address a process group instead.
    if (pid > 0) {
        for (int wait = 0; wait < 100 && ::kill(pid, 0) == 0; ++wait) std::this_thread::sleep_for(50ms);
        EXPECT_NE(::kill(pid, 0), 0) << "the old node ended";
    }
    clock.advance(3s);
    EXPECT_FALSE(main.runOne(100ms)) << "nothing configured there: no warm-up";

    // Closing the window during the warm-up delay cancels it.
    state->setRoot(root.string());
    // Keeps hold of the worker, so its launch count can still be read once the state is gone.
    auto last = state->worker();
    state.reset();
    // Goes past the 2 s delay after the state has ended; draining the queue would then run a
    // warm-up that had not been cancelled.
    clock.advance(3s);
    while (main.runOne(100ms)) {
    }
    EXPECT_EQ(last->launches(), 0);
}

TEST_F(StateWorld, RestartTriggersAreEveryConfigurationFileAndPackageJSON)
{
    const auto &triggers = FormatState::restartTriggers();
    EXPECT_TRUE(triggers.count("package.json"));
    EXPECT_TRUE(triggers.count(".prettierrc"));
    EXPECT_TRUE(triggers.count("Cargo.toml"));
    EXPECT_FALSE(triggers.count("notes.txt"));
    const auto environment = state->toolEnvironment();
    // Tools get exactly the search path that was set, which keeps the lookup of a program and the
    // environment it runs in the same.
    EXPECT_EQ(environment.at("PATH"), toolPath.string() + ":/usr/bin:/bin");
}

} // namespace
} // namespace tamb
