#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <sys/types.h>
#include <unistd.h>

#include "agents/ChildProcesses.h"
#include "agents/SupervisorClaimant.h"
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

// A claimant that records what it is offered and given: every child it is
// given in `adopted`, in order, and the ones `keeps` names for keeping in
// `kept`.
class RecordingClaimant : public SupervisorClaimant {
public:
    using Keeps = std::function<bool(const std::string &key)>;
    static Keeps keepingAll() { return [](const std::string &) { return true; }; }
    static Keeps keepingNone() { return [](const std::string &) { return false; }; }
    static Keeps keeping(std::set<std::string> keys)
    {
        return [keys = std::move(keys)](const std::string &key) { return keys.count(key) > 0; };
    }

    RecordingClaimant(std::string prefix, SupervisorRefusal refusal, Keeps keeps)
        : m_prefix(std::move(prefix)), m_refusal(refusal), m_keeps(std::move(keeps))
    {
    }
    std::string keyPrefix() const override { return m_prefix; }
    SupervisorRefusal refusal() const override { return m_refusal; }
    std::vector<SupervisorOffer> choose(const std::vector<SupervisorOffer> &offers) override
    {
        offered = offers;
        return offers;
    }
    bool adopt(AdoptedChild child) override
    {
        adopted.push_back(child);
        if (!m_keeps(child.key)) return false;
        kept.push_back(std::move(child));
        return true;
    }
    void finishClaiming() override { ++finished; }
    // The keys of the children given, in order.
    std::vector<std::string> adoptedKeys() const
    {
        std::vector<std::string> keys;
        for (const AdoptedChild &child : adopted) keys.push_back(child.key);
        return keys;
    }

    std::vector<SupervisorOffer> offered;
    std::vector<AdoptedChild> adopted;
    std::vector<AdoptedChild> kept;
    int finished = 0;

private:
    std::string m_prefix;
    SupervisorRefusal m_refusal;
    Keeps m_keeps;
};

} // namespace tamb::testing
