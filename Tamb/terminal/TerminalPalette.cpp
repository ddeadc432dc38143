/*
 * Holds two fixed 16-colour tables and turns an 8-bit index into 0xRRGGBB, reading the caller's
 * table below 16 and computing the rest, so the choice of table never alters colours 16 to 255.
 */
#include "terminal/TerminalPalette.h"

namespace tamb {

const std::array<uint32_t, 16> &darkPalette()
{
    static const std::array<uint32_t, 16> palette = {
        0x21252B, 0xE06C75, 0x98C379, 0xD19A66, 0x61AFEF, 0xC678DD, 0x56B6C2, 0xB6BDCA,
        0x7F8796, 0xFF7B86, 0xB5E890, 0xE5B478, 0x82C8FF, 0xDD9BEF, 0x6FD3DF, 0xF5F6F7,
    };
    return palette;
}

const std::array<uint32_t, 16> &lightPalette()
{
    static const std::array<uint32_t, 16> palette = {
        0x1F2328, 0xCF222E, 0x1A7F37, 0x8A6D00, 0x0550AE, 0x6639BA, 0x106B70, 0x6E7781,
        0x57606A, 0xD1242F, 0x26913F, 0xA06800, 0x0969DA, 0x8250DF, 0x17858C, 0xFFFFFF,
    };
    return palette;
}

const std::array<uint32_t, 16> &terminalPalette(bool dark) { return dark ? darkPalette() : lightPalette(); }

uint32_t indexedColor(uint8_t index, const std::array<uint32_t, 16> &palette)
{
    if (index < 16) return palette[index];
    if (index < 232) {
        const int cube = index - 16;
        // Index 208 gives cube 192, whose levels 5, 2 and 0 become 255, 135 and 0: 0xFF8700.
        auto level = [](int value) { return uint32_t(value == 0 ? 0 : 55 + value * 40); };
        return (level(cube / 36) << 16) | (level((cube / 6) % 6) << 8) | level(cube % 6);
    }
    // Runs from 8 at index 232 to 238 at 255.
    const uint32_t grey = uint32_t(8 + (index - 232) * 10);
    return (grey << 16) | (grey << 8) | grey;
}

} // namespace tamb
