#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Date.h"

namespace tamb {

class JSONValue;

// A used fraction that is a number and whose percentage fits. Any other
// value fills no bar and states no percentage.
inline bool isReadableFraction(double fraction) { return std::isfinite(fraction) && std::fabs(fraction) < 1e12; }

// One plan-usage window: how much of it is used (0...1), when it resets,
// and whether it is at its limit.
struct UsageWindow {
    double fraction = 0;
    std::optional<Date> resetsAt;
    bool atLimit = false;

    // The window under `key` ("primary", "secondary") of a Codex rate-limit
    // object, with its length in minutes (0 when not given); nothing
    // without a numeric "usedPercent".
    static std::optional<std::pair<UsageWindow, long long>> fromCodexWindow(std::string_view key, const JSONValue &rateLimits);
    bool hasReadableFraction() const { return isReadableFraction(fraction); }
    // "Limit reached" ("limit reached" uncapitalised) at the limit, else
    // the rounded percentage: "42%"; "" for a fraction that is not readable.
    std::string percentLabel(bool capitalised) const;
    friend bool operator==(const UsageWindow &, const UsageWindow &) = default;
};

} // namespace tamb
