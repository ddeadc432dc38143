/*
 * Finds a ripgrep executable and runs it as a child process, collecting both output streams under
 * a time limit. A single poll loop drains standard output and standard error together until both
 * have ended or the deadline passes; only then is the child waited for and its exit code taken.
 * Nothing is returned only when the child could not be started; a timeout or a failing exit code
 * is reported inside the result.
 */
#include "workspace-tools/mcp/RipgrepRun.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "agents/ChildHandle.h"
#include "agents/ChildProcesses.h"
#include "foundation/Spawn.h"

namespace tamb {

std::optional<std::string> ripgrepExecutable()
{
    const std::string self = ownExecutablePath();
    if (!self.empty()) {
        // Two steps up from the program file: /opt/x/bin/app leads to /opt/x/libexec/rg.
        const auto beside = std::filesystem::path(self).parent_path().parent_path() / "libexec" / "rg";
        if (::access(beside.c_str(), X_OK) == 0) return beside.string();
    }
    const auto environment = currentEnvironment();
    const auto pathVariable = environment.find("PATH");
    return findExecutable("rg", pathVariable == environment.end() ? std::string() : pathVariable->second);
}

std::optional<RipgrepRun> runRipgrep(const std::string &executable, const std::vector<std::string> &arguments,
                                     const std::string &workingDirectory, std::size_t outputCap,
                                     std::chrono::milliseconds timeout)
{
    SpawnRequest request;
    request.executable = executable;
    request.arguments = arguments;
    request.workingDirectory = workingDirectory;
    request.environment = currentEnvironment();
    request.environment.erase("RIPGREP_CONFIG_PATH");
    // With no input to read, ripgrep cannot sit waiting on the application's own standard input.
    request.stdinMode = SpawnRequest::Stdio::Null;
    request.stdoutMode = SpawnRequest::Stdio::Pipe;
    request.stderrMode = SpawnRequest::Stdio::Pipe;
    auto started = spawnProcess(request);
    if (!started) return std::nullopt;
    const auto task = ChildTask::fromSpawned(*started, request);
    ChildProcesses::shared().registerChild(task, ChildProcesses::label(executable, arguments));

    constexpr std::size_t errorCap = 4096;
    RipgrepRun run;
    // poll skips entries whose descriptor is negative, so setting fd to -1 retires a stream and
    // also ends the loop once both are retired.
    pollfd streams[2] = {{started->stdoutDescriptor(), POLLIN, 0}, {started->stderrDescriptor(), POLLIN, 0}};
    // The steady clock keeps the limit right when the system time is changed during the run.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            break;
        }
        // The wait is only for the time still left, so many small reads cannot stretch the total
        // beyond `timeout`.
        const int ready = ::poll(streams, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue; // the deadline is checked above
        for (int k = 0; k < 2; ++k) {
            // A hang-up also leads to a read: data may still be in the pipe, and only a read of
            // zero bytes shows its end.
            if (streams[k].fd < 0 || !(streams[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t count = ::read(streams[k].fd, buffer, sizeof buffer);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count <= 0) {
                streams[k].fd = -1; // end of this stream; the process object closes it
                continue;
            }
            // Read on past the cap so that ripgrep is never blocked on a
            // full pipe; the rest is dropped.
            std::string &kept = k == 0 ? run.output : run.errorOutput;
            const std::size_t cap = k == 0 ? outputCap : errorCap;
            // With a cap of 200000, 199000 bytes kept and 65536 just read, room is 1000: that many
            // are appended and the output is marked truncated. Once the cap is reached, room stays
            // 0.
            const std::size_t room = cap > kept.size() ? cap - kept.size() : 0;
            kept.append(buffer, std::min(room, static_cast<std::size_t>(count)));
            if (k == 0 && static_cast<std::size_t>(count) > room) run.outputTruncated = true;
        }
    }
    // Has to come before the wait below, as a child that ran past its deadline may not exit by
    // itself.
    if (run.timedOut) task->end(std::chrono::milliseconds(500));
    const auto status = task->waitUntilExit(std::chrono::seconds(5));
    if (status && status->exited) run.exitCode = status->code;
    return run;
}

} // namespace tamb
