#pragma once

#include <cstddef>
#include <optional>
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
// Inline: decoders call it once per non-ASCII character.
inline Utf8Sequence utf8SequenceAt(std::string_view text, std::size_t index)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(index);
    if (lead < 0x80) return {};
    std::size_t length = 0;
    // The second byte's range narrows for the leads whose full range would
    // allow overlong forms, surrogates or values beyond U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false, false};
    }
    for (std::size_t offset = 1; offset < length; ++offset) {
        if (index + offset >= text.size()) return {offset, false, true};
        const unsigned char next = byte(index + offset);
        const unsigned char min = offset == 1 ? low : 0x80;
        const unsigned char max = offset == 1 ? high : 0xBF;
        if (next < min || next > max) return {offset, false, false};
    }
    return {length, true, false};
}

// Length of the well-formed sequence that starts at `text[index]`, or 0 when
// none does. `index` must be inside `text`.
std::size_t utf8SequenceLength(std::string_view text, std::size_t index);

bool isValidUtf8(std::string_view text);

// The code point whose sequence starts at `text[index]` (inside the text),
// and the sequence's length in bytes; an ill-formed stretch reads as one
// U+FFFD, as utf8SequenceAt measures it.
char32_t utf8CodePointAt(std::string_view text, std::size_t index, std::size_t &length);
// Where the sequence that ends just before `index` (above 0) starts: back
// over continuation bytes, never further than the longest sequence.
std::size_t utf8PreviousStart(std::string_view text, std::size_t index);

// Code points of UTF-8 text: every byte that does not continue a sequence.
inline std::size_t codePointCount(std::string_view text)
{
    std::size_t count = 0;
    for (unsigned char byte : text)
        if ((byte & 0xC0) != 0x80) ++count;
    return count;
}

// The first `count` Unicode scalars of UTF-8 text, never cut inside a
// sequence; an ill-formed stretch (see Utf8Sequence) counts as one.
std::string_view leadingScalars(std::string_view text, std::size_t count);
// The longest start, or end, of UTF-8 text that fits in `bytes` without
// cutting a sequence: a cut that would land inside one moves back to its
// start (for the end: forward past it).
std::string_view utf8PrefixWithin(std::string_view text, std::size_t bytes);
std::string_view utf8SuffixWithin(std::string_view text, std::size_t bytes);

// Appends one code point as UTF-8; a surrogate or a value past U+10FFFF
// is written as U+FFFD.
void appendUtf8(std::string &out, char32_t codePoint);
// UTF-8 text as UTF-16 units, each ill-formed stretch as one U+FFFD. A
// byte order mark is a character like any other (U+FEFF), so text read
// this way and written back with utf8FromUtf16 keeps its bytes, and a
// UTF-16 offset means the same wherever the text is decoded. This is the
// one decoder of document text: the editor, the text engine's storage and
// the diff sides all read through it.
std::u16string utf16FromUtf8(std::string_view utf8);
// The same, written to `out`, which has room for `utf8.size()` units (the
// most it can take); answers how many units were written.
std::size_t decodeUtf8ToUtf16(std::string_view utf8, char16_t *out);
// UTF-16 units as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view utf16);
// The UTF-16 length of UTF-8 text, counted as utf16FromUtf8 would.
std::size_t utf16Length(std::string_view utf8);
// The byte offset in UTF-8 text at which `units` UTF-16 units (counted as
// utf16FromUtf8 would) have been read; none past the end, or inside a
// character of two units. An edit given in UTF-16 offsets lands in UTF-8
// text without decoding all of it.
std::optional<std::size_t> utf8OffsetOfUtf16(std::string_view utf8, std::size_t units);

inline constexpr std::string_view kUtf8ReplacementCharacter = "\xEF\xBF\xBD";

// `bytes` as UTF-8, each ill-formed stretch (see Utf8Sequence) replaced by
// U+FFFD. Well-formed text comes back unchanged, NUL bytes included.
std::string decodeUtf8Lossy(std::string_view bytes);

} // namespace tamb
