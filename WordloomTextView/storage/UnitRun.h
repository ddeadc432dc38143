#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wordloom {

// A run of contiguous units of a text: UTF-16 units, or, where the text was
// taken as it is from ASCII bytes, one byte a unit (each byte's value is its
// unit). Exactly one of the two views is used.
struct UnitRun {
    std::u16string_view wide;
    std::string_view narrow;

    std::size_t size() const { return wide.size() + narrow.size(); }
    bool empty() const { return size() == 0; }
    char16_t operator[](std::size_t index) const
    {
        return narrow.empty() ? wide[index] : char16_t(static_cast<unsigned char>(narrow[index]));
    }
    std::u16string toU16() const
    {
        if (narrow.empty())
            return std::u16string(wide);
        return std::u16string(narrow.begin(), narrow.end());
    }
};

} // namespace wordloom
