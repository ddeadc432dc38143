#pragma once

#include "WordloomTextView/base/LargeMemory.h"
#include "WordloomTextView/base/TextRange.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace wordloom {

class TextStorage;

// Lines end after LF, CR or CR LF (taken together). Other separators
// (U+0085, U+2028, U+2029) stay inside a line, both when a whole text is
// split and when an edit is applied, so the two always agree.
inline bool isLineBreakUnit(char16_t unit)
{
    return unit == u'\n' || unit == u'\r';
}

// The characters that end a line for editing and word classes: LF, VT, FF,
// CR, NEL, LS and PS (wider than the line breaks of the storage above).
constexpr bool isNewlineCharacter(char32_t scalar)
{
    return scalar == 0x0A || scalar == 0x0B || scalar == 0x0C || scalar == 0x0D || scalar == 0x85 || scalar == 0x2028 ||
           scalar == 0x2029;
}

struct LineBounds {
    TextOffset end = kNotFound;         // after the terminator
    TextOffset contentsEnd = kNotFound; // before it
};

// The line that starts at or holds `index`, scanning forward from `index`.
// At the end of the text both ends equal the length (no terminator).
LineBounds lineBoundsFrom(std::u16string_view text, TextOffset index);

// The lengths of the lines of a whole text, each with its terminator, plus
// an empty last line when the text is empty or ends in LF or CR.
std::vector<TextOffset> lineLengths(const TextStorage &storage);
std::vector<TextOffset> lineLengths(std::u16string_view text);
// The same lines by where they start, followed by the text's length (so a
// line's length is the next entry less its own): four bytes a line for a
// large file. None for a text too long for 32-bit offsets.
std::optional<LargeVector<std::uint32_t>> lineStarts(const TextStorage &storage);

// The grapheme cluster holding `index` (its start and end); (index, 0) out
// of range. Clusters are searched in a window of 64 units on either side.
TextRange composedCharacterRange(std::u16string_view text, TextOffset index);
TextRange composedCharacterRange(const TextStorage &storage, TextOffset index);

// The scalar starting at unit `i` (a surrogate pair taken together, a lone
// surrogate as itself); `i` moves past it. `i` must be inside `text`.
char32_t scalarAt(std::u16string_view text, std::size_t &i);

// The character classes of the word-break test and word selection.
bool isWhitespaceOrNewline(char32_t scalar);
bool isPunctuation(char32_t scalar);
bool isWordCharacter(char32_t scalar); // letters, digits, marks and "_"

// Whether every scalar of the cluster at `index` is whitespace, or every one
// is punctuation; an empty cluster counts as a boundary.
bool isWordBoundaryCluster(std::u16string_view text, TextOffset index);

// What a word move or a word deletion from `offset` covers, forward or
// back: whole clusters up to the first stop character (punctuation,
// whitespace or a line break) after a word character, so leading blanks and
// punctuation go along with the word. Empty at the text's end.
TextRange wordPiece(std::u16string_view text, TextOffset offset, bool forward);
TextRange wordPiece(const TextStorage &storage, TextOffset offset, bool forward);

} // namespace wordloom
