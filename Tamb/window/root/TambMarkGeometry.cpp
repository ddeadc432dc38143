/*
 * Scales the mark's ring to the shorter side of a rectangle and centres it both ways.
 */
#include "window/root/TambMarkGeometry.h"

#include <algorithm>
#include <cmath>

namespace tamb {

std::optional<TambMarkGeometry> TambMarkGeometry::fitting(double x, double y, double width, double height)
{
    const double side = std::min(width, height);
    if (!std::isfinite(side) || side <= 0) return std::nullopt;
    // A 100 × 70.4 rectangle gives unit 100, radius 27.6 and stroke 15.2, so the outer radius is
    // 35.2, half the height.
    TambMarkGeometry mark;
    // 0.704 = 2 x 0.276 + 0.152: the stroked ring's outer diameter in units.
    mark.unit = side / 0.704;
    mark.centerX = x + width / 2;
    mark.centerY = y + height / 2;
    mark.arcRadius = 0.276 * mark.unit;
    mark.strokeWidth = 0.152 * mark.unit;
    return mark;
}

} // namespace tamb
