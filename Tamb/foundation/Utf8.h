#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamb {

// Strict UTF-8: overlong forms, surrogates and code points above U+10FFFF
// are ill-formed.

// One step through UTF-8 text. Either a well-formed sequence of `length`
// bytes, or (`valid` false) an ill-formed stretch that stands for one
// U+FFFD: the maximal well-formed prefix of a sequence, at least one byte,
// so that decoders agree with the Unicode "maximal subpart" practice.
// `truncated` tells that the text ends inside that prefix: a reader of a
// stream may wait for more bytes instead of replacing it.
struct Utf8Sequence {
    std::size_t length = 1;
    bool valid = true;
    bool truncated = false;
};

// The sequence that starts at `text[index]`. `index` must be inside `text`.
Utf8Sequence utf8SequenceAt(std::string_view text, std::size_t index);

// Length of the well-formed sequence that starts at `text[index]`, or 0 when
// none does. `index` must be inside `text`.
std::size_t utf8SequenceLength(std::string_view text, std::size_t index);

bool isValidUtf8(std::string_view text);

inline constexpr std::string_view kUtf8ReplacementCharacter = "\xEF\xBF\xBD";

// `bytes` as UTF-8, each ill-formed stretch (see Utf8Sequence) replaced by
// U+FFFD. Well-formed text comes back unchanged, NUL bytes included.
std::string decodeUtf8Lossy(std::string_view bytes);

} // namespace tamb
