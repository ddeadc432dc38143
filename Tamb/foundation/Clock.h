#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace tamb {

class DispatchQueue;
class WorkItem;

// Time as every timer-driven rule sees it. Production code takes a Clock&
// (default Clock::system()); tests pass a ManualClock and step it, so
// nothing in a test sleeps to wait for a debounce or a watchdog.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock();

    // Monotonic time, for intervals and deadlines.
    virtual TimePoint now() const = 0;
    // Wall-clock time as seconds since 2001-01-01 00:00:00 UTC, the epoch of
    // every stored date.
    virtual double secondsSinceReferenceDate() const = 0;

    // Runs `work` on `queue` once `delay` has passed on this clock, unless
    // the returned item is cancelled first.
    virtual std::shared_ptr<WorkItem> schedule(Duration delay, DispatchQueue &queue, std::function<void()> work) = 0;

    static Clock &system();
};

// A real clock like Clock::system(), with a timer thread of its own that
// ends with it; `wakes` (if given, outliving the clock) counts the times a
// schedule() woke that thread.
std::unique_ptr<Clock> makeSystemClock(std::atomic<size_t> *wakes = nullptr);

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
inline constexpr double kReferenceDateUnixOffset = 978307200.0;

// A clock that moves only when told to. advance() fires every scheduled
// item that falls due, in due order (items due at the same moment in the
// order they were scheduled), moving now() to each item's due time as it
// fires; items scheduled by fired work that fall due within the same
// advance() fire in it too. Where a due item runs:
//   - an ImmediateQueue: inline, before advance() returns;
//   - the main queue, when advance() is called on the main thread: inline,
//     before advance() returns (so tests step main-thread timers without
//     turning the event loop);
//   - any other queue (or the main queue from another thread): submitted
//     to that queue with async() at its due time; it runs there later.
// Thread-safe; work never runs with the clock's lock held.
class ManualClock final : public Clock {
public:
    ManualClock();
    ~ManualClock() override;

    TimePoint now() const override;
    double secondsSinceReferenceDate() const override;
    std::shared_ptr<WorkItem> schedule(Duration delay, DispatchQueue &queue, std::function<void()> work) override;

    void advance(Duration by);
    void setWallTime(double secondsSinceReferenceDate);
    // Number of scheduled, not yet fired and not cancelled items.
    size_t pendingCount() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tamb
