#pragma once

#include <string>
#include <string_view>

namespace tamb {

// Text as shown where what it says must not be hidden or reordered
// (approved tool input, permission rules, paths, errors, skill names):
// every control other than line feed and tab, bidirectional marks and
// overrides, invisible and format characters, as a visible escape such as
// \u{202E}; malformed bytes as \x{FF}.
std::string visibleEscapes(std::string_view text);

} // namespace tamb
