/*
 * Races an operation on a child against a timer. Both of them, and cancel(), meet in settle(),
 * where one atomic flag lets a single caller through to end the child and give the answer. The
 * queued closures hold the race by shared pointer, so it outlives the caller's handle while they
 * wait. readChunks and readToEnd let the operation read a pipe while watching the same flag and
 * deadline.
 */
#include "agents/ChildTimeout.h"

#include "agents/ChildHandle.h"
#include "foundation/Dispatch.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tamb {

namespace {

// Timers of child races: never the bounded subprocess queue, so that a
// full queue cannot hold a deadline back.
DispatchQueue &childTimerQueue()
{
    static SerialQueue *queue = new SerialQueue("org.tamb.agents.timers"); // never destroyed
    return *queue;
}

} // namespace

ChildTimeout::ChildTimeout(std::shared_ptr<ChildTask> child, Clock::time_point deadline, std::function<void(bool)> finish)
    : m_child(std::move(child))
    , m_deadline(deadline)
    , m_finish(std::move(finish))
{
}

std::shared_ptr<ChildTimeout> ChildTimeout::start(std::shared_ptr<ChildTask> child, std::chrono::milliseconds timeout,
                                                  std::function<void(const ChildTimeout &)> operation,
                                                  std::function<void(bool operationWon)> finish)
{
    auto race = std::make_shared<ChildTimeout>(std::move(child), Clock::now() + timeout, std::move(finish));
    auto timer = childTimerQueue().asyncAfter(timeout, [race] { race->settle(false); });
    {
        // The timer may already be running settle() on its own queue, so its handle is stored
        // under the mutex that settle() takes.
        std::lock_guard lock(race->m_mutex);
        race->m_timer = std::move(timer);
    }
    subprocessQueue().async([race, operation = std::move(operation)] {
        // A race lost while still queued skips the operation altogether.
        if (race->isSettled()) return;
        operation(*race);
        race->settle(true);
    });
    return race;
}

void ChildTimeout::cancel()
{
    settle(false);
}

void ChildTimeout::settle(bool operationWon)
{
    std::function<void(bool)> finish;
    std::shared_ptr<WorkItem> timer;
    {
        std::lock_guard lock(m_mutex);
        // The exchange picks one winner. The callback and the timer are moved out so that they are
        // used, and their captures freed, outside the lock.
        if (m_settled.exchange(true)) return;
        finish = std::move(m_finish);
        m_finish = nullptr;
        timer = std::move(m_timer);
    }
    if (timer) timer->cancel();
    if (m_child && m_child->isRunning()) m_child->end();
    if (finish) finish(operationWon);
}

ChildTimeout::ReadEnd ChildTimeout::readChunks(int descriptor, const std::function<bool(std::string_view chunk)> &chunk) const
{
    char buffer[65536];
    while (!isSettled()) {
        // Round the time left up: cut down to whole milliseconds, the last
        // fraction of one would end the read before its deadline.
        const auto remaining = m_deadline - Clock::now();
        if (remaining <= Clock::duration::zero()) return ReadEnd::failed;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(remaining);
        pollfd pfd{descriptor, POLLIN, 0};
        // Waits at most 100 ms at a time, so that a settled race is noticed soon: with 250 ms left
        // it waits 100, 100, then about 50.
        const int ready = ::poll(&pfd, 1, int(std::min<long long>(left.count(), 100)));
        if (ready < 0 && errno != EINTR) return ReadEnd::failed;
        // Zero means the slice ran out, a negative value here is EINTR; both go back to check the
        // flag and the deadline.
        if (ready <= 0) continue;
        const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ReadEnd::failed;
        if (n == 0) return ReadEnd::endOfFile;
        if (chunk(std::string_view(buffer, size_t(n)))) return ReadEnd::stopped;
    }
    return ReadEnd::failed;
}

std::optional<std::string> ChildTimeout::readToEnd(int descriptor) const
{
    std::string bytes;
    const ReadEnd end = readChunks(descriptor, [&](std::string_view chunk) {
        bytes.append(chunk);
        return false;
    });
    // Bytes gathered before a failure are dropped, so a partial output is not taken for a whole
    // one.
    if (end == ReadEnd::endOfFile) return bytes;
    return std::nullopt;
}

} // namespace tamb
