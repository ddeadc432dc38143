#include "foundation/ProcessHandle.h"
#include "foundation/testing/ProcessesByCommand.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace tamb {
namespace {

using namespace std::chrono_literals;

pid_t startShell(const std::string &script)
{
    SpawnRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", script};
    request.environment = currentEnvironment();
    request.stdoutMode = SpawnRequest::Stdio::Null;
    request.stderrMode = SpawnRequest::Stdio::Null;
    auto spawned = spawnProcess(request);
    EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().message);
    return spawned ? spawned->pid() : -1;
}

// 'Z' for a zombie, another state letter for a live process, nothing once
// the pid is gone.
std::optional<char> processState(pid_t pid)
{
    const std::optional<std::string> fields = testing::processStatFields(pid);
    if (!fields) return std::nullopt;
    return (*fields)[0];
}

bool eventually(const std::function<bool()> &condition, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(ProcessHandle, AChildReapedHereNeverLingersAsAZombie)
{
    const pid_t pid = startShell("exit 7");
    ASSERT_GT(pid, 0);
    {
        // Nobody keeps the handle, and nobody waits.
        (void)ProcessHandle::open(pid, ProcessHandle::Reaping::Here);
    }
    EXPECT_TRUE(eventually([&] { return !processState(pid); })) << "state " << processState(pid).value_or('?');

    const pid_t second = startShell("exit 3");
    auto handle = ProcessHandle::open(second, ProcessHandle::Reaping::Here);
    ASSERT_TRUE(handle->waitForExit(10s));
    EXPECT_TRUE(handle->hasEnded());
    ASSERT_TRUE(handle->exitStatus());
    EXPECT_TRUE(handle->exitStatus()->exited);
    EXPECT_EQ(handle->exitStatus()->code, 3);
    EXPECT_FALSE(handle->signal(SIGTERM)) << "an ended child is never signalled";
    EXPECT_FALSE(processState(second));
}

TEST(ProcessHandle, EndKillsAChildThatIgnoresSigtermAfterTheGrace)
{
    // The marker file says the trap is set; a loaded machine can take long.
    const std::string marker = testing::makeTemporaryFolder("trap") + "/ready";
    const pid_t pid = startShell("trap '' TERM; : > '" + marker + "'; while :; do sleep 0.05; done");
    ASSERT_GT(pid, 0);
    auto handle = ProcessHandle::open(pid, ProcessHandle::Reaping::Here);
    ASSERT_TRUE(eventually([&] { return ::access(marker.c_str(), F_OK) == 0; }));
    const auto start = std::chrono::steady_clock::now();
    handle->end(300ms);
    ASSERT_TRUE(handle->waitForExit(10s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    ASSERT_TRUE(handle->exitStatus());
    EXPECT_TRUE(handle->exitStatus()->signaled);
    EXPECT_EQ(handle->exitStatus()->signal, SIGKILL);
    EXPECT_FALSE(processState(pid));
}

TEST(ProcessHandle, SignalGroupReachesTheWholeGroupOfALeader)
{
    const std::string marker = testing::makeTemporaryFolder("process-handle") + "/grandchild";
    // The grandchild records its pid and then waits; the leader waits on it.
    const pid_t pid = startShell("sh -c 'echo $$ > " + marker + "; exec sleep 30' & wait");
    ASSERT_GT(pid, 0);
    auto handle = ProcessHandle::open(pid, ProcessHandle::Reaping::Here);
    pid_t grandchild = 0;
    ASSERT_TRUE(eventually([&] {
        std::ifstream in(marker);
        return bool(in >> grandchild) && grandchild > 0;
    }));
    EXPECT_TRUE(handle->signalGroup(SIGKILL));
    ASSERT_TRUE(handle->waitForExit(10s));
    EXPECT_TRUE(eventually([&] { return !processState(grandchild) || processState(grandchild) == 'Z'; }));
}

TEST(ProcessHandle, ACallerThatReapsItselfKeepsTheExitStatus)
{
    const pid_t pid = startShell("exit 5");
    ASSERT_GT(pid, 0);
    auto handle = ProcessHandle::open(pid, ProcessHandle::Reaping::ByCaller);
    ASSERT_TRUE(handle->waitForExit(10s));
    EXPECT_TRUE(handle->hasEnded());
    EXPECT_EQ(processState(pid), 'Z') << "the handle watches, it does not reap";
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 5);
    EXPECT_FALSE(handle->signal(SIGTERM));
    EXPECT_FALSE(handle->signalGroup(SIGKILL));
}

// A caller polling the child's end beside its own pipes: the descriptor
// stays quiet while the child runs and turns readable when it ends, before
// anyone reaps it.
TEST(ProcessHandle, EndDescriptorTurnsReadableWhenTheChildEnds)
{
    SpawnRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", "read line"};
    request.environment = currentEnvironment();
    request.stdinMode = SpawnRequest::Stdio::Pipe;
    request.stdoutMode = SpawnRequest::Stdio::Null;
    auto spawned = spawnProcess(request);
    ASSERT_TRUE(spawned) << spawned.error().message;
    const pid_t pid = spawned->pid();
    const int input = spawned->takeStdin();
    auto handle = ProcessHandle::open(pid, ProcessHandle::Reaping::ByCaller);
    const int descriptor = handle->endDescriptor();
    ASSERT_GE(descriptor, 0) << "this kernel has pidfds";
    pollfd entry{descriptor, POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 100), 0) << "readable while the child still runs";
    ASSERT_EQ(::write(input, "go\n", 3), 3);
    ::close(input);
    entry.revents = 0;
    EXPECT_EQ(::poll(&entry, 1, 10'000), 1);
    EXPECT_TRUE(entry.revents & POLLIN);
    EXPECT_EQ(processState(pid), 'Z') << "watched, not reaped";
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
}

TEST(ProcessHandle, EndOnAChildReapedElsewhereStillKillsIt)
{
    const std::string marker = testing::makeTemporaryFolder("trap") + "/ready";
    const pid_t pid = startShell("trap '' TERM; : > '" + marker + "'; while :; do sleep 0.05; done");
    ASSERT_GT(pid, 0);
    auto handle = ProcessHandle::open(pid, ProcessHandle::Reaping::ByCaller);
    ASSERT_TRUE(eventually([&] { return ::access(marker.c_str(), F_OK) == 0; }));
    handle->end(200ms);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

// The live processes of the process group `group`, and the resident pages
// of the largest.
struct GroupMembers {
    std::vector<pid_t> live;
    long largestResidentPages = 0;
};

GroupMembers membersOf(pid_t group)
{
    GroupMembers members;
    members.live = testing::liveMembersOfGroup(group);
    for (const pid_t pid : members.live) {
        long size = 0, resident = 0;
        if (std::ifstream statm("/proc/" + std::to_string(pid) + "/statm"); statm >> size >> resident)
            members.largestResidentPages = std::max(members.largestResidentPages, resident);
    }
    return members;
}

// A process killed a moment ago runs on until the kernel has torn it down
// (half a gigabyte of memory takes it tens of milliseconds): what waits for
// the ends before the application exits waits for that too, so that no
// member of a group it ended outlives the application.
TEST(ProcessHandle, SettleEndsReturnsOnceTheKilledGroupHasEnded)
{
    const std::string marker = testing::makeTemporaryFolder("settle") + "/ready";
    // The leader goes at the terminate request; the rest of its group
    // ignores it, one of them holding 512 MB (dd's block, written to a
    // pipe nobody reads).
    const pid_t pid = startShell("sh -c \"trap '' TERM; : > '" + marker +
                                 "'; dd if=/dev/zero bs=512M count=1 status=none | sleep 100\" & wait");
    ASSERT_GT(pid, 0);
    auto handle = ProcessHandle::open(pid, ProcessHandle::Reaping::Here);
    ASSERT_TRUE(eventually([&] {
        return ::access(marker.c_str(), F_OK) == 0 && membersOf(pid).largestResidentPages * ::sysconf(_SC_PAGESIZE) > (400L << 20);
    })) << "the group holds its memory";
    handle->end(300ms);
    ProcessHandle::settleEnds(10s);
    const GroupMembers left = membersOf(pid);
    EXPECT_TRUE(left.live.empty()) << left.live.size() << " of the group still run once the ends settled";
    EXPECT_TRUE(eventually([&] { return membersOf(pid).live.empty(); }));
}

// Another may end a group's leader before we do (the session keeper's
// terminate request at quit can land first): the leader is reaped as it
// ends, and the rest of its group, which ignored the request, is still
// killed when our own end's grace runs out.
TEST(ProcessHandle, EndKillsTheGroupOfALeaderAlreadyEndedAndReaped)
{
    const std::string marker = testing::makeTemporaryFolder("reaped-leader") + "/ready";
    const pid_t pid = startShell("sh -c \"trap '' TERM; : > '" + marker + "'; exec sleep 100\" & wait");
    ASSERT_GT(pid, 0);
    auto handle = ProcessHandle::open(pid, ProcessHandle::Reaping::Here);
    ASSERT_TRUE(eventually([&] { return ::access(marker.c_str(), F_OK) == 0; }));
    ASSERT_EQ(::kill(-pid, SIGTERM), 0);
    ASSERT_TRUE(eventually([&] { return !processState(pid); })) << "the leader ended and was reaped";
    ASSERT_FALSE(membersOf(pid).live.empty()) << "what ignored the request runs on";
    handle->end(300ms);
    EXPECT_TRUE(eventually([&] { return membersOf(pid).live.empty(); }, 10s)) << "the group was killed after the grace";
    ProcessHandle::settleEnds(10s);
    for (const pid_t left : membersOf(pid).live) ::kill(left, SIGKILL);
}

// Quit ends every run's group one after another: the reaper thread, woken
// by the first, sweeps while the next ends are asked for and their leaders
// go at the terminate request. Each group's member that ignores it is
// still killed when that group's grace runs out.
TEST(ProcessHandle, EndingManyGroupsInARowKillsEveryMemberThatIgnoresTheRequest)
{
    const std::string folder = testing::makeTemporaryFolder("many-ends");
    constexpr int groups = 32;
    std::vector<std::shared_ptr<ProcessHandle>> handles;
    std::vector<pid_t> leaders;
    for (int index = 0; index < groups; ++index) {
        const std::string marker = folder + "/" + std::to_string(index);
        const pid_t pid = startShell("sh -c \"trap '' TERM; : > '" + marker + "'; exec sleep 100\" & wait");
        ASSERT_GT(pid, 0);
        handles.push_back(ProcessHandle::open(pid, ProcessHandle::Reaping::Here));
        leaders.push_back(pid);
    }
    ASSERT_TRUE(eventually([&] {
        for (int index = 0; index < groups; ++index)
            if (::access((folder + "/" + std::to_string(index)).c_str(), F_OK) != 0) return false;
        return true;
    }, 30s)) << "every group ignores the request";
    for (const auto &handle : handles) handle->end(300ms);
    ProcessHandle::settleEnds(10s);
    std::vector<pid_t> left;
    for (const pid_t leader : leaders)
        for (const pid_t member : membersOf(leader).live) left.push_back(member);
    EXPECT_TRUE(left.empty()) << left.size() << " members of " << groups << " groups outlived their ends";
    for (const pid_t member : left) ::kill(member, SIGKILL);
}

TEST(ProcessHandle, WhenEndedRunsOnceAfterTheEndAndAtOnceWhenItIsOver)
{
    // Reaped here: the callback comes once the exit status is kept.
    const pid_t pid = startShell("sleep 0.2; exit 4");
    ASSERT_GT(pid, 0);
    auto handle = ProcessHandle::open(pid, ProcessHandle::Reaping::Here);
    std::atomic<int> calls{0};
    std::atomic<bool> statusKept{false};
    handle->whenEnded([&] {
        statusKept = handle->exitStatus() == ExitStatus{true, 4, false, 0};
        ++calls;
    });
    EXPECT_EQ(calls.load(), 0);
    ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
    EXPECT_TRUE(statusKept.load());
    EXPECT_FALSE(processState(pid));
    // Over already: at once, on this thread.
    bool now = false;
    handle->whenEnded([&] { now = true; });
    EXPECT_TRUE(now);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls.load(), 1);

    // Reaped by the caller: watched only, even after end() sent its SIGKILL.
    const std::string marker = testing::makeTemporaryFolder("ended") + "/ready";
    const pid_t other = startShell("trap '' TERM; : > '" + marker + "'; while :; do sleep 0.05; done");
    ASSERT_GT(other, 0);
    auto watched = ProcessHandle::open(other, ProcessHandle::Reaping::ByCaller);
    ASSERT_TRUE(eventually([&] { return ::access(marker.c_str(), F_OK) == 0; }));
    std::atomic<bool> ended{false};
    watched->whenEnded([&] { ended = true; });
    watched->end(100ms);
    ASSERT_TRUE(eventually([&] { return ended.load(); }));
    EXPECT_EQ(processState(other), 'Z') << "the caller reaps it";
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(Spawn, OwnExecutablePathIsThisTestBinary)
{
    const std::string path = ownExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_NE(path.find("tamb_foundation_tests"), std::string::npos) << path;
}

} // namespace
} // namespace tamb
