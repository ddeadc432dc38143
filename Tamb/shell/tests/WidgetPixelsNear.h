#pragma once

// How many pixels of a widget's picture inside an area are close to a
// colour (their red, green and blue differences summing under 60): the ink
// of a mark, such as the keyboard's ring, a window test looks for.

#include "foundation/testing/PixelsNear.h"

#include <QtWidgets/QWidget>

namespace tamb::shell {

inline int pixelsNear(QWidget *widget, const QRect &area, const QColor &colour)
{
    const QImage image = widget->grab(area).toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += tamb::testing::colourDistance(image.pixelColor(x, y), colour) < 60;
    return count;
}

} // namespace tamb::shell
