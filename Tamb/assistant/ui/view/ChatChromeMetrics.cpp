/*
 * Rounds a count to a short label: 999 stays as it is, 1,500 becomes 2k, and 999,500 becomes 1M,
 * never 1000k.
 */
#include "assistant/ui/view/ChatChromeMetrics.h"

#include <cmath>

namespace tamb {

std::string compactCount(long long count)
{
    if (count < 1000 && count > -1000) return std::to_string(count);
    const double value = double(count);
    if (std::llabs(count) < 999500) return std::to_string((long long)std::round(value / 1000)) + "k";
    return std::to_string((long long)std::round(value / 1000000)) + "M";
}

} // namespace tamb
