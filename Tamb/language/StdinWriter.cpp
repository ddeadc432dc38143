#include "language/StdinWriter.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "foundation/Dispatch.h"
#include "language/LSPConnection.h"

namespace tamb {

namespace {

bool writeWhole(int descriptor, std::string_view bytes, int &error)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        bytes.remove_prefix(size_t(written));
    }
    return true;
}

} // namespace

std::shared_ptr<StdinWriter> StdinWriter::start(int descriptor, std::string threadName, std::string failurePrefix)
{
    std::shared_ptr<StdinWriter> writer(new StdinWriter(descriptor, std::move(failurePrefix)));
    std::thread(run, writer, std::move(threadName)).detach();
    return writer;
}

void StdinWriter::enqueue(std::string bytes)
{
    enqueue([bytes = std::move(bytes)]() mutable { return std::move(bytes); });
}

void StdinWriter::enqueue(std::function<std::string()> makeBytes)
{
    {
        std::lock_guard guard(m_lock);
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
    // A child that died makes writes fail with EPIPE; the signal would end
    // the whole application.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    for (;;) {
        std::function<std::string()> makeBytes;
        {
            std::unique_lock guard(writer->m_lock);
            writer->m_wake.wait(guard, [&] { return !writer->m_queue.empty() || writer->m_closeRequested; });
            if (writer->m_queue.empty()) break;
            makeBytes = std::move(writer->m_queue.front());
            writer->m_queue.pop_front();
        }
        const std::string bytes = makeBytes();
        if (bytes.empty()) continue;
        int error = 0;
        if (!writeWhole(writer->m_descriptor, bytes, error)) lspLog(writer->m_failurePrefix + std::strerror(error));
    }
    ::close(writer->m_descriptor);
}

} // namespace tamb
