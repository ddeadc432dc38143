/*
 * Checks that a shell outlives the application that started it and can be taken over by the next
 * one. A helper program plays the earlier instance: it starts two shells, leaves them with the
 * keeper and prints their pids. The test then claims both through a SupervisorHandover, which
 * parks them in a TerminalHandover; one is reattached to a session with the same id, the other is
 * left to be hung up. A second test feeds AdoptedChild values straight to the TerminalHandover to
 * see which it accepts.
 */
#include "TerminalTestSupport.h"
#include "agents/SupervisorHandover.h"
#include "agents/SupervisorRendezvous.h"
#include "assistant/claude/ClaudeTerminalIntegration.h"
#include "foundation/Spawn.h"
#include "foundation/StorageDirectories.h"
#include "foundation/testing/TestEnvironment.h"
#include "terminal/PseudoTerminal.h"
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalHandover.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"
#include "foundation/ShellQuoting.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tamb {
namespace {

using namespace std::chrono_literals;

// Searches the scrollback as well as the screen, from the oldest row down, and returns the first
// match.
std::optional<int64_t> rowOf(const TerminalEmulator &emulator, const std::string &needle)
{
    for (int64_t row = emulator.firstRow(); row < emulator.firstRow() + emulator.bufferLineCount(); ++row)
        if (emulator.lineText(row).find(needle) != std::string::npos) return row;
    return std::nullopt;
}

// Signal 0 only asks whether the process exists, and a zombie still answers. The third field of
// /proc's stat file is therefore read too: state Z means the shell has exited and merely awaits
// its parent.
bool gone(pid_t pid)
{
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    stat >> pidText >> name >> state;
    return state == "Z";
}

TEST(TerminalRestartTest, AHeldShellComesBackWithItsScreenAndTheOutputMeanwhile)
{
    if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP() << "bash is not installed";
    // Writing to a pipe or socket whose other end has closed then fails with an error instead of
    // killing the test process.
    std::signal(SIGPIPE, SIG_IGN);
    setenv("SHELL", "/bin/bash", 1);
    const std::string app = std::filesystem::canonical(testing::binaryDir() + "/bin/terminal_restart_app");
    const std::string integration = testing::integrationFolder();
    const Uuid claimed = Uuid::random(), unclaimed = Uuid::random();

    // The previous instance: two shells, held by its keeper when it quits.
    SpawnRequest request;
    request.executable = app;
    const std::string workFolder = testing::makeTemporaryFolder("work");
    // The helper reads these by position: the claimed id, the unclaimed id, the work folder, the
    // prompt command.
    request.arguments = {claimed.toString(), unclaimed.toString(), workFolder,
                         "source " + shellWord(integration + "/tamb-integration.bash")};
    request.environment = currentEnvironment();
    request.stderrMode = SpawnRequest::Stdio::Inherit;
    CaptureOptions options;
    options.timeout = 30s;
    auto run = runAndCaptureBlocking(request, options);
    ASSERT_TRUE(run);
    // The exit code tells how far the helper got: 2 for bad arguments, 3 when a prompt was not
    // ready in time, 4 when the first line never showed.
    ASSERT_TRUE(run->status.exited && run->status.code == 0) << run->status.code << run->standardError;
    std::istringstream pids(run->standardOutput);
    pid_t claimedShell = 0, unclaimedShell = 0;
    pids >> claimedShell >> unclaimedShell;
    ASSERT_GT(claimedShell, 0);
    ASSERT_GT(unclaimedShell, 0);
    // The first shell prints its second line half a second after the quit,
    // while the keeper holds it, and then leaves a mark in its folder.
    const auto markDeadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(workFolder + "/during.mark") && std::chrono::steady_clock::now() < markDeadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(workFolder + "/during.mark"));

    // The next instance claims the held shells.
    auto runtime = appRuntimeDirectory();
    ASSERT_TRUE(runtime);
    // Built from the helper's path, not this test's, since the shells were left behind by that
    // program.
    SupervisorRendezvous::Location location{*runtime + "/sv", SupervisorRendezvous::instanceNameFor(app), std::nullopt, ::getpid()};
    SupervisorHandover supervisorHandover{SupervisorRendezvous(location)};
    TerminalHandover handover;
    supervisorHandover.claimSessions({&handover});
    ASSERT_EQ(handover.parkedCount(), 2u);

    // The id must be the one given to the helper, as it is what links the parked shell to this
    // session.
    auto session = TerminalSession::create(claimed, nullptr, &handover);
    ASSERT_TRUE(session->reattachIfHeld(80, 24));
    // The blanks around the stored title are trimmed.
    session->restoreTitle(std::string(" make test "), true);
    EXPECT_EQ(session->title(), "make test");
    EXPECT_TRUE(session->adoptedShell());
    EXPECT_EQ(session->terminal().driver().shellPid(), claimedShell);
    const TerminalEmulator &emulator = session->terminal().emulator();
    // The command sent was "echo before-$((1+1))", so "before-2" can match only the shell's
    // output, never the echoed command line. The same holds for "during-4" and "after-6".
    const auto before = rowOf(emulator, "before-2");
    // What the keeper had not read yet is still in the terminal's buffer.
    testing::runUntil([&] { return rowOf(emulator, "during-4").has_value(); });
    const auto during = rowOf(emulator, "during-4");
    ASSERT_TRUE(before) << "the saved screen";
    ASSERT_TRUE(during) << "the output held meanwhile";
    EXPECT_LT(*before, *during);

    // The same shell goes on live.
    session->terminal().send("echo after-$((3+3)) $$\r");
    ASSERT_TRUE(testing::runUntil([&] { return rowOf(emulator, "after-6 " + std::to_string(claimedShell)).has_value(); }));
    EXPECT_FALSE(session->isIdle());
    // A second start does nothing while the adopted shell runs.
    session->start("/", {});
    EXPECT_EQ(session->terminal().driver().shellPid(), claimedShell);

    // Nobody took the other shell: it is hung up when the hold ends.
    EXPECT_FALSE(gone(unclaimedShell));
    handover.hangUpUnclaimed();
    EXPECT_TRUE(testing::runUntil([&] { return gone(unclaimedShell); }));
    EXPECT_EQ(handover.parkedCount(), 0u);

    session->terminate();
    EXPECT_TRUE(testing::runUntil([&] { return gone(claimedShell); }));
}

TEST(TerminalHandoverTest, DeclinesEndedChildrenAndKeysWithoutASession)
{
    TerminalHandover handover;
    // The read end of a pipe stands in for the terminal; adopting needs only an open handle under
    // "pty".
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[1]);
    AdoptedChild good;
    good.key = "terminal:" + Uuid::random().toString();
    for (char &c : good.key) c = char(std::tolower(c)); // lower-case hex is the same id
    good.key.replace(0, 9, "terminal:");
    good.pid = ::getpid();
    good.handles["pty"] = std::make_shared<FileHandle>(pipeEnds[0]);
    // The variants are copies sharing one file handle, so each differs from the good child in a
    // single respect.
    AdoptedChild ended = good;
    ended.ended = true;
    AdoptedChild noSession = good;
    noSession.key = "terminal:not-a-uuid";
    AdoptedChild noPty = good;
    noPty.handles.clear();
    // The refused children come first: a final count of 1 then shows that none of them was parked.
    EXPECT_FALSE(handover.adopt(ended));
    EXPECT_FALSE(handover.adopt(noSession));
    EXPECT_FALSE(handover.adopt(noPty));
    EXPECT_TRUE(handover.adopt(good));
    // The prefix "terminal:" is 9 characters long; the id follows it.
    const auto session = Uuid::parse(good.key.substr(9));
    EXPECT_TRUE(handover.hasParked(*session));
    // Asking for an unknown id returns nothing and leaves the parked child in place.
    EXPECT_FALSE(handover.take(Uuid::random()));
    EXPECT_EQ(handover.parkedCount(), 1u);
}

} // namespace
} // namespace tamb
