/*
 * Scans the alpha of the pixels for the smallest box around the visible ones, then scales it to
 * points.
 */
#include "foundation/view/ImageInkBounds.h"

#include <QImage>

#include <algorithm>

namespace tamb {

std::optional<QRectF> imageInkBounds(const QImage &image)
{
    if (image.isNull()) return std::nullopt;
    // One 32-bit layout lets each row be read as QRgb, whatever format came in.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int minX = argb.width(), maxX = -1, minY = argb.height(), maxY = -1;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) < 25) continue;
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
    if (maxX < 0) return std::nullopt;
    const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
    // Both ends are inclusive, hence the + 1: columns 4 to 9 at ratio 2 give x 2 and width 3.
    return QRectF(minX / ratio, minY / ratio, (maxX - minX + 1) / ratio, (maxY - minY + 1) / ratio);
}

} // namespace tamb
