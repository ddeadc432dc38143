/*
 * Turns a key-repeat interval in seconds into a bounded wait.
 */
#include "foundation/KeyRepeatDelay.h"

#include <algorithm>
#include <cmath>

namespace tamb {

double keyRepeatSettleSeconds(double repeatInterval)
{
    // std::clamp would pass a NaN through, and lround cannot convert it.
    if (!std::isfinite(repeatInterval)) return 0.06;
    return std::clamp(repeatInterval + 0.03, 0.06, 0.25);
}

std::chrono::milliseconds keyRepeatSettleDelay(double repeatInterval)
{
    return std::chrono::milliseconds(std::lround(keyRepeatSettleSeconds(repeatInterval) * 1000));
}

} // namespace tamb
