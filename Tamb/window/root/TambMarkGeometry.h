#pragma once

#include <optional>

namespace tamb {

// The application's mark as numbers: an open ring drawn as a thick arc with
// round caps, opening to the right. Views turn it into a path; keeping the
// geometry here lets it be checked without painting.
struct TambMarkGeometry {
    static constexpr double startDegrees = 31.5;
    static constexpr double endDegrees = 302.5; // swept with growing angle (clockwise on screen)

    double unit = 0;        // min(width, height) / 0.704
    double centerX = 0;
    double centerY = 0;
    double arcRadius = 0;   // 0.276 units
    double strokeWidth = 0; // 0.152 units
    double outerRadius() const { return arcRadius + strokeWidth / 2; }
    double innerRadius() const { return arcRadius - strokeWidth / 2; }

    // The mark fitted into a rectangle (y down): centred, its outer diameter
    // the shorter side. Nothing for a rectangle with a side of zero or less.
    static std::optional<TambMarkGeometry> fitting(double x, double y, double width, double height);
};

} // namespace tamb
