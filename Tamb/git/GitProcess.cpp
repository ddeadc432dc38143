/*
 * Runs one child process to its end within set time limits while feeding its input and collecting
 * its output. A single loop on the calling thread checks for the leader's exit, applies any limit
 * that has passed, works out when it must next wake, and then polls the pipes. Ending a run goes
 * in steps: SIGTERM to the process group, SIGKILL after a grace period, and finally giving up the
 * wait. The leader is reaped after the loop, because its unreaped pid is what keeps the group id
 * from being reused while signals are sent.
 */
#include "git/GitProcess.h"

#include "foundation/ProcessHandle.h"
#include "foundation/Spawn.h"
#include "agents/ChildRegistration.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tamb::detail {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Sole owner of a file descriptor. Copying is barred because two owners would close the same
// number twice, and by then it might belong to another file.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // May be called again at no cost: -1 marks a closed descriptor, and the loop below relies on
    // that to leave it out of polling.
    void reset()
    {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Without this, a read from an empty pipe or a write to a full one would block, and the time
// limits would go unchecked.
void setNonBlocking(const Descriptor &descriptor)
{
    if (!descriptor.valid()) return;
    const int flags = fcntl(descriptor.get(), F_GETFL);
    if (flags >= 0) fcntl(descriptor.get(), F_SETFL, flags | O_NONBLOCK);
}

// Reads what is available now, handing each read to `take` until it says it
// wants no more (then false); closes the descriptor at end of file.
bool readAvailable(Descriptor &descriptor, const std::function<bool(std::string_view)> &take)
{
    char buffer[65536];
    while (descriptor.valid()) {
        const ssize_t count = read(descriptor.get(), buffer, sizeof buffer);
        if (count > 0) {
            if (!take(std::string_view(buffer, size_t(count)))) return false;
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        } else {
            // End of file and any other read error end up here alike; the closed descriptor then
            // ends the loop.
            descriptor.reset();
        }
    }
    return true;
}

// Reads what is available now into `sink`, up to `limit` bytes in all.
void drain(Descriptor &descriptor, std::string *sink, size_t limit)
{
    readAvailable(descriptor, [&](std::string_view piece) {
        // Bytes past the limit are still read, so the child does not stall on a full pipe. With a
        // limit of 100 and 90 bytes kept, a piece of 50 adds 10.
        if (sink && sink->size() < limit) sink->append(piece.data(), std::min(piece.size(), limit - sink->size()));
        return true;
    });
}

int millisecondsUntil(SteadyClock::time_point when, SteadyClock::time_point now)
{
    if (when <= now) return 0;
    // Rounded up, since 0.4 ms cut to 0 would make poll return at once and the loop spin until the
    // moment came.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return int(std::min<long long>(left, 60'000));
}

} // namespace

std::optional<BoundedRunResult> runBounded(const BoundedRunRequest &request)
{
    SpawnRequest spawn;
    spawn.executable = request.executable;
    spawn.arguments = request.arguments;
    spawn.environment = request.environment;
    spawn.workingDirectory = request.directory;
    spawn.newProcessGroup = true;
    spawn.stdinMode = request.input ? SpawnRequest::Stdio::Pipe : SpawnRequest::Stdio::Null;
    spawn.stdoutMode = SpawnRequest::Stdio::Pipe;
    spawn.stderrMode = SpawnRequest::Stdio::Pipe;

    Result<SpawnedProcess> spawned = spawnProcess(spawn);
    if (!spawned) return std::nullopt;
    const pid_t pid = spawned->pid();
    // The child leads its own new group, so its pid is also the group's id when none is reported.
    const pid_t group = spawned->processGroup() > 0 ? spawned->processGroup() : pid;
    // Held until the leader has been reaped, at the end of this function.
    const auto registration = registerUnheldChild(pid, request.executable, request.arguments);

    Descriptor output(spawned->takeStdout());
    Descriptor errors(spawned->takeStderr());
    Descriptor input(spawned->takeStdin());
    // Watched only: this function reaps the leader itself, after its pipes.
    const std::shared_ptr<ProcessHandle> process = ProcessHandle::open(pid, ProcessHandle::Reaping::ByCaller);
    // Without an end descriptor the loop looks for the exit every 10 ms instead.
    bool watchingEnd = process->endDescriptor() >= 0;
    setNonBlocking(output);
    setNonBlocking(errors);
    setNonBlocking(input);

    BoundedRunResult result;
    const std::string_view inputBytes = request.input ? std::string_view(*request.input) : std::string_view();
    size_t written = 0;
    // Input that is given but empty is closed at once, so the child reads end of file.
    if (input.valid() && inputBytes.empty()) input.reset();

    const auto signalGroup = [&](int signal) {
        ignoreResult(signalProcessGroup(group, signal), "git run: signalling the process group");
    };

    // With the defaults of 5000 and 500 ms, a child that ignores SIGTERM gets it at 5.0 s, SIGKILL
    // at 5.5 s, and is given up at about 10.5 s.
    const auto deadline = SteadyClock::now() + request.timeout;
    // These three mean nothing until `ending`, `leaderExited` and `killed` respectively are set,
    // so test the flag before the time.
    SteadyClock::time_point killAt{};
    SteadyClock::time_point drainUntil{};
    SteadyClock::time_point abandonAt{};
    bool killed = false;
    bool ending = false; // signalled: by the time-out, or because the reader had enough
    bool leaderExited = false;
    bool reapedElsewhere = false;
    SteadyClock::time_point lastRead = SteadyClock::now();

    while (true) {
        auto now = SteadyClock::now();
        if (!leaderExited) {
            // WNOWAIT leaves the leader a zombie: its pid, and so the group's
            // id, stays reserved until we reap it below.
            siginfo_t info{};
            const int peeked = waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT);
            if (peeked == 0 && info.si_pid == pid) {
                leaderExited = true;
                // A process the leader started may still hold the pipes open, so end of file may
                // not come; this bounds the wait for it.
                drainUntil = now + request.drainGrace;
                input.reset();
                watchingEnd = false;
            } else if (peeked < 0 && errno == ECHILD) {
                // Reaped behind our back: its group id may already name
                // someone else's processes, so it is never signalled again.
                reapedElsewhere = true;
                break;
            }
        }
        // The exit check comes first, so a leader found finished in this round is not reported as
        // timed out, even past the deadline.
        if (!leaderExited && !ending && now >= deadline) {
            result.timedOut = true;
            ending = true;
            signalGroup(SIGTERM);
            killAt = now + request.killGrace;
            input.reset();
        }
        // Also applies after the leader has exited, as others in the group may have ignored
        // SIGTERM.
        if (ending && !killed && now >= killAt) {
            signalGroup(SIGKILL);
            killed = true;
            abandonAt = now + std::chrono::seconds(5);
        }
        if (leaderExited && ((!output.valid() && !errors.valid()) || now >= drainUntil)) break;
        if (killed && !leaderExited && now >= abandonAt) break;

        // Each state adds just the moments that still matter to it. A stale one, such as a
        // deadline already acted on, would keep the wait at 0 and the loop busy.
        auto wake = now + std::chrono::seconds(60);
        if (!leaderExited && !ending) wake = std::min(wake, deadline);
        if (ending && !killed) wake = std::min(wake, killAt);
        if (killed && !leaderExited) wake = std::min(wake, abandonAt);
        if (leaderExited) wake = std::min(wake, drainUntil);
        if (!leaderExited && !watchingEnd) wake = std::min(wake, now + std::chrono::milliseconds(10));
        const bool askingWhenIdle = request.consume && request.consumeWhenIdle.count() > 0 && !ending && output.valid();
        if (askingWhenIdle) wake = std::min(wake, lastRead + request.consumeWhenIdle);

        pollfd descriptors[4];
        nfds_t count = 0;
        const auto add = [&](const Descriptor &descriptor, short events) {
            if (descriptor.valid()) descriptors[count++] = pollfd{descriptor.get(), events, 0};
        };
        add(output, POLLIN);
        add(errors, POLLIN);
        add(input, POLLOUT);
        if (watchingEnd) descriptors[count++] = pollfd{process->endDescriptor(), POLLIN, 0};
        const int ready = poll(descriptors, count, millisecondsUntil(wake, now));
        // A failed poll gives no usable events; the short sleep keeps repeated failures from
        // taking a whole processor.
        if (ready < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Only reads of standard output move `lastRead`, so a child busy on standard error still
        // counts as idle here.
        if (askingWhenIdle && SteadyClock::now() >= lastRead + request.consumeWhenIdle) {
            lastRead = SteadyClock::now();
            if (!request.consume(std::string_view())) {
                result.stoppedByReader = true;
                output.reset();
                // `ending` needs no test here, since `askingWhenIdle` is true only while it is
                // false.
                if (!leaderExited) {
                    ending = true;
                    signalGroup(SIGTERM);
                    killAt = SteadyClock::now() + request.killGrace;
                    input.reset();
                }
                continue;
            }
        }
        // After a time-out or an interruption, go back to the top, where the exit and the limits
        // are checked afresh.
        if (ready <= 0) continue;

        for (nfds_t index = 0; index < count; ++index) {
            const pollfd &entry = descriptors[index];
            if (!entry.revents) continue;
            // Matched against the current descriptors: one closed earlier in this pass is now -1
            // and matches no entry. The end descriptor matches no branch; its job is to wake the
            // poll.
            if (entry.fd == output.get() && request.consume) {
                // Each read handed over on its own: a fast writer never
                // fills a piece larger than the pipe holds.
                const bool enough = !readAvailable(output, [&](std::string_view piece) {
                    lastRead = SteadyClock::now();
                    return request.consume(piece);
                });
                if (enough) {
                    // Enough read: what git would still write is not wanted.
                    // Closing our end ends its writes too.
                    result.stoppedByReader = true;
                    output.reset();
                    if (!leaderExited && !ending) {
                        ending = true;
                        signalGroup(SIGTERM);
                        killAt = now + request.killGrace;
                        input.reset();
                    }
                }
            } else if (entry.fd == output.get()) {
                const size_t had = result.standardOutput.size();
                drain(output, &result.standardOutput, std::string::npos);
                // Receives the whole output so far, not just the new part, and is skipped when the
                // wake brought only end of file.
                if (request.onOutput && result.standardOutput.size() > had) request.onOutput(result.standardOutput);
            } else if (entry.fd == errors.get()) {
                drain(errors, &result.standardError, request.keptErrorBytes);
            } else if (entry.fd == input.get()) {
                while (input.valid() && written < inputBytes.size()) {
                    const size_t chunk = std::min<size_t>(inputBytes.size() - written, 65536);
                    const ssize_t sent = writeWithoutSigpipe(input.get(), inputBytes.data() + written, chunk);
                    if (sent > 0) {
                        written += size_t(sent);
                    } else if (sent < 0 && errno == EINTR) {
                        continue;
                    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                        // The pipe is full; `written` keeps the place until poll reports room
                        // again.
                        break;
                    } else {
                        // Usually the child has closed its end. The rest of the input is dropped
                        // and the run goes on.
                        input.reset();
                    }
                }
                // Closing tells the child that its input is complete; a program that reads to end
                // of file would otherwise wait.
                if (written >= inputBytes.size()) input.reset();
            }
        }
    }

    // Whatever is left of a group signalled to end has had its SIGTERM.
    if (ending && !killed && !reapedElsewhere) signalGroup(SIGKILL);

    int status = 0;
    pid_t reaped = -1;
    if (reapedElsewhere) {
        // Nothing to reap.
    } else if (leaderExited || !killed) {
        do {
            // Returns promptly after a seen exit, as the leader is already a zombie; only an
            // interrupted call is repeated.
            reaped = waitpid(pid, &status, 0);
        } while (reaped < 0 && errno == EINTR);
    } else {
        // The leader survived SIGKILL (uninterruptible sleep): reap it
        // whenever it goes, without holding up the caller.
        std::thread([pid, registration] {
            int ignored = 0;
            while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {}
        }).detach();
    }
    if (reaped == pid && WIFEXITED(status)) {
        result.exited = true;
        result.code = WEXITSTATUS(status);
    } else if (reaped == pid && WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    } else {
        // No exit status was obtained: a timed-out run is reported as ended by SIGKILL, and any
        // other has `exited` false and signal 0.
        result.signal = result.timedOut ? SIGKILL : 0;
    }
    return result;
}

} // namespace tamb::detail
