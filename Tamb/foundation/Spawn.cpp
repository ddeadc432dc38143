/*
 * Starts child processes with posix_spawn, waits for them, signals their groups and can run one to
 * completion while capturing its output. spawnProcess turns a request into a SpawnedProcess that
 * owns the parent's pipe ends but not the child's life: the caller still has to reap it. Waiting
 * is split in two, since childHasEnded only looks and reapNow collects the status, so a pid stays
 * reserved until it is reaped. runAndCaptureBlocking ties these together in one poll loop over
 * output, input, the child's end, the timeout and cancellation.
 */
#include "foundation/Spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char **environ;

namespace tamb {

namespace {

using Clock = std::chrono::steady_clock;

// The number is passed in because the posix_spawn functions return their error instead of setting
// errno.
Error errnoError(const std::string &what, int error)
{
    return Error(what + ": " + std::strerror(error), error);
}

// Resetting the number to -1 makes a second call harmless; closing a number twice could hit a
// descriptor opened since.
void closeIfOpen(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// A pidfd lets us wait for one child with a timeout in poll(), without
// signals and without racing a reused pid. Nothing when the kernel lacks it.
int openPidDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        return int(fd);
    }
#endif
    (void)pid;
    return -1;
}

// In poll's terms: -1 waits without limit, 0 means the deadline has passed. With 2.4 ms left the
// count truncates to 2 and the answer is 3. The cap keeps a distant deadline within an int.
int remainingMilliseconds(std::optional<Clock::time_point> deadline)
{
    if (!deadline) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    // Round up so a poll never wakes just before the deadline and spins.
    return left <= 0 ? 0 : int(std::min<long long>(left + 1, 1 << 30));
}

// Waits until `pid` has ended (without reaping it) or the deadline passes.
bool waitForEndUntil(pid_t pid, std::optional<Clock::time_point> deadline)
{
    const int pidfd = openPidDescriptor(pid);
    if (pidfd >= 0) {
        for (;;) {
            if (childHasEnded(pid)) break;
            pollfd entry {pidfd, POLLIN, 0};
            const int timeout = remainingMilliseconds(deadline);
            const int r = ::poll(&entry, 1, timeout);
            // An interrupted poll starts over, with the timeout worked out again from the
            // deadline.
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) break;
            if (r < 0) break;
        }
        ::close(pidfd);
        // Asked once more after the loop, so an end that coincides with the deadline still counts,
        // and a failed poll is not mistaken for an end.
        return childHasEnded(pid);
    }
    // Without pidfds: poll the child's state with a short, growing pause.
    auto pause = std::chrono::milliseconds(1);
    while (!childHasEnded(pid)) {
        if (deadline && Clock::now() >= *deadline) return false;
        std::this_thread::sleep_for(pause);
        // The pauses run 1, 2, 4, 8, 16 and then 20 ms, so a short-lived child is noticed quickly
        // and a long one costs little.
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return true;
}

// With flags 0 this blocks until the child ends; with WNOHANG a running child gives nullopt, as
// does a pid that is not ours to wait for. Success frees the pid, which the kernel may then reuse.
std::optional<ExitStatus> reapNow(pid_t pid, int flags)
{
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, flags);
        if (r == pid) return ExitStatus::fromWaitStatus(status);
        if (r < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
}

std::string defaultSearchPath()
{
    // The length includes the terminating null, which the resize below drops again.
    const size_t length = ::confstr(_CS_PATH, nullptr, 0);
    if (length == 0) return "/usr/bin:/bin";
    std::string path(length, '\0');
    ::confstr(_CS_PATH, path.data(), length);
    path.resize(length - 1);
    return path;
}

// Moves a descriptor to a number above every child slot we are about to
// fill, so that filling one slot can never clobber the source of another.
int parkDescriptor(int fd, int floor, std::vector<int> &parked)
{
    // Takes the lowest free number at or above the floor. The copy is close-on-exec and is listed
    // in parked so that cleanup closes it.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, floor);
    if (copy >= 0) parked.push_back(copy);
    return copy;
}

} // namespace

bool isExecutableFile(const std::string &path)
{
    struct stat info {};
    // A directory can carry execute permission too, hence the test for a regular file. stat
    // follows symbolic links, so a link to a program passes.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// --- SpawnedProcess -----------------------------------------------------------------

SpawnedProcess::SpawnedProcess(SpawnedProcess &&other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_pgid(std::exchange(other.m_pgid, -1)),
      m_stdin(std::exchange(other.m_stdin, -1)), m_stdout(std::exchange(other.m_stdout, -1)),
      m_stderr(std::exchange(other.m_stderr, -1)) {}

// The descriptors held so far are closed before the new ones are taken over. The process held
// before is neither signalled nor reaped.
SpawnedProcess &SpawnedProcess::operator=(SpawnedProcess &&other) noexcept
{
    if (this != &other) {
        closeIfOpen(m_stdin);
        closeIfOpen(m_stdout);
        closeIfOpen(m_stderr);
        m_pid = std::exchange(other.m_pid, -1);
        m_pgid = std::exchange(other.m_pgid, -1);
        m_stdin = std::exchange(other.m_stdin, -1);
        m_stdout = std::exchange(other.m_stdout, -1);
        m_stderr = std::exchange(other.m_stderr, -1);
    }
    return *this;
}

// Closes the pipe ends only; the child may go on running, and reaping it stays with whoever holds
// the pid.
SpawnedProcess::~SpawnedProcess()
{
    closeIfOpen(m_stdin);
    closeIfOpen(m_stdout);
    closeIfOpen(m_stderr);
}

// The caller takes over the descriptor and must close it; a second call gives -1.
int SpawnedProcess::takeStdin() { return std::exchange(m_stdin, -1); }
int SpawnedProcess::takeStdout() { return std::exchange(m_stdout, -1); }
int SpawnedProcess::takeStderr() { return std::exchange(m_stderr, -1); }
void SpawnedProcess::closeStdin() { closeIfOpen(m_stdin); }

// --- spawning ----------------------------------------------------------------------------

std::map<std::string, std::string> currentEnvironment()
{
    std::map<std::string, std::string> result;
    for (char **entry = environ; entry && *entry; ++entry) {
        const char *text = *entry;
        const char *equals = std::strchr(text, '=');
        // Entries without a name or without an equals sign cannot be a key and value and are
        // skipped.
        if (!equals || equals == text) continue;
        // emplace keeps the first of two entries with the same name. Only the first equals sign
        // splits, so A=b=c gives the value b=c.
        result.emplace(std::string(text, equals), std::string(equals + 1));
    }
    return result;
}

std::optional<std::string> findExecutable(const std::string &name, const std::string &pathVariable)
{
    if (name.empty()) return std::nullopt;
    // A name with a slash is a path already and is never looked up in the search folders.
    if (name.find('/') != std::string::npos) {
        if (isExecutableFile(name)) return name;
        return std::nullopt;
    }
    size_t begin = 0;
    // For "/bin:/usr/bin" the entries span 0 to 4 and 5 to 13; begin then becomes 14, past the
    // size of 13, and the loop ends.
    while (begin <= pathVariable.size()) {
        size_t end = pathVariable.find(':', begin);
        if (end == std::string::npos) end = pathVariable.size();
        // An empty entry would mean the current folder: never search there
        // implicitly, a planted binary in a project must not run by name.
        if (end > begin) {
            std::string candidate = pathVariable.substr(begin, end - begin);
            if (candidate.back() != '/') candidate += '/';
            candidate += name;
            if (isExecutableFile(candidate)) return candidate;
        }
        begin = end + 1;
    }
    return std::nullopt;
}

std::string ownExecutablePath()
{
    char buffer[4096];
    // readlink writes no terminating null, so the string is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, size_t(length)) : std::string();
}

// Works in a fixed order: check the request, find the program, open pipes, park the sources above
// the child's numbers, queue the file actions, spawn. Errors up to the first open return directly;
// later ones go through fail, which closes what was opened.
Result<SpawnedProcess> spawnProcess(const SpawnRequest &request)
{
    if (request.executable.empty()) return Error("No program was given to start.", EINVAL);
    const bool onTerminal = !request.terminalDevicePath.empty();
    // Only a session leader can gain a controlling terminal.
    if (onTerminal && !request.newSession)
        return Error("A child on a terminal device needs a session of its own.", EINVAL);

    std::string path;
    // Passed on unchecked: a missing or unsuitable file shows up as posix_spawn's own error.
    if (request.executable.find('/') != std::string::npos) {
        path = request.executable;
    } else {
        auto it = request.environment.find("PATH");
        // The search uses the PATH the child will get, not this process's own.
        const std::string searchPath = it != request.environment.end() ? it->second : defaultSearchPath();
        auto found = findExecutable(request.executable, searchPath);
        if (!found) return Error("Cannot start \"" + request.executable + "\": no such program on the PATH.", ENOENT);
        path = *found;
    }

    // Numbers 0 to 2 belong to the stdio modes, so an extra descriptor there would compete with
    // them.
    for (const auto &[parentFd, childFd] : request.extraDescriptors) {
        if (childFd < 3) return Error("Extra descriptors must go to numbers 3 and above.", EINVAL);
        if (parentFd < 0) return Error("An extra descriptor is not open.", EBADF);
    }

    std::vector<std::string> argumentStorage;
    argumentStorage.push_back(request.argv0 ? *request.argv0 : request.executable);
    argumentStorage.insert(argumentStorage.end(), request.arguments.begin(), request.arguments.end());
    std::vector<char *> argv;
    // Pointers are taken only once the storage is complete: a later push_back could reallocate the
    // vector and move the characters of short strings. The storage must also outlive the spawn
    // call.
    for (auto &argument : argumentStorage) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> environmentStorage;
    for (const auto &[key, value] : request.environment) environmentStorage.push_back(key + "=" + value);
    std::vector<char *> envp;
    for (auto &entry : environmentStorage) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int highestChildFd = 2;
    for (const auto &[parentFd, childFd] : request.extraDescriptors) highestChildFd = std::max(highestChildFd, childFd);
    // With extras going to 3 and 5, the floor is 6.
    const int parkFloor = highestChildFd + 1;

    // Everything opened here is closed on every path out; the child's ends
    // reach it only through the file actions.
    std::vector<int> parked;
    int stdinPipe[2] = {-1, -1}, stdoutPipe[2] = {-1, -1}, stderrPipe[2] = {-1, -1};
    int nullFd = -1;
    const auto cleanup = [&] {
        for (int fd : parked) ::close(fd);
        for (int *fd : {&stdinPipe[0], &stdinPipe[1], &stdoutPipe[0], &stdoutPipe[1], &stderrPipe[0], &stderrPipe[1], &nullFd})
            closeIfOpen(*fd);
    };
    // The error arrives by value, so the closes in cleanup cannot overwrite it through errno.
    const auto fail = [&](const std::string &what, int error) -> Result<SpawnedProcess> {
        cleanup();
        return errnoError(what, error);
    };

    // On a terminal the three stdio slots come from the device, so neither the null device nor
    // pipes are opened.
    const auto needsNull = [&](SpawnRequest::Stdio mode) { return !onTerminal && mode == SpawnRequest::Stdio::Null; };
    if (needsNull(request.stdinMode) || needsNull(request.stdoutMode) ||
        (!request.mergeStderrIntoStdout && needsNull(request.stderrMode))) {
        // Opened for reading and writing so that one descriptor can serve input and output slots
        // alike.
        nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (nullFd < 0) return fail("Cannot open /dev/null", errno);
    }
    if (!onTerminal && request.stdinMode == SpawnRequest::Stdio::Pipe && ::pipe2(stdinPipe, O_CLOEXEC) != 0)
        return fail("Cannot make a pipe", errno);
    if (!onTerminal && request.stdoutMode == SpawnRequest::Stdio::Pipe && ::pipe2(stdoutPipe, O_CLOEXEC) != 0)
        return fail("Cannot make a pipe", errno);
    if (!onTerminal && !request.mergeStderrIntoStdout && request.stderrMode == SpawnRequest::Stdio::Pipe &&
        ::pipe2(stderrPipe, O_CLOEXEC) != 0)
        return fail("Cannot make a pipe", errno);

    // Source descriptor for each child slot, parked above every slot.
    std::vector<std::pair<int, int>> slots; // (parked source, child number)
    // Gives the parent-side descriptor for one slot. For Inherit that is the slot's own number,
    // which the loop below recognises.
    const auto stdioSource = [&](SpawnRequest::Stdio mode, int pipeEnd, int given, int slot) -> int {
        switch (mode) {
        case SpawnRequest::Stdio::Null: return nullFd;
        case SpawnRequest::Stdio::Pipe: return pipeEnd;
        case SpawnRequest::Stdio::Descriptor: return given;
        case SpawnRequest::Stdio::Inherit: return slot; // our own 0/1/2
        }
        return -1;
    };
    struct Wanted {
        int source;
        int child;
    };
    std::vector<Wanted> wanted;
    if (!onTerminal) {
        wanted.push_back({stdioSource(request.stdinMode, stdinPipe[0], request.stdinDescriptor, 0), 0});
        wanted.push_back({stdioSource(request.stdoutMode, stdoutPipe[1], request.stdoutDescriptor, 1), 1});
        if (!request.mergeStderrIntoStdout)
            wanted.push_back({stdioSource(request.stderrMode, stderrPipe[1], request.stderrDescriptor, 2), 2});
    }
    for (const auto &[parentFd, childFd] : request.extraDescriptors) wanted.push_back({parentFd, childFd});

    for (const auto &w : wanted) {
        // Inheriting a slot we do not have open ourselves gives the child none.
        if (w.source == w.child && w.child <= 2 && ::fcntl(w.source, F_GETFD) < 0) continue;
        if (w.source < 0) return fail("Cannot pass descriptor " + std::to_string(w.child) + " to the child", EBADF);
        // Even a source that already has the right number is copied: dup2 onto the same number
        // could leave close-on-exec set, whereas from a parked copy it makes a descriptor that
        // survives exec.
        const int copy = parkDescriptor(w.source, parkFloor, parked);
        if (copy < 0) return fail("Cannot pass descriptor " + std::to_string(w.child) + " to the child", errno);
        slots.emplace_back(copy, w.child);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Destroys both objects on every return from here on, including those through fail.
    struct Releaser {
        posix_spawn_file_actions_t *a;
        posix_spawnattr_t *b;
        ~Releaser()
        {
            posix_spawn_file_actions_destroy(a);
            posix_spawnattr_destroy(b);
        }
    } releaser{&actions, &attributes};

    int error = 0;
    // The first error sticks, and later steps are skipped once it is set.
    for (const auto &[source, child] : slots)
        if (!error) error = posix_spawn_file_actions_adddup2(&actions, source, child);
    // Queued after slot 1 has been filled, so that 2 copies the child's new stdout and not the
    // parent's.
    if (!error && request.mergeStderrIntoStdout && !onTerminal) error = posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (onTerminal) {
        // Opened in the child after setsid: the first terminal a session
        // leader opens becomes its controlling terminal.
        if (!error) error = posix_spawn_file_actions_addopen(&actions, 0, request.terminalDevicePath.c_str(), O_RDWR, 0);
        if (!error) error = posix_spawn_file_actions_adddup2(&actions, 0, 1);
        if (!error) error = posix_spawn_file_actions_adddup2(&actions, 0, 2);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Exactly the named descriptors: whatever a library opened without
    // O_CLOEXEC does not reach the child either.
    if (!error) error = posix_spawn_file_actions_addclosefrom_np(&actions, parkFloor);
#endif
    if (!error && !request.workingDirectory.empty())
        error = posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory.c_str());
    if (error) return fail("Cannot prepare the child's descriptors", error);

    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // The two flags exclude each other here: a session leader already leads its group, and setpgid
    // on it would fail.
    if (request.newSession) flags |= POSIX_SPAWN_SETSID; // a new session is a new group too
    else if (request.newProcessGroup) flags |= POSIX_SPAWN_SETPGROUP;
    sigset_t empty, all;
    sigemptyset(&empty);
    sigfillset(&all);
    error = posix_spawnattr_setflags(&attributes, flags);
    // The mask is inherited across exec, so a signal blocked in the calling thread would otherwise
    // stay blocked in the child.
    if (!error) error = posix_spawnattr_setsigmask(&attributes, &empty);
    // Every disposition back to default (SIGPIPE above all: we ignore it).
    if (!error) error = posix_spawnattr_setsigdefault(&attributes, &all);
    // Group 0 means a new group numbered after the child's own pid.
    if (!error && !request.newSession && request.newProcessGroup) error = posix_spawnattr_setpgroup(&attributes, 0);
    if (error) return fail("Cannot prepare the child's attributes", error);

    pid_t pid = -1;
    error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
    if (error) {
        std::string what = "Cannot start \"" + request.executable + "\"";
        // ENOENT can mean the program or the folder; the folder is named only when it cannot be
        // entered.
        if (!request.workingDirectory.empty() && error == ENOENT && ::access(request.workingDirectory.c_str(), X_OK) != 0)
            what += " in \"" + request.workingDirectory + "\"";
        return fail(what, error);
    }

    SpawnedProcess process;
    process.m_pid = pid;
    // Without a group of its own the child shares ours, and signalling this number would then
    // reach this process as well.
    process.m_pgid = (request.newSession || request.newProcessGroup) ? pid : ::getpgrp();
    // Taking the parent's ends out leaves cleanup only the child's ends and the parked copies.
    // Those must be closed here: while we hold a write end of the child's output, reading it never
    // reaches the end.
    process.m_stdin = std::exchange(stdinPipe[1], -1);
    process.m_stdout = std::exchange(stdoutPipe[0], -1);
    process.m_stderr = std::exchange(stderrPipe[0], -1);
    cleanup();
    return process;
}

// --- waiting and signals ------------------------------------------------------------

bool childHasEnded(pid_t pid)
{
    // Zeroed because waitid reports success with si_pid 0 when the child is still running.
    siginfo_t info {};
    // WNOWAIT leaves the ended child waitable, so its status can still be collected and its pid is
    // not reused.
    const int r = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    // A child already reaped, or not ours, counts as ended; otherwise the waits above would never
    // finish.
    if (r != 0) return errno == ECHILD;
    return info.si_pid == pid;
}

// Without a timeout this blocks until the child ends. With one, nullopt means that the child was
// still running at the deadline or that its status could not be collected.
std::optional<ExitStatus> waitForExitBlocking(pid_t pid, std::optional<std::chrono::milliseconds> timeout)
{
    if (pid <= 0) return std::nullopt;
    if (!timeout) return reapNow(pid, 0);
    const auto deadline = Clock::now() + *timeout;
    if (!waitForEndUntil(pid, deadline)) return std::nullopt;
    return reapNow(pid, WNOHANG);
}

std::optional<ExitStatus> tryReap(pid_t pid)
{
    if (pid <= 0) return std::nullopt;
    return reapNow(pid, WNOHANG);
}

Result<void> signalProcessGroup(pid_t pgid, int signal)
{
    // kill(0) and kill(-1) would reach our own group or every process we
    // may signal: never let a bad group number do that.
    if (pgid <= 1) return Error("Refusing to signal process group " + std::to_string(pgid) + ".", EINVAL);
    // ESRCH means the group is already gone, which is as good as a delivered signal to the callers
    // here.
    if (::kill(-pgid, signal) != 0 && errno != ESRCH)
        return errnoError("Cannot signal process group " + std::to_string(pgid), errno);
    return success();
}

// Does not reap the leader; that is left to the caller. When no leader is given there is nothing
// to watch, so SIGKILL follows SIGTERM at once.
void terminateProcessGroupBlocking(pid_t pgid, pid_t leader, std::chrono::milliseconds grace)
{
    if (pgid <= 1) return;
    (void)signalProcessGroup(pgid, SIGTERM);
    // A member that ignores the request outlives a leader that honours it,
    // and may hold nothing of ours open that would tell: once the leader
    // has ended (not reaped, so its number still names the group), or the
    // grace has passed, whatever is left of the group is killed.
    if (leader > 0) (void)waitForEndUntil(leader, Clock::now() + grace);
    (void)signalProcessGroup(pgid, SIGKILL);
}

// --- writes to pipes --------------------------------------------------------------

ssize_t writeWithoutSigpipe(int fd, const char *data, size_t size)
{
    sigset_t pipeOnly, previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // A SIGPIPE that was pending before the write is not ours to consume and stays pending.
    const bool alreadyPending = sigismember(&pending, SIGPIPE);
    // Blocked for this thread only, so the signal a broken pipe raises stays pending instead of
    // ending the process.
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    ssize_t n = ::write(fd, data, size);
    const int error = errno;
    // A reader that leaves while a blocking write waits for room raises the
    // signal too, and the write then returns the bytes it did put in: a
    // short write is consumed after as a failed one is.
    const bool mayHaveRaised = n < 0 ? error == EPIPE : size_t(n) < size;
    if (mayHaveRaised && !alreadyPending) {
        // A zero timeout takes the signal if it is there and returns at once if not. It has to be
        // taken before the mask is restored, or it would be delivered then.
        const timespec zero {0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // Callers read errno after a failed write, and the signal calls above may have changed it.
    errno = error;
    return n;
}

// Returns 0 or the errno of the failing write; part of the bytes may have gone out by then. On a
// non-blocking descriptor a full pipe ends it with EAGAIN.
int writeWhole(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = writeWithoutSigpipe(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(size_t(written));
    }
    return 0;
}

// --- run to completion --------------------------------------------------------------

namespace {

// Ties an output descriptor to the string it fills; fd becomes -1 once the stream has ended.
struct Stream {
    int fd = -1;
    std::string *text = nullptr;
};

} // namespace

// Output is read while input is still being written: doing one after the other could leave the
// child stuck on a full output pipe and us on a full input pipe.
Result<CapturedRun> runAndCaptureBlocking(SpawnRequest request, const CaptureOptions &options)
{
    // feedInput with empty input still makes a pipe, which is closed below before any write, so
    // the child reads end of file at once.
    const bool feed = options.feedInput || !options.input.empty();
    if (feed) request.stdinMode = SpawnRequest::Stdio::Pipe;
    request.stdoutMode = SpawnRequest::Stdio::Pipe;
    if (!request.mergeStderrIntoStdout) request.stderrMode = SpawnRequest::Stdio::Pipe;

    const auto start = Clock::now();
    auto spawned = spawnProcess(request);
    if (!spawned) return spawned.error();
    SpawnedProcess &process = *spawned;
    const pid_t pid = process.pid();
    // Held until the function returns, so whatever the registration stands for lasts through the
    // reaping of the child.
    const std::shared_ptr<void> registration = options.registerChild ? options.registerChild(pid, request) : nullptr;
    const bool ownGroup = request.newProcessGroup || request.newSession;

    CapturedRun run;
    // With stderr merged the second descriptor is -1, and that stream takes no part in the loop.
    Stream streams[2] = {{process.takeStdout(), &run.standardOutput}, {process.takeStderr(), &run.standardError}};
    int input = process.takeStdin();
    // Non-blocking, so a child that is slow to read its input cannot hold up the reading of its
    // output.
    if (input >= 0) ::fcntl(input, F_SETFL, ::fcntl(input, F_GETFL) | O_NONBLOCK);
    size_t inputOffset = 0;
    if (input >= 0 && options.input.empty()) closeIfOpen(input);

    int pidfd = openPidDescriptor(pid);
    std::optional<Clock::time_point> deadline;
    if (options.timeout) deadline = start + *options.timeout;
    std::optional<Clock::time_point> killAt;        // after SIGTERM: when SIGKILL follows
    std::optional<Clock::time_point> stopReadingAt; // after the child ended: how long stragglers may write
    std::optional<ExitStatus> status;
    char buffer[65536];

    // A child without a group of its own is signalled alone, since its group is ours.
    const auto signalChild = [&](int signal) {
        if (ownGroup) (void)signalProcessGroup(process.processGroup(), signal);
        else ::kill(pid, signal);
    };

    for (;;) {
        const auto now = Clock::now();
        if (!status) {
            if (pidfd < 0 || childHasEnded(pid)) {
                if (auto reaped = reapNow(pid, WNOHANG)) {
                    status = reaped;
                    // Output still buffered in the pipes is the child's; a
                    // grandchild that keeps them open gets only a short while.
                    const auto drain = std::chrono::milliseconds(200);
                    stopReadingAt = now + drain;
                    if (run.timedOut || run.cancelled) {
                        // The time is up: whatever of the group ignored
                        // SIGTERM goes now, and reading stops.
                        if (ownGroup) (void)signalProcessGroup(process.processGroup(), SIGKILL);
                        stopReadingAt = now;
                    }
                    closeIfOpen(input);
                }
            }
        }
        // Timing out and being cancelled exclude each other: the first to be noticed sends SIGTERM
        // and sets when SIGKILL follows.
        if (!status && deadline && !run.timedOut && !run.cancelled && now >= *deadline) {
            run.timedOut = true;
            signalChild(SIGTERM);
            killAt = now + options.killGrace;
        }
        if (!status && options.cancel && !run.timedOut && !run.cancelled && options.cancel->load()) {
            run.cancelled = true;
            signalChild(SIGTERM);
            killAt = now + options.killGrace;
        }
        if (!status && killAt && now >= *killAt) {
            signalChild(SIGKILL);
            killAt.reset();
            // SIGKILL cannot be refused: reap at once.
            status = reapNow(pid, 0);
            stopReadingAt = Clock::now();
            // The next turn finds the reading time over and leaves the loop, so output still in
            // the pipes is dropped.
            continue;
        }
        const bool streamsOpen = streams[0].fd >= 0 || streams[1].fd >= 0;
        // An ended child is not enough to stop: the open streams are read until they end or the
        // drain time is over.
        if (status && (!streamsOpen || (stopReadingAt && now >= *stopReadingAt))) break;

        std::vector<pollfd> fds;
        // Runs parallel to fds, so index i in both describes the same entry.
        std::vector<int> kinds; // 0,1 streams; 2 input; 3 pidfd
        for (int i = 0; i < 2; ++i)
            if (streams[i].fd >= 0) {
                fds.push_back({streams[i].fd, POLLIN, 0});
                kinds.push_back(i);
            }
        if (input >= 0) {
            fds.push_back({input, POLLOUT, 0});
            kinds.push_back(2);
        }
        if (!status && pidfd >= 0) {
            fds.push_back({pidfd, POLLIN, 0});
            kinds.push_back(3);
        }
        std::optional<Clock::time_point> wake;
        // Keeps the soonest of the moments that matter, so that poll wakes in time for it.
        const auto earliest = [&](std::optional<Clock::time_point> t) {
            if (t && (!wake || *t < *wake)) wake = t;
        };
        if (!status && !run.timedOut) earliest(deadline);
        if (!status) earliest(killAt);
        if (status) earliest(stopReadingAt);
        int timeout = remainingMilliseconds(wake);
        if (!status && pidfd < 0) timeout = timeout < 0 ? 10 : std::min(timeout, 10); // no pidfd: look again soon
        // Setting the cancel flag does not wake poll, so it is looked at again at least every 20
        // ms.
        if (!status && options.cancel && !run.cancelled) timeout = timeout < 0 ? 20 : std::min(timeout, 20);
        // Happens when the child has closed its output but still runs and there is no pidfd to
        // wait on: only a pause is left to do.
        if (fds.empty()) {
            if (timeout < 0) timeout = 10;
            ::poll(nullptr, 0, timeout);
            continue;
        }
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            const int kind = kinds[i];
            if (kind <= 1) {
                Stream &stream = streams[kind];
                const ssize_t n = ::read(stream.fd, buffer, sizeof buffer);
                if (n > 0) {
                    // With a limit of 100 and 90 bytes held, a read of 20 keeps 10 and marks the
                    // output as truncated. Reading goes on past the limit, since a full pipe would
                    // block the child.
                    const size_t room = options.outputLimit > stream.text->size() ? options.outputLimit - stream.text->size() : 0;
                    stream.text->append(buffer, std::min(room, size_t(n)));
                    if (size_t(n) > room) run.outputTruncated = true;
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    // Reached at end of file or on a real error; an interrupted or empty read
                    // leaves the stream open for the next turn.
                    closeIfOpen(stream.fd);
                }
            } else if (kind == 2) {
                // The child has closed its reading end. That is no failure of the run: the rest of
                // the input is simply not sent.
                if (fds[i].revents & (POLLERR | POLLHUP)) {
                    closeIfOpen(input);
                    continue;
                }
                const ssize_t n = writeWithoutSigpipe(input, options.input.data() + inputOffset, options.input.size() - inputOffset);
                // A write may take only part of the input; the next turn goes on from this offset.
                if (n > 0) inputOffset += size_t(n);
                else if (n < 0 && errno != EAGAIN && errno != EINTR) closeIfOpen(input);
                // Closing after the last byte is what lets a child that reads to the end of its
                // input finish.
                if (inputOffset >= options.input.size()) closeIfOpen(input);
            }
        }
    }

    closeIfOpen(input);
    closeIfOpen(streams[0].fd);
    closeIfOpen(streams[1].fd);
    if (pidfd >= 0) ::close(pidfd);
    // Still unset when poll itself failed and broke the loop; this then waits for the child
    // without a time limit.
    if (!status) status = reapNow(pid, 0);
    if (status) run.status = *status;
    return run;
}

// Splits the packed status: on Linux 256 is an exit with code 1, and 9 is an end by signal 9. For
// a status that is neither an exit nor a fatal signal, the fields keep their defaults.
ExitStatus ExitStatus::fromWaitStatus(int status)
{
    ExitStatus result;
    if (WIFEXITED(status)) {
        result.exited = true;
        result.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signaled = true;
        result.signal = WTERMSIG(status);
    }
    return result;
}

} // namespace tamb
