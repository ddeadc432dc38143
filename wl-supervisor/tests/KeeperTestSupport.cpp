/*
 * Runs shells and the wl-supervisor executable as real child processes, talks to them and learns
 * how they ended. Whatever forks calls startReaper first: its thread collects exit statuses into
 * one mutex-guarded map, and waitForExit and hasExited answer from that map instead of calling
 * waitpid. KeeperProcess plays the application over a socket pair and follows the keeper through
 * its log file, while Claimant connects to the rendezvous socket by path. Claimant keeps bytes it
 * has read but not handed out, and reply, rawBytes and waitForClose share them.
 */
#include "KeeperTestSupport.h"

#include "wl-supervisor/WireNames.h"
#include "wl-supervisor/Registry.h"

#include "foundation/testing/TestEnvironment.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace wlsupervisor::testing {

namespace {

// Records are added under the mutex and not removed, so a pid can be asked about repeatedly; a
// later child with a reused pid overwrites the old record.
struct ReaperState {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<pid_t, ExitRecord> exits;
};

ReaperState &reaper()
{
    static ReaperState state;
    return state;
}

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

void startReaper()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        std::thread([] {
            for (;;) {
                int status = 0;
                // Takes any child, adopted orphans included. Other code in this process must not
                // wait for children itself, or it would get the status and no record would appear
                // here.
                const pid_t pid = ::waitpid(-1, &status, 0);
                // With no children waitpid fails at once, so a short sleep keeps the loop from
                // spinning until the next fork.
                if (pid < 0) {
                    std::this_thread::sleep_for(5ms);
                    continue;
                }
                ExitRecord record;
                record.exited = WIFEXITED(status);
                // A child killed by SIGKILL is recorded with exited false, code 0, signaled true
                // and signal 9.
                record.code = record.exited ? WEXITSTATUS(status) : 0;
                record.signaled = WIFSIGNALED(status);
                record.signal = record.signaled ? WTERMSIG(status) : 0;
                std::lock_guard lock(reaper().mutex);
                reaper().exits[pid] = record;
                reaper().changed.notify_all();
            }
        }).detach();
    });
}

std::optional<ExitRecord> waitForExit(pid_t pid, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(reaper().mutex);
    // The predicate is tested before the first sleep, so a child that ended earlier is reported at
    // once.
    if (!reaper().changed.wait_for(lock, timeout, [&] { return reaper().exits.count(pid) > 0; })) return std::nullopt;
    return reaper().exits[pid];
}

bool hasExited(pid_t pid)
{
    std::lock_guard lock(reaper().mutex);
    return reaper().exits.count(pid) > 0;
}

pid_t spawnShell(const ShellChild &child)
{
    startReaper();
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int in = child.stdinDescriptor >= 0 ? child.stdinDescriptor : devNull;
    const int out = child.stdoutDescriptor >= 0 ? child.stdoutDescriptor : devNull;
    const int err = child.stderrDescriptor >= 0 ? child.stderrDescriptor : devNull;
    // Prepared before fork: the process already has a second thread, so between fork and exec the
    // child should make only async-signal-safe calls, which rules out allocating.
    const char *argv[] = {"/bin/sh", "-c", child.script.c_str(), nullptr};
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        if (child.ownGroup) ::setpgid(0, 0);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv("/bin/sh", const_cast<char **>(argv));
        ::_exit(127);
    }
    // Set from both sides because either process may run first; whichever does, the group exists
    // when the pid is returned and can be signalled as a whole.
    if (child.ownGroup) ::setpgid(pid, pid);
    ::close(devNull);
    return pid;
}

PtyChild spawnOnPty(const std::string &script)
{
    startReaper();
    PtyChild child;
    child.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (child.master < 0 || ::grantpt(child.master) != 0 || ::unlockpt(child.master) != 0) fail("posix_openpt");
    const std::string slaveName = ::ptsname(child.master);
    const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    child.pid = ::fork();
    if (child.pid < 0) fail("fork");
    if (child.pid == 0) {
        ::setsid();
        // After setsid the child has no controlling terminal, so opening the slave without
        // O_NOCTTY makes it one, and control characters written to the master can raise signals in
        // the shell.
        const int slave = ::open(slaveName.c_str(), O_RDWR);
        if (slave < 0) ::_exit(126);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        // A slave that landed on 0, 1 or 2 is itself a standard stream and has to stay open.
        if (slave > 2) ::close(slave);
        ::execv("/bin/sh", const_cast<char **>(argv));
        ::_exit(127);
    }
    return child;
}

double startTimeOf(pid_t pid)
{
    // The start time is read from /proc, which the child has by now.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (const auto start = processStartTime(pid)) return *start;
        std::this_thread::sleep_for(1ms);
    }
    throw std::runtime_error("no start time for " + std::to_string(pid));
}

Pipe makePipe()
{
    int ends[2];
    // Close-on-exec keeps stray copies out of spawned children; a leaked write end would keep the
    // reader from seeing end of file.
    if (::pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
    return {ends[0], ends[1]};
}

void closeIfOpen(int &descriptor)
{
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

namespace {
// Returns true for a hang-up or error as well as for data, since poll counts those too; the
// caller's read then tells them apart.
bool waitReadable(int descriptor, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The rest is cut to whole milliseconds: 0.7 ms becomes 0 and counts as expired, so a zero
        // time-out gives false even when data is waiting.
        if (left.count() <= 0) return false;
        pollfd entry{descriptor, POLLIN, 0};
        const int result = ::poll(&entry, 1, int(left.count()));
        if (result < 0 && errno == EINTR) continue;
        return result > 0;
    }
}
} // namespace

std::string readExactly(int descriptor, size_t expected, std::chrono::milliseconds timeout)
{
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char chunk[65536];
    while (bytes.size() < expected && waitReadable(descriptor, deadline)) {
        // Asking for no more than is missing leaves later bytes unread. With 70000 expected, the
        // first read asks for 65536 and, if that is filled, the next for 4464.
        const ssize_t count = ::read(descriptor, chunk, std::min(sizeof chunk, expected - bytes.size()));
        if (count <= 0) break;
        bytes.append(chunk, size_t(count));
    }
    return bytes;
}

// Searches everything gathered so far, so a needle split over two reads is found. Text after it
// may be included, and after a time-out or end of file it may be absent, so the caller has to
// check.
std::string readUntil(int descriptor, const std::string &needle, std::chrono::milliseconds timeout)
{
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char chunk[4096];
    while (bytes.find(needle) == std::string::npos && waitReadable(descriptor, deadline)) {
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count <= 0) break;
        bytes.append(chunk, size_t(count));
    }
    return bytes;
}

std::string keeperExecutable()
{
    return tamb::testing::binaryDir() + "/bin/wl-supervisor";
}

std::string socketFolder()
{
    return tamb::testing::makeTemporaryFolder("s");
}

KeeperProcess::KeeperProcess(const std::string &rendezvousPath)
    : m_path(rendezvousPath)
{
    startReaper();
    int ends[2];
    // With both ends close-on-exec the keeper holds only the copy on its standard input, not the
    // application's end, so closing m_channel reaches it as end of file.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) fail("socketpair");
    m_logPath = tamb::testing::makeTemporaryFolder("log") + "/keeper.log";
    const int log = ::open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string executable = keeperExecutable();
    std::vector<const char *> argv{executable.c_str()};
    if (!rendezvousPath.empty()) argv.push_back(rendezvousPath.c_str());
    argv.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid < 0) fail("fork");
    if (m_pid == 0) {
        ::setpgid(0, 0);
        ::dup2(ends[1], 0);
        ::dup2(log, 2);
        ::execv(executable.c_str(), const_cast<char **>(argv.data()));
        ::_exit(127);
    }
    ::close(ends[1]);
    ::close(log);
    m_channel = ends[0];
    if (!rendezvousPath.empty()) {
        // Bound before the first test step, or the keeper gave up on it.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        struct stat info{};
        // Ends when a socket exists at the path, when the keeper has logged something, or after 5
        // s, without telling which. The this-> is needed because the local descriptor hides the
        // method.
        while (std::chrono::steady_clock::now() < deadline
               && !(::stat(rendezvousPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) && this->log().empty())
            std::this_thread::sleep_for(2ms);
    }
}

// A keeper with no recorded exit gets SIGKILL without any grace, so a test that wants to see an
// orderly exit calls detach and waitForExit first.
KeeperProcess::~KeeperProcess()
{
    if (m_channel >= 0) ::close(m_channel);
    if (m_pid > 0 && !hasExited(m_pid)) {
        ::kill(m_pid, SIGKILL);
        (void)testing::waitForExit(m_pid, 5s);
    }
}

bool KeeperProcess::send(const Json &message, const std::vector<int> &descriptors)
{
    return sendRaw(encodeMessage(message), descriptors);
}

bool KeeperProcess::sendRaw(const std::string &bytes, const std::vector<int> &descriptors)
{
    return FDChannel::send(m_channel, bytes, descriptors);
}

bool KeeperProcess::waitUntilRead(std::chrono::milliseconds timeout) const
{
    // On a Unix socket the sender's output queue holds what the peer has
    // not yet read.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int unread = 0;
        if (::ioctl(m_channel, SIOCOUTQ, &unread) != 0) return false;
        if (unread == 0) return true;
        // Checked after the queue, so even a zero time-out looks once. An empty queue shows that
        // the bytes were read, not that the keeper has acted on them.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
}

void KeeperProcess::detach()
{
    closeIfOpen(m_channel);
}

std::optional<ExitRecord> KeeperProcess::waitForExit(std::chrono::milliseconds timeout)
{
    return testing::waitForExit(m_pid, timeout);
}

std::string KeeperProcess::log() const
{
    std::ifstream file(m_logPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> KeeperProcess::logLines() const
{
    std::vector<std::string> lines;
    std::istringstream text(log());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// Looks at least once, and at the whole log, so text written before the call also satisfies it.
bool KeeperProcess::waitForLog(const std::string &text, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (log().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Counts matching lines, not occurrences: a line holding the text twice adds one.
int KeeperProcess::countLog(const std::string &text) const
{
    int count = 0;
    for (const std::string &line : logLines())
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

Claimant::Claimant(const std::string &path)
{
    m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // A failed connect is neither retried nor thrown; m_socket becomes -1 and connected() returns
    // false.
    if (::connect(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) closeIfOpen(m_socket);
}

Claimant::~Claimant()
{
    close();
}

void Claimant::close()
{
    closeIfOpen(m_socket);
}

bool Claimant::send(const Json &message)
{
    return sendRaw(encodeMessage(message));
}

bool Claimant::sendRaw(const std::string &bytes)
{
    return m_socket >= 0 && FDChannel::send(m_socket, bytes);
}

std::optional<Json> Claimant::reply(std::chrono::milliseconds timeout, std::vector<int> *descriptors)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // One read may bring several lines, so the buffer is served before the socket.
        if (const size_t end = m_pending.find('\n'); end != std::string::npos) {
            const std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            // A line that does not decode gives a null Json, which the caller can tell from
            // nullopt, the sign that no line came.
            return decodeMessage(line).value_or(Json());
        }
        if (m_socket < 0 || !waitReadable(m_socket, deadline)) return std::nullopt;
        auto received = FDChannel::receive(m_socket);
        if (!received) return std::nullopt;
        // Descriptors belong to a read, not to a line, so those read along with a later line are
        // handed over now too. Without a vector they are closed, or they would leak.
        if (descriptors)
            descriptors->insert(descriptors->end(), received->descriptors.begin(), received->descriptors.end());
        else
            FDChannel::closeAll(received->descriptors);
        m_pending += received->bytes;
    }
}

std::optional<Json> Claimant::request(const Json &message, std::vector<int> *descriptors)
{
    if (!send(message)) return std::nullopt;
    return reply(5s, descriptors);
}

std::string Claimant::rawBytes(size_t count, std::chrono::milliseconds timeout)
{
    // Held bytes go first: with 4 held and 10 wanted, 6 are read from the socket.
    std::string bytes = m_pending.substr(0, std::min(count, m_pending.size()));
    m_pending.erase(0, bytes.size());
    if (bytes.size() < count && m_socket >= 0) bytes += readExactly(m_socket, count - bytes.size(), timeout);
    return bytes;
}

bool Claimant::waitForClose(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char chunk[4096];
    while (m_socket >= 0 && waitReadable(m_socket, deadline)) {
        const ssize_t count = ::read(m_socket, chunk, sizeof chunk);
        if (count == 0) return true;
        // A peer that closes with data still unread can show up as a reset instead of end of file,
        // so that counts as closed too.
        if (count < 0) return errno == ECONNRESET;
        // Kept so that a later reply or rawBytes still finds what arrived before the close.
        m_pending.append(chunk, size_t(count));
    }
    return false;
}

} // namespace wlsupervisor::testing
