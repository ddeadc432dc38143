#pragma once

#include "foundation/ProcessHandle.h"
#include "foundation/Spawn.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include <sys/types.h>

namespace tamb {

// A child this instance started with the spawn layer, as the registry and
// its owner share it. Holds what a label is made of and a pidfd handle on
// the process, through which it is watched and signalled. A child made by
// fromSpawned is reaped by the process-wide reaper the moment it ends,
// whichever path ends it; one made from a bare pid is reaped by whoever
// started it (git runs, the login PATH capture). Thread-safe.
class ChildTask {
public:
    // How long end() waits between SIGTERM and SIGKILL.
    static constexpr std::chrono::milliseconds terminationGrace{2000};

    // A child its starter reaps itself; open right after the spawn.
    ChildTask(pid_t pid, std::string executable, std::vector<std::string> arguments);
    // A child reaped here (by the reaper thread, never by the caller).
    static std::shared_ptr<ChildTask> fromSpawned(const SpawnedProcess &process, const SpawnRequest &request);

    pid_t pid() const { return m_process->pid(); }
    const std::string &executable() const { return m_executable; }
    const std::vector<std::string> &arguments() const { return m_arguments; }
    bool reapsItself() const { return m_process->reaping() == ProcessHandle::Reaping::Here; }

    // Not yet ended.
    bool isRunning() const;
    // SIGTERM to the process while it runs.
    void terminate() const;
    // A signal to its process group when it leads one, else to it.
    void signalGroup(int signal) const;
    // SIGTERM to its group now, SIGKILL after the grace unless it ended.
    // Returns at once.
    void end(std::chrono::milliseconds grace = terminationGrace) const;
    // Whether this instance asked the child to end (terminate, end, or a
    // signal that ends), so its end is no surprise to report.
    bool endRequested() const { return m_endRequested; }
    // Blocks until the child has ended; its exit status when this task
    // reaps it (otherwise a blank status).
    ExitStatus waitUntilExit();
    // The same, giving up after `timeout` (nothing then).
    std::optional<ExitStatus> waitUntilExit(std::chrono::milliseconds timeout);

private:
    ChildTask(std::shared_ptr<ProcessHandle> process, std::string executable, std::vector<std::string> arguments);
    std::shared_ptr<ProcessHandle> m_process;
    std::string m_executable;
    std::vector<std::string> m_arguments;
    mutable std::atomic<bool> m_endRequested{false};
};

// A child the rest of the system refers to: one this instance started, or
// one adopted from the previous instance and known only by its pid and its
// kernel start time. An adopted child is never signalled or called running
// once its start time no longer matches (the pid was reused).
class ChildHandle {
public:
    struct Adopted {
        pid_t pid = 0;
        double start = 0; // seconds since 1970, microsecond fraction
    };

    static ChildHandle owned(std::shared_ptr<ChildTask> task) { return ChildHandle(std::move(task)); }
    static ChildHandle adopted(pid_t pid, double start) { return ChildHandle(Adopted{pid, start}); }

    bool isOwned() const { return std::holds_alternative<std::shared_ptr<ChildTask>>(m_child); }
    pid_t pid() const;
    bool isRunning() const;
    // SIGTERM now and SIGKILL after the grace unless it ended by then, to
    // the group when the child leads one. Owned: through its pidfd, and the
    // reaper collects it. Adopted: only while the start time matches.
    // Returns at once.
    void end() const;
    // Owned: the blocking wait. Adopted: polls every 20 ms for at most 2 s.
    void waitUntilExit();
    // True once the child has ended, false when `limit` passed first.
    bool waitForExit(std::chrono::milliseconds limit) const;

private:
    explicit ChildHandle(std::variant<std::shared_ptr<ChildTask>, Adopted> child) : m_child(std::move(child)) {}
    std::variant<std::shared_ptr<ChildTask>, Adopted> m_child;
};

// True when `pid` is a live process started at `start` (within 1e-6 s).
bool isSameProcessAt(pid_t pid, double start);
// A signal to a process this instance did not start (an adopted child),
// when it is still the one started at `start` (within 1e-6 s): to its group
// when it leads one, else to it. The check and the signal go through one
// pidfd, so a pid reused in between is never hit. False when it is gone.
bool signalIfSameProcess(pid_t pid, double start, int signal);

} // namespace tamb
