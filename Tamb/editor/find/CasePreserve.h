#pragma once

#include <string>
#include <string_view>

namespace tamb::CasePreserve {

// The letter-case pattern of a word, judged from its letters only.
enum class Shape { lower, upper, capitalized, mixed };

// The shape of `word`: `mixed` when it has no letters, or letters without
// case, or a pattern other than all lower, all upper or first-upper.
Shape shape(std::u16string_view word);

// `text` reshaped to `shape` with full case mappings (the length may change:
// a sharp s uppercases to two letters). `capitalized` changes the first
// character only; `mixed` leaves the text as it is.
std::u16string apply(Shape shape, std::u16string_view text);

} // namespace tamb::CasePreserve
