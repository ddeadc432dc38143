/*
 * Derives fonts from the application's current font, read anew on each call, and a pill height
 * from their metrics.
 */
#include "foundation/view/AppFont.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cmath>

namespace tamb {

QFont appFontInPixels(double pixels, std::optional<QFont::Weight> weight)
{
    QFont font = QGuiApplication::font();
    // A size of 0.4 rounds to 0, which Qt does not accept, so it becomes 1.
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    if (weight) font.setWeight(*weight);
    return font;
}

QFont appFontInPoints(double points, std::optional<QFont::Weight> weight)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(points);
    if (weight) font.setWeight(*weight);
    return font;
}

int cornerPillHeight()
{
    const QFontMetricsF metrics(appFontInPoints(12, QFont::DemiBold));
    // Rounding up keeps the whole line: 17.2 gives 18, then 28.
    return int(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading())) + 10;
}

} // namespace tamb
