// The shell of a pseudo-terminal goes through the foundation's one pidfd
// path: the process-wide reaper reaps a shell of ours and reports its end,
// and terminate() kills one that will not go.

#include "foundation/ProcessHandle.h"
#include "foundation/Spawn.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "terminal/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace tamb {
namespace {

using tamb::testing::runUntil;

PseudoTerminal::Launch shellRunning(const std::string &script)
{
    PseudoTerminal::Launch launch;
    launch.executable = "/bin/sh";
    launch.arguments = {"-c", script};
    launch.environment = currentEnvironment();
    launch.workingDirectory = "/";
    return launch;
}

bool ptyProcessGone(pid_t pid) { return ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; }

TEST(PseudoTerminal, TheReaperReapsItsShellAndItsExitStatusIsReported)
{
    PseudoTerminal terminal;
    std::optional<std::optional<int>> ended;
    terminal.setCallbacks({[](std::string_view) {}, [&](std::optional<int> code) { ended = code; }});
    ASSERT_TRUE(terminal.start(shellRunning("sleep 0.3; exit 3"), 80, 24));
    const pid_t pid = terminal.shellPid();
    ASSERT_GT(pid, 0);
    // Other tests' children may come and go from the reaper meanwhile: ask
    // about this shell only.
    EXPECT_TRUE(processAwaitsReaper(pid)) << "the shell is the reaper's to reap";
    ASSERT_TRUE(runUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(*ended, std::optional<int>(3));
    EXPECT_TRUE(ptyProcessGone(pid)) << "reaped, no zombie left";
    EXPECT_TRUE(runUntil([&] { return !processAwaitsReaper(pid); }));
}

TEST(PseudoTerminal, TerminateKillsAShellOfOursThatIgnoresTheRequest)
{
    const std::string marker = testing::makeTemporaryFolder("pty-trap") + "/ready";
    PseudoTerminal terminal;
    terminal.setCallbacks({[](std::string_view) {}, [](std::optional<int>) {}});
    ASSERT_TRUE(terminal.start(shellRunning("trap '' TERM HUP; : > '" + marker + "'; while :; do sleep 0.05; done"), 80, 24));
    const pid_t pid = terminal.shellPid();
    ASSERT_TRUE(runUntil([&] { return ::access(marker.c_str(), F_OK) == 0; }));
    terminal.terminate();
    EXPECT_FALSE(terminal.isRunning());
    EXPECT_TRUE(runUntil([&] { return ptyProcessGone(pid); }, std::chrono::seconds(6)));
}

} // namespace
} // namespace tamb
