#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tamb {

class ChildTask;
class WorkItem;

// One race between an operation on a running child and a time-out: the
// first to finish gives the answer, exactly once. The time-out counts from
// the start of the race, whatever else is running: the operation waits in
// the shared subprocess queue, but the timer does not. When the time-out
// or a cancellation wins, the answer is nothing; whatever wins, a child
// still running afterwards is ended (SIGTERM, SIGKILL after the grace).
// Thread-safe; the answer is given on the timer's or the operation's
// thread, or on the cancelling one.
class ChildTimeout : public std::enable_shared_from_this<ChildTimeout> {
public:
    using Clock = std::chrono::steady_clock;

    // Gives the answer nothing now (unless the operation already gave its
    // own) and ends the child.
    void cancel();
    // True once the race has an answer; a long operation polls it (with
    // its deadline) to give up early.
    bool isSettled() const { return m_settled.load(); }
    Clock::time_point deadline() const { return m_deadline; }

    // Reads `descriptor` chunk by chunk until its end, a read error, the
    // deadline, the race's settling, or `chunk` answering true (stop). A
    // grandchild that keeps the pipe open cannot hold the reader past the
    // deadline.
    enum class ReadEnd { endOfFile, stopped, failed };
    ReadEnd readChunks(int descriptor, const std::function<bool(std::string_view chunk)> &chunk) const;
    // All that `descriptor` gives to its end of file; none when the read
    // failed or the race gave up first.
    std::optional<std::string> readToEnd(int descriptor) const;

    // The untyped race; withChildTimeout below is the one to call.
    // `operation` runs on the subprocess queue unless the race is settled
    // first; `finish(true)` follows it when it won, `finish(false)` is the
    // time-out's or the cancellation's answer.
    static std::shared_ptr<ChildTimeout> start(std::shared_ptr<ChildTask> child, std::chrono::milliseconds timeout,
                                               std::function<void(const ChildTimeout &)> operation,
                                               std::function<void(bool operationWon)> finish);

    ChildTimeout(std::shared_ptr<ChildTask> child, Clock::time_point deadline, std::function<void(bool)> finish);

private:
    void settle(bool operationWon);

    std::shared_ptr<ChildTask> m_child;
    const Clock::time_point m_deadline;
    std::atomic<bool> m_settled{false};
    std::mutex m_mutex;
    std::function<void(bool)> m_finish;
    std::shared_ptr<WorkItem> m_timer;
};

// The result of `operation` on `child`, or nothing when `timeout` passes
// first (or the returned race is cancelled). See ChildTimeout.
template<class T>
std::shared_ptr<ChildTimeout> withChildTimeout(std::shared_ptr<ChildTask> child, std::chrono::milliseconds timeout,
                                               std::function<std::optional<T>(const ChildTimeout &)> operation,
                                               std::function<void(std::optional<T>)> done)
{
    auto result = std::make_shared<std::optional<T>>();
    return ChildTimeout::start(
        std::move(child), timeout,
        [operation = std::move(operation), result](const ChildTimeout &race) { *result = operation(race); },
        [done = std::move(done), result](bool operationWon) {
            done(operationWon ? std::move(*result) : std::optional<T>());
        });
}

} // namespace tamb
