#include "shell/BackgroundLaunch.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tamb::shell {

namespace {

constexpr char readyByte = 'R';

// What the child wrote, passed on to this process's own error output.
void passOn(const char *data, size_t size)
{
    std::fwrite(data, 1, size, stderr);
    std::fflush(stderr);
}

// The parent's side: pass the child's output on until it reports.
int awaitChild(pid_t child, int readyFd, int outputFd)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(BackgroundLaunch::patienceSeconds);
    bool outputOpen = true;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            std::fprintf(stderr, "Tamb: started, but it did not report within %d s.\n", BackgroundLaunch::patienceSeconds);
            return 1;
        }
        pollfd entries[2] = {{readyFd, POLLIN, 0}, {outputOpen ? outputFd : -1, POLLIN, 0}};
        const int count = ::poll(entries, 2, int(left.count()));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return 1;
        if (outputOpen && (entries[1].revents & (POLLIN | POLLHUP))) {
            char buffer[4096];
            const ssize_t read = ::read(outputFd, buffer, sizeof buffer);
            if (read > 0) passOn(buffer, size_t(read));
            else if (read == 0 || errno != EINTR) outputOpen = false;
        }
        if (entries[0].revents & (POLLIN | POLLHUP)) {
            char byte = 0;
            const ssize_t read = ::read(readyFd, &byte, 1);
            if (read < 0 && errno == EINTR) continue;
            if (read == 1 && byte == readyByte) return 0;
            // The child ended (or gave up) before it ran: pass on the rest
            // of what it wrote, and its status.
            char buffer[4096];
            ssize_t more = 0;
            while (outputOpen && (more = ::read(outputFd, buffer, sizeof buffer)) > 0) passOn(buffer, size_t(more));
            int status = 0;
            if (::waitpid(child, &status, 0) == child) {
                if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return WEXITSTATUS(status);
                if (WIFSIGNALED(status)) {
                    std::fprintf(stderr, "Tamb: ended by signal %d before it could start.\n", WTERMSIG(status));
                    return 1;
                }
            }
            std::fprintf(stderr, "Tamb: could not start.\n");
            return 1;
        }
    }
}

} // namespace

std::optional<int> BackgroundLaunch::start()
{
    int ready[2], output[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return std::nullopt; // no background: run here
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return std::nullopt;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        for (int fd : {ready[0], ready[1], output[0], output[1]}) ::close(fd);
        return std::nullopt;
    }
    if (child > 0) {
        ::close(ready[1]);
        ::close(output[1]);
        const int status = awaitChild(child, ready[0], output[0]);
        ::close(ready[0]);
        ::close(output[0]);
        return status;
    }
    // The child: its own session, so the terminal's hang-up and interrupts
    // are not its; what it writes reaches the waiting parent until it runs.
    ::close(ready[0]);
    ::close(output[0]);
    ::setsid();
    if (const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(output[1], STDERR_FILENO);
    ::close(output[1]);
    m_readyFd = ready[1];
    return std::nullopt;
}

void BackgroundLaunch::ready()
{
    if (m_readyFd < 0) return;
    std::fflush(nullptr);
    if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    // One byte into a pipe is written whole, or not at all.
    while (::write(m_readyFd, &readyByte, 1) < 0 && errno == EINTR) {
    }
    ::close(m_readyFd);
    m_readyFd = -1;
}

} // namespace tamb::shell
