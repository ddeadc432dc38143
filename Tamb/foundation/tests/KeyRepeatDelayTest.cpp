/*
 * Runs a table of key repeat intervals through keyRepeatSettleSeconds and keyRepeatSettleDelay,
 * expecting the interval plus 0.03 s, held between 0.06 s and 0.25 s.
 */
#include "foundation/KeyRepeatDelay.h"

#include <gtest/gtest.h>

#include <limits>

namespace tamb {
namespace {

TEST(KeyRepeatDelayTest, TheRepeatIntervalPlusAPauseBetweenItsBounds)
{
    // Infinity must give the lower bound, like NaN and a negative interval, not the 0.25 s of a
    // long one, so clamping alone cannot pass.
    const struct {
        double interval;
        double seconds;
        long long milliseconds;
    } cases[] = {
        {0.02, 0.06, 60},      // a fast repeat waits at least 0.06 s
        {0.03, 0.06, 60},
        {0.033, 0.063, 63},
        {0.1, 0.13, 130},
        {0.22, 0.25, 250},
        {0.5, 0.25, 250},      // a slow repeat waits at most 0.25 s
        {-1, 0.06, 60},
        {std::numeric_limits<double>::quiet_NaN(), 0.06, 60},
        {std::numeric_limits<double>::infinity(), 0.06, 60},
    };
    for (const auto &each : cases) {
        EXPECT_NEAR(keyRepeatSettleSeconds(each.interval), each.seconds, 1e-9) << each.interval;
        EXPECT_EQ(keyRepeatSettleDelay(each.interval).count(), each.milliseconds) << each.interval;
    }
}

} // namespace
} // namespace tamb
