/*
 * Mixes a page's tint with the editor background until white or black text is legible on the
 * result. backdrop() builds candidate colours with blend() and judges them through
 * relativeLuminance() and meetsContrast(), while PageBackdrop::fill() separately turns up to two
 * optional colours into a solid or a gradient.
 */
#include "foundation/PageTint.h"

#include <algorithm>
#include <cmath>

namespace tamb::PageTint {

namespace {

double linearised(double channel)
{
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

RGBColor blend(RGBColor a, RGBColor b, double t)
{
    return RGBColor{a.red + t * (b.red - a.red), a.green + t * (b.green - a.green), a.blue + t * (b.blue - a.blue), 1};
}

double relativeLuminance(RGBColor color)
{
    return 0.2126 * linearised(color.red) + 0.7152 * linearised(color.green) + 0.0722 * linearised(color.blue);
}

bool meetsContrast(double luminanceA, double luminanceB)
{
    const double lighter = std::max(luminanceA, luminanceB);
    const double darker = std::min(luminanceA, luminanceB);
    return (lighter + 0.05) / (darker + 0.05) >= 4.5;
}

std::optional<Backdrop> backdrop(std::optional<RGBColor> tint, std::optional<RGBColor> pageBackground,
                                 std::optional<RGBColor> editorBackground, bool dark)
{
    if (!tint || !pageBackground || !editorBackground) return std::nullopt;
    const double textLuminance = dark ? 1.0 : 0.0;
    const auto candidate = [&](double t) { return blend(blend(*tint, *editorBackground, t), *pageBackground, 0.25); };
    const auto legible = [&](double t) { return meetsContrast(textLuminance, relativeLuminance(candidate(t))); };

    if (legible(0)) return Backdrop{candidate(0), *tint};
    if (!legible(1)) return Backdrop{candidate(1), *editorBackground};
    // From here low is always illegible and high always legible, so the result must use high. Ten
    // halvings leave them 1/1024 apart: if 0.5 fails and 0.75 passes, the next try is 0.625.
    double low = 0;
    double high = 1;
    for (int step = 0; step < 10; ++step) {
        const double mid = (low + high) / 2;
        if (legible(mid))
            high = mid;
        else
            low = mid;
    }
    return Backdrop{candidate(high), blend(*tint, *editorBackground, high)};
}

BackdropFill PageBackdrop::fill() const
{
    // Without a top colour the canvas is used even when bottom is set.
    if (!top) return Solid{canvas};
    const RGBColor lower = bottom.value_or(*top);
    if (*top == lower) return Solid{*top};
    return Gradient{*top, lower};
}

} // namespace tamb::PageTint
