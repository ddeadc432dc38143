#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Date.h"

namespace tamb {

class JSONValue;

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
    // "Limit reached" ("limit reached" uncapitalised) at the limit, else
    // the rounded percentage: "42%".
    std::string percentLabel(bool capitalised) const;
    friend bool operator==(const UsageWindow &, const UsageWindow &) = default;
};

} // namespace tamb
