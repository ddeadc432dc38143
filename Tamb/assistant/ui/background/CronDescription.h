#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// A short English phrase for a five-field cron expression ("every 5
// minutes", "weekdays at 9:00 AM", "every Mar 2 at 10:30"), times and dates
// in the user's locale; nothing when the expression does not parse or has
// no plain reading. `recurring` says whether the job repeats.
std::optional<std::string> describeCron(std::string_view cron, bool recurring);

} // namespace tamb
