#include "foundation/Utf8.h"

#include "foundation/PieceThreads.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamb {

std::size_t utf8SequenceLength(std::string_view text, std::size_t index)
{
    const Utf8Sequence sequence = utf8SequenceAt(text, index);
    return sequence.valid ? sequence.length : 0;
}

char32_t utf8CodePointAt(std::string_view text, std::size_t index, std::size_t &length)
{
    const auto byte = [&](std::size_t k) { return char32_t(static_cast<unsigned char>(text[index + k])); };
    if (byte(0) < 0x80) {
        length = 1;
        return byte(0);
    }
    const Utf8Sequence sequence = utf8SequenceAt(text, index);
    length = sequence.length;
    if (!sequence.valid) return 0xFFFD;
    switch (sequence.length) {
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    }
}

std::size_t utf8PreviousStart(std::string_view text, std::size_t index)
{
    std::size_t start = index - 1;
    while (start > 0 && index - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return start;
}

std::string_view leadingScalars(std::string_view text, std::size_t count)
{
    std::size_t index = 0;
    for (std::size_t taken = 0; taken < count && index < text.size(); ++taken) index += utf8SequenceAt(text, index).length;
    return text.substr(0, index);
}

namespace {

bool continuesSequence(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

} // namespace

std::string_view utf8PrefixWithin(std::string_view text, std::size_t bytes)
{
    if (text.size() <= bytes) return text;
    std::size_t cut = bytes;
    // Back over at most the three bytes a sequence can continue with.
    for (int step = 0; step < 3 && cut > 0 && continuesSequence(text[cut]); ++step) --cut;
    return text.substr(0, cut);
}

std::string_view utf8SuffixWithin(std::string_view text, std::size_t bytes)
{
    if (text.size() <= bytes) return text;
    std::size_t start = text.size() - bytes;
    for (int step = 0; step < 3 && start < text.size() && continuesSequence(text[start]); ++step) ++start;
    return text.substr(start);
}

namespace {

bool isValidUtf8Piece(std::string_view text)
{
    // Most of a source file is ASCII: sixteen bytes are passed at a time
    // while none of them has its high bit set.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i + 16 <= text.size()) {
            std::uint64_t first = 0;
            std::uint64_t second = 0;
            std::memcpy(&first, text.data() + i, 8);
            std::memcpy(&second, text.data() + i + 8, 8);
            if ((first | second) & kHighBits) {
                // Straight to the first byte that is not ASCII (the words
                // are read little-endian): accented text has one every few
                // bytes, which are not looked at one by one.
                if constexpr (std::endian::native == std::endian::little)
                    i += (first & kHighBits) ? std::size_t(std::countr_zero(first & kHighBits)) / 8
                                             : 8 + std::size_t(std::countr_zero(second & kHighBits)) / 8;
                break;
            }
            i += 16;
        }
        if (i >= text.size()) break;
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// From this many bytes on, a text is checked in pieces on several threads.
constexpr std::size_t kParallelCheckBytes = std::size_t(8) << 20;

} // namespace

bool isValidUtf8(std::string_view text)
{
    if (text.size() < kParallelCheckBytes) return isValidUtf8Piece(text);
    // Each piece starts past the (at most three) bytes that continue the
    // sequence before it: well-formed text is whole sequences in every
    // piece, and a fault anywhere makes its piece fail (a fourth byte in a
    // row that continues a sequence starts a piece, which then fails).
    const std::size_t pieces = pieceThreadCount();
    std::vector<std::size_t> bounds{0};
    for (std::size_t k = 1; k < pieces; ++k) {
        std::size_t at = std::max(bounds.back(), text.size() * k / pieces);
        for (int step = 0; step < 3 && at < text.size() && continuesSequence(text[at]); ++step) ++at;
        bounds.push_back(at);
    }
    bounds.push_back(text.size());
    std::vector<char> valid(pieces, 0);
    runInPieces(pieces, [&](std::size_t k) { valid[k] = isValidUtf8Piece(text.substr(bounds[k], bounds[k + 1] - bounds[k])); });
    return std::all_of(valid.begin(), valid.end(), [](char ok) { return ok != 0; });
}

std::string decodeUtf8Lossy(std::string_view bytes)
{
    // Most text is well-formed: find the first fault before building a copy.
    std::size_t position = 0;
    while (position < bytes.size()) {
        const std::size_t length = utf8SequenceLength(bytes, position);
        if (length == 0) break;
        position += length;
    }
    if (position == bytes.size()) return std::string(bytes);

    std::string result;
    result.reserve(bytes.size() + 8);
    result.append(bytes.substr(0, position));
    while (position < bytes.size()) {
        const Utf8Sequence sequence = utf8SequenceAt(bytes, position);
        if (sequence.valid) result.append(bytes.substr(position, sequence.length));
        else result.append(kUtf8ReplacementCharacter);
        position += sequence.length;
    }
    return result;
}

namespace {

char32_t codePointAt(std::string_view text, std::size_t index, std::size_t length)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[index + k]); };
    switch (length) {
    case 1: return byte(0);
    case 2: return char32_t(byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return char32_t(byte(0) & 0x0F) << 12 | char32_t(byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
        return char32_t(byte(0) & 0x07) << 18 | char32_t(byte(1) & 0x3F) << 12 | char32_t(byte(2) & 0x3F) << 6 |
               (byte(3) & 0x3F);
    }
}

} // namespace

void appendUtf8(std::string &out, char32_t c)
{
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

std::size_t decodeUtf8ToUtf16(std::string_view utf8, char16_t *out)
{
    char16_t *const start = out;
    const char *bytes = utf8.data();
    const std::size_t size = utf8.size();
    std::size_t index = 0;
    while (index < size) {
        // Runs of ASCII (most of any source file) widen sixteen or eight
        // bytes a step.
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        while (index + 16 <= size) {
            const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + index));
            if (_mm_movemask_epi8(in) != 0) break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(in, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(in, zero));
            out += 16;
            index += 16;
        }
#endif
        while (index + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, bytes + index, 8);
            if (word & 0x8080808080808080ull) break;
            for (int k = 0; k < 8; ++k) out[k] = char16_t(static_cast<unsigned char>(bytes[index + std::size_t(k)]));
            out += 8;
            index += 8;
        }
        if (index >= size) break;
        const unsigned char lead = static_cast<unsigned char>(bytes[index]);
        if (lead < 0x80) {
            *out++ = char16_t(lead);
            ++index;
            continue;
        }
        const Utf8Sequence sequence = utf8SequenceAt(utf8, index);
        const char32_t c = sequence.valid ? codePointAt(utf8, index, sequence.length) : 0xFFFD;
        if (c >= 0x10000) {
            *out++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            *out++ = char16_t(c);
        }
        index += sequence.length;
    }
    return std::size_t(out - start);
}

std::u16string utf16FromUtf8(std::string_view utf8)
{
    // UTF-8 never takes fewer bytes than UTF-16 takes units.
    std::u16string out(utf8.size(), u'\0');
    out.resize(decodeUtf8ToUtf16(utf8, out.data()));
    return out;
}

std::string utf8FromUtf16(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t index = 0; index < utf16.size(); ++index) {
        const char16_t unit = utf16[index];
        char32_t c = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < utf16.size() && utf16[index + 1] >= 0xDC00 &&
            utf16[index + 1] <= 0xDFFF) {
            c = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (utf16[index + 1] - 0xDC00);
            ++index;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

namespace {

// How many bytes from `index` are ASCII, counted in whole runs of eight (the
// bulk of source text, read a word at a time) and at most `limit`; the
// caller reads the rest one character at a time.
std::size_t asciiWordsAt(std::string_view utf8, std::size_t index, std::size_t limit)
{
    std::size_t taken = 0;
    while (limit - taken >= 8 && utf8.size() - index - taken >= 8) {
        uint64_t word;
        std::memcpy(&word, utf8.data() + index + taken, 8);
        if (word & 0x8080808080808080ull) break;
        taken += 8;
    }
    return taken;
}

// One character at `index`: its bytes, and its UTF-16 units (two for a
// character past the Basic Multilingual Plane, one for any other, and one for
// a sequence that does not decode).
struct Utf16Step {
    std::size_t bytes;
    std::size_t units;
};

Utf16Step utf16StepAt(std::string_view utf8, std::size_t index)
{
    if (static_cast<unsigned char>(utf8[index]) < 0x80) return {1, 1};
    const Utf8Sequence sequence = utf8SequenceAt(utf8, index);
    return {sequence.length, sequence.valid && sequence.length == 4 ? std::size_t(2) : std::size_t(1)};
}

} // namespace

std::size_t utf16Length(std::string_view utf8)
{
    std::size_t length = 0;
    for (std::size_t index = 0; index < utf8.size();) {
        // A dirty check counts a whole saved file so.
        const std::size_t ascii = asciiWordsAt(utf8, index, utf8.size());
        index += ascii;
        length += ascii;
        if (index >= utf8.size()) break;
        const Utf16Step step = utf16StepAt(utf8, index);
        length += step.units;
        index += step.bytes;
    }
    return length;
}

std::optional<std::size_t> utf8OffsetOfUtf16(std::string_view utf8, std::size_t units)
{
    std::size_t index = 0;
    std::size_t counted = 0;
    while (counted < units) {
        const std::size_t ascii = asciiWordsAt(utf8, index, units - counted);
        index += ascii;
        counted += ascii;
        if (counted == units) break;
        if (index >= utf8.size()) return std::nullopt;
        const Utf16Step step = utf16StepAt(utf8, index);
        if (counted + step.units > units) return std::nullopt;
        counted += step.units;
        index += step.bytes;
    }
    return index;
}

} // namespace tamb
