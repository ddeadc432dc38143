#pragma once

#include <string_view>

namespace tamb {

// The order and matching of names shown to the user, as the desktop's file
// manager does it: letter case ignored (ASCII), runs of digits compared by
// their numeric value, so "1.9" comes before "1.10". Names equal under that
// order are ordered by their bytes, so the order is total. Plain C++.

// <0, 0 or >0 as `a` sorts before, with or after `b`.
int localizedStandardCompare(std::string_view a, std::string_view b);
// Whether `text` contains `part`, letter case ignored (ASCII). An empty
// part is contained in everything.
bool localizedCaseInsensitiveContains(std::string_view text, std::string_view part);

} // namespace tamb
