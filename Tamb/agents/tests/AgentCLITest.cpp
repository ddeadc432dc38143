/*
 * Tests how an agent's command line tool is described, given its environment and arguments,
 * started, read, timed out and cancelled, and how it is looked up on a search path. The tests of
 * environment and makeProcess pass in a fixed environment and path and compare what is returned,
 * without starting it. The AgentLaunch tests mostly run small shell scripts from a temporary
 * folder in the agent's place and pump the Qt event loop until the answer arrives. The folder
 * trust policy is shared by the process, so tests that set one clear it again. The exit test
 * starts this test binary anew as its own child.
 */
#include "agents/AgentCLI.h"
#include "agents/AgentCLIAvailability.h"
#include "agents/AgentFolderTrust.h"
#include "agents/ChildProcesses.h"
#include "agents/ChildTimeout.h"

#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"

#include "foundation/testing/TestEnvironment.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace tamb {
namespace {

namespace fs = std::filesystem;

// Holds variables of both agents beside ordinary ones, so a test can see that one agent's start
// removes its own and leaves the other's.
const std::map<std::string, std::string> kAppEnvironment{
    {"HOME", "/home/u"},
    {"PATH", "/usr/bin"},
    {"CLAUDECODE", "1"},
    {"CLAUDE_CODE_ENTRYPOINT", "cli"},
    {"CLAUDE_CODE_OAUTH_TOKEN", "inherited-token"},
    {"CLAUDE_CONFIG_DIR", "/inherited/claude"},
    {"AI_AGENT", "claude"},
    {"CODEX_THREAD_ID", "t-1"},
    {"CODEX_API_KEY", "inherited-key"},
};

// The stream is a temporary, closed at the end of its statement. That matters because Linux
// refuses to execute a file that is still open for writing. chmod sets the exact mode, whatever
// the umask is.
void writeExecutable(const std::string &path, const std::string &script, mode_t mode = 0755)
{
    std::ofstream(path) << script;
    ::chmod(path.c_str(), mode);
}

// Returns silently when the limit passes, so the caller has to check its condition again
// afterwards. Events are processed between the checks because an answer may be delivered through
// this thread's event loop.
void spinUntil(const std::function<bool()> &done, std::chrono::seconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(AgentCLI, Descriptions)
{
    ASSERT_EQ(AgentCLI::all().size(), 2u);
    EXPECT_EQ(AgentCLI::all()[0], AgentCLI::claude());
    EXPECT_EQ(AgentCLI::claude().tokenVariable, "CLAUDE_CODE_OAUTH_TOKEN");
    EXPECT_EQ(AgentCLI::codex().configDirVariable, "CODEX_HOME");
    EXPECT_TRUE(AgentCLI::claude().releaseSource->address.ends_with("/claude-code-releases"));
    EXPECT_TRUE(AgentCLI::codex().releaseSource->address.ends_with("/api/cask/codex.json"));
    EXPECT_TRUE(AgentCLI::isSessionVariable("AI_AGENT"));
    EXPECT_TRUE(AgentCLI::isSessionVariable("CLAUDE_CODE_SSE_PORT"));
    EXPECT_TRUE(AgentCLI::isSessionVariable("CODEX_SANDBOX"));
    // The lower-case spelling of a name that does count shows that case matters.
    EXPECT_FALSE(AgentCLI::isSessionVariable("claudecode"));
    EXPECT_FALSE(AgentCLI::isSessionVariable("HOME"));
    // This provider kind has no command line tool, so callers must expect null;
    // RefreshAndMissingRules relies on the same kind not being reported as missing.
    EXPECT_EQ(agentCLI(ProviderKind::Claude), nullptr);
    // Compares addresses: the lookup hands out the shared description, not an equal copy.
    EXPECT_EQ(agentCLI(ProviderKind::Codex), &AgentCLI::codex());
    EXPECT_EQ(agentCLI(ProviderKind::ClaudeCodeStreaming)->executable, "claude");
}

// The fixed environment goes in unchanged each time, so the differences between the results come
// from the agent, the credential and the configuration folder alone.
TEST(AgentCLI, ChildEnvironments)
{
    const auto claude = AgentCLI::claude().environment(AssistantCredential::defaultLogin(), std::nullopt, kAppEnvironment, "/tools");
    EXPECT_EQ(claude.at("PATH"), "/tools");
    for (const char *gone : {"CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT", "CLAUDE_CODE_OAUTH_TOKEN", "CLAUDE_CONFIG_DIR", "AI_AGENT"})
        EXPECT_FALSE(claude.count(gone)) << gone;
    // The other agent's session variable is no business of this one and stays.
    EXPECT_EQ(claude.at("CODEX_THREAD_ID"), "t-1");
    EXPECT_EQ(claude.at("DISABLE_TELEMETRY"), "1");
    EXPECT_EQ(claude.at("CLAUDE_CODE_AUTO_CONNECT_IDE"), "0");

    const auto codex = AgentCLI::codex().environment(AssistantCredential::defaultLogin(), std::nullopt, kAppEnvironment, "/tools");
    EXPECT_FALSE(codex.count("CODEX_THREAD_ID"));
    EXPECT_FALSE(codex.count("AI_AGENT"));
    EXPECT_EQ(codex.at("CLAUDECODE"), "1");
    // An inherited key survives the default login, although the session variables of the same
    // agent are dropped.
    EXPECT_EQ(codex.at("CODEX_API_KEY"), "inherited-key");

    // A given token and folder take the names whose inherited values were removed above, so the
    // child sees the new values and not the application's.
    const auto signedIn = AgentCLI::claude().environment(AssistantCredential::token("tok"), "/accounts/2", kAppEnvironment, "/tools");
    EXPECT_EQ(signedIn.at("CLAUDE_CODE_OAUTH_TOKEN"), "tok");
    EXPECT_EQ(signedIn.at("CLAUDE_CONFIG_DIR"), "/accounts/2");
}

TEST(AgentCLI, ProcessWithAndWithoutRunner)
{
    // In a trusted folder the launch is as asked (the rows below show what
    // a folder not trusted adds).
    AgentFolderTrust::setPolicy([](const std::string &) { return true; });
    // A destructor clears the policy even when a failed assertion leaves the test early.
    struct Reset {
        ~Reset() { AgentFolderTrust::setPolicy(nullptr); }
    } reset;
    AgentCLI::Launch launch;
    launch.arguments = {"-p"};
    launch.cwd = "/work/my project";
    // Both names also get a value from the launch itself, /tools for PATH and 1 for
    // DISABLE_TELEMETRY, so the checks below show that the extra environment wins.
    launch.extraEnvironment = {{"PATH", "/override"}, {"DISABLE_TELEMETRY", "0"}};
    auto direct = AgentCLI::claude().makeProcess(launch, kAppEnvironment, "/tools");
    EXPECT_EQ(direct.executable, "/usr/bin/env");
    // The tool is named, not given by path: env finds it along the PATH of the child's
    // environment.
    EXPECT_EQ(direct.arguments, (std::vector<std::string>{"claude", "-p"}));
    EXPECT_EQ(direct.workingDirectory, "/work/my project");
    EXPECT_EQ(direct.environment.at("PATH"), "/override");
    EXPECT_EQ(direct.environment.at("DISABLE_TELEMETRY"), "0");

    launch.runner.command = "docker exec -i -w {cwd} my-container claude";
    auto wrapped = AgentCLI::claude().makeProcess(launch, kAppEnvironment, "/tools");
    // The folder contains a blank and still has to arrive as one argument. Filling in {cwd} before
    // splitting the command would give "/work/my" and "project".
    EXPECT_EQ(wrapped.arguments,
              (std::vector<std::string>{"docker", "exec", "-i", "-w", "/work/my project", "my-container", "claude", "-p"}));
    // The folder reaches the runner through {cwd} only; the runner's own process starts in the
    // scratch folder.
    EXPECT_EQ(wrapped.workingDirectory, ChildProcesses::scratchDirectory());

    // A blank runner means the agent runs directly, whatever the blanks are
    // (availability reads it the same way).
    for (const char *blank : {" \n\t", "\u00A0\u3000 "}) {
        launch.runner.command = blank;
        auto blankRunner = AgentCLI::claude().makeProcess(launch, kAppEnvironment, "/tools");
        EXPECT_EQ(blankRunner.arguments, (std::vector<std::string>{"claude", "-p"})) << blank;
        EXPECT_EQ(blankRunner.workingDirectory, "/work/my project") << blank;
    }

    launch.cwd.reset();
    launch.runner.command = "docker exec -w {cwd} c claude";
    // Without a folder {cwd} becomes the root folder: the words are docker, exec, -w, /, so index
    // 3 is the filled place.
    EXPECT_EQ(AgentCLI::claude().makeProcess(launch, kAppEnvironment, "/tools").arguments[3], "/");
}

// Every start in a folder the user has not trusted reads the user's own
// configuration only: claude is told so on its command line, whichever
// route starts it; codex takes the folder per thread (its provider), so
// its command line stays as asked. A start without a folder runs in the
// scratch folder, which has no settings of its own.
struct FolderTrustRow {
    // Also the last part of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    // None leaves no policy installed at all, which has to count as not trusted.
    enum class Policy { None, Untrusted, Trusted } policy;
    bool inFolder;
    const char *runner;
    // The expectation for claude alone; codex is expected without the restriction in each row.
    bool claudeRestricted;
};

class AgentStartByFolderTrust : public ::testing::TestWithParam<FolderTrustRow> {
protected:
    // The policy set in the test refers to a local vector of the test body. Clearing it here keeps
    // a later test from calling into a vector that is gone.
    void TearDown() override { AgentFolderTrust::setPolicy(nullptr); }
};

// Each row is run for both agents with the same launch, and the arguments are searched rather than
// compared whole, so a runner's words in front do not matter.
TEST_P(AgentStartByFolderTrust, CarriesTheUsersConfigurationOnlyUntilTrusted)
{
    const FolderTrustRow &row = GetParam();
    std::vector<std::string> asked;
    if (row.policy != FolderTrustRow::Policy::None)
        AgentFolderTrust::setPolicy([&asked, trusted = row.policy == FolderTrustRow::Policy::Trusted](const std::string &folder) {
            // Records the folder asked about, so the test can tell that the decision was made for
            // the launch's folder.
            asked.push_back(folder);
            return trusted;
        });
    AgentCLI::Launch launch;
    launch.arguments = {"-p", "--output-format", "stream-json"};
    if (row.inFolder) launch.cwd = "/work/cloned";
    launch.runner.command = row.runner;
    // Searched as an adjacent pair: the option without its value right behind it would not
    // restrict anything.
    const std::vector<std::string> restriction = {"--setting-sources", "user"};
    for (const AgentCLI *cli : {&AgentCLI::claude(), &AgentCLI::codex()}) {
        SCOPED_TRACE(cli->executable);
        const std::vector<std::string> arguments = cli->makeProcess(launch, kAppEnvironment, "/tools").arguments;
        const bool restricted = std::search(arguments.begin(), arguments.end(), restriction.begin(), restriction.end()) != arguments.end();
        EXPECT_EQ(restricted, cli == &AgentCLI::claude() && row.claudeRestricted);
        // What was asked for stays, in its order, ahead of the restriction.
        EXPECT_TRUE(std::search(arguments.begin(), arguments.end(), launch.arguments.begin(), launch.arguments.end()) != arguments.end());
    }
    if (row.policy != FolderTrustRow::Policy::None && row.inFolder) {
        // Stops the test before front() is called on an empty vector.
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), "/work/cloned");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AgentStartByFolderTrust,
    ::testing::Values(FolderTrustRow{"NoRecordIsNotTrusted", FolderTrustRow::Policy::None, true, "", true},
                      FolderTrustRow{"Untrusted", FolderTrustRow::Policy::Untrusted, true, "", true},
                      FolderTrustRow{"UntrustedThroughARunner", FolderTrustRow::Policy::Untrusted, true, "docker exec -i -w {cwd} box claude",
                                     true},
                      FolderTrustRow{"Trusted", FolderTrustRow::Policy::Trusted, true, "", false},
                      FolderTrustRow{"TrustedThroughARunner", FolderTrustRow::Policy::Trusted, true, "ssh host claude", false},
                      FolderTrustRow{"NoFolder", FolderTrustRow::Policy::Untrusted, false, "", false}),
    [](const ::testing::TestParamInfo<FolderTrustRow> &info) { return std::string(info.param.name); });

TEST(AgentFolderTrust, NamesTheFolderFilesThatConfigureTheAgents)
{
    const std::string folder = testing::makeTemporaryFolder("agent-settings");
    // A fresh folder reports nothing, so what is found later comes from the files written here.
    EXPECT_TRUE(AgentFolderTrust::settingsFiles(folder).empty());
    for (const std::string &name : AgentFolderTrust::settingsFileNames()) {
        // A name may include a subfolder, which a file stream would not create.
        fs::create_directories(fs::path(folder + "/" + name).parent_path());
        std::ofstream(folder + "/" + name) << "{}";
    }
    // Compares whole lists, so the order has to be that of settingsFileNames as well.
    EXPECT_EQ(AgentFolderTrust::settingsFiles(folder), AgentFolderTrust::settingsFileNames());
    // A dangling link is the folder's file too: the agent would follow it.
    fs::remove(folder + "/.mcp.json");
    // The target does not exist, so a test that follows links would overlook this entry and the
    // count below would fall by one.
    fs::create_symlink(folder + "/nowhere", folder + "/.mcp.json");
    EXPECT_EQ(AgentFolderTrust::settingsFiles(folder).size(), AgentFolderTrust::settingsFileNames().size());
}

TEST(AgentCLI, ATokenNeverGoesThroughARunner)
{
    // One rule, one blank test: a runner of Unicode blanks only is no
    // runner, so the agent runs here and with the token.
    struct Row {
        const char *runner;
        // The expected answer to four questions below: is the runner empty, does the tool come
        // first, is the token in the environment, and does launchCredential keep it.
        bool direct;
    };
    const Row rows[] = {
        {"", true},
        {" \t\n", true},
        {"\u00A0", true},
        {"\u3000\u2028 ", true},
        {"ssh build-host claude", false},
        {"\u00A0docker exec box claude", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.runner);
        AgentCLI::Launch launch;
        launch.credential = AssistantCredential::token("secret-token");
        launch.runner.command = row.runner;
        EXPECT_EQ(launch.runner.isEmpty(), row.direct);
        for (const AgentCLI *cli : {&AgentCLI::claude(), &AgentCLI::codex()}) {
            const SpawnRequest request = cli->makeProcess(launch, kAppEnvironment, "/tools");
            // Without a runner the tool's name leads the arguments; with one, the runner's first
            // word does, such as ssh.
            EXPECT_EQ(request.arguments.front() == cli->executable, row.direct) << cli->executable;
            const auto token = request.environment.find(cli->tokenVariable);
            // Compares the value as well as the name, since the fixed environment brings a token
            // variable of its own that must not pass for the one given here.
            const bool carried = token != request.environment.end() && token->second == "secret-token";
            EXPECT_EQ(carried, row.direct) << cli->executable;
        }
        // The credential decided on separately must follow the same rule as the environment of the
        // request.
        EXPECT_EQ(AgentCLI::launchCredential(launch.runner, launch.credential).isToken(), row.direct);
    }
}

TEST(AgentCLI, LabelsAndNotFoundSentence)
{
    AgentCLI::Launch launch;
    // Without a purpose the label is the bare name, with no colon left behind.
    EXPECT_EQ(AgentCLI::claude().childLabel(launch), "claude");
    launch.purpose = "auth status";
    EXPECT_EQ(AgentCLI::codex().childLabel(launch), "codex: auth status");
    EXPECT_EQ(AgentCLI::codex().notFoundMessage(),
              "The Codex CLI (`codex`) wasn't found on your PATH. Install it with `npm install -g @openai/codex`, then run `codex` once in a terminal to sign in.");
}

class AgentLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testing::makeTemporaryFolder("agents");
        previousPath = getenv("PATH") ? getenv("PATH") : "";
    }
    // The script is run as the runner command, so these tests need no agent installed. A second
    // call in one test overwrites the script of the first.
    AgentCLI::Launch launchOf(const std::string &agentScript)
    {
        writeExecutable(folder + "/fake-agent", agentScript);
        AgentCLI::Launch launch;
        launch.runner.command = folder + "/fake-agent";
        return launch;
    }
    std::string folder;
    std::string previousPath;
};

TEST_F(AgentLaunch, CaptureGivesTheWholeOutput)
{
    auto launch = launchOf("#!/bin/sh\necho one\necho two\n");
    // Two layers: the outer one tells whether an answer came, the inner one whether it holds
    // output. A time-out is an answer without output, not a missing answer.
    std::optional<std::optional<std::string>> result;
    AgentCLI::claude().capture(launch, std::chrono::seconds(10), [&](std::optional<std::string> bytes) { result = bytes; });
    spinUntil([&] { return result.has_value(); });
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(**result, "one\ntwo\n");
}

TEST_F(AgentLaunch, CaptureTimesOutEvenWhenAGrandchildHoldsThePipe)
{
    // The sleep in the background inherits standard output. Ending the direct child therefore need
    // not bring end of file, and a capture that waited for it would hang for up to 30 s.
    auto launch = launchOf("#!/bin/sh\necho partial\n(sleep 30 &)\nexec sleep 30\n");
    std::optional<std::optional<std::string>> result;
    const auto started = std::chrono::steady_clock::now();
    AgentCLI::claude().capture(launch, std::chrono::milliseconds(400), [&](std::optional<std::string> bytes) { result = bytes; });
    spinUntil([&] { return result.has_value(); });
    ASSERT_TRUE(result);
    // The line printed before the time-out is dropped: a capture gives the whole output or
    // nothing.
    EXPECT_FALSE(*result);
    // Far above the limit of 400 ms to allow for a slow machine, yet far below the 30 s of the
    // sleeps.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(AgentLaunch, CaptureDeadlineCountsFromTheCallEvenWhenTheQueueIsFull)
{
    // Every worker of the shared subprocess queue is busy: the read of the
    // capture waits behind them, but its deadline does not.
    std::atomic<bool> release{false};
    // One blocking job for each worker, so nothing queued afterwards can start until release is
    // set.
    const int workers = subprocessQueue().maxConcurrentOperationCount();
    for (int index = 0; index < workers; ++index)
        subprocessQueue().async([&] {
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    // exec keeps the process number, so the number the shell writes down is still right for the
    // sleep that replaces it.
    auto launch = launchOf("#!/bin/sh\necho $$ > \"" + folder + "/pid\"\nexec sleep 30\n");
    std::atomic<int> answers{0};
    std::atomic<bool> gotNothing{false};
    const auto started = std::chrono::steady_clock::now();
    auto race = AgentCLI::claude().capture(launch, std::chrono::milliseconds(300), [&](std::optional<std::string> bytes) {
        // Set before the count goes up, because the waiting test reads it as soon as it sees the
        // count.
        gotNothing = !bytes.has_value();
        ++answers;
    });
    ASSERT_TRUE(race);
    spinUntil([&] { return answers.load() > 0; });
    // Taken before the workers are released, so the time cannot include help from a free worker.
    const auto answeredAfter = std::chrono::steady_clock::now() - started;
    release = true;
    EXPECT_EQ(answers.load(), 1);
    EXPECT_TRUE(gotNothing.load());
    EXPECT_LT(answeredAfter, std::chrono::seconds(3));
    // The child was ended at the deadline, not when a worker came free.
    std::ifstream pidFile(folder + "/pid");
    pid_t child = 0;
    ASSERT_TRUE(pidFile >> child);
    // The entry under /proc stays for a process that has ended but is not yet reaped, so its
    // disappearance proves both.
    spinUntil([&] { return ::access(("/proc/" + std::to_string(child)).c_str(), F_OK) != 0; });
    EXPECT_NE(::access(("/proc/" + std::to_string(child)).c_str(), F_OK), 0) << "ended and reaped";
    // Lets the delayed read run to its end, so that a second answer would show in the count below.
    // It also keeps the captured locals alive until the queued jobs are done with them.
    subprocessQueue().waitUntilIdleBlocking();
    EXPECT_EQ(answers.load(), 1) << "answered once";
}

TEST_F(AgentLaunch, ACancelledCaptureEndsItsChildAndAnswersNothing)
{
    auto launch = launchOf("#!/bin/sh\necho $$ > \"" + folder + "/pid\"\necho partial\nexec sleep 30\n");
    std::atomic<int> answers{0};
    std::atomic<bool> gotNothing{false};
    auto race = AgentCLI::claude().capture(launch, std::chrono::seconds(30), [&](std::optional<std::string> bytes) {
        gotNothing = !bytes.has_value();
        ++answers;
    });
    ASSERT_TRUE(race);
    pid_t child = 0;
    // The file exists a moment before its number is written, so a successful read is required and
    // not just an existing file.
    spinUntil([&] {
        std::ifstream pidFile(folder + "/pid");
        return bool(pidFile >> child) && child > 0;
    });
    ASSERT_GT(child, 0);
    // Called twice on purpose: the second call must not produce a second answer.
    race->cancel();
    race->cancel();
    // Checked without pumping events, so the answer has to be there by the time cancel returns; it
    // does not wait for the 30 s limit.
    EXPECT_EQ(answers.load(), 1);
    EXPECT_TRUE(gotNothing.load());
    spinUntil([&] { return ::access(("/proc/" + std::to_string(child)).c_str(), F_OK) != 0; });
    EXPECT_NE(::access(("/proc/" + std::to_string(child)).c_str(), F_OK), 0) << "ended and reaped";

    // A capture that already has its output keeps it when cancelled later.
    auto done = launchOf("#!/bin/sh\necho whole\n");
    // Set after the output is stored, so a reader that sees it true also sees the finished text.
    std::atomic<bool> complete{false};
    std::string output;
    auto finished = AgentCLI::claude().capture(done, std::chrono::seconds(10), [&](std::optional<std::string> bytes) {
        output = bytes.value_or("<nothing>");
        complete = true;
    });
    spinUntil([&] { return complete.load(); });
    // Were the late cancel to answer again, the callback would replace the text with the
    // placeholder for nothing.
    finished->cancel();
    EXPECT_EQ(output, "whole\n");
}

TEST_F(AgentLaunch, AChildThatReadsNoneOfItsInputLosesItAndStillAnswers)
{
    // More input than a pipe holds: whichever comes first, the write or the
    // child closing its end, the write meets a pipe nobody reads. That
    // costs the child the rest of its input, never this process its life.
    auto launch = launchOf("#!/bin/sh\nexec 0<&-\necho answer\n");
    // 4 << 20 is 4194304 bytes, far beyond the 64 KiB that a Linux pipe holds by default, so the
    // write cannot finish by buffering alone.
    const std::string input(std::size_t(4) << 20, 'x');
    std::atomic<bool> answered{false};
    std::optional<std::string> result;
    auto race = AgentCLI::claude().readOutput(
        launch, input, std::chrono::seconds(10),
        [](const ChildTimeout &race, int output) { return race.readToEnd(output); },
        [&](std::optional<std::string> bytes) {
            // Stored before the flag, which the test thread reads first.
            result = std::move(bytes);
            answered = true;
        });
    ASSERT_TRUE(race);
    spinUntil([&] { return answered.load(); });
    // If no answer came, the test ends here and does not read a result that another thread may
    // still be writing.
    ASSERT_TRUE(answered.load());
    EXPECT_EQ(result, std::optional<std::string>("answer\n"));
}

TEST_F(AgentLaunch, PipedLaunchReportsAFailureToStart)
{
    AgentCLI::Launch launch;
    // The missing working folder makes the start itself fail, so the error comes back from launch
    // directly and no child has to be awaited.
    launch.cwd = folder + "/does-not-exist";
    auto piped = AgentCLI::claude().launch(launch);
    ASSERT_FALSE(piped);
    // Only the beginning is compared; what follows the colon is left open.
    EXPECT_TRUE(piped.error().message.starts_with("Could not launch claude: ")) << piped.error().message;
}

// A read that finds nothing gives up at its deadline, never before it: the
// fraction of a millisecond left at the last poll still counts.
TEST(ChildTimeoutRead, ASilentPipeIsReadUntilTheDeadline)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The deadline grows by 125 microseconds a round, from 5.000 ms to 5.875 ms. Cutting the
    // remaining time to whole milliseconds and stopping at 0 would return up to 0.875 ms early in
    // the last round.
    for (int round = 0; round < 8; ++round) {
        const auto deadline = ChildTimeout::Clock::now() + std::chrono::milliseconds(5) + std::chrono::microseconds(125 * round);
        ChildTimeout race(nullptr, deadline, nullptr);
        // The write end stays open and nothing is written, so neither data nor end of file can end
        // the read; the deadline has to.
        EXPECT_EQ(race.readChunks(fds[0], [](std::string_view) { return true; }), ChildTimeout::ReadEnd::failed);
        EXPECT_GE(ChildTimeout::Clock::now(), deadline) << "round " << round;
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(AgentCLIAvailability, ProbeAlongThePath)
{
    const std::string first = testing::makeTemporaryFolder("bin1");
    const std::string second = testing::makeTemporaryFolder("bin2");
    writeExecutable(second + "/claude", "#!/bin/sh\n");
    writeExecutable(first + "/claude", "#!/bin/sh\n");
    writeExecutable(first + "/codex", "#!/bin/sh\n", 0644); // not executable: passed over
    // Puts an empty entry between the two folders. claude is in both and must come from the first;
    // codex has no executable file in either and must be reported missing.
    auto table = AgentCLIAvailability::probe(first + "::" + second);
    EXPECT_EQ(table["claude"], AgentCLIAvailability::Status::installed(first + "/claude"));
    EXPECT_EQ(table["codex"], AgentCLIAvailability::Status::missing());
    // An empty path is still a completed probe, so the status is missing and not unknown.
    EXPECT_EQ(AgentCLIAvailability::probe("")["claude"], AgentCLIAvailability::Status::missing());
}

// The child of AgentCLIAvailability.AProbeRunningAtExitLetsTheProcessEnd:
// probes on threads of their own, as a refresh runs one, while the process
// exits and its statics go.
TEST(AgentCLIAvailabilityChild, ProbeWhileTheProcessExits)
{
    // An ordinary run of the suite skips this, since the body ends the whole process.
    if (!std::getenv("TAMB_PROBE_AT_EXIT")) GTEST_SKIP() << "only run as the child of AProbeRunningAtExitLetsTheProcessEnd";
    for (int thread = 0; thread < 4; ++thread)
        std::thread([] {
            // Loops without end, so some thread is likely to be in the middle of a probe at
            // whatever moment the exit comes.
            for (;;) (void)AgentCLIAvailability::probe("/nonexistent-tamb-folder");
        }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // exit runs the destructors of static objects while the detached threads keep going, which is
    // the overlap wanted here.
    std::exit(0);
}

// A refresh still probing when the app quits (it runs on a thread of its
// own, never joined) reads only what outlives the exit: the process ends
// with its own status, not a crash.
TEST(AgentCLIAvailability, AProbeRunningAtExitLetsTheProcessEnd)
{
    char self[PATH_MAX] = {};
    // readlink adds no NUL; the zeroed array and the byte held back provide it.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The overlap is a matter of timing, so a single clean exit would show little; the child is
    // run up to 40 times.
    for (int round = 0; round < 40; ++round) {
        SpawnRequest request;
        request.executable = self;
        request.arguments = {"--gtest_filter=AgentCLIAvailabilityChild.ProbeWhileTheProcessExits"};
        request.environment = currentEnvironment();
        // Turns off the skip in the child; the filter above keeps the child from running this test
        // again and starting children of its own.
        request.environment["TAMB_PROBE_AT_EXIT"] = "1";
        request.stdoutMode = SpawnRequest::Stdio::Null;
        request.stderrMode = SpawnRequest::Stdio::Null;
        auto child = spawnProcess(request);
        ASSERT_TRUE(child) << child.error().message;
        const auto status = waitForExitBlocking(child->pid(), std::chrono::seconds(20));
        ASSERT_TRUE(status) << "round " << round << ": the child did not end";
        // Expects a normal exit with code 0 and no signal; a crash in a probing thread would show
        // as a signal.
        EXPECT_EQ(*status, (ExitStatus{true, 0, false, 0})) << "round " << round << ": signal " << status->signal;
        // One crash is enough, and further rounds would only repeat the message.
        if (!status->exited) break;
    }
}

TEST(AgentCLIAvailability, RefreshAndMissingRules)
{
    const std::string empty = testing::makeTemporaryFolder("nothing");
    AgentCLIAvailability availability(empty, false);
    EXPECT_EQ(availability.status(AgentCLI::claude()).kind, AgentCLIAvailability::Status::Kind::Unknown);
    // Before the first refresh the status is unknown, and unknown must not be reported as missing.
    EXPECT_FALSE(availability.isMissing(ProviderKind::ClaudeCodeStreaming, ""));
    int changes = 0;
    auto connection = availability.changed.connect([&] { ++changes; });
    availability.refresh();
    availability.refresh(); // dropped while one runs
    spinUntil([&] { return !availability.refreshing(); });
    // Two calls, one run, one notification: the second call neither queues another run nor signals
    // by itself.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(availability.isMissing(ProviderKind::ClaudeCodeStreaming, ""));
    // A runner of blanks counts as none, so the tool is expected on the local path and found to be
    // absent.
    EXPECT_TRUE(availability.isMissing(ProviderKind::Codex, "  \n"));
    // With a real runner the tool is started elsewhere, so its absence from the local path says
    // nothing.
    EXPECT_FALSE(availability.isMissing(ProviderKind::Codex, "docker exec box codex"));
    // A provider without a command line tool has nothing that could be missing.
    EXPECT_FALSE(availability.isMissing(ProviderKind::Claude, ""));
}

} // namespace tamb
