/*
 * Keeps a table of child processes by pid, owns the descriptors stored with them, and ends
 * processes by signal. Identity is decided by stillDenotesProcess, which compares the kernel's
 * start time with the recorded one, so pruning and signalling both tell a reused pid from the
 * registered child. Descriptors are closed on replacement, release, pruning, termination and
 * destruction, all through closeDescriptors, which empties the map so that a second pass closes
 * nothing. The pointers that find, heldUnclaimed and unheld return point into the table and hold
 * until that entry is erased.
 */
#include "wl-supervisor/Registry.h"

#include "wl-supervisor/SupervisorLog.h"

#include "foundation/ProcessStartTime.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace wlsupervisor {

std::vector<std::string> Registration::outputRoles() const
{
    std::vector<std::string> roles;
    // "stdin" is left out because the keeper holds its writing end, where there is no output to
    // read.
    for (const auto &[role, descriptor] : descriptors)
        if (role != "stdin") roles.push_back(role);
    return roles;
}

size_t Registration::bufferedTotal() const
{
    size_t total = 0;
    for (const auto &[role, bytes] : buffered) total += bytes.size();
    return total;
}

std::optional<double> processStartTime(pid_t pid)
{
    if (pid <= 0) return std::nullopt;
    const auto microseconds = tamb::processStartTimeMicroseconds(pid);
    if (!microseconds) return std::nullopt;
    // Whole seconds and the remainder are converted apart: 1700000000123456 becomes 1700000000 +
    // 0.123456. stillDenotesProcess uses the same arithmetic, so both give equal values for equal
    // input.
    return double(*microseconds / 1000000) + double(*microseconds % 1000000) / 1000000.0;
}

bool stillDenotesProcess(const Registration &registration)
{
    if (registration.pid <= 0) return false;
    const auto microseconds = tamb::processStartTimeMicroseconds(registration.pid);
    // A zombie has exited already: nothing is left to signal or wait for.
    if (!microseconds || !tamb::isSameProcess(registration.pid, *microseconds)) return false;
    const double start = double(*microseconds / 1000000) + double(*microseconds % 1000000) / 1000000.0;
    // Doubles near 1.7e9 lie about 0.00000024 apart, so an exact comparison would depend on
    // rounding. A difference of two microseconds already means another process.
    return std::fabs(start - registration.start) < 0.000001;
}

void closeDescriptors(Registration &registration)
{
    for (const auto &[role, descriptor] : registration.descriptors)
        if (descriptor >= 0) ::close(descriptor);
    // Without this, a later call would close the same numbers again, which the kernel may have
    // given to other files by then.
    registration.descriptors.clear();
}

Registry::~Registry()
{
    for (auto &[pid, registration] : m_registrations) closeDescriptors(registration);
}

void Registry::record(Registration registration)
{
    // Copied first, because the registration is moved from below.
    const pid_t pid = registration.pid;
    if (auto found = m_registrations.find(pid); found != m_registrations.end()) {
        // The assignment below overwrites the old descriptor map, so its descriptors must be
        // closed before it or they leak.
        closeDescriptors(found->second);
        found->second = std::move(registration);
    } else {
        m_registrations.emplace(pid, std::move(registration));
    }
    ++m_registered;
    ++m_sinceLastPrune;
    // Replacements count too. The entry just stored is also examined, so an unheld child that has
    // already exited can be dropped here.
    if (m_sinceLastPrune >= m_pruneInterval) pruneDeadRegistrations();
}

bool Registry::release(pid_t pid)
{
    const auto found = m_registrations.find(pid);
    if (found == m_registrations.end()) return false;
    closeDescriptors(found->second);
    m_registrations.erase(found);
    return true;
}

void Registry::pruneDeadRegistrations()
{
    m_sinceLastPrune = 0;
    size_t dropped = 0;
    for (auto it = m_registrations.begin(); it != m_registrations.end();) {
        // A held entry stays even when its process is gone, since it still carries output and
        // descriptors for a claimant.
        if (it->second.hold || stillDenotesProcess(it->second)) {
            ++it;
            continue;
        }
        closeDescriptors(it->second);
        it = m_registrations.erase(it);
        ++dropped;
    }
    if (dropped > 0) supervisorLog("pruned " + std::to_string(dropped) + " dead registrations");
}

Registration *Registry::find(pid_t pid)
{
    const auto found = m_registrations.find(pid);
    return found == m_registrations.end() ? nullptr : &found->second;
}

std::vector<Registration *> Registry::heldUnclaimed()
{
    std::vector<Registration *> result;
    for (auto &[pid, registration] : m_registrations)
        if (registration.hold && !registration.claimed) result.push_back(&registration);
    return result;
}

std::vector<Registration *> Registry::unheld()
{
    std::vector<Registration *> result;
    for (auto &[pid, registration] : m_registrations)
        if (!registration.hold) result.push_back(&registration);
    return result;
}

namespace {

// Gives -1 both when the headers lack the call and when the kernel refuses it; the caller then
// falls back to plain kill().
int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) return int(fd);
#endif
    return -1;
}

// A pid of 1 or less would make kill() address every process or our own
// group; such a registration is refused when it arrives, and never
// signalled. The identity test runs once a pidfd pins the pid, and the
// signal goes through that pidfd: a pid reused in between is never hit.
void signalRegistration(const Registration &registration, int signal)
{
    if (registration.pid <= 1) return;
    const int pidfd = openPidfd(registration.pid);
    if (!stillDenotesProcess(registration)) {
        if (pidfd >= 0) ::close(pidfd);
        return;
    }
    // The group is asked for again because a process can change it after registration. With pid
    // 500 and pgid 500 the whole group is signalled; with pgid 400 just process 500.
    const bool leadsRegisteredGroup = registration.pgid == registration.pid && ::getpgid(registration.pid) == registration.pgid;
#if defined(SYS_pidfd_send_signal)
    if (pidfd >= 0) {
        constexpr unsigned processGroup = 1U << 2; // PIDFD_SIGNAL_PROCESS_GROUP
        long sent = ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, leadsRegisteredGroup ? processGroup : 0U);
        // Kernels without group signalling through a pidfd: the leader was
        // alive a moment ago, so the group id is still its group's.
        if (sent != 0 && leadsRegisteredGroup && errno == EINVAL && ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0U) == 0)
            ::kill(-registration.pid, signal);
        ::close(pidfd);
        return;
    }
#endif
    if (pidfd >= 0) ::close(pidfd);
    ::kill(leadsRegisteredGroup ? -registration.pid : registration.pid, signal);
}

std::vector<Registration *> stillLive(const std::vector<Registration *> &registrations)
{
    std::vector<Registration *> live;
    for (Registration *registration : registrations)
        if (stillDenotesProcess(*registration)) live.push_back(registration);
    return live;
}

} // namespace

void terminateRegistrations(const std::vector<Registration *> &registrations, std::string_view reason, double grace)
{
    const auto closeAll = [&] {
        for (Registration *registration : registrations) closeDescriptors(*registration);
    };
    std::vector<Registration *> live = stillLive(registrations);
    if (live.empty()) {
        closeAll();
        return;
    }
    supervisorLog(std::string(reason) + " — terminating " + std::to_string(live.size()) + " process group(s)");
    for (Registration *registration : live) signalRegistration(*registration, SIGTERM);

    using Clock = std::chrono::steady_clock;
    // The grace may be fractional. At zero or below the loop does not run and SIGKILL follows at
    // once.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(grace));
    while (Clock::now() < deadline) {
        if (stillLive(live).empty()) {
            closeAll();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (Registration *registration : live) {
        // Checked once more, as a process may have exited during the last sleep.
        if (!stillDenotesProcess(*registration)) continue;
        supervisorLog("pid " + std::to_string(registration->pid) + " ignored SIGTERM — killing");
        signalRegistration(*registration, SIGKILL);
    }
    // The keeper's descriptors stay open until the signals are sent, so a child does not lose them
    // before its SIGTERM.
    closeAll();
}

} // namespace wlsupervisor
