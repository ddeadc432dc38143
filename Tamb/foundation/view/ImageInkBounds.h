#pragma once

#include <QRectF>

#include <optional>

class QImage;

namespace tamb {

// The ink of an image (alpha ≥ 25 of 255), in its own points (pixels over
// the device pixel ratio), top-down; none without ink.
std::optional<QRectF> imageInkBounds(const QImage &image);

} // namespace tamb
