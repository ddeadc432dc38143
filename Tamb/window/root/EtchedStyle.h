#pragma once

#include "foundation/RGBColor.h"

namespace tamb {

// The engraved look of the empty pane's mark: a faint base fill, an inner
// shadow cast from the shape's edges and a crisp one-point drop shadow
// below it. Only the inner shadow scales with the nominal size.
struct EtchedStyle {
    RGBColor base;
    RGBColor innerShadow;
    double innerShadowBlur = 0;
    double innerShadowOffsetY = 0; // y down: negative is upwards
    RGBColor dropShadow;
    double dropShadowBlur = 0;
    double dropShadowOffsetY = 1;

    static EtchedStyle forScheme(bool dark, double size);
};

} // namespace tamb
