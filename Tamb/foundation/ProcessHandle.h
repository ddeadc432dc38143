#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

#include "foundation/Spawn.h"

namespace tamb {

// A child of this process, watched and signalled through a pidfd, so that a
// pid the kernel has handed to another process is never hit.
//
// Who reaps the child is fixed when the handle is opened:
// - Reaping::Here: the process-wide reaper thread ("org.tamb.reaper") reaps
//   it the moment it ends, whether or not anyone still holds a handle, so it
//   never lingers as a zombie; the exit status is kept for the handles.
// - Reaping::ByCaller: the code that started it reaps it with its own
//   waitpid; the handle only watches and signals.
// Without pidfds (old kernels) the reaper polls instead, and signals go by
// pid, under the handle's lock while the child is known to be unreaped.
//
// Thread-safe.
class ProcessHandle {
public:
    enum class Reaping { Here, ByCaller };

    // `pid` must be a child of this process that nobody has reaped yet: open
    // the handle right after the spawn, before anyone waits for it.
    static std::shared_ptr<ProcessHandle> open(pid_t pid, Reaping reaping);
    ~ProcessHandle();
    ProcessHandle(const ProcessHandle &) = delete;
    ProcessHandle &operator=(const ProcessHandle &) = delete;

    pid_t pid() const;
    Reaping reaping() const;
    // The child has ended (exited or been killed), reaped or not.
    bool hasEnded() const;
    // Reaping::Here: how it ended, once reaped. Always nothing for ByCaller.
    std::optional<ExitStatus> exitStatus() const;
    // Blocks until the child has ended (and, with Reaping::Here, been
    // reaped); false when the time-out passed first.
    bool waitForExit(std::optional<std::chrono::milliseconds> timeout = std::nullopt) const;
    // The handle's pidfd, for a caller that waits on the child in its own
    // poll set beside other descriptors: it turns readable once the child
    // has ended. Owned by the handle (never close it); -1 without pidfds,
    // where the caller must check hasEnded() itself now and then.
    int endDescriptor() const;

    // To the child alone. False once it has ended.
    bool signal(int signal) const;
    // To the child's whole process group when it leads one, else to the
    // child alone. False once it has ended.
    bool signalGroup(int signal) const;
    // SIGTERM to the child's group (when it leads one) now, and SIGKILL to
    // it after `grace` unless the child has ended by then. Returns at once:
    // the reaper thread sends the SIGKILL. Harmless once the child ended.
    void end(std::chrono::milliseconds grace);
    // Waits, at most `limit`, until no end() has its SIGKILL still to send
    // and every process or group killed has ended (before the process
    // exits: the reaper thread that sends the kills goes with it, and a
    // process killed a moment ago still runs while the kernel tears it
    // down).
    static void settleEnds(std::chrono::milliseconds limit);

    // `callback` runs once when the child has ended (with Reaping::Here,
    // once it is reaped): on the reaper thread, or at once on the calling
    // thread when that has already happened. A later call replaces a
    // callback that has not run yet. Reaping::ByCaller also serves a
    // process adopted from elsewhere (not our child): it is watched and
    // signalled through its pidfd alone, and without one counts as ended.
    void whenEnded(std::function<void()> callback);

    struct State;

private:
    explicit ProcessHandle(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

// A signal to a process that is not ours to reap (one adopted from another
// instance), sent only when `isTheOne` still holds once a pidfd pins the
// pid: a pid reused between the check and the signal is never hit. To its
// whole group when it leads one, else to it. False when it is gone or the
// check fails. Without pidfds: the check, then kill().
bool signalCheckedProcess(pid_t pid, int signal, const std::function<bool()> &isTheOne);

// Whether the reaper thread is still waiting on the child `pid`.
bool processAwaitsReaper(pid_t pid);

} // namespace tamb
