#pragma once

#include <array>
#include <cstdint>

namespace tamb {

// The 16 ANSI colours of the terminal for dark and light appearance
// (0xRRGGBB; indices 0-7 normal, 8-15 bright). The 256-colour and
// true-colour values beyond index 15 are the emulator's own.
const std::array<uint32_t, 16> &darkPalette();
const std::array<uint32_t, 16> &lightPalette();
const std::array<uint32_t, 16> &terminalPalette(bool dark);

// An indexed colour as RGB: 0-15 from the given palette, 16-231 the colour
// cube, 232-255 the grey ramp.
uint32_t indexedColor(uint8_t index, const std::array<uint32_t, 16> &palette);

} // namespace tamb
