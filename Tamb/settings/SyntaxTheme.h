#pragma once

#include "foundation/RGBColor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

// A colour scheme for syntax colouring. Colours are 0xRRGGBB values.
struct SyntaxTheme {
    std::string id;
    std::string name;
    uint32_t comment = 0;
    uint32_t keyword = 0;
    uint32_t string = 0;
    uint32_t number = 0;
    uint32_t type = 0;
    uint32_t function = 0;
    uint32_t property = 0;
    uint32_t variable = 0;
    uint32_t punctuation = 0;
    uint32_t plain = 0;
    uint32_t mdTitle = 0;
    uint32_t mdLiteral = 0;
    uint32_t mdLink = 0;
    uint32_t mdEmphasis = 0;
    uint32_t interpolation = 0;
    std::optional<uint32_t> background;
    std::optional<uint32_t> foreground;
    double backgroundBlend = 0;

    // The theme in force for the light or the dark appearance: the one
    // chosen in the settings when that choice is known, else the built-in
    // default of that appearance.
    static const SyntaxTheme &current(bool dark);
    static const std::vector<SyntaxTheme> &builtInThemes();
    static const SyntaxTheme *builtIn(const std::string &id);
    // Chooses the theme `current` gives for an appearance; an unknown or
    // empty id restores the built-in default. Main thread.
    static void setChosenTheme(bool dark, const std::string &id);

    friend bool operator==(const SyntaxTheme &, const SyntaxTheme &) = default;
};

// 0xRRGGBB as an opaque sRGB colour.
constexpr RGBColor rgbFromHex(uint32_t value)
{
    return RGBColor{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1.0};
}

} // namespace tamb
