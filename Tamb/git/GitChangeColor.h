#pragma once

#include "foundation/HSBColor.h"
#include "foundation/RGBColor.h"

#include <algorithm>

namespace tamb {

// The colours every view that marks git changes takes: added, modified and
// deleted lines, with a rim colour for the outer ring of a change mark.
// Each is worked out for the appearance it is drawn in, from the system
// green, blue, red and orange of that appearance.
namespace GitChangeColor {

namespace detail {

using HSB = HSBColor;
using tamb::fromHSB;
using tamb::toHSB;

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
