#pragma once

#include <ostream>

namespace tamb {

// A rectangle in points.
struct FrameRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const FrameRect &, const FrameRect &) = default;
};

inline std::ostream &operator<<(std::ostream &out, const FrameRect &r)
{
    return out << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}

// Frames handed between separate parts of a window's view tree are in
// window coordinates: origin at the bottom-left of the window's content, y
// growing upwards. Widgets measure from the top-left, so a rectangle taken
// from the window's top-left corner is flipped against the content height.
constexpr FrameRect toWindowCoordinates(const FrameRect &fromTopLeft, double windowHeight)
{
    return {fromTopLeft.x, windowHeight - fromTopLeft.y - fromTopLeft.height, fromTopLeft.width, fromTopLeft.height};
}

} // namespace tamb
