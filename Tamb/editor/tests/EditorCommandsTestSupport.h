#pragma once

#include "editor/commands/TextEdit.h"

#include <string>
#include <string_view>
#include <vector>

namespace tamb::editor::notation {

// A text with its selections in one string: "|" is a caret, "[" ... "]" a
// selection; a backslash makes the next character plain text. Selections
// are listed in the order they appear.
struct Marked {
    std::u16string text;
    std::vector<TextRange> selections;
};

Marked parseMarked(std::string_view notation);
// Writes selections back into the text ("|" for a caret). Overlapping
// selections are not drawn faithfully; the tests never make them.
std::string formatMarked(std::u16string_view text, const std::vector<TextRange> &selections);
std::string utf8(std::u16string_view text);
std::u16string utf16(std::string_view text);

} // namespace tamb::editor::notation
