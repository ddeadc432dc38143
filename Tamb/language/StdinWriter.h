#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tamb {

// A child's stdin, written on a detached thread of its own in the order
// bytes were accepted. Shared with that thread, so that the owner may go
// away (even on the writer's own thread) while writes are still queued.
// A failed write is logged through the "lsp" log with `failurePrefix` and
// the system's reason; later writes are still tried.
class StdinWriter {
public:
    // Takes `descriptor`; it is closed once finish() has drained the queue.
    static std::shared_ptr<StdinWriter> start(int descriptor, std::string threadName, std::string failurePrefix);

    // Bytes made on the writer thread, so that encoding a large message
    // costs the caller nothing; an empty result writes nothing. Dropped
    // silently after finish().
    void enqueue(std::function<std::string()> makeBytes);
    // Closes stdin once everything accepted before has been written.
    void finish();

private:
    StdinWriter(int descriptor, std::string failurePrefix) : m_descriptor(descriptor), m_failurePrefix(std::move(failurePrefix)) {}
    static void run(std::shared_ptr<StdinWriter> writer, std::string threadName);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<std::string()>> m_queue;
    bool m_closeRequested = false;
    int m_descriptor;
    std::string m_failurePrefix;
};

} // namespace tamb
