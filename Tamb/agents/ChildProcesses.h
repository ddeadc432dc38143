#pragma once

#include "agents/ChildHandle.h"
#include "agents/SupervisorRendezvous.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <sys/types.h>

namespace tamb {

struct AdoptedChild;

// Makes a registered child "held": handed to the session keeper when the
// application goes, for the next instance to adopt under `key`.
struct HoldRequest {
    std::string key;
    std::string meta;          // opaque here; the claimant reads it back
    double holdSeconds = 30;
};

// Role name ("stdin", "stdout", "stderr", "pty") -> descriptor the keeper
// receives a duplicate of.
using DescriptorMap = std::map<std::string, int>;

// The registry of every child the application starts. It stops the unheld
// ones at quit, remembers the held ones, and tells the session keeper
// (wl-supervisor) about each, so that the keeper can reap them even when
// the application dies without quitting. Thread-safe: one lock guards the
// registry and every message to the keeper, so messages arrive in the
// order the calls were made.
class ChildProcesses {
public:
    struct ChildDescription {
        pid_t pid = 0;
        std::string label;
        double started = 0;          // seconds since 2001-01-01
        bool held = false;
        std::optional<bool> running; // true: started here; absent: adopted
    };

    struct Configuration {
        // The keeper executable; nothing: TAMB_SUPERVISOR_PATH, else
        // "wl-supervisor" beside this executable, else in ../libexec.
        std::optional<std::string> keeperExecutable;
        SupervisorRendezvous rendezvous;
    };

    static ChildProcesses &shared();
    explicit ChildProcesses(Configuration configuration);
    // Closes the keeper channel: the keeper takes it as the application's
    // departure. Children are not touched.
    ~ChildProcesses();
    ChildProcesses(const ChildProcesses &) = delete;
    ChildProcesses &operator=(const ChildProcesses &) = delete;

    // Called right after a successful launch. Never fails towards the caller.
    void registerChild(const std::shared_ptr<ChildTask> &task, const std::string &label,
                       const std::optional<HoldRequest> &hold = std::nullopt, const DescriptorMap &descriptors = {});
    // Forgets that the child is held and tells the keeper.
    void release(pid_t pid);
    // The application is about to quit; the keeper holds for `holdSeconds`.
    void detach(double holdSeconds);
    // Quit: SIGTERM to every running unheld child, up to 0.25 s, then
    // SIGKILL (to the group of a child that leads one). Blocking.
    void terminateUnheld();
    // A kept child adopted from the previous instance, held again here.
    void registerAdopted(const AdoptedChild &child, const std::string &key, const std::string &meta, const std::string &label);

    // Kernel start time in seconds since 1970; nothing when no such process.
    static std::optional<double> startTime(pid_t pid);
    // "name firstArgument", see the label rules.
    static std::string label(const std::string &executable, const std::vector<std::string> &arguments);
    static std::string label(const ChildTask &task) { return label(task.executable(), task.arguments()); }
    // The working folder for launches that have none of their own.
    static std::string scratchDirectory();
    // Where the keeper executable is looked for when none is configured.
    static std::optional<std::string> defaultKeeperExecutable();

    std::vector<ChildDescription> descriptions() const;
    bool isHeld(pid_t pid) const;
    // The keeper's pid once started, else -1 (for tests and diagnostics).
    pid_t supervisorProcessId() const;
    bool supervisorFailed() const;
    const SupervisorRendezvous &rendezvous() const { return m_configuration.rendezvous; }

private:
    struct Supervisor {
        std::shared_ptr<ProcessHandle> process;
        int socket = -1;
    };

    std::optional<Supervisor> launchSupervisor();
    void sendToSupervisor(const std::string &line, const std::vector<int> &descriptors);
    void sendRegister(pid_t pid, std::optional<pid_t> processGroup, double start, const std::optional<HoldRequest> &hold,
                      const DescriptorMap &descriptors);

    Configuration m_configuration;
    mutable std::mutex m_lock;
    std::map<pid_t, std::weak_ptr<ChildTask>> m_live;
    std::set<pid_t> m_held;
    std::map<pid_t, ChildDescription> m_descriptions;
    std::optional<Supervisor> m_supervisor;
    bool m_supervisorFailed = false;
};

} // namespace tamb
