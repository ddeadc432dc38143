#pragma once

#include <string_view>

namespace tamb {

// True when a markdown text may hold an inline image: "!" right before "[",
// or "<" right before the letters "img" in any case. A byte scan, cheap
// enough for every text block of every message; it may say yes to text
// that renders no image (a tag named "<imgx>", an "![" never closed).
inline bool containsInlineImageMarkup(std::string_view text)
{
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '!' && text[i + 1] == '[') return true;
        if (text[i] == '<' && i + 3 < text.size() && (text[i + 1] | 0x20) == 'i' && (text[i + 2] | 0x20) == 'm'
            && (text[i + 3] | 0x20) == 'g')
            return true;
    }
    return false;
}

} // namespace tamb
