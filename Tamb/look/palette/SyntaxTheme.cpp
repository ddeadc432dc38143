/*
 * Holds the fixed syntax themes and builds one more from a single accent colour, then picks the
 * one the settings ask for. The accent theme splits its colour into hue, saturation and lightness,
 * moves the lightness until it stands out from the canvas, and mixes every token colour from the
 * result. That search goes through rgbFromHSL and relativeLuminance, so it judges the rounded
 * 8-bit colour that will be shown. Packed colours are 0xRRGGBB throughout.
 */
#include "look/palette/SyntaxTheme.h"

#include "foundation/DefaultsStore.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>

namespace tamb {

namespace {

// The five fixed themes of each appearance, in the order the pickers list
// them.
const SyntaxTheme lightFixed[] = {
    // catppuccinLatte
    {"catppuccin-latte", "Catppuccin", 0x8C8FA1, 0x8839EF, 0x40A02B, 0xFE640B, 0xDF8E1D, 0x1E66F5, 0x1E66F5, 0x4C4F69, 0x7C7F93, 0x4C4F69, 0x1E66F5, 0x40A02B, 0x209FB5, 0x8839EF, 0xE64553, 0xEFF1F5, 0x4C4F69, 0.3},
    // blulocoLight
    {"bluloco-light", "Bluloco", 0xA0A1A7, 0xD52753, 0x23974A, 0xCE33C0, 0x7A82DA, 0x275FE4, 0x275FE4, 0x383A42, 0x383A42, 0x383A42, 0x275FE4, 0x23974A, 0x0098DD, 0xD52753, 0xDF631C, 0xF9F9F9, 0x383A42, 0.35},
    // everforestLight
    {"everforest-light", "Everforest", 0x939F91, 0xF85552, 0x8DA101, 0xDF69BA, 0xDFA000, 0x3A94C5, 0x35A77C, 0x5C6A72, 0x5C6A72, 0x5C6A72, 0x3A94C5, 0x8DA101, 0x35A77C, 0xF85552, 0xF57D26, 0xFDF6E3, 0x5C6A72, 0.1},
    // nightOwlLight
    {"night-owl-light", "Night Owl", 0x989FB1, 0x994CC3, 0xC96765, 0xAA0982, 0x0C969B, 0x4876D6, 0x0C969B, 0x403F53, 0x403F53, 0x403F53, 0x4876D6, 0xC96765, 0x0C969B, 0x994CC3, 0xD3423E, 0xFBFBFB, 0x403F53, 0.35},
    // solarizedLight
    {"solarized-light", "Solarized", 0x93A1A1, 0x859900, 0x2AA198, 0xCB4B16, 0xB58900, 0x268BD2, 0x268BD2, 0x657B83, 0x657B83, 0x657B83, 0x268BD2, 0x2AA198, 0x6C71C4, 0x859900, 0xDC322F, 0xFDF6E3, 0x657B83, 0.45},
};
// Entries are positional and must follow the field order of SyntaxTheme. The first one is what
// defaultDark returns, and EditorPalette::themeKey spells out its id as the fallback too, so the
// two must change together. listWithAccent accepts exactly five entries.
const SyntaxTheme darkFixed[] = {
    // blulocoDark
    {"bluloco-dark", "Bluloco", 0x636D83, 0xFF6480, 0x3FC56B, 0xCE6FDB, 0x7A82DA, 0x3691FF, 0x3691FF, 0xB9C0CB, 0xB9C0CB, 0xB9C0CB, 0x3691FF, 0x3FC56B, 0x4CD1E0, 0xFF6480, 0xFF936A, 0x282C34, 0xB9C0CB, 0.7},
    // tokyoNight
    {"tokyo-night", "Tokyo Night", 0x565F89, 0xBB9AF7, 0x9ECE6A, 0xFF9E64, 0x2AC3DE, 0x7AA2F7, 0xBB9AF7, 0xC0CAF5, 0x89DDFF, 0xC0CAF5, 0x7AA2F7, 0x9ECE6A, 0x2AC3DE, 0xBB9AF7, 0xF7768E, 0x1A1B26, 0xC0CAF5, 0.96},
    // everforestDark
    {"everforest-dark", "Everforest", 0x859289, 0xE67E80, 0xA7C080, 0xD699B6, 0xDBBC7F, 0x7FBBB3, 0x83C092, 0xD3C6AA, 0xD3C6AA, 0xD3C6AA, 0x7FBBB3, 0xA7C080, 0x83C092, 0xE67E80, 0xE69875, 0x2D353B, 0xD3C6AA, 0.68},
    // oneDark
    {"one-dark", "One Dark", 0x5C6370, 0xC678DD, 0x98C379, 0xD19A66, 0xE5C07B, 0x61AFEF, 0xE06C75, 0xABB2BF, 0xABB2BF, 0xABB2BF, 0x61AFEF, 0x98C379, 0x56B6C2, 0xC678DD, 0xE06C75, 0x282C34, 0xABB2BF, 0.74},
    // solarizedDark
    {"solarized-dark", "Solarized", 0x586E75, 0x859900, 0x2AA198, 0xCB4B16, 0xB58900, 0x268BD2, 0x268BD2, 0x839496, 0x839496, 0x839496, 0x268BD2, 0x2AA198, 0x6C71C4, 0x859900, 0xDC322F, 0x002B36, 0x839496, 0.86},
};


// Without the clamp a component of -0.01 would round to -3 and wrap round to 253.
uint8_t channelByte(double component)
{
    return uint8_t(std::lround(std::clamp(component, 0.0, 1.0) * 255.0));
}

// The accent entry goes last and takes its colour from the application's settings, not from a
// store passed in.
std::vector<SyntaxTheme> listWithAccent(const SyntaxTheme (&fixed)[5], bool dark)
{
    std::vector<SyntaxTheme> themes(std::begin(fixed), std::end(fixed));
    themes.push_back(SyntaxTheme::accent(dark, appDefaults()));
    return themes;
}

} // namespace

// Expects components from 0 to 1. Hue comes back in degrees from 0 up to 360: (0, 0.478, 1) has
// blue highest and d = 1, so hue is 60 * (4 - 0.478) = 211.32, with saturation 1 and lightness
// 0.5.
HSLComponents hslComponents(RGBColor colour)
{
    const double r = colour.red, g = colour.green, b = colour.blue;
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    const double d = high - low;
    const double lightness = (high + low) / 2;
    // Greys have no hue, and d divides below. For black and white the saturation's divisor would
    // be zero as well.
    if (d == 0) return {0, 0, lightness};
    const double saturation = d / (1 - std::abs(2 * lightness - 1));
    double hue = 0;
    if (high == r) hue = 60 * std::fmod((g - b) / d, 6.0);
    else if (high == g) hue = 60 * ((b - r) / d + 2);
    else hue = 60 * ((r - g) / d + 4);
    // Red highest with more blue than green gives a negative angle: (1, 0, 0.5) yields -30, which
    // becomes 330.
    if (hue < 0) hue += 360;
    return {hue, saturation, lightness};
}

uint32_t rgbFromHSL(double hue, double saturation, double lightness)
{
    // Wraps any hue, negative ones included, into six sectors numbered from 0: both -30 and 330
    // give 5.5.
    const double p = std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0) / 60.0;
    const double c = saturation * (1 - std::abs(2 * lightness - 1));
    // The remainder of p by 2 makes x rise and fall across neighbouring sectors. At p = 5.5 it is
    // 1.5, so x is half of c; with saturation 1 and lightness 0.5 the result is 0xFF0080.
    const double pMod2 = p - 2 * std::trunc(p / 2);
    const double x = c * (1 - std::abs(pMod2 - 1));
    const double m = lightness - c / 2;
    double r = 0, g = 0, b = 0;
    if (p < 1) r = c, g = x;
    else if (p < 2) r = x, g = c;
    else if (p < 3) g = c, b = x;
    else if (p < 4) g = x, b = c;
    else if (p < 5) r = x, b = c;
    else r = c, b = x;
    return uint32_t(channelByte(r + m)) << 16 | uint32_t(channelByte(g + m)) << 8 | channelByte(b + m);
}

// Runs from 0 for black to 1 for white. The bytes are made linear first, because the weights apply
// to light and not to encoded values.
double relativeLuminance(uint32_t packed)
{
    const auto linear = [](uint32_t byte) {
        const double c = byte / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear((packed >> 16) & 0xFF) + 0.7152 * linear((packed >> 8) & 0xFF) + 0.0722 * linear(packed & 0xFF);
}

// The order of the arguments does not matter. Results run from 1 for equal luminances to 21 for
// black on white, and the 0.05 keeps the divisor above zero.
double contrastRatio(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

double contrastingLightness(uint32_t background, double hue, double saturation, double lightness, double target)
{
    const double lb = relativeLuminance(background);
    const auto meets = [&](double l) { return contrastRatio(relativeLuminance(rgbFromHSL(hue, saturation, l)), lb) >= target; };
    if (meets(lightness)) return lightness;
    // Black and white contrast equally with a luminance of about 0.18, so above it darkening has
    // more room, and below it lightening.
    const bool lightBackground = lb > 0.18;
    double low = lightBackground ? 0 : lightness, high = lightBackground ? lightness : 1;
    for (int step = 0; step < 20; ++step) {
        const double mid = (low + high) / 2;
        const bool ok = meets(mid);
        // The end that moves on success is the one returned, so the result errs on the side of
        // enough contrast. If no step reaches the target, that end stays at black or white.
        if (lightBackground) (ok ? low : high) = mid;
        else (ok ? high : low) = mid;
    }
    return lightBackground ? low : high;
}

std::optional<RGBColor> SyntaxTheme::accentFromToken(std::string_view token)
{
    // Checked before parsing because stoul alone would accept a sign or a 0x prefix and throws on
    // text without digits. The cast matters since isxdigit is undefined for negative char values.
    if (token.size() != 6 || !std::all_of(token.begin(), token.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return rgbFromHex(uint32_t(std::stoul(std::string(token), nullptr, 16)));
}

SyntaxTheme SyntaxTheme::accent(bool dark, const DefaultsStore &defaults)
{
    // A missing token and a malformed one both end in the default blue below.
    const std::optional<RGBColor> stored = accentFromToken(defaults.string(accentTokenKey).value_or(""));
    return accent(dark, stored.value_or(RGBColor{0, 0.478, 1, 1}));
}

SyntaxTheme SyntaxTheme::accent(bool dark, RGBColor accentColour)
{
    const HSLComponents hsl = hslComponents(accentColour);
    const double h = hsl.hue, s = hsl.saturation;
    // These are the plain canvas colours of EditorPalette::background, (29, 29, 31) and white; the
    // contrast is measured against them.
    const uint32_t reference = dark ? 0x1D1D1F : 0xFFFFFF;
    const double clamped = dark ? std::max(hsl.lightness, 0.6) : std::min(hsl.lightness, 0.48);
    const double neutral = dark ? 0.86 : 0.2;
    const double commentLightness = dark ? 0.46 : 0.6;
    const double punctuationLightness = dark ? 0.6 : 0.46;
    const double la = contrastingLightness(reference, h, s, clamped, 2.2);
    // Slides from a nearly grey text colour at 0 to the full accent at 1. For the default blue in
    // light, where la is 0.48, a weight of 0.52 gives saturation 0.587 and lightness 0.346.
    const auto mix = [&](double w) { return rgbFromHSL(h, 0.14 + (s - 0.14) * w, neutral + (la - neutral) * w); };

    SyntaxTheme theme;
    theme.id = std::string(accentID);
    theme.name = "Accent";
    theme.comment = rgbFromHSL(h, 0.04 * s, commentLightness);
    // The weights rank the tokens by how much accent they carry, from keywords at 1 down to plain
    // text at 0. Comments and punctuation skip the mix and have lightnesses of their own.
    theme.keyword = theme.function = theme.mdTitle = theme.interpolation = mix(1);
    theme.mdEmphasis = mix(0.9);
    theme.property = theme.mdLink = mix(0.7);
    theme.number = mix(0.68);
    theme.string = theme.mdLiteral = mix(0.52);
    theme.type = mix(0.38);
    theme.variable = theme.plain = mix(0);
    theme.punctuation = rgbFromHSL(h, 0.14 * s, punctuationLightness);
    theme.backgroundBlend = 0.6;
    return theme;
}

// Built on the first call and kept, so its accent entry holds the colour stored at that moment.
// current computes the accent theme anew each time.
const std::vector<SyntaxTheme> &SyntaxTheme::lightThemes()
{
    static const std::vector<SyntaxTheme> themes = listWithAccent(lightFixed, false);
    return themes;
}

const std::vector<SyntaxTheme> &SyntaxTheme::darkThemes()
{
    static const std::vector<SyntaxTheme> themes = listWithAccent(darkFixed, true);
    return themes;
}

// The reference points into the static table and stays valid while the program runs.
const SyntaxTheme &SyntaxTheme::defaultLight() { return lightFixed[0]; }
const SyntaxTheme &SyntaxTheme::defaultDark() { return darkFixed[0]; }

SyntaxTheme SyntaxTheme::current(bool dark) { return current(dark, appDefaults()); }

SyntaxTheme SyntaxTheme::current(bool dark, const DefaultsStore &defaults)
{
    const std::optional<std::string> stored = defaults.string(dark ? darkDefaultsKey : lightDefaultsKey);
    // The accent theme is in neither fixed table, so it has to be handled before the search.
    if (stored && *stored == accentID) return accent(dark, defaults);
    if (stored)
        for (const SyntaxTheme &theme : dark ? darkFixed : lightFixed)
            if (theme.id == *stored) return theme;
    // Reached when nothing is stored or the id is not in this appearance's table: "one-dark"
    // stored for light gives catppuccin-latte.
    return dark ? defaultDark() : defaultLight();
}

} // namespace tamb
