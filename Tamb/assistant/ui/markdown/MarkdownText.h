#pragma once

// Character helpers of the markdown library (not a public header): the
// parser decides on ASCII bytes where it can and decodes UTF-8 where a rule
// speaks of Unicode characters.

#include "foundation/JoinedText.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tamb::AssistantMarkdown::detail {

// The code point at `index` and its length in bytes; an ill-formed stretch
// is U+FFFD.
inline char32_t codePointAt(std::string_view text, std::size_t index, std::size_t &length)
{
    return utf8CodePointAt(text, index, length);
}

// The code point that ends just before `index` and its length.
inline char32_t codePointBefore(std::string_view text, std::size_t index, std::size_t &length)
{
    const std::size_t start = utf8PreviousStart(text, index);
    std::size_t decoded = 0;
    const char32_t c = utf8CodePointAt(text, start, decoded);
    if (start + decoded != index) { // not one well-formed sequence: take the last byte alone
        length = 1;
        return 0xFFFD;
    }
    length = decoded;
    return c;
}

inline bool isUnicodeWhiteSpace(char32_t c) { return isWhiteSpace(c, WhiteSpace::Unicode); }
inline bool isHorizontalWhiteSpace(char32_t c) { return isWhiteSpace(c, WhiteSpace::Horizontal); }

inline std::string_view trimHorizontal(std::string_view text) { return trimmed(text, WhiteSpace::Horizontal); }

inline std::string_view dropLeadingSpacesAndTabs(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return text.substr(i);
}

inline std::string_view dropLeadingWhiteSpace(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = 0;
        if (!isUnicodeWhiteSpace(codePointAt(text, i, length))) break;
        i += length;
    }
    return text.substr(i);
}

inline bool containsByte(std::string_view text, char byte) { return text.find(byte) != std::string_view::npos; }

} // namespace tamb::AssistantMarkdown::detail
