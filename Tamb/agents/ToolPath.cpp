#include "agents/ToolPath.h"

#include "foundation/LineUtilities.h"
#include "foundation/Spawn.h"
#include "foundation/WhiteSpace.h"
#include "foundation/XdgFolders.h"
#include "agents/ChildRegistration.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace tamb {

namespace {

std::string loginShellFromPasswordDatabase()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    return found->pw_shell ? found->pw_shell : "";
}

// Appends what `output` gives to `text` until end of file (true) or
// `deadline` (false).
bool readToEnd(int output, std::string &text, std::chrono::steady_clock::time_point deadline)
{
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd descriptor{output, POLLIN, 0};
        const int ready = poll(&descriptor, 1, int(left));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        const ssize_t count = read(output, buffer, sizeof buffer);
        if (count > 0) text.append(buffer, size_t(count));
        else if (count == 0 || (errno != EINTR && errno != EAGAIN)) return true;
    }
}

// Reads the shell's answer until end of file or `deadline`; the shell's
// group is ended when the deadline passes first, or when the shell keeps
// running after closing its output.
std::string runCapture(const ToolPath::CaptureOptions &options)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + options.terminateAfter;

    SpawnRequest request;
    request.executable = options.shell;
    request.arguments = {"-lc", "/usr/bin/printenv PATH"};
    request.environment = options.environment;
    request.newProcessGroup = true;
    request.stdinMode = SpawnRequest::Stdio::Null;
    request.stdoutMode = SpawnRequest::Stdio::Pipe;
    request.stderrMode = SpawnRequest::Stdio::Null;
    Result<SpawnedProcess> spawned = spawnProcess(request);
    if (!spawned) return {};
    const pid_t pid = spawned->pid();
    const pid_t group = spawned->processGroup() > 0 ? spawned->processGroup() : pid;
    // Held until the shell has been reaped, below.
    const auto registration = registerUnheldChild(pid, request.executable, request.arguments);

    const int output = spawned->takeStdout();
    std::string text;
    const bool finished = output < 0 || readToEnd(output, text, deadline);

    std::optional<ExitStatus> status;
    if (finished) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        status = waitForExitBlocking(pid, std::max(left, std::chrono::milliseconds(0)));
    }
    if (!status) {
        constexpr std::chrono::milliseconds grace(500);
        terminateProcessGroupBlocking(group, pid, grace);
        // The shell may have ended long before, leaving a child of its
        // group that holds the output open (what kept the read going): one
        // that outlives SIGTERM is killed with the group. The shell is not
        // reaped yet, so its group number still names that group.
        if (output >= 0 && !readToEnd(output, text, Clock::now() + grace)) (void)signalProcessGroup(group, SIGKILL);
        status = waitForExitBlocking(pid, std::chrono::milliseconds(2000));
    }
    if (output >= 0) close(output);
    // A shell that survives SIGKILL is in uninterruptible sleep; leave it
    // to the keeper rather than block the capture forever.
    if (!status) return {};
    return std::string(trimmed(text, WhiteSpace::Ascii));
}

} // namespace

std::string ToolPath::defaultShell()
{
    if (const char *shell = getenv("SHELL"); shell && *shell) return shell;
    if (std::string shell = loginShellFromPasswordDatabase(); !shell.empty() && isExecutableFile(shell)) return shell;
    if (isExecutableFile("/bin/zsh")) return "/bin/zsh";
    return "/bin/bash";
}

std::string ToolPath::capture(const CaptureOptions &options)
{
    // The capture may outlive the wait; the box is shared so that a late
    // answer lands in memory that still exists, and is then ignored.
    struct Box {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::string value;
    };
    auto box = std::make_shared<Box>();
    try {
        std::thread([box, options] {
            std::string value = runCapture(options);
            std::lock_guard lock(box->mutex);
            box->value = std::move(value);
            box->finished = true;
            box->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return {};
    }
    std::unique_lock lock(box->mutex);
    if (!box->done.wait_for(lock, options.waitLimit, [&] { return box->finished; })) return {};
    return box->value;
}

std::string ToolPath::loginPATH()
{
    CaptureOptions options;
    options.shell = defaultShell();
    options.environment = currentEnvironment();
    return capture(options);
}

std::vector<std::string> ToolPath::loginEntries(std::string_view text)
{
    // Lines are split too: a banner printed before the answer would
    // otherwise swallow the answer's first entry.
    std::string pieces(text);
    std::replace(pieces.begin(), pieces.end(), '\n', ':');
    std::vector<std::string> result;
    for (const std::string &piece : splitEntries(pieces)) {
        const std::string_view entry = trimmed(piece, WhiteSpace::Ascii);
        if (entry.empty() || entry.front() != '/') continue;
        struct stat info{};
        const std::string path(entry);
        if (stat(path.c_str(), &info) == 0) result.push_back(path);
    }
    return result;
}

std::vector<std::string> ToolPath::splitEntries(std::string_view pathValue)
{
    const std::vector<std::string_view> entries = nonEmptyParts(pathValue, ':');
    return {entries.begin(), entries.end()};
}

std::vector<std::string> ToolPath::fallbackEntries(const std::string &home)
{
    return {
        home + "/.asdf/shims",
        home + "/.local/bin",
        home + "/.local/share/pnpm",
        "/home/linuxbrew/.linuxbrew/bin",
        "/usr/local/bin",
        "/usr/bin",
        "/bin",
    };
}

std::vector<std::string> ToolPath::merge(std::initializer_list<std::vector<std::string>> lists)
{
    std::vector<std::string> result;
    std::unordered_set<std::string> taken;
    for (const auto &list : lists) {
        for (const std::string &entry : list) {
            if (entry.empty() || !taken.insert(entry).second) continue;
            result.push_back(entry);
        }
    }
    return result;
}

std::optional<std::string> ToolPath::locateIn(std::string_view name, const std::vector<std::string> &directories)
{
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    for (const std::string &directory : directories) {
        if (directory.empty()) continue;
        std::string candidate = directory;
        if (candidate.back() != '/') candidate += '/';
        candidate += name;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

// Never destroyed, like the entries below: threads that probe for tools
// (an agent's availability, a formatter's launch) may read them while the
// process exits.
const std::string &ToolPath::searchPath()
{
    static const std::string *value = new std::string([] {
        const char *inherited = getenv("PATH");
        const std::vector<std::string> merged = merge({
            loginEntries(loginPATH()),
            inherited ? splitEntries(inherited) : std::vector<std::string>{},
            fallbackEntries(xdg::homeFolder()),
        });
        std::string joined;
        for (const std::string &entry : merged) {
            if (!joined.empty()) joined += ':';
            joined += entry;
        }
        return joined;
    }());
    return *value;
}

const std::vector<std::string> &ToolPath::entries()
{
    static const std::vector<std::string> *value = new std::vector<std::string>(splitEntries(searchPath()));
    return *value;
}

std::optional<std::string> ToolPath::locate(std::string_view name)
{
    return locateIn(name, entries());
}

} // namespace tamb
