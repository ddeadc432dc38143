#pragma once

#include <optional>

#include "foundation/Date.h"

namespace tamb {

// One plan-usage window: how much of it is used (0...1), when it resets,
// and whether it is at its limit.
struct UsageWindow {
    double fraction = 0;
    std::optional<Date> resetsAt;
    bool atLimit = false;
    friend bool operator==(const UsageWindow &, const UsageWindow &) = default;
};

} // namespace tamb
