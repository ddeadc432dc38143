#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// Gathers a child's output so that whoever shows it gets at most one batch
// per interval, however fast the child writes. The first bytes after a
// quiet interval go out at once; bytes read within the interval after a
// delivery wait until it has passed (dueAt), then go out as one batch.
// Not thread-safe: one per run, owned by the run's reader thread, which
// passes the time in.
class OutputCoalescer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::milliseconds defaultInterval{100};

    explicit OutputCoalescer(std::chrono::nanoseconds interval = defaultInterval) : m_interval(interval) {}

    // Bytes read at `now`; answers the batch to deliver now, if one is due.
    std::optional<std::string> append(std::string_view bytes, TimePoint now);
    // When the pending bytes fall due; none while nothing waits.
    std::optional<TimePoint> dueAt() const;
    // The pending bytes once they are due at `now` (none before, or when
    // nothing waits).
    std::optional<std::string> fire(TimePoint now);
    // Everything pending, due or not (end of output).
    std::optional<std::string> flush(TimePoint now);

private:
    std::chrono::nanoseconds m_interval;
    std::string m_pending;
    std::optional<TimePoint> m_lastDelivery;
};

} // namespace tamb
