/*
 * Checks the start time read for a pid and the identity test built on it, against the test
 * process, sleeping children and pids without a process. The system can hand a pid out again, so a
 * process is known by its pid together with its start time in microseconds. The child tests spawn
 * a sleeper, read its start while it lives, then kill and reap it.
 */
#include "foundation/ProcessStartTime.h"

#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace tamb {

namespace {

int64_t nowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Runs the executable with the argument 30, long enough for a sleep to outlast the checks. A
// failed spawn is recorded here and gives an empty SpawnedProcess, so callers assert a pid above 0
// before going on: kill takes 0 and negative pids as process groups.
SpawnedProcess startSleeper(const std::string &executable = "/bin/sleep")
{
    SpawnRequest request;
    request.executable = executable;
    request.arguments = {"30"};
    request.stdoutMode = SpawnRequest::Stdio::Null;
    request.stderrMode = SpawnRequest::Stdio::Null;
    auto spawned = spawnProcess(request);
    EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().message);
    return spawned ? std::move(*spawned) : SpawnedProcess();
}

} // namespace

TEST(ProcessStartTime, OwnProcessIsStableAndPlausible)
{
    const auto first = processStartTimeMicroseconds(::getpid());
    const auto second = processStartTimeMicroseconds(::getpid());
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_LE(*first, nowMicroseconds() + 2'000'000);           // not in the future (btime is whole seconds)
    EXPECT_GT(*first, nowMicroseconds() - 3600LL * 1'000'000); // this test did not start an hour ago
    EXPECT_TRUE(isSameProcess(::getpid(), *first));
    // 10'000 microseconds is one tick of the usual 100 Hz clock in which Linux counts start times,
    // so even a start one tick off means another process.
    EXPECT_FALSE(isSameProcess(::getpid(), *first + 10'000));
}

TEST(ProcessStartTime, ALiveChildThenAReapedOne)
{
    const int64_t before = *processStartTimeMicroseconds(::getpid());
    auto child = startSleeper();
    ASSERT_GT(child.pid(), 0);
    const auto start = processStartTimeMicroseconds(child.pid());
    ASSERT_TRUE(start);
    // Parent and child may share a tick, so equal starts are allowed.
    EXPECT_GE(*start, before);
    EXPECT_TRUE(isSameProcess(child.pid(), *start));

    ::kill(child.pid(), SIGKILL);
    // Killed but not reaped: a zombie has finished, so it is not the live process.
    for (int i = 0; i < 1000 && isSameProcess(child.pid(), *start); ++i) ::usleep(1000);
    // SIGKILL takes effect asynchronously, hence the polling above for up to 1000 sleeps of 1 ms.
    EXPECT_FALSE(isSameProcess(child.pid(), *start));

    ASSERT_TRUE(waitForExitBlocking(child.pid()));
    // Reaping removes the process entry a zombie still had, so now even the start time is gone.
    EXPECT_EQ(processStartTimeMicroseconds(child.pid()), std::nullopt);
    EXPECT_FALSE(isSameProcess(child.pid(), *start));
}

TEST(ProcessStartTime, CommandNamesWithParenthesesAndBlanks)
{
    // The command name sits inside the stat line's parentheses and may hold
    // ") " itself; the fields must still be counted from the last ')'.
    const std::string folder = testing::makeTemporaryFolder("comm");
    // These 12 characters fit the 15 Linux keeps of a command name, so the last ')' and the
    // numbers after it survive.
    const std::string tricky = folder + "/a) b (c) 1 2";
    std::filesystem::copy_file("/bin/sleep", tricky);
    ::chmod(tricky.c_str(), 0755);
    auto child = startSleeper(tricky);
    ASSERT_GT(child.pid(), 0);
    const auto start = processStartTimeMicroseconds(child.pid());
    ASSERT_TRUE(start);
    EXPECT_LE(*start, nowMicroseconds() + 2'000'000);
    EXPECT_GT(*start, nowMicroseconds() - 60LL * 1'000'000);
    EXPECT_TRUE(isSameProcess(child.pid(), *start));
    ::kill(child.pid(), SIGKILL);
    (void)waitForExitBlocking(child.pid());
}

TEST(ProcessStartTime, NothingForPidsThatCannotExist)
{
    // 0x7ffffff0 is 2147483632, far above the highest pid Linux gives out, 4194304.
    for (pid_t pid : {0, -1, -1000, 0x7ffffff0}) {
        EXPECT_EQ(processStartTimeMicroseconds(pid), std::nullopt) << pid;
        EXPECT_FALSE(isSameProcess(pid, 0)) << pid;
    }
}

} // namespace tamb
