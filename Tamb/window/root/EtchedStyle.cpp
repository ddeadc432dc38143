/*
 * Picks the colours by scheme and scales the inner shadow: size 100 gives a blur of 0.09 and an
 * offset of 1.2.
 */
#include "window/root/EtchedStyle.h"

namespace tamb {

EtchedStyle EtchedStyle::forScheme(bool dark, double size)
{
    EtchedStyle style;
    style.innerShadowBlur = size * 0.0009;
    if (dark) {
        style.base = {0, 0, 0, 0.09};
        style.innerShadow = {1, 1, 1, 0.6};
        // Negative because y grows downwards: the light shadow moves up here, the dark one below
        // moves down.
        style.innerShadowOffsetY = -0.012 * size;
        style.dropShadow = {0, 0, 0, 0.25};
    } else {
        style.base = {0, 0, 0, 0.036};
        style.innerShadow = {0, 0, 0, 0.8};
        style.innerShadowOffsetY = 0.012 * size;
        style.dropShadow = {1, 1, 1, 1};
    }
    style.dropShadowBlur = 0;
    style.dropShadowOffsetY = 1;
    return style;
}

} // namespace tamb
