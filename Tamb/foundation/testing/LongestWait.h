#pragma once

// A debounced write checked against its longest wait. Header only.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tamb::testing {

// How many events a run of `checkEachLandsWithin` made, and how many of them
// had landed at its end.
struct LandedTally {
    size_t made = 0;
    size_t landed = 0;
};

// Events made every `every` from the start until `lastAt` (`make(n)` makes
// the n-th, counted from 1), the time stepped 10 ms at a time (`step`) until
// `end`. After each step `landed()` tells how many have landed, when it
// can tell; none of those still waiting may be older than `longestWait`
// (`what` names one in the failure, "edit 3 not stored yet").
inline void checkEachLandsWithin(std::chrono::milliseconds longestWait, std::chrono::milliseconds every, std::chrono::milliseconds lastAt,
                                 std::chrono::milliseconds end, const std::function<void(size_t)> &make, const std::function<void()> &step,
                                 const std::function<std::optional<size_t>()> &landed, const std::string &what, const std::string &notYet,
                                 LandedTally &tally)
{
    using namespace std::chrono_literals;
    std::vector<std::chrono::milliseconds> madeAt; // event n (from 1) at madeAt[n - 1]
    std::chrono::milliseconds now{0}, next{0};
    tally = {};
    while (now < end) {
        if (now == next && now < lastAt) {
            madeAt.push_back(now);
            tally.made = madeAt.size();
            make(madeAt.size());
            next += every;
        }
        step();
        now += 10ms;
        if (const std::optional<size_t> count = landed()) tally.landed = *count;
        for (size_t n = tally.landed + 1; n <= madeAt.size(); ++n)
            ASSERT_LE(now - madeAt[n - 1], longestWait) << what << " " << n << " " << notYet;
    }
}

} // namespace tamb::testing
