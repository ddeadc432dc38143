#include "agents/ChildProcesses.h"
#include "agents/SupervisorClaimant.h"
#include "wire/WireMessage.h"

#include "ProcessTestSupport.h"

#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tamb {

using wire::WireMessage;
namespace {

using namespace testing;

struct LabelRow {
    const char *name;
    std::string executable;
    std::vector<std::string> arguments;
    std::string label;
};

class ChildLabels : public ::testing::TestWithParam<LabelRow> {};

TEST_P(ChildLabels, NameAndFirstShortOperand)
{
    EXPECT_EQ(ChildProcesses::label(GetParam().executable, GetParam().arguments), GetParam().label);
}

// For env the first argument takes the place of the executable. Arguments that begin with a dash
// are skipped but their values are not, so git -C /path status is labelled with /path. An operand
// of 20 characters is kept and one of 21 is dropped; the accented row would be over that limit if
// its UTF-8 bytes were counted.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChildLabels,
    ::testing::Values(LabelRow{"EnvRunsItsFirstArgument", "/usr/bin/env", {"node", "worker.js", "--stdio"}, "node worker.js"},
                      LabelRow{"OptionsAreSkipped", "/usr/bin/env", {"node", "--max-old-space-size=4096", "worker.js"}, "node worker.js"},
                      LabelRow{"NoOperand", "/usr/bin/env", {"claude", "-p"}, "claude"},
                      LabelRow{"GitDashC", "/usr/bin/git", {"-C", "/path", "status"}, "git /path"},
                      LabelRow{"TwentyOneCharacters", "/bin/cat", {"abcdefghijklmnopqrstu"}, "cat"},
                      LabelRow{"TwentyCharacters", "/bin/cat", {"abcdefghijklmnopqrst"}, "cat abcdefghijklmnopqrst"},
                      LabelRow{"CharactersNotBytes", "/bin/cat", {"ééééééééééééééééééé"}, "cat ééééééééééééééééééé"},
                      LabelRow{"NoExecutable", "", {}, "?"}, LabelRow{"BareEnv", "/usr/bin/env", {}, "env"}),
    [](const auto &info) { return std::string(info.param.name); });

// Runs the script through /bin/sh and returns the task for it. `process` stays with the caller
// because the tests read from its pipe descriptors or pass them on; they exist only when `pipes`
// is true.
std::shared_ptr<ChildTask> startChild(const std::string &script, SpawnedProcess &process, bool pipes = false)
{
    const SpawnRequest request = shellRequest(script, pipes);
    Result<SpawnedProcess> spawned = spawnProcess(request);
    EXPECT_TRUE(spawned);
    process = std::move(*spawned);
    return ChildTask::fromSpawned(process, request);
}

// The file name is fixed, so a second call with the same folder replaces the first script.
std::string writeScript(const std::string &folder, const std::string &body)
{
    const std::string path = folder + "/keeper.sh";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before it is made executable and run.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0700);
    return path;
}

class ChildProcessesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Writing to a keeper that has gone could otherwise raise SIGPIPE and end the whole test
        // program; ignored, the write fails with an error instead.
        std::signal(SIGPIPE, SIG_IGN);
        startReaper();
        folder = tamb::testing::makeTemporaryFolder("cp");
    }
    // The folder, instance name and process id given here are the parts from which the tests build
    // the expected socket path, <folder>/0badcafe-<pid>.sock.
    ChildProcesses::Configuration configuration(std::optional<std::string> keeper)
    {
        return {std::move(keeper), SupervisorRendezvous({folder, "0badcafe", std::nullopt, ::getpid()})};
    }
    std::string folder;
};

TEST_F(ChildProcessesTest, MessagesToTheKeeperCarryExactlyTheirFields)
{
    // A keeper that only records what it is sent.
    const std::string keeper = writeScript(folder, "exec cat > \"$1.dump\"");
    // Held by pointer so that the test can end the registry before it reads the recording: cat
    // keeps writing until its input closes.
    auto registry = std::make_unique<ChildProcesses>(configuration(keeper));
    SpawnedProcess plainProcess, agentProcess;
    auto plain = startChild("sleep 30", plainProcess);
    auto agent = startChild("sleep 30", agentProcess, true);

    // Without a HoldRequest the policy is killOnDetach, and the message has no key, meta,
    // holdSeconds or fds.
    registry->registerChild(plain, ChildProcesses::label(*plain));
    const pid_t keeperPid = registry->supervisorProcessId();
    ASSERT_GT(keeperPid, 0) << "the first registration starts the keeper";
    registry->registerChild(agent, "agent", HoldRequest{"assistant:x", "m", 30},
                            {{"stdout", agentProcess.stdoutDescriptor()}, {"stdin", agentProcess.stdinDescriptor()},
                             {"stderr", agentProcess.stderrDescriptor()}});
    EXPECT_EQ(registry->supervisorProcessId(), keeperPid) << "later messages reuse it";
    registry->release(agent->pid());
    registry->detach(120);
    EXPECT_TRUE(registry->isHeld(plain->pid()) == false);
    registry.reset(); // the channel closes; the recording keeper ends
    ASSERT_TRUE(waitUntilReaped(keeperPid)) << "the keeper is reaped once it ends";

    const std::string socketPath = folder + "/0badcafe-" + std::to_string(::getpid()) + ".sock";
    EXPECT_EQ(readFileText(folder + "/0badcafe.current"), socketPath) << "published for the next instance";
    std::vector<WireMessage> lines;
    std::istringstream dump(readFileText(socketPath + ".dump"));
    for (std::string line; std::getline(dump, line);) lines.push_back(*WireMessage::parse(line));
    // Two registrations, one release and one detach, in the order of the calls above.
    ASSERT_EQ(lines.size(), 4u);

    std::vector<std::string> keys;
    for (const auto &[key, value] : lines[0].fields.items()) keys.push_back(key);
    // The whole list is compared, so a field added to the message, such as the label, fails the
    // test.
    EXPECT_EQ(keys, (std::vector<std::string>{"op", "pgid", "pid", "policy", "start"}));
    EXPECT_EQ(lines[0].string("policy"), "killOnDetach");
    EXPECT_EQ(lines[0].integer("pid"), plain->pid());
    EXPECT_EQ(lines[0].integer("pgid"), plain->pid()) << "launched in a group of its own";
    // The child must still be running here, since its start time is read again for the comparison.
    // A difference below one microsecond is accepted because the recorded value has been through
    // JSON text.
    EXPECT_LT(std::abs(*lines[0].number("start") - *ChildProcesses::startTime(plain->pid())), 0.000001);

    EXPECT_EQ(lines[1].string("policy"), "hold");
    EXPECT_EQ(lines[1].string("key"), "assistant:x");
    EXPECT_EQ(lines[1].string("meta"), "m");
    EXPECT_EQ(lines[1].number("holdSeconds"), 30);
    // The roles come sorted by name, not in the order of registration, which was stdout, stdin,
    // stderr.
    EXPECT_EQ(lines[1].find("fds")->dump(), R"(["stderr","stdin","stdout"])");
    EXPECT_EQ(lines[2].fields, (wire::Json{{"op", "release"}, {"pid", int64_t(agent->pid())}}));
    EXPECT_EQ(lines[3].fields, (wire::Json{{"op", "detach"}, {"holdSeconds", 120.0}}));
    ::kill(plain->pid(), SIGKILL);
    ::kill(agent->pid(), SIGKILL);
}

TEST_F(ChildProcessesTest, AnAdoptedChildIsHeldAgainWithItsRecordedStart)
{
    const std::string keeper = writeScript(folder, "exec cat > \"$1.dump\"");
    auto registry = std::make_unique<ChildProcesses>(configuration(keeper));
    SpawnedProcess process;
    auto task = startChild("sleep 30", process, true);
    AdoptedChild child;
    child.key = "assistant:old";
    child.pid = task->pid();
    child.start = 1234.5; // as registered by the previous instance, not read again
    // Only two of the three pipes are handed on, so the recorded fds must name two roles.
    child.handles["stdout"] = FileHandle::adopt(process.takeStdout());
    child.handles["stdin"] = FileHandle::adopt(process.takeStdin());
    // The key given here is the one registered, not child.key. The hold time is not passed, yet
    // the recorded message must say 30 seconds.
    child.registerWith(*registry, "assistant:new", "meta", "adopted");
    EXPECT_TRUE(registry->isHeld(task->pid()));
    ASSERT_EQ(registry->descriptions().size(), 1u);
    EXPECT_FALSE(registry->descriptions().front().running) << "adopted: no running value";
    EXPECT_EQ(registry->descriptions().front().label, "adopted");
    registry->release(task->pid());
    EXPECT_TRUE(registry->descriptions().empty()) << "an adopted child's description goes with its release";
    // Asked for now, because the registry that knows the pid is destroyed on the next line.
    const pid_t keeperPid = registry->supervisorProcessId();
    registry.reset();
    ASSERT_TRUE(waitUntilReaped(keeperPid));

    std::istringstream dump(readFileText(folder + "/0badcafe-" + std::to_string(::getpid()) + ".sock.dump"));
    std::string first;
    std::getline(dump, first);
    const auto message = WireMessage::parse(first);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->string("key"), "assistant:new");
    EXPECT_EQ(message->string("policy"), "hold");
    EXPECT_EQ(message->number("start"), 1234.5);
    EXPECT_EQ(message->number("holdSeconds"), 30);
    // The test sets no group on the AdoptedChild; the message must still name one, and it equals
    // the child's pid.
    EXPECT_EQ(message->integer("pgid"), task->pid());
    EXPECT_EQ(message->find("fds")->dump(), R"(["stdin","stdout"])");
    ::kill(task->pid(), SIGKILL);
}

TEST_F(ChildProcessesTest, AMissingKeeperIsReportedOnceAndNeverRetried)
{
    // Declared before the registry so that whatever the registry logs, from its construction on,
    // lands in the captured file.
    StderrCapture log;
    ChildProcesses registry(configuration(folder + "/no-such-keeper"));
    SpawnedProcess process;
    auto child = startChild("sleep 30", process);
    registry.registerChild(child, "one");
    // The same pid a second time: it must neither try the keeper again nor add a second
    // description, so the count below stays at 1.
    registry.registerChild(child, "again");
    registry.detach(30);
    EXPECT_TRUE(registry.supervisorFailed());
    EXPECT_EQ(log.count("no wl-supervisor — children won't be reaped if the app is killed"), 1);
    EXPECT_EQ(registry.descriptions().size(), 1u) << "the registry works without a keeper";
    ::kill(child->pid(), SIGKILL);
}

TEST_F(ChildProcessesTest, AKeeperThatDiedIsReportedOnce)
{
    StderrCapture log;
    // A keeper that goes away after its first message.
    ChildProcesses registry(configuration(writeScript(folder, "read line; exit 0")));
    // The first message starts the keeper, whose script reads this one line and exits.
    registry.detach(30);
    const pid_t keeper = registry.supervisorProcessId();
    ASSERT_GT(keeper, 0);
    // Waiting here makes the outcome independent of timing: before the keeper has ended, the sends
    // below could still succeed.
    ASSERT_TRUE(waitUntilReaped(keeper)) << "a keeper that died is reaped before any send fails";
    // Several sends into the closed channel, which together may log only one line.
    for (int attempt = 0; attempt < 3; ++attempt) registry.detach(30);
    EXPECT_TRUE(registry.supervisorFailed());
    EXPECT_EQ(log.count("wl-supervisor channel closed — crash-path reaping is off"), 1);
}

TEST_F(ChildProcessesTest, TerminateUnheldSparesHeldChildrenAndKillsWhatIgnoresSigterm)
{
    StderrCapture quiet;
    ChildProcesses registry(configuration(folder + "/no-such-keeper"));
    // Nothing is registered yet, so the call has to return at once instead of sitting out a grace
    // period.
    const auto started = std::chrono::steady_clock::now();
    registry.terminateUnheld();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 50ms) << "nothing to wait for";

    SpawnedProcess politeProcess, stubbornProcess, heldProcess;
    auto polite = startChild("sleep 30", politeProcess);
    // The trap is set before "ready" is printed, so reading that line proves SIGTERM is already
    // ignored. Without it the signal could arrive first and end the shell as politely as the other
    // one. An ignored signal stays ignored in programs the shell starts, so the sleep survives
    // SIGTERM as well.
    auto stubborn = startChild("trap '' TERM; echo ready; sleep 30 & wait; wait", stubbornProcess, true);
    ASSERT_EQ(readUntil(stubbornProcess.stdoutDescriptor(), "\n"), "ready\n");
    auto held = startChild("sleep 30", heldProcess);
    registry.registerChild(polite, "polite");
    registry.registerChild(stubborn, "stubborn");
    registry.registerChild(held, "held", HoldRequest{"terminal:T", "", 30}, {});

    registry.terminateUnheld();
    auto politeExit = polite->waitUntilExit(1s);
    ASSERT_TRUE(politeExit);
    EXPECT_EQ(politeExit->signal, SIGTERM);
    auto stubbornExit = stubborn->waitUntilExit(1s);
    ASSERT_TRUE(stubbornExit);
    // The signal that ended it tells the steps apart: SIGTERM sufficed for the polite child, while
    // this one needed SIGKILL.
    EXPECT_EQ(stubbornExit->signal, SIGKILL);
    EXPECT_TRUE(held->isRunning());

    // Release only lifts the hold; it takes the following terminateUnheld to end the child.
    registry.release(held->pid());
    EXPECT_FALSE(registry.isHeld(held->pid()));
    registry.terminateUnheld();
    EXPECT_TRUE(held->waitUntilExit(1s));
    for (const auto &task : {polite, stubborn, held}) EXPECT_TRUE(waitUntilReaped(task->pid()));
}

TEST_F(ChildProcessesTest, AnAdoptedHandleNeverSignalsAReusedPid)
{
    SpawnedProcess process;
    auto task = startChild("sleep 30", process);
    const double start = *ChildProcesses::startTime(task->pid());
    // A pid together with its start time identifies a process. The same pid with a start one
    // second earlier stands for a child that has ended and whose number was given to another
    // process.
    ChildHandle reused = ChildHandle::adopted(task->pid(), start - 1);
    EXPECT_FALSE(reused.isRunning());
    reused.end();
    const auto before = std::chrono::steady_clock::now();
    // Must return at once although a process with this pid is alive, since it is not the one the
    // handle means.
    reused.waitUntilExit();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
    // 200 ms without an exit show that end() sent nothing to the process now using the pid.
    EXPECT_FALSE(task->waitUntilExit(200ms)) << "never signalled";

    ChildHandle same = ChildHandle::adopted(task->pid(), start);
    EXPECT_TRUE(same.isRunning());
    same.end();
    same.waitUntilExit();
    EXPECT_FALSE(same.isRunning());
    auto exit = task->waitUntilExit(1s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->signal, SIGTERM);
    // Pid 0 is no child: to kill(2) it means the caller's own process group, so such a handle must
    // not count as running.
    EXPECT_FALSE(ChildHandle::adopted(0, 0).isRunning());
}

} // namespace
} // namespace tamb
