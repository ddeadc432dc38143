#pragma once

#include "foundation/RGBColor.h"

#include <algorithm>
#include <cmath>

namespace tamb {

// The colours every view that marks git changes takes: added, modified and
// deleted lines, with a rim colour for the outer ring of a change mark.
// Each is worked out for the appearance it is drawn in, from the system
// green, blue, red and orange of that appearance.
namespace GitChangeColor {

namespace detail {

struct HSB {
    double hue = 0;
    double saturation = 0;
    double brightness = 0;
    double alpha = 1;
};

inline HSB toHSB(const RGBColor &c)
{
    const double maxC = std::max({c.red, c.green, c.blue});
    const double minC = std::min({c.red, c.green, c.blue});
    const double delta = maxC - minC;
    HSB out;
    out.brightness = maxC;
    out.saturation = maxC > 0 ? delta / maxC : 0;
    out.alpha = c.alpha;
    if (delta > 0) {
        double h = 0;
        if (maxC == c.red)
            h = std::fmod((c.green - c.blue) / delta, 6.0);
        else if (maxC == c.green)
            h = (c.blue - c.red) / delta + 2;
        else
            h = (c.red - c.green) / delta + 4;
        h /= 6;
        out.hue = h < 0 ? h + 1 : h;
    }
    return out;
}

inline RGBColor fromHSB(const HSB &c)
{
    const double h = c.hue * 6;
    const double chroma = c.brightness * c.saturation;
    const double x = chroma * (1 - std::abs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    switch (int(h) % 6) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
    }
    const double m = c.brightness - chroma;
    return {r + m, g + m, b + m, c.alpha};
}

inline RGBColor system(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1}; }
inline RGBColor systemGreen(bool dark) { return dark ? system(48, 209, 88) : system(52, 199, 89); }
inline RGBColor systemBlue(bool dark) { return dark ? system(10, 132, 255) : system(0, 122, 255); }
inline RGBColor systemRed(bool dark) { return dark ? system(255, 69, 58) : system(255, 59, 48); }
inline RGBColor systemOrange(bool dark) { return dark ? system(255, 159, 10) : system(255, 149, 0); }

inline RGBColor base(const RGBColor &systemColor, bool dark, double darkBrightness, double lightBrightness,
                     double lightSaturation)
{
    HSB hsb = toHSB(systemColor);
    hsb.saturation *= dark ? 1.0 : lightSaturation;
    hsb.brightness = std::min(hsb.brightness * (dark ? darkBrightness : lightBrightness), 1.0);
    return fromHSB(hsb);
}

inline RGBColor rim(const RGBColor &baseColor, bool dark)
{
    HSB hsb = toHSB(baseColor);
    hsb.saturation = std::min(hsb.saturation * 1.3, 1.0);
    hsb.brightness = std::min(hsb.brightness * (dark ? 1.35 : 0.62), 1.0);
    return fromHSB(hsb);
}

} // namespace detail

// Added, modified and deleted lines and files.
inline RGBColor added(bool dark) { return detail::base(detail::systemGreen(dark), dark, 0.66, 0.86, 0.65); }
inline RGBColor modified(bool dark) { return detail::base(detail::systemBlue(dark), dark, 0.72, 0.94, 0.65); }
inline RGBColor deleted(bool dark) { return detail::base(detail::systemRed(dark), dark, 0.70, 0.88, 0.65); }
// Conflicted files.
inline RGBColor conflicted(bool dark) { return detail::base(detail::systemOrange(dark), dark, 0.80, 0.90, 0.65); }
// The band that marks a hunk.
inline RGBColor hunkBand(bool dark) { return detail::base(detail::systemBlue(dark), dark, 0.62, 0.92, 0.65); }
// Emphasised words of added and deleted diff text.
inline RGBColor addedEmphasis(bool dark) { return detail::base(detail::systemGreen(dark), dark, 1.0, 0.55, 0.65); }
inline RGBColor deletedEmphasis(bool dark) { return detail::base(detail::systemRed(dark), dark, 1.0, 0.58, 0.65); }
// Added and deleted diff lines, and their counts, in the transcript.
inline RGBColor addedTranscript(bool dark) { return detail::base(detail::systemGreen(dark), dark, 1.0, 0.72, 0.90); }
inline RGBColor deletedTranscript(bool dark) { return detail::base(detail::systemRed(dark), dark, 1.0, 0.78, 0.90); }
// The git palette's green and red, unchanged.
inline RGBColor green(bool dark) { return detail::systemGreen(dark); }
inline RGBColor red(bool dark) { return detail::systemRed(dark); }
// The outer ring of a change mark.
inline RGBColor addedRim(bool dark) { return detail::rim(added(dark), dark); }
inline RGBColor modifiedRim(bool dark) { return detail::rim(modified(dark), dark); }
inline RGBColor deletedRim(bool dark) { return detail::rim(deleted(dark), dark); }

} // namespace GitChangeColor
} // namespace tamb
