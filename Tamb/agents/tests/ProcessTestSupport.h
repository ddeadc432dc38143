#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>

#include "agents/ChildProcesses.h"
#include "foundation/Spawn.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb::testing {

using namespace std::chrono_literals;

// The test process adopts orphans (PR_SET_CHILD_SUBREAPER), so that a test
// can ask how the children of a killed "application" ended. Only the pids a
// test asks about are reaped.
struct ExitRecord {
    bool exited = false;
    int code = 0;
    bool signaled = false;
    int signal = 0;
};
void startReaper();
std::optional<ExitRecord> waitForExit(pid_t pid, std::chrono::milliseconds timeout = 5s);
bool hasExited(pid_t pid);
// Until /proc no longer lists the pid, not even as a zombie.
bool waitUntilReaped(pid_t pid, std::chrono::milliseconds timeout = 5s);
// Until no process with this start time exists (reaped by anyone).
bool waitUntilGone(pid_t pid, double start, std::chrono::milliseconds timeout = 3s);

// `script` run by /bin/sh in this process's environment, its standard
// streams pipes (`pipes`) or closed. Header only: the keeper's test
// application uses it too.
inline SpawnRequest shellRequest(const std::string &script, bool pipes)
{
    SpawnRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", script};
    request.environment = currentEnvironment();
    const SpawnRequest::Stdio mode = pipes ? SpawnRequest::Stdio::Pipe : SpawnRequest::Stdio::Null;
    request.stdinMode = mode;
    request.stdoutMode = mode;
    request.stderrMode = mode;
    return request;
}

// The registry of a test application that stands for an earlier instance,
// from its command line: <keeper executable> <socket folder> <instance name>.
inline ChildProcesses::Configuration earlierInstanceRegistry(char **argv)
{
    SupervisorRendezvous::Location location;
    location.socketDirectory = argv[2];
    location.instanceName = argv[3];
    location.processId = ::getpid();
    return ChildProcesses::Configuration{std::string(argv[1]), SupervisorRendezvous(location)};
}

std::string readFileText(const std::string &path);
bool waitForFileText(const std::string &path, const std::string &text, std::chrono::milliseconds timeout = 5s);

// Redirects this process's standard error into a file while alive, with
// log lines forced to standard error.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    std::string text() const;
    int count(const std::string &needle) const;

private:
    int m_saved = -1;
    std::string m_path;
};

} // namespace tamb::testing
