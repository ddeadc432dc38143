#pragma once

#include "foundation/TextRange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// Small pure questions the editing commands ask of a document text held as
// UTF-16; locations and lengths are UTF-16 offsets. Out-of-range locations
// are clamped to the text. Lines end at LF, CR or CR LF (one terminator).

// Start of the line holding `location`.
std::ptrdiff_t lineStartAt(std::u16string_view text, std::ptrdiff_t location);
// End of the line holding `location`, just past its terminator.
std::ptrdiff_t lineEndAt(std::u16string_view text, std::ptrdiff_t location);
// The whole lines a range touches, terminators included. A non-empty range
// ending at a line start does not touch that line.
TextRange lineRangeOf(std::u16string_view text, TextRange range);

// Ascending starts of the lines the ranges touch, each line once.
std::vector<std::ptrdiff_t> lineStartLocations(std::u16string_view text, std::vector<TextRange> ranges);
// An empty range at the end of each touched line, before its terminator.
std::vector<TextRange> lineEndLocations(std::u16string_view text, const std::vector<TextRange> &ranges);

// The word (letters, marks and digits of any script, and "_") around the
// location; empty when it touches none. Surrogates never belong to a word.
TextRange wordRange(std::ptrdiff_t location, std::u16string_view text);

// "Select next occurrence": with a caret, the word around the last caret;
// with a selection, the next case-insensitive occurrence of the last
// selection's text, wrapping round. Nothing when there is nothing new.
std::optional<std::vector<TextRange>> nextOccurrence(std::u16string_view text, const std::vector<TextRange> &selections);

// The blanks and tabs that start the line holding the location.
std::u16string lineIndentation(std::ptrdiff_t location, std::u16string_view text);

// Scanning back over the range, the first unit that is not a blank, tab, LF
// or CR; 0 when there is none.
char16_t lastNonBlankCharacter(TextRange range, std::u16string_view text);

// The lines of a UTF-8 text, split at each LF (which no line keeps): a text
// that ends in LF ends with an empty line, and an empty text is one empty
// line.
std::vector<std::string> splitAtLineFeeds(std::string_view text);

// The parts of `text` between its `separator`s, the empty ones left out:
// "a,,b," at "," is "a" and "b"; "/x/y" at "/" is "x" and "y".
std::vector<std::string_view> nonEmptyParts(std::string_view text, char separator);
// The same with the empty parts kept, at a separator of any length: "a::b"
// at ":" is "a", "", "b", and "" is one empty part. The parts point into
// `text`.
std::vector<std::string_view> allParts(std::string_view text, std::string_view separator);

// Line functions on UTF-16 text, for landing on a line named by number.
// Lines are separated by LF; a lone CR ends no line here.

// The offset where a line (from 1) starts; none past the last line.
std::optional<int64_t> lineStartOffset(int64_t line, std::u16string_view text);
// The text of the line holding `offset` (LF, CR, CR LF, NEL, U+2028 and
// U+2029 end lines), without its break; none outside the text.
std::optional<std::u16string> lineTextAtOffset(int64_t offset, std::u16string_view text);
// The line nearest to `line` whose text is `expected`, looking up to
// `radius` lines away on each side (below first on a tie); none when no
// line within reach matches.
std::optional<int64_t> findNearestMatchingLine(int64_t line, std::u16string_view expected, std::u16string_view text, int64_t radius);
} // namespace tamb
