#pragma once

#include <chrono>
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

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
inline constexpr double kReferenceDateUnixOffset = 978307200.0;

// A clock that moves only when told to. advance() fires every scheduled
// item that falls due, in due order; items whose queue is the main queue or
// a ManualClock-immediate queue run before advance() returns.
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
