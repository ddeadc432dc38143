#pragma once

#include "foundation/RGBColor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

class DefaultsStore;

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
    // The editor canvas the theme asks for, and its text colour; none: the
    // system's own.
    std::optional<uint32_t> background;
    std::optional<uint32_t> foreground;
    // How strongly `background` shows over the canvas's neutral base (0…1).
    double backgroundBlend = 0;

    static constexpr std::string_view lightDefaultsKey = "lightSyntaxTheme";
    static constexpr std::string_view darkDefaultsKey = "darkSyntaxTheme";
    static constexpr std::string_view accentID = "system-accent";
    // Where the accent theme reads the desktop's accent colour: six hex
    // digits written by the appearance tokens.
    static constexpr std::string_view accentTokenKey = "accentColorToken";

    // The theme in force for the light or the dark appearance: the id stored
    // under that appearance's key, looked up (case-sensitively) in that
    // appearance's list only; "system-accent" builds the accent theme from
    // the accent colour of the moment; anything else the appearance's
    // default. Reads one key per call and keeps nothing; any thread.
    static SyntaxTheme current(bool dark);
    static SyntaxTheme current(bool dark, const DefaultsStore &defaults);

    // The built-in choices of each appearance, five fixed themes and then
    // the accent theme (built from the accent colour of the first use).
    static const std::vector<SyntaxTheme> &lightThemes();
    static const std::vector<SyntaxTheme> &darkThemes();
    static const SyntaxTheme &defaultLight(); // "catppuccin-latte"
    static const SyntaxTheme &defaultDark();  // "bluloco-dark"

    // The theme derived from an accent colour (sRGB), or from the stored
    // accent token; an unknown accent is (0, 0.478, 1).
    static SyntaxTheme accent(bool dark, RGBColor accentColour);
    static SyntaxTheme accent(bool dark, const DefaultsStore &defaults);
    // The accent colour a token names; none for anything but six hex digits.
    static std::optional<RGBColor> accentFromToken(std::string_view token);

    friend bool operator==(const SyntaxTheme &, const SyntaxTheme &) = default;
};

// The colour arithmetic behind the accent theme.
struct HSLComponents {
    double hue = 0;        // degrees, 0 to below 360
    double saturation = 0; // 0…1
    double lightness = 0;  // 0…1
};
HSLComponents hslComponents(RGBColor colour);
uint32_t rgbFromHSL(double hue, double saturation, double lightness);
double relativeLuminance(uint32_t packed);
double contrastRatio(double luminanceA, double luminanceB);
// The lightness nearest to `lightness` whose colour reaches `target`
// contrast against `background`.
double contrastingLightness(uint32_t background, double hue, double saturation, double lightness, double target);

// 0xRRGGBB as an opaque sRGB colour.
constexpr RGBColor rgbFromHex(uint32_t value)
{
    return RGBColor{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1.0};
}

} // namespace tamb
