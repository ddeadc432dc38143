#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TextRange.h"

namespace tamb {

// User-perceived characters (grapheme clusters) of UTF-8 text: what a
// person counts, so an emoji with its modifiers or a letter with its accent
// is one. Invalid bytes count as one replacement character each.

int64_t graphemeCount(std::string_view utf8);
// Each character in turn, as UTF-8.
std::vector<std::string> graphemeClusters(std::string_view utf8);
// The first `count` characters; the whole text when it has no more.
std::string leadingGraphemes(std::string_view utf8, int64_t count);
// The last `count` characters; the whole text when it has no more.
std::string trailingGraphemes(std::string_view utf8, int64_t count);
// Whether two UTF-8 texts are one text up to how their characters are
// composed (canonical equivalence: "é" as one code point or as "e" and a
// combining accent). Equal bytes answer at once.
bool canonicallyEqual(std::string_view a, std::string_view b);
bool canonicallyEqual(std::u16string_view a, std::u16string_view b);

// The runs of consecutive matched characters of a UTF-16 text, in UTF-16
// units, ascending: `positions` count characters from 0, as the fuzzy
// matcher reports them, in any order; positions past the text's end are
// ignored. Never fails.
std::vector<TextRange> matchRanges(const std::vector<int> &positions, std::u16string_view text);

} // namespace tamb
