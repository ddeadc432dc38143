#include "foundation/ProcessHandle.h"

#include <utility>

#include "foundation/Dispatch.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef PIDFD_SIGNAL_PROCESS_GROUP
#define PIDFD_SIGNAL_PROCESS_GROUP (1U << 2)
#endif

namespace tamb {

namespace {

using SteadyClock = std::chrono::steady_clock;

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) return int(fd); // close-on-exec by default
#endif
    (void)pid;
    return -1;
}

// 0 on success, else the errno.
int sendThroughPidfd(int pidfd, int signal, unsigned flags)
{
#ifdef SYS_pidfd_send_signal
    if (::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, flags) == 0) return 0;
    return errno;
#else
    (void)pidfd, (void)signal, (void)flags;
    return ENOSYS;
#endif
}

// A process's state letter and process group from /proc/<pid>/stat
// (fields 3 and 5, counted from the last ')', as the command name may hold
// blanks and parentheses); false once it is gone.
bool readProcessStat(long pid, char &state, long &group)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char stat[1024];
    const ssize_t n = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (n <= 0) return false;
    stat[n] = '\0';
    const char *close = std::strrchr(stat, ')');
    long parent = 0;
    return close && std::sscanf(close + 1, " %c %ld %ld", &state, &parent, &group) == 3;
}

bool processLives(pid_t pid)
{
    char state = 0;
    long group = 0;
    return readProcessStat(pid, state, group) && state != 'Z';
}

// Whether a live process other than the group's leader belongs to the
// process group `group`.
bool groupHasOtherMembers(pid_t group)
{
    DIR *proc = ::opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == group) continue;
        char state = 0;
        long memberOf = 0;
        if (readProcessStat(pid, state, memberOf) && memberOf == group && state != 'Z') {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

} // namespace

struct ProcessHandle::State {
    State(pid_t pid, ProcessHandle::Reaping reaping)
        : pid(pid), reaping(reaping), pidfd(openPidfd(pid)), leadsGroup(pid > 0 && ::getpgid(pid) == pid)
    {
    }
    ~State()
    {
        if (pidfd >= 0) ::close(pidfd);
    }

    const pid_t pid;
    const ProcessHandle::Reaping reaping;
    const int pidfd;
    // Read while the child is ours and unreaped, so its group id was its own.
    const bool leadsGroup;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool reaped = false; // Reaping::Here only: waitpid has collected it
    std::optional<ExitStatus> status;
    std::function<void()> onEnded; // run once, outside the lock

    // Lock held. Ended, without reaping.
    bool endedLocked() const
    {
        if (reaped) return true;
        if (pidfd >= 0) {
            pollfd entry{pidfd, POLLIN, 0};
            return ::poll(&entry, 1, 0) > 0;
        }
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
        return info.si_pid == pid;
    }

    // Lock held; Reaping::Here. True once reaped (now or before).
    bool reapLocked()
    {
        if (reaped) return true;
        int raw = 0;
        for (;;) {
            const pid_t r = ::waitpid(pid, &raw, WNOHANG);
            if (r == pid) {
                status = ExitStatus::fromWaitStatus(raw);
                break;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && errno == ECHILD) break; // someone else reaped it: ended, status unknown
            return false;                         // still running
        }
        reaped = true;
        changed.notify_all();
        return true;
    }

    // Lock held.
    bool signalLocked(int signal) const
    {
        if (endedLocked()) return false;
        if (pidfd >= 0) return sendThroughPidfd(pidfd, signal, 0) == 0;
        // No pidfd: the child is unreaped (checked above, and only our lock
        // holder reaps it with Reaping::Here), so its pid is still its own.
        return ::kill(pid, signal) == 0;
    }

    // Lock held. A leader that has ended while others of its group live on
    // (ended by another, as the session keeper's terminate request at quit
    // may do first) still names its group: the kernel gives no new process
    // a number that a live group still uses as its id.
    bool signalGroupLocked(int signal) const
    {
        if (endedLocked()) return leadsGroup && groupHasOtherMembers(pid) && ::kill(-pid, signal) == 0;
        if (::getpgid(pid) != pid) return signalLocked(signal);
        if (pidfd >= 0) {
            const int error = sendThroughPidfd(pidfd, signal, PIDFD_SIGNAL_PROCESS_GROUP);
            if (error == 0) return true;
            if (error != EINVAL && error != ENOSYS) return false; // ESRCH: gone meanwhile
        }
        // Kernels without group signalling through a pidfd: the leader is
        // unreaped, so the group id is still its group's.
        return ::kill(-pid, signal) == 0;
    }
};

namespace {

// One thread for the whole process that reaps the children opened with
// Reaping::Here as they end and sends the SIGKILLs that end() schedules.
class Reaper {
public:
    static Reaper &shared()
    {
        // Never destroyed: children may end while the process exits.
        static Reaper *reaper = new Reaper;
        return *reaper;
    }

    void watch(const std::shared_ptr<ProcessHandle::State> &state, bool reap, std::optional<SteadyClock::time_point> killAt)
    {
        {
            std::lock_guard lock(m_mutex);
            auto [found, inserted] = m_entries.try_emplace(state.get());
            Entry &entry = found->second;
            entry.state = state;
            entry.reap = entry.reap || reap;
            if (killAt && (!entry.killAt || *killAt < *entry.killAt)) entry.killAt = killAt;
            if (inserted && state->pidfd >= 0 && m_epoll >= 0) {
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.ptr = state.get();
                ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, state->pidfd, &event);
            }
        }
        wake();
    }

    // Some end() has its SIGKILL still to send, or one sent has not landed
    // yet: a process killed a moment ago still runs until the kernel has
    // ended it, and a caller about to exit waits for that too (for at most
    // kLanding after the kill).
    bool endsPending()
    {
        std::vector<Kill> kills;
        {
            std::lock_guard lock(m_mutex);
            for (const auto &[key, entry] : m_entries)
                if (entry.killAt) return true;
            const auto now = SteadyClock::now();
            std::erase_if(m_kills, [&](const Kill &kill) { return now - kill.sent > kLanding; });
            kills = m_kills;
        }
        for (const Kill &kill : kills)
            if (processLives(kill.pid) || (kill.group && groupHasOtherMembers(kill.pid))) return true;
        std::lock_guard lock(m_mutex);
        std::erase_if(m_kills, [&](const Kill &kill) {
            return std::any_of(kills.begin(), kills.end(), [&](const Kill &landed) { return landed.pid == kill.pid && landed.sent == kill.sent; });
        });
        return false;
    }

    size_t size()
    {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
    }

    bool holds(pid_t pid)
    {
        std::lock_guard lock(m_mutex);
        for (const auto &[key, entry] : m_entries)
            if (entry.state && entry.state->pid == pid) return true;
        return false;
    }

private:
    static constexpr auto kLanding = std::chrono::seconds(2);

    // A SIGKILL sent to a process, or to the group it leads.
    struct Kill {
        pid_t pid = 0;
        bool group = false;
        SteadyClock::time_point sent;
    };

    struct Entry {
        std::shared_ptr<ProcessHandle::State> state;
        bool reap = false;
        std::optional<SteadyClock::time_point> killAt;
        // The leader has ended within its grace while others of its group
        // live on: it stays unreaped (so that its group id cannot be taken
        // by another group) until they end or the grace runs out.
        bool holding = false;
    };

    Reaper()
        : m_epoll(::epoll_create1(EPOLL_CLOEXEC))
        , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (m_epoll >= 0 && m_wake >= 0) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.ptr = nullptr;
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
        }
        std::thread([this] { run(); }).detach();
    }

    void wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }

    int nextTimeout()
    {
        std::lock_guard lock(m_mutex);
        std::optional<SteadyClock::time_point> earliest;
        bool polling = m_epoll < 0;
        for (const auto &[key, entry] : m_entries) {
            if (entry.state->pidfd < 0 || entry.holding) polling = true;
            if (entry.killAt && (!earliest || *entry.killAt < *earliest)) earliest = entry.killAt;
        }
        int timeout = -1;
        if (earliest) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*earliest - SteadyClock::now()).count();
            timeout = left <= 0 ? 0 : int(std::min<long long>(left + 1, 1 << 30));
        }
        if (polling) timeout = timeout < 0 ? 20 : std::min(timeout, 20);
        return timeout;
    }

    void run()
    {
        setCurrentThreadName("org.tamb.reaper");
        epoll_event events[32];
        for (;;) {
            const int timeout = nextTimeout();
            if (m_epoll >= 0) {
                const int ready = ::epoll_wait(m_epoll, events, 32, timeout);
                if (ready < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::max(timeout, 1)));
            }
            uint64_t drained;
            while (::read(m_wake, &drained, sizeof drained) > 0) {}
            sweep();
        }
    }

    // Few children at a time: every pass looks at each of them.
    void sweep()
    {
        std::vector<Entry> entries;
        {
            std::lock_guard lock(m_mutex);
            for (const auto &[key, entry] : m_entries) entries.push_back(entry);
        }
        const auto now = SteadyClock::now();
        for (const Entry &entry : entries) {
            ProcessHandle::State &state = *entry.state;
            bool done = false;
            bool killed = false;
            bool hold = false;
            std::optional<Kill> sent;
            std::function<void()> onEnded;
            {
                std::lock_guard lock(state.mutex);
                // An ended leader whose group lives on within its grace:
                // held unreaped, then the group killed when the grace ends
                // (its id is still the leader's, so the kill reaches that
                // group alone).
                // A leader already reaped (it ended before this end was
                // asked for) is waited out the same way: its group is
                // killed when the grace ends.
                // Whether it has ended is looked at once: a leader seen
                // running here that ends a moment later (quit's terminate
                // request lands while the reaper sweeps) is reaped by the
                // next pass, which holds it for its group, never by this
                // one with its group's kill forgotten.
                const bool ended = state.reaped || state.endedLocked();
                const bool leaderEnded = state.reaped ? state.leadsGroup
                                                      : entry.reap && ended && ::getpgid(state.pid) == state.pid;
                if (entry.killAt && leaderEnded && groupHasOtherMembers(state.pid)) {
                    if (*entry.killAt > now) hold = true;
                    else if (::kill(-state.pid, SIGKILL) == 0) sent = Kill{state.pid, true, now};
                }
                if (!hold) {
                    if (ended && (!entry.reap || state.reapLocked())) {
                        done = true;
                        onEnded = std::exchange(state.onEnded, nullptr);
                    } else if (entry.killAt && *entry.killAt <= now) {
                        const bool leads = ::getpgid(state.pid) == state.pid;
                        if (state.signalGroupLocked(SIGKILL)) sent = Kill{state.pid, leads, now};
                        killed = true;
                        // A child reaped elsewhere is no longer ours to watch,
                        // unless someone waits to hear that it ended.
                        done = !entry.reap && !state.onEnded;
                    }
                }
            }
            if (onEnded) onEnded();
            std::lock_guard lock(m_mutex);
            if (sent) m_kills.push_back(*sent);
            const auto found = m_entries.find(&state);
            if (found == m_entries.end()) continue;
            // An end asked for while this pass worked from its copy (quit
            // ends one group after another while the reaper sweeps) is
            // served by the next pass: the leader reaped meanwhile still
            // names its group, killed when that end's grace runs out.
            if (found->second.killAt != entry.killAt) continue;
            if (done) {
                if (state.pidfd >= 0 && m_epoll >= 0 && !found->second.holding) ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, state.pidfd, nullptr);
                m_entries.erase(found);
            } else if (hold && !found->second.holding) {
                // Its descriptor stays readable: watched by polling meanwhile.
                found->second.holding = true;
                if (state.pidfd >= 0 && m_epoll >= 0) ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, state.pidfd, nullptr);
            } else if (killed) {
                found->second.killAt.reset();
            }
        }
    }

    std::mutex m_mutex;
    std::map<ProcessHandle::State *, Entry> m_entries;
    std::vector<Kill> m_kills; // sent, perhaps not landed yet
    int m_epoll;
    int m_wake;
};

} // namespace

std::shared_ptr<ProcessHandle> ProcessHandle::open(pid_t pid, Reaping reaping)
{
    auto state = std::make_shared<State>(pid, reaping);
    if (pid > 0 && reaping == Reaping::Here) Reaper::shared().watch(state, true, std::nullopt);
    return std::shared_ptr<ProcessHandle>(new ProcessHandle(std::move(state)));
}

ProcessHandle::ProcessHandle(std::shared_ptr<State> state) : m_state(std::move(state)) {}

ProcessHandle::~ProcessHandle() = default;

pid_t ProcessHandle::pid() const
{
    return m_state->pid;
}

ProcessHandle::Reaping ProcessHandle::reaping() const
{
    return m_state->reaping;
}

int ProcessHandle::endDescriptor() const
{
    return m_state->pidfd;
}

bool ProcessHandle::hasEnded() const
{
    if (m_state->pid <= 0) return true;
    std::lock_guard lock(m_state->mutex);
    return m_state->endedLocked();
}

std::optional<ExitStatus> ProcessHandle::exitStatus() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->status;
}

bool ProcessHandle::waitForExit(std::optional<std::chrono::milliseconds> timeout) const
{
    State &state = *m_state;
    if (state.pid <= 0) return true;
    const std::optional<SteadyClock::time_point> deadline =
        timeout ? std::optional<SteadyClock::time_point>(SteadyClock::now() + *timeout) : std::nullopt;
    if (state.reaping == Reaping::Here) {
        std::unique_lock lock(state.mutex);
        const auto reaped = [&] { return state.reaped; };
        if (!deadline) {
            state.changed.wait(lock, reaped);
            return true;
        }
        return state.changed.wait_until(lock, *deadline, reaped);
    }
    for (;;) {
        if (hasEnded()) return true;
        int wait = 20;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - SteadyClock::now()).count();
            if (left <= 0) return false;
            wait = int(std::min<long long>(left, 1000));
        }
        if (state.pidfd >= 0) {
            pollfd entry{state.pidfd, POLLIN, 0};
            ::poll(&entry, 1, deadline ? wait : -1);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait, 20)));
        }
    }
}

bool ProcessHandle::signal(int signal) const
{
    if (m_state->pid <= 1) return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->signalLocked(signal);
}

bool ProcessHandle::signalGroup(int signal) const
{
    if (m_state->pid <= 1) return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->signalGroupLocked(signal);
}

void ProcessHandle::end(std::chrono::milliseconds grace)
{
    if (m_state->pid <= 1) return;
    // The deadline is set before the request goes: a leader that ends at
    // once is then held while its group outlives it, never reaped first
    // with the rest of its group left running.
    Reaper::shared().watch(m_state, m_state->reaping == Reaping::Here, SteadyClock::now() + grace);
    (void)signalGroup(SIGTERM);
}

void ProcessHandle::settleEnds(std::chrono::milliseconds limit)
{
    const auto deadline = SteadyClock::now() + limit;
    while (Reaper::shared().endsPending() && SteadyClock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void ProcessHandle::whenEnded(std::function<void()> callback)
{
    State &state = *m_state;
    {
        std::lock_guard lock(state.mutex);
        const bool ended = state.pid <= 0 || (state.reaping == Reaping::Here ? state.reaped : state.endedLocked());
        if (!ended) {
            state.onEnded = std::move(callback);
            callback = nullptr;
        }
    }
    if (callback) {
        callback();
        return;
    }
    Reaper::shared().watch(m_state, state.reaping == Reaping::Here, std::nullopt);
}

bool signalCheckedProcess(pid_t pid, int signal, const std::function<bool()> &isTheOne)
{
    if (pid <= 1) return false;
    const int pidfd = openPidfd(pid);
    if (!isTheOne()) {
        if (pidfd >= 0) ::close(pidfd);
        return false;
    }
    const bool leads = ::getpgid(pid) == pid;
    bool sent = false;
    if (pidfd >= 0) {
        int error = sendThroughPidfd(pidfd, signal, leads ? PIDFD_SIGNAL_PROCESS_GROUP : 0);
        if (error == 0) sent = true;
        else if (leads && (error == EINVAL || error == ENOSYS) && sendThroughPidfd(pidfd, 0, 0) == 0)
            sent = ::kill(-pid, signal) == 0; // no group signalling through pidfds: the leader was alive a moment ago
        ::close(pidfd);
        return sent;
    }
    return ::kill(leads ? -pid : pid, signal) == 0;
}

bool processAwaitsReaper(pid_t pid)
{
    return Reaper::shared().holds(pid);
}

} // namespace tamb
