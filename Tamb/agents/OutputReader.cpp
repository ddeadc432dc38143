/*
 * Runs a detached thread that polls a wake eventfd, stdout and, while it is open, stderr, and
 * passes each chunk to the handlers. The thread's captures keep the reader and both file handles
 * alive until run() returns. stop() sets a flag and writes to the eventfd, which wakes a poll that
 * has no time-out of its own.
 */
#include "agents/OutputReader.h"

#include "agents/FileHandle.h"
#include "foundation/Dispatch.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tamb {

OutputReader::OutputReader() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

OutputReader::~OutputReader()
{
    if (m_wake >= 0) ::close(m_wake);
}

std::shared_ptr<OutputReader> OutputReader::start(std::string threadName, std::shared_ptr<FileHandle> out,
                                                  std::shared_ptr<FileHandle> err, Handlers handlers)
{
    auto reader = std::make_shared<OutputReader>();
    std::thread([reader, name = std::move(threadName), out = std::move(out), err = std::move(err),
                 handlers = std::move(handlers)] { run(reader, name, out, err, handlers); })
        .detach();
    return reader;
}

void OutputReader::stop()
{
    // Only the first call writes. After the end of stdout the flag is already set, so nothing is
    // written then either.
    if (m_stopped.exchange(true)) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
}

void OutputReader::run(std::shared_ptr<OutputReader> self, const std::string &threadName, std::shared_ptr<FileHandle> out,
                       std::shared_ptr<FileHandle> err, const Handlers &handlers)
{
    setCurrentThreadName(threadName);
    // A null or closed stderr is left out of the poll; its end does not end the reading.
    bool stderrOpen = err && err->isOpen();
    std::vector<char> buffer(65536);
    while (!self->m_stopped.load()) {
        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = {self->m_wake, POLLIN, 0};
        fds[count++] = {out->descriptor(), POLLIN, 0};
        if (stderrOpen) fds[count++] = {err->descriptor(), POLLIN, 0};
        const int ready = ::poll(fds, count, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (self->m_stopped.load() || (fds[0].revents & POLLIN)) break;
        // The third slot is filled only while stderrOpen is set, so the flag is tested before the
        // slot is read.
        if (stderrOpen && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(err->descriptor(), buffer.data(), buffer.size());
            if (n > 0) {
                if (!handlers.errors(buffer.data(), size_t(n))) return;
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // Left in the set, a stream at its end would make every later poll return at once.
                stderrOpen = false;
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(out->descriptor(), buffer.data(), buffer.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n > 0) {
                if (!handlers.output(buffer.data(), size_t(n))) return;
                continue;
            }
            // Set before the handler runs, so that a stop() called from inside it returns at once.
            self->m_stopped.store(true);
            handlers.ended();
            return;
        }
    }
}

} // namespace tamb
