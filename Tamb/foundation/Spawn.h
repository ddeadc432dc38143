#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

#include "foundation/Result.h"

namespace tamb {

// Our spawn layer for child processes (posix_spawn). Every descriptor the
// child gets is named here; nothing else leaks (all our descriptors are
// opened O_CLOEXEC). Plain C++ and POSIX: usable off the main thread.

struct SpawnRequest {
    std::string executable;               // absolute path, or a name looked up on `PATH` of `environment`
    std::vector<std::string> arguments;   // argv[1...]; argv[0] is the executable's name
    std::optional<std::string> argv0;     // overrides argv[0] (login shells use "-bash")
    std::map<std::string, std::string> environment; // the child's whole environment
    std::string workingDirectory;         // empty: inherit
    bool newProcessGroup = true;          // child becomes leader of its own group
    bool newSession = false;              // setsid (terminal shells); implies a new group

    // What the child's 0, 1 and 2 are.
    enum class Stdio { Null, Pipe, Inherit, Descriptor };
    Stdio stdinMode = Stdio::Null;
    Stdio stdoutMode = Stdio::Pipe;
    Stdio stderrMode = Stdio::Pipe;
    int stdinDescriptor = -1;             // used with Stdio::Descriptor
    int stdoutDescriptor = -1;
    int stderrDescriptor = -1;
    bool mergeStderrIntoStdout = false;

    // Extra descriptors to pass: parent descriptor -> child descriptor number (>= 3).
    std::map<int, int> extraDescriptors;

    // A terminal device (a pty's slave path) the child opens as its 0, 1
    // and 2 after becoming a session leader, which makes it the session's
    // controlling terminal. Needs newSession; the Stdio modes are then
    // ignored.
    std::string terminalDevicePath;
};

// A started child. The parent ends of the pipes it asked for are O_CLOEXEC
// and owned by this object until taken.
class SpawnedProcess {
public:
    SpawnedProcess() = default;
    SpawnedProcess(SpawnedProcess &&) noexcept;
    SpawnedProcess &operator=(SpawnedProcess &&) noexcept;
    SpawnedProcess(const SpawnedProcess &) = delete;
    SpawnedProcess &operator=(const SpawnedProcess &) = delete;
    ~SpawnedProcess(); // closes descriptors still held; does not kill or reap

    pid_t pid() const { return m_pid; }
    pid_t processGroup() const { return m_pgid; }
    int stdinDescriptor() const { return m_stdin; }
    int stdoutDescriptor() const { return m_stdout; }
    int stderrDescriptor() const { return m_stderr; }
    // Hands a descriptor's ownership to the caller (-1 when none).
    int takeStdin();
    int takeStdout();
    int takeStderr();
    void closeStdin();

private:
    friend Result<SpawnedProcess> spawnProcess(const SpawnRequest &);
    pid_t m_pid = -1;
    pid_t m_pgid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
    int m_stderr = -1;
};

Result<SpawnedProcess> spawnProcess(const SpawnRequest &request);

// How a reaped child ended.
struct ExitStatus {
    bool exited = false;      // normal exit: `code` is its status
    int code = 0;
    bool signaled = false;    // killed by `signal`
    int signal = 0;
    friend bool operator==(const ExitStatus &, const ExitStatus &) = default;

    // The status that waitpid or waitid reported, as a record.
    static ExitStatus fromWaitStatus(int status);
};

// Blocks until the child ends, or the timeout passes (nothing then).
std::optional<ExitStatus> waitForExitBlocking(pid_t pid, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
// Reaps without blocking; nothing while it still runs.
std::optional<ExitStatus> tryReap(pid_t pid);
// True once the child has ended (or is not ours to wait for), without
// reaping it: until it is reaped, its number still names its group.
bool childHasEnded(pid_t pid);

// Sends `signal` to the whole group; ESRCH counts as success.
Result<void> signalProcessGroup(pid_t pgid, int signal);
// SIGTERM to the group, then SIGKILL to whatever of it is left once the
// leader has ended, or after `grace` while it runs on. The leader must not
// have been reaped yet. Blocking for at most `grace`.
void terminateProcessGroupBlocking(pid_t pgid, pid_t leader, std::chrono::milliseconds grace);

// One write(2) to a pipe whose reader may be gone: a reader that left gives
// EPIPE, never SIGPIPE. The signal is held off for this thread around the
// write and the one it raised is consumed, also when the reader left during
// the write and cut it short (one pending from before is left alone).
// Returns what write(2) returns, with its errno.
ssize_t writeWithoutSigpipe(int descriptor, const char *data, size_t size);
// Every byte of `bytes` to a blocking descriptor, through the write above,
// retried after signals: 0, or the errno that stopped it. Blocks while the
// pipe is full.
int writeWhole(int descriptor, std::string_view bytes);

// The output of a run-to-completion child.
struct CapturedRun {
    ExitStatus status;
    std::string standardOutput;
    std::string standardError;
    bool timedOut = false;
    bool cancelled = false; // ended because `CaptureOptions::cancel` was set
    bool outputTruncated = false;
};

struct CaptureOptions {
    std::optional<std::chrono::milliseconds> timeout;
    std::chrono::milliseconds killGrace{500};
    size_t outputLimit = 64u << 20; // per stream; the rest is dropped and flagged
    std::string input;              // written to stdin, then closed (stdin is /dev/null when empty and !feedInput)
    bool feedInput = false;
    // Set from any thread to end the child as on a time-out (SIGTERM, then
    // SIGKILL after killGrace); it is looked at every 20 ms.
    std::shared_ptr<const std::atomic<bool>> cancel;
    // Called right after the launch, on the calling thread: announces the
    // child to the application's child registry. What it returns is kept
    // until the child has been reaped.
    std::function<std::shared_ptr<void>(pid_t pid, const SpawnRequest &request)> registerChild;
};

// Runs a child to completion and collects its output. On timeout the group
// gets SIGTERM then SIGKILL; the call returns once the direct child is
// reaped, even if a grandchild still holds the pipes open. Blocking.
Result<CapturedRun> runAndCaptureBlocking(SpawnRequest request, const CaptureOptions &options = {});

// The current process's environment as a map.
std::map<std::string, std::string> currentEnvironment();
// True for a regular file (after symbolic links) that the current user may execute.
bool isExecutableFile(const std::string &path);
// Looks `name` up on a colon-separated PATH; nothing when not executable anywhere.
std::optional<std::string> findExecutable(const std::string &name, const std::string &pathVariable);
// The absolute path of this process's own executable (/proc/self/exe);
// empty when it cannot be read.
std::string ownExecutablePath();

} // namespace tamb
