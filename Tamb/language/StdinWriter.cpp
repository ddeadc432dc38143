/*
 * Feeds a child's stdin from a queue of functions that make bytes, so callers never block on a
 * full pipe. enqueue() and finish() change the queue and the close flag under m_lock and wake the
 * one thread in run(), which takes entries in order, makes and writes the bytes, and closes the
 * descriptor once it is told to finish and the queue is empty.
 */
#include "language/StdinWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "language/LSPConnection.h"

namespace tamb {

std::shared_ptr<StdinWriter> StdinWriter::start(int descriptor, std::string threadName, std::string failurePrefix)
{
    std::shared_ptr<StdinWriter> writer(new StdinWriter(descriptor, std::move(failurePrefix)));
    std::thread(run, writer, std::move(threadName)).detach();
    return writer;
}

void StdinWriter::enqueue(std::function<std::string()> makeBytes)
{
    {
        std::lock_guard guard(m_lock);
        // Checked under the lock that run() uses, so nothing is added after the thread has decided
        // to leave.
        if (m_closeRequested) return;
        m_queue.push_back(std::move(makeBytes));
    }
    m_wake.notify_one();
}

void StdinWriter::finish()
{
    {
        std::lock_guard guard(m_lock);
        m_closeRequested = true;
    }
    m_wake.notify_one();
}

void StdinWriter::run(std::shared_ptr<StdinWriter> writer, std::string threadName)
{
    setCurrentThreadName(threadName);
    for (;;) {
        std::function<std::string()> makeBytes;
        {
            std::unique_lock guard(writer->m_lock);
            writer->m_wake.wait(guard, [&] { return !writer->m_queue.empty() || writer->m_closeRequested; });
            // Reached with an empty queue only when finish() was called; entries accepted before
            // that are still written first.
            if (writer->m_queue.empty()) break;
            makeBytes = std::move(writer->m_queue.front());
            writer->m_queue.pop_front();
        }
        // Runs without m_lock. makeBytes may drop the last reference to the connection, whose
        // destructor calls finish() on this thread and takes that lock.
        const std::string bytes = makeBytes();
        if (bytes.empty()) continue;
        // A child that died fails the write with EPIPE, never a signal.
        if (const int error = writeWhole(writer->m_descriptor, bytes)) lspLog(writer->m_failurePrefix + std::strerror(error));
    }
    ::close(writer->m_descriptor);
}

} // namespace tamb
