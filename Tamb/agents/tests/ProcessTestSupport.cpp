/*
 * Lets tests wait for processes and files up to a deadline, and capture what is written to
 * standard error. Exit statuses are collected by reap, which waitForExit and hasExited share; it
 * keeps them in a map under a mutex, because the kernel hands out a status only once. The waits
 * poll every 5 ms. waitUntilReaped and waitUntilGone call no waitpid themselves.
 */
#include "ProcessTestSupport.h"

#include "agents/ChildProcesses.h"

#include "foundation/testing/TestEnvironment.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tamb::testing {

namespace {
std::mutex &reapedMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::map<pid_t, ExitRecord> &reaped()
{
    static std::map<pid_t, ExitRecord> exits;
    return exits;
}

// Reaps `pid` when it has ended; only pids a test asks about are reaped,
// so children that other tests of this executable wait for are left alone.
std::optional<ExitRecord> reap(pid_t pid)
{
    std::lock_guard lock(reapedMutex());
    // A pid asked about again is answered from here, as waitpid would fail for a child already
    // collected.
    if (const auto found = reaped().find(pid); found != reaped().end()) return found->second;
    int status = 0;
    // 0 means still running and -1 not a child of this process; the caller sees no difference
    // between them.
    if (::waitpid(pid, &status, WNOHANG) != pid) return std::nullopt;
    // A code or signal counts only with its flag: exit status 3 gives {true, 3, false, 0}, death
    // by SIGKILL {false, 0, true, 9}.
    ExitRecord record{WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : 0, WIFSIGNALED(status),
                      WIFSIGNALED(status) ? WTERMSIG(status) : 0};
    reaped()[pid] = record;
    return record;
}
} // namespace

bool waitUntilReaped(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string path = "/proc/" + std::to_string(pid);
    // A zombie keeps its /proc entry, so success means that other code has collected the child.
    while (::access(path.c_str(), F_OK) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void startReaper()
{
    static std::once_flag once;
    // Must be set before the parent of a watched process dies, since that is when the kernel picks
    // the orphan's new parent. It is a setting of the whole process, so once is enough.
    std::call_once(once, [] { ::prctl(PR_SET_CHILD_SUBREAPER, 1); });
}

std::optional<ExitRecord> waitForExit(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Looks before checking the time, so even a zero timeout finds a process that has already
        // ended.
        if (auto record = reap(pid)) return record;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

bool hasExited(pid_t pid)
{
    return reap(pid).has_value();
}

// The start time guards against a reused pid: a newer process with this number counts as gone.
bool waitUntilGone(pid_t pid, double start, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // A zombie nobody reaps has ended too.
        if (!isSameProcessAt(pid, start)) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// A file that cannot be opened reads as empty text, which lets waitForFileText poll for one that
// is not there yet.
std::string readFileText(const std::string &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool waitForFileText(const std::string &path, const std::string &text, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (readFileText(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

StderrCapture::StderrCapture()
{
    ::setenv("TAMB_LOG_TO_STDERR", "1", 1);
    m_path = tamb::testing::makeTemporaryFolder("stderr") + "/stderr.txt";
    const int file = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Keeps the real standard error under another number so that the destructor can put it back.
    m_saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
}

StderrCapture::~StderrCapture()
{
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
}

std::string StderrCapture::text() const
{
    return readFileText(m_path);
}

int StderrCapture::count(const std::string &needle) const
{
    const std::string all = text();
    int found = 0;
    // Steps on by one character, so overlapping matches count: "aa" is found twice in "aaa".
    for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++found;
    return found;
}

} // namespace tamb::testing
