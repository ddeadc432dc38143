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

// The bidirectional embedding, override and isolate controls (U+202A to
// U+202E, U+2066 to U+2069), which reorder the text after them
// ("rlo\u202Etxt.exe" reads "rloexe.txt"), as \u{202E}; every other
// character, and any malformed byte, as it is. For names and messages that
// are otherwise shown as they are.
bool isBidiControl(char32_t c);
std::string visibleBidiControls(std::string_view text);

} // namespace tamb
