#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace wordloom {

// A run of contiguous units of a text: UTF-16 units, or bytes of UTF-8 that
// the text's owner shares, read in place. Exactly one of the two views is
// used. A narrow run that is not `utf8` is pure ASCII, one byte a unit; a
// `utf8` one is UTF-8 whose characters all lie below U+0100 (accented Latin
// text), where a character of two bytes is one unit: `utf8Units` counts
// them, and a unit is found by walking the bytes (a few thousand at most,
// the size of a chunk). Either way the bytes are the run's own UTF-8.
struct UnitRun {
    std::u16string_view wide;
    std::string_view narrow;
    bool utf8 = false;
    std::size_t utf8Units = 0;

    std::size_t size() const { return wide.size() + (utf8 ? utf8Units : narrow.size()); }
    bool empty() const { return size() == 0; }
    // Where unit `index` starts in `narrow` (its size at the run's end).
    std::size_t byteOf(std::size_t index) const
    {
        if (!utf8)
            return index;
        std::size_t byte = 0;
        // Eight bytes at a time while the unit lies past them: their units
        // are the bytes that are not the second of a character (10xxxxxx).
        // A character cut by the word's end counted there; its second byte
        // is stepped over, so each word starts a character.
        while (byte + 8 <= narrow.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, narrow.data() + byte, 8);
            const std::uint64_t seconds = word & ~(word << 1) & 0x8080808080808080ull;
            const auto units = std::size_t(8 - __builtin_popcountll(seconds));
            if (units > index)
                break;
            index -= units;
            byte += 8;
            // The text engine links nothing of Tamb's; this steps over the
            // second byte of a character cut by the word's end.
            if (byte < narrow.size() && (static_cast<unsigned char>(narrow[byte]) & 0xC0) == 0x80) // own copy: the engine's
                ++byte;
        }
        for (; index > 0; --index)
            byte += static_cast<unsigned char>(narrow[byte]) < 0x80 ? 1 : 2;
        return byte;
    }
    char16_t operator[](std::size_t index) const
    {
        if (narrow.empty())
            return wide[index];
        return utf8 ? unitAtByte(byteOf(index)) : char16_t(static_cast<unsigned char>(narrow[index]));
    }
    // Writes `count` units from unit `at` to `out`.
    void copyUnits(std::size_t at, std::size_t count, char16_t *out) const
    {
        if (narrow.empty()) {
            std::memcpy(out, wide.data() + at, count * sizeof(char16_t));
            return;
        }
        // Through unsigned char: a byte of 0x80 and up is not a negative unit.
        const auto *bytes = reinterpret_cast<const unsigned char *>(narrow.data());
        if (!utf8) {
            for (std::size_t i = 0; i < count; ++i)
                out[i] = bytes[at + i];
            return;
        }
        for (std::size_t byte = byteOf(at), i = 0; i < count; ++i) {
            out[i] = unitAtByte(byte);
            byte += bytes[byte] < 0x80 ? 1 : 2;
        }
    }
    // The run from unit `at` on.
    UnitRun from(std::size_t at) const
    {
        if (narrow.empty())
            return {wide.substr(at), {}};
        if (!utf8)
            return {{}, narrow.substr(at)};
        return {{}, narrow.substr(byteOf(at)), true, utf8Units - at};
    }
    std::u16string toU16() const
    {
        std::u16string units(size(), u'\0');
        copyUnits(0, units.size(), units.data());
        return units;
    }

private:
    // The unit of the character whose first byte is at `byte` of a utf8 run.
    char16_t unitAtByte(std::size_t byte) const
    {
        const auto lead = static_cast<unsigned char>(narrow[byte]);
        if (lead < 0x80)
            return lead;
        return char16_t(((lead & 0x1F) << 6) | (static_cast<unsigned char>(narrow[byte + 1]) & 0x3F));
    }
};

} // namespace wordloom
