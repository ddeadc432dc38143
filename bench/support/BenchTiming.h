#pragma once

// Wall-clock times of the steps a benchmark measures itself, in
// milliseconds.

#include <chrono>

namespace benchsupport {

inline double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// How long `work()` took.
template <class Work> double timedMs(Work &&work)
{
    const auto started = std::chrono::steady_clock::now();
    work();
    return millisecondsSince(started);
}

} // namespace benchsupport
