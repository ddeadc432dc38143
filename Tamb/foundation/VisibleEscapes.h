#pragma once

#include <cstddef>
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
// ("rlo\u202Etxt.exe" reads "rloexe.txt").
bool isBidiControl(char32_t c);
// Those, and the invisible characters that make two names that differ read
// the same ("main" and "ma\u200Bin"): the zero width space, the word
// joiner and invisible operators, the zero width no-break space, and the
// directional marks (U+200E, U+200F, U+061C). The zero width joiner and
// non-joiner are not among them: emoji sequences and the spelling of
// Persian and Indic words need them.
bool isHiddenControl(char32_t c);
// The text with each of those (isHiddenControl) as a visible escape such
// as \u{202E}; every other character, and any malformed byte, as it is.
// For names and messages that are otherwise shown as they are.
std::string visibleBidiControls(std::string_view text);

// A file's name or path (its bytes as the disk holds them) as shown
// wherever one is read: the controls as visibleBidiControls shows them,
// and every byte that is not part of UTF-8 as \x{FF}, so that two names
// that differ never read the same (bytes FF FE decoded would read as two
// U+FFFD, like a name made of those characters).
std::string visiblePath(std::string_view bytes);

// Where a text is laid out unit for unit (a transcript, whose offsets are
// its text's), each of those controls is drawn as a dotted square, the
// usual picture of an invisible format character: `units` with every one
// replaced by it, in place; whether there was any.
constexpr char16_t kBidiControlPicture = 0x2B1A;
bool pictureBidiControls(char16_t *units, std::size_t count);

} // namespace tamb
