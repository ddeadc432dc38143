#pragma once

#include <cstddef>
#include <string_view>

namespace tamb {

// Strict UTF-8: overlong forms, surrogates and code points above U+10FFFF
// are ill-formed.

// Length of the well-formed sequence that starts at `text[index]`, or 0 when
// none does. `index` must be inside `text`.
std::size_t utf8SequenceLength(std::string_view text, std::size_t index);

bool isValidUtf8(std::string_view text);

} // namespace tamb
