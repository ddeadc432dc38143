#pragma once

#include <string_view>

namespace tamb {

// Which characters count as white space. Callers choose explicitly: text
// from programs and files (git, shells, JSON) is trimmed of ASCII white
// space only, text a person typed of every Unicode blank.
enum class WhiteSpace {
    SpacesAndTabs, // U+0020, U+0009
    Ascii,         // space, tab, LF, VT, FF, CR
    Unicode,       // Ascii, NEL, the space separators (no-break spaces among
                   // them), and the line and paragraph separators
    Horizontal,    // the tab and the space separators: Unicode without the
                   // characters that end or separate lines
    LineBreaks,    // the characters that end or separate lines: LF, VT, FF,
                   // CR, NEL, LINE and PARAGRAPH SEPARATOR (Unicode without
                   // Horizontal)
};

bool isWhiteSpace(char32_t character, WhiteSpace set);

// `text` (UTF-8) without the white space of `set` at either end. The bytes
// of an ill-formed sequence are never white space.
std::string_view trimmed(std::string_view text, WhiteSpace set);

// `text` (UTF-8) without the white space of `set` at its end: an indented
// line keeps its indentation.
std::string_view trimmedEnd(std::string_view text, WhiteSpace set);

// `text` (UTF-16) without the white space of `set` at either end. Every
// white-space character lies in the BMP, so a surrogate is never white space.
std::u16string_view trimmed(std::u16string_view text, WhiteSpace set);

} // namespace tamb
