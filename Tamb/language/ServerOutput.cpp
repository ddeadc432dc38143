/*
 * Runs two independent blocking read loops, one per pipe, which push raw chunks into callbacks
 * until end of file, a read error or a callback that returns false. Each thread owns its moved
 * callbacks and closes its descriptor last.
 */
#include "language/ServerOutput.h"

#include <unistd.h>

#include <cerrno>
#include <thread>

#include "foundation/Dispatch.h"

namespace tamb {

void startServerOutputReaders(int stdoutDescriptor, int stderrDescriptor, const std::string &threadStem,
                              ServerOutputCallbacks callbacks)
{
    std::thread([stdoutDescriptor, name = threadStem + ".stdout", chunkRead = std::move(callbacks.stdoutChunk),
                 ended = std::move(callbacks.stdoutEnded)] {
        setCurrentThreadName(name);
        // Lives outside the loop, so a message split over two reads is completed by the later
        // chunk.
        LSPFraming::Reader reader;
        std::string chunk(65536, '\0');
        for (;;) {
            const ssize_t count = ::read(stdoutDescriptor, chunk.data(), chunk.size());
            // An interrupting signal is not the end of the pipe; without the retry it would be
            // reported as one.
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) {
                // Called on this thread; a loop stopped by chunkRead skips it.
                ended();
                break;
            }
            if (!chunkRead(chunk.substr(0, size_t(count)), reader)) break;
        }
        ::close(stdoutDescriptor);
    }).detach();
    std::thread([stderrDescriptor, name = threadStem + ".stderr", chunkRead = std::move(callbacks.stderrChunk)] {
        setCurrentThreadName(name);
        std::string chunk(16384, '\0');
        for (;;) {
            const ssize_t count = ::read(stderrDescriptor, chunk.data(), chunk.size());
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            if (!chunkRead(chunk.substr(0, size_t(count)))) break;
        }
        ::close(stderrDescriptor);
    }).detach();
}

} // namespace tamb
