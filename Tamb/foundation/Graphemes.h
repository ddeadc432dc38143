#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tamb {

// User-perceived characters (grapheme clusters) of UTF-8 text: what a
// person counts, so an emoji with its modifiers or a letter with its accent
// is one. Invalid bytes count as one replacement character each.

int64_t graphemeCount(std::string_view utf8);
// The first `count` characters; the whole text when it has no more.
std::string leadingGraphemes(std::string_view utf8, int64_t count);

} // namespace tamb
