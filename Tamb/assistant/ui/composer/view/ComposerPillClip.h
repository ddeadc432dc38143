#pragma once

#include <QtGui/QPainterPath>

#include <optional>

namespace tamb {

// The shape that clips what lies over the top of the composer's rounded
// pill (the banner and the image strip) to the pill's upper part. In a
// rectangle: with no `top`, the rectangle itself; otherwise a rounded
// rectangle of `radius` that begins `top` below the rectangle's top and
// whose bottom corners lie `radius` below its bottom, so only the top
// corners round and everything above `top` is cut away.
struct ComposerPillClip {
    std::optional<double> top;
    double radius = 19;

    QPainterPath path(const QRectF &rect) const;
};

} // namespace tamb
