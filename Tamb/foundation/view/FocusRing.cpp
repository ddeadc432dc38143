/*
 * Strokes an outline 2 wide; the rectangle form builds an inset path and hands it to the path
 * form.
 */
#include "foundation/view/FocusRing.h"

#include <QtGui/QColor>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPen>

#include <algorithm>

namespace tamb {

void paintFocusRing(QPainter &painter, const QRectF &rect, double radius, const QColor &accent)
{
    QPainterPath shape;
    // The pen reaches 1 to each side of its path, so for radius 8 a path inset by 1 with corners
    // of 7 puts the ring's outer edge on `rect`.
    const double inner = std::max(0.0, radius - 1);
    shape.addRoundedRect(rect.adjusted(1, 1, -1, -1), inner, inner);
    paintFocusRing(painter, shape, accent);
}

void paintFocusRing(QPainter &painter, const QPainterPath &shape, const QColor &accent)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(accent, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

} // namespace tamb
