// The previous application instance of the hand-over tests. It registers
// real children with a real keeper through ChildProcesses, prints their
// pids as one JSON line, then waits until the test kills it.
//
//   keeper_test_app <keeper executable> <socket folder> <instance name>

#include "agents/ChildProcesses.h"

#include "foundation/JSONValue.h"
#include "foundation/Spawn.h"

#include "agents/tests/ProcessTestSupport.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>

using namespace tamb;

namespace {

// A failed spawn ends the whole program with status 3, as there is no test framework here to
// report it. The caller keeps `process`, whose pipe descriptors are registered later.
std::shared_ptr<ChildTask> start(const std::string &script, SpawnedProcess &process, bool pipes)
{
    const SpawnRequest request = tamb::testing::shellRequest(script, pipes);
    Result<SpawnedProcess> spawned = spawnProcess(request);
    if (!spawned) {
        std::cerr << "spawn failed: " << spawned.error().message << "\n";
        std::exit(3);
    }
    process = std::move(*spawned);
    return ChildTask::fromSpawned(process, request);
}

// A shell on a new pseudo-terminal, leading its own session.
std::shared_ptr<ChildTask> startOnPty(const std::string &script, int &master)
{
    // O_NOCTTY keeps the new terminal from becoming this program's controlling terminal, and
    // O_CLOEXEC keeps the master out of programs started by exec. The master stays open for the
    // caller, who registers it under the role "pty".
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) std::exit(4);
    // Looked up before the fork, so the child has only a few system calls to make before exec.
    const std::string slave = ::ptsname(master);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        // Opened after setsid on purpose: on Linux a session leader without a controlling terminal
        // gets the terminal it opens as its own.
        const int terminal = ::open(slave.c_str(), O_RDWR);
        // _exit skips the exit handlers and buffered output that the child copied from its parent.
        if (terminal < 0) ::_exit(126);
        ::dup2(terminal, 0);
        ::dup2(terminal, 1);
        ::dup2(terminal, 2);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    return std::make_shared<ChildTask>(pid, "/bin/sh", std::vector<std::string>{"-c", script});
}

} // namespace

int main(int argc, char **argv)
{
    // Four entries count the program name; earlierInstanceRegistry reads argv[1] to argv[3].
    if (argc < 4) return 2;
    std::signal(SIGPIPE, SIG_IGN);
    ChildProcesses registry(tamb::testing::earlierInstanceRegistry(argv));

    SpawnedProcess leader, stubborn, keep, decline;
    // The background sleep is a grandchild of this program. Its pid goes to the file named by
    // GRANDCHILD_FILE, which the shell inherits from this program's environment.
    auto leaderTask = start("sleep 60 & echo $! > \"$GRANDCHILD_FILE\"; wait", leader, false);
    auto stubbornTask = start("trap '' TERM; echo ready; while :; do sleep 0.05; done", stubborn, true);
    // The trap must be set before anything can signal it.
    char ready[6] = {};
    // Six bytes are "ready" and its newline.
    if (::read(stubborn.stdoutDescriptor(), ready, 6) != 6) return 5;
    // Both early texts are written before any input is read, so output can be waiting in the pipes
    // before anyone takes them over. After that a line "hi" comes back as "echo:hi".
    const std::string agent = "printf early-out; printf early-err >&2; while read line; do echo \"echo:$line\"; done";
    auto keepTask = start(agent, keep, true);
    auto declineTask = start(agent, decline, true);
    int master = -1;
    // Terminal echo is off so that the reader gets the shell's answers without the typed lines
    // mixed in.
    auto shellTask = startOnPty("stty -echo; printf pty-ready; while read line; do echo \"pty:$line\"; done", master);

    // This child and the stubborn one are registered without a hold; the three that follow are
    // held for 30 seconds with their descriptors.
    registry.registerChild(leaderTask, ChildProcesses::label(*leaderTask));
    registry.registerChild(stubbornTask, "stubborn");
    for (auto [task, process, key] : {std::tuple{keepTask, &keep, "assistant:keep"}, std::tuple{declineTask, &decline, "assistant:decline"}})
        registry.registerChild(task, "agent", HoldRequest{key, std::string("meta of ") + key, 30},
                               {{"stdin", process->stdinDescriptor()}, {"stdout", process->stdoutDescriptor()},
                                {"stderr", process->stderrDescriptor()}});
    registry.registerChild(shellTask, "shell", HoldRequest{"terminal:SHELL", "shell=/bin/sh|cwd=/", 30}, {{"pty", master}});

    JSONValue report = JSONValue::object();
    report["leader"] = int64_t(leaderTask->pid());
    report["stubborn"] = int64_t(stubbornTask->pid());
    report["keep"] = int64_t(keepTask->pid());
    report["decline"] = int64_t(declineTask->pid());
    report["shell"] = int64_t(shellTask->pid());
    report["keeper"] = int64_t(registry.supervisorProcessId());
    // The flush of std::endl is needed: the program never ends by itself, so buffered text would
    // not reach a reader on a pipe.
    std::cout << report.serialize() << std::endl;
    // pause returns after a handled signal, hence the loop. Since main never returns, the
    // registry's destructor does not run and a kill looks like a crash.
    for (;;) ::pause();
}
