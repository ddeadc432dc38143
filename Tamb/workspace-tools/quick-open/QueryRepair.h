#pragma once

#include <string>

namespace tamb::QueryRepair {

// A repaired form of a mistyped quick-open query: the repaired text, and
// how many characters of the typed query it leaves out. Suggestions are
// ordered by `dropped` first.
struct Repair {
    std::string text;
    int dropped = 0;
    friend bool operator==(const Repair &, const Repair &) = default;
};

} // namespace tamb::QueryRepair
