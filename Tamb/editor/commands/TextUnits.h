#pragma once

#include <cstddef>
#include <string_view>

namespace tamb::editor::text_units {

// Small readers of UTF-16 text shared by the line commands and transforms.
using Offset = std::ptrdiff_t;

inline Offset length(std::u16string_view text) { return static_cast<Offset>(text.size()); }

// The unit at `i`; U+0000 outside the text.
inline char16_t unitAt(std::u16string_view text, Offset i)
{
    return i >= 0 && i < length(text) ? text[static_cast<size_t>(i)] : u'\0';
}

inline std::u16string_view slice(std::u16string_view text, Offset start, Offset end)
{
    return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

} // namespace tamb::editor::text_units
