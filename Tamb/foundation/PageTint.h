#pragma once

#include "foundation/RGBColor.h"

#include <optional>
#include <variant>

namespace tamb::PageTint {

// A pane whose active tab shows a web page takes on the page's theme colour
// in its chrome, pulled toward the editor background only as far as text in
// the current appearance needs to stay legible (contrast 4.5:1).

struct Backdrop {
    RGBColor fill;         // tab bar and pane chrome
    RGBColor adjustedTint; // pane title

    friend bool operator==(const Backdrop &, const Backdrop &) = default;
};

// `tint`, `pageBackground` and `editorBackground` are the sRGB forms of the
// page's theme colour, the page's background and the editor background of
// the appearance (the editor's palette); a colour that has no sRGB form is
// passed as nothing and gives nothing, so callers keep their defaults.
std::optional<Backdrop> backdrop(std::optional<RGBColor> tint, std::optional<RGBColor> pageBackground,
                                 std::optional<RGBColor> editorBackground, bool dark);

// a + t × (b − a) per sRGB channel, opaque.
RGBColor blend(RGBColor a, RGBColor b, double t);
// WCAG relative luminance of an sRGB colour.
double relativeLuminance(RGBColor color);
// (lighter + 0.05) / (darker + 0.05) ≥ 4.5.
bool meetsContrast(double luminanceA, double luminanceB);

// What a pane background paints: the editor canvas, one colour, or a
// vertical gradient from top to bottom.
struct Solid {
    RGBColor color;
    friend bool operator==(const Solid &, const Solid &) = default;
};
struct Gradient {
    RGBColor top;
    RGBColor bottom;
    friend bool operator==(const Gradient &, const Gradient &) = default;
};
using BackdropFill = std::variant<Solid, Gradient>;

struct PageBackdrop {
    std::optional<RGBColor> top;
    std::optional<RGBColor> bottom;
    RGBColor canvas;

    BackdropFill fill() const;
};

} // namespace tamb::PageTint
