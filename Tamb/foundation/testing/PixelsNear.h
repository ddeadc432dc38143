#pragma once

// How many pixels of a picture inside an area lie close to a colour: the ink
// of a colour a test looks for on screen. Header only, for the tests that
// link Qt's GUI module.

#include <QtCore/QRect>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <algorithm>
#include <cstdlib>

namespace tamb::testing {

// Pixels of `image` inside `area` within `distance` of `colour` (the
// distance between their red, green and blue values as a point in space).
inline int pixelsNear(const QImage &image, const QRect &area, const QColor &colour, int distance)
{
    const QRect inside = area.intersected(image.rect());
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel(image.pixel(x, y));
            const int dr = pixel.red() - colour.red(), dg = pixel.green() - colour.green(), db = pixel.blue() - colour.blue();
            count += dr * dr + dg * dg + db * db < distance * distance;
        }
    return count;
}

// How far a colour is from another: the sum of its red, green and blue
// differences.
inline int colourDistance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The pixels of two pictures of one size whose colours lie apart (their
// distance over 24), those in `skip` not counted; every pixel of the larger
// when the sizes differ.
inline int pixelsApart(const QImage &a, const QImage &b, const QRect &skip = QRect())
{
    if (a.size() != b.size()) return std::max(a.width() * a.height(), b.width() * b.height());
    int apart = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!skip.contains(x, y)) apart += colourDistance(a.pixelColor(x, y), b.pixelColor(x, y)) > 24;
    return apart;
}

} // namespace tamb::testing
