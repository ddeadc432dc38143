#pragma once

// Wall-clock times of the steps a benchmark measures itself, in
// milliseconds.

#include <chrono>
#include <ctime>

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

// The calling thread's processor time, in milliseconds: what a step costs
// the main thread, whatever else the machine runs meanwhile.
inline double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace benchsupport
