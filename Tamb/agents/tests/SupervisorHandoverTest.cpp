// The whole cycle with real processes: an application registers children
// with a real wl-supervisor, is SIGKILLed, and the next instance claims
// the held sessions through SupervisorHandover.

#include "agents/ChildProcesses.h"
#include "agents/SupervisorHandover.h"

#include "ProcessTestSupport.h"

#include "foundation/testing/TestEnvironment.h"

#include "wire/WireMessage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tamb {

using wire::WireMessage;
namespace {

using namespace testing;
using SteadyClock = std::chrono::steady_clock;

std::string binary(const std::string &name)
{
    return tamb::testing::binaryDir() + "/bin/" + name;
}

// Exit statuses tell the fates apart: one child ends on SIGTERM, one needs SIGKILL, and three live
// on until a claimant keeps or refuses them. The order matters: the claim starts only after the
// log says that the sessions are held, and the keeper's own exit is awaited before its log is
// judged.
TEST(SupervisorHandoverCycle, AKilledApplicationsSessionsAreHeldAndClaimedByTheNext)
{
    // Writing to a pipe or socket whose other end has closed now fails with EPIPE instead of
    // ending the whole test process.
    std::signal(SIGPIPE, SIG_IGN);
    // Must run before the fork: the children belong to the application, and this process can read
    // their exit statuses further down only because it inherits them when the application dies.
    startReaper();
    const std::string folder = tamb::testing::makeTemporaryFolder("sv");
    const std::string instance = SupervisorRendezvous::instanceNameFor("/opt/tamb-under-test");
    const std::string logPath = folder + "-app.log";
    const std::string grandchildFile = folder + "-grandchild";

    // The first instance, its standard error (and its keeper's) in a file.
    int report[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copy that dup2 puts on
    // descriptor 1 does not carry the flag and stays open.
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const std::string app = binary("keeper_test_app"), keeper = binary("wl-supervisor");
    const pid_t first = ::fork();
    if (first == 0) {
        ::setpgid(0, 0);
        ::setenv("GRANDCHILD_FILE", grandchildFile.c_str(), 1);
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(report[1], 1);
        ::dup2(log, 2);
        ::execl(app.c_str(), app.c_str(), keeper.c_str(), folder.c_str(), instance.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(report[1]);
    // The application reports its pids as one line on standard output. The newline marks the line
    // as complete and is cut off before parsing.
    const std::string line = readUntil(report[0], "\n", 10s);
    ::close(report[0]);
    const auto pids = WireMessage::parse(line.substr(0, line.find('\n')));
    ASSERT_TRUE(pids) << line << readFileText(logPath);
    const auto pidOf = [&](const char *name) { return pid_t(*pids->integer(name)); };
    const pid_t leader = pidOf("leader"), stubborn = pidOf("stubborn"), keep = pidOf("keep"), decline = pidOf("decline"),
                shell = pidOf("shell"), keeperPid = pidOf("keeper");
    ASSERT_GT(keeperPid, 0);
    // Waiting for the newline, not just for the file, keeps a half-written number from being read
    // as a pid.
    ASSERT_TRUE(waitForFileText(grandchildFile, "\n"));
    const pid_t grandchild = std::stoi(readFileText(grandchildFile));
    // Taken while the process surely has its pid: pid and start time together identify it, so a
    // later process that reuses the number is not mistaken for it.
    const double grandchildStart = *ChildProcesses::startTime(grandchild);

    // The application dies without a word.
    const auto killed = SteadyClock::now();
    // SIGKILL cannot be caught, so the application gets no chance to end its children or say
    // goodbye to the keeper.
    ASSERT_EQ(::kill(first, SIGKILL), 0);

    auto leaderExit = waitForExit(leader, 3s);
    ASSERT_TRUE(leaderExit);
    EXPECT_EQ(leaderExit->signal, SIGTERM);
    EXPECT_TRUE(waitUntilGone(grandchild, grandchildStart)) << "its whole process group";
    auto stubbornExit = waitForExit(stubborn, 4s);
    ASSERT_TRUE(stubbornExit);
    EXPECT_EQ(stubbornExit->signal, SIGKILL);
    // The lower bound proves that SIGKILL came after a grace period and not together with SIGTERM.
    EXPECT_GE(SteadyClock::now() - killed, 1900ms);
    // The three are keep, decline and shell. Waiting for this line also makes sure the keeper has
    // noticed the death before anyone claims.
    ASSERT_TRUE(waitForFileText(logPath, "app detached — holding 3 session(s) for 30s")) << readFileText(logPath);
    EXPECT_FALSE(hasExited(keep));
    EXPECT_FALSE(hasExited(shell));

    // The next instance.
    SupervisorRendezvous::Location location{folder, instance, std::nullopt, ::getpid()};
    SupervisorHandover handover{SupervisorRendezvous(location)};
    RecordingClaimant terminals("terminal:", SupervisorRefusal::hangUp, RecordingClaimant::keeping({"terminal:SHELL"}));
    RecordingClaimant assistants("assistant:", SupervisorRefusal::terminate, RecordingClaimant::keeping({"assistant:keep"}));
    RecordingClaimant nobody("codex:", SupervisorRefusal::terminate, RecordingClaimant::keepingNone());
    // Each claimant is offered just the keys with its prefix, whatever its place in this list.
    handover.claimSessions({&terminals, &nobody, &assistants});

    EXPECT_EQ(terminals.offered, (std::vector<SupervisorOffer>{{"terminal:SHELL", "shell=/bin/sh|cwd=/"}}));
    EXPECT_EQ(assistants.offered, (std::vector<SupervisorOffer>{{"assistant:decline", "meta of assistant:decline"},
                                                                {"assistant:keep", "meta of assistant:keep"}}));
    EXPECT_TRUE(nobody.offered.empty());
    // A claimant without a single offer is still told, exactly once, that the handover is over.
    EXPECT_EQ(nobody.finished, 1);
    // The refused session is listed too: adoption comes before the claimant's choice, and only the
    // kept one shows up in `kept`.
    EXPECT_EQ(assistants.adoptedKeys(), (std::vector<std::string>{"assistant:decline", "assistant:keep"}));

    // The declined agent's group was terminated.
    auto declined = waitForExit(decline, 3s);
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->signal, SIGTERM);

    // The kept agent: its live pipes and exactly what it wrote meanwhile.
    ASSERT_EQ(assistants.kept.size(), 1u);
    AdoptedChild &agent = assistants.kept.front();
    EXPECT_EQ(agent.pid, keep);
    EXPECT_EQ(agent.meta, "meta of assistant:keep");
    EXPECT_FALSE(agent.lossy);
    EXPECT_EQ(agent.buffered, (std::map<std::string, std::string>{{"stderr", "early-err"}, {"stdout", "early-out"}}));
    ASSERT_EQ(agent.handles.size(), 3u);
    ASSERT_EQ(::write(agent.handles.at("stdin")->descriptor(), "again\n", 6), 6);
    EXPECT_EQ(readUntil(agent.handles.at("stdout")->descriptor(), "\n"), "echo:again\n");
    EXPECT_TRUE(ChildHandle::adopted(agent.pid, agent.start).isRunning());

    ASSERT_EQ(terminals.kept.size(), 1u);
    AdoptedChild &terminal = terminals.kept.front();
    EXPECT_EQ(terminal.buffered, (std::map<std::string, std::string>{{"pty", "pty-ready"}}));
    ASSERT_EQ(::write(terminal.handles.at("pty")->descriptor(), "x\n", 2), 2);
    // Searched for, not compared: a terminal may echo the typed x and turn line ends into CR LF
    // around the answer.
    EXPECT_NE(readUntil(terminal.handles.at("pty")->descriptor(), "pty:x").find("pty:x"), std::string::npos);

    // Everything was claimed or declined; bye let the keeper go at once.
    ASSERT_TRUE(waitForExit(keeperPid, 3s));
    // Read after the keeper's exit, so no line of it can still be on its way.
    const std::string log = readFileText(logPath);
    EXPECT_NE(log.find("[wl-supervisor] handed assistant:keep (pid " + std::to_string(keep) + ") to the claimant"), std::string::npos);
    EXPECT_EQ(log.find("claimant finished — terminating"), std::string::npos) << log;
    // The kept agent outlives the keeper that held it.
    EXPECT_FALSE(hasExited(keep));

    // Adopted children are ours to end now.
    ChildHandle::adopted(agent.pid, agent.start).end();
    EXPECT_TRUE(waitForExit(keep, 3s));
    ChildHandle::adopted(terminal.pid, terminal.start).end();
    EXPECT_TRUE(waitForExit(shell, 3s));
}

} // namespace
} // namespace tamb
