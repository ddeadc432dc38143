#pragma once

#include <ostream>

namespace tamb {

// An sRGB colour with components in 0…1 (not clamped: a caller may hand in
// values outside the range and get them back unchanged). Plain value for the
// Qt-free layers; views convert it with QColor::fromRgbF.
struct RGBColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend bool operator==(const RGBColor &, const RGBColor &) = default;
};

inline std::ostream &operator<<(std::ostream &out, const RGBColor &color)
{
    return out << "rgba(" << color.red << ", " << color.green << ", " << color.blue << ", " << color.alpha << ")";
}

} // namespace tamb
