/*
 * Converts a colour from RGB to hue, saturation and brightness and back, so that a palette can
 * scale one of these between the two calls; alpha passes through unchanged.
 */
#pragma once

#include "foundation/RGBColor.h"

#include <algorithm>
#include <cmath>

namespace tamb {

// An sRGB colour as hue, saturation and brightness, each in 0…1, for the
// palettes that derive a colour from another by scaling these.
struct HSBColor {
    double hue = 0, saturation = 0, brightness = 0, alpha = 1;
};

inline HSBColor toHSB(const RGBColor &c)
{
    const double maxC = std::max({c.red, c.green, c.blue});
    const double minC = std::min({c.red, c.green, c.blue});
    const double delta = maxC - minC;
    HSBColor out;
    out.brightness = maxC;
    out.saturation = maxC > 0 ? delta / maxC : 0;
    out.alpha = c.alpha;
    // A grey has no spread between its channels: hue stays 0 and nothing is divided by zero.
    if (delta > 0) {
        double h = 0;
        if (maxC == c.red)
            h = std::fmod((c.green - c.blue) / delta, 6.0);
        else if (maxC == c.green)
            h = (c.blue - c.red) / delta + 2;
        else
            h = (c.red - c.green) / delta + 4;
        h /= 6;
        // Red highest with blue above green gives a negative angle: (1, 0, 0.5) gives -0.5 / 6,
        // which wraps to about 0.917.
        out.hue = h < 0 ? h + 1 : h;
    }
    return out;
}

inline RGBColor fromHSB(const HSBColor &c)
{
    const double h = c.hue * 6;
    const double chroma = c.brightness * c.saturation;
    const double x = chroma * (1 - std::abs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    // Hue 1 gives 6, which wraps to case 0, red again.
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

} // namespace tamb
