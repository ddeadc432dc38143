#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wordloom {

// A run of contiguous units of a text: UTF-16 units, or one byte a unit
// (each byte's value is its unit), where the text was taken as it is from
// ASCII bytes or, `latin1`, decoded from UTF-8 whose characters all lie
// below U+0100 (accented Latin text then takes a byte a unit, not two).
// Exactly one of the two views is used. A narrow run that is not `latin1`
// is pure ASCII, its own UTF-8; a `latin1` one holds bytes of 0x80 and up
// that are units, not UTF-8.
struct UnitRun {
    std::u16string_view wide;
    std::string_view narrow;
    bool latin1 = false;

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
        // Through unsigned char: a Latin-1 byte is its unit, not a negative char.
        const auto *bytes = reinterpret_cast<const unsigned char *>(narrow.data());
        return std::u16string(bytes, bytes + narrow.size());
    }
};

} // namespace wordloom
