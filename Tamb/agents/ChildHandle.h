#pragma once

#include "foundation/Spawn.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include <sys/types.h>

namespace tamb {

// A child this instance started with the spawn layer, as the registry and
// its owner share it. Holds what a label is made of and, once known, how
// the child ended. Thread-safe.
class ChildTask {
public:
    ChildTask(pid_t pid, std::string executable, std::vector<std::string> arguments);
    static std::shared_ptr<ChildTask> fromSpawned(const SpawnedProcess &process, const SpawnRequest &request);

    pid_t pid() const { return m_pid; }
    const std::string &executable() const { return m_executable; }
    const std::vector<std::string> &arguments() const { return m_arguments; }

    // Not yet ended. Never reaps: the owner's wait keeps the exit status.
    bool isRunning() const;
    // SIGTERM to the process while it runs.
    void terminate() const;
    // Blocks until the child has ended and reaps it.
    ExitStatus waitUntilExit();

private:
    pid_t m_pid;
    std::string m_executable;
    std::vector<std::string> m_arguments;
    mutable std::mutex m_mutex;
    std::optional<ExitStatus> m_exit;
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
    // SIGTERM: owned, while it runs; adopted, to its group when it leads
    // one, else to the pid, and only while the start time still matches.
    void terminate() const;
    // Owned: the blocking wait. Adopted: polls every 20 ms for at most 2 s.
    void waitUntilExit();

private:
    explicit ChildHandle(std::variant<std::shared_ptr<ChildTask>, Adopted> child) : m_child(std::move(child)) {}
    std::variant<std::shared_ptr<ChildTask>, Adopted> m_child;
};

// True when `pid` is a live process started at `start` (within 1e-6 s).
bool isSameProcessAt(pid_t pid, double start);
// SIGTERM or another signal to the pid's group when it leads one, else to
// the pid. Refuses pids of 1 or less (kill(-1) and kill(0) reach far more).
void signalLeaderOrProcess(pid_t pid, int signal);

} // namespace tamb
