/*
 * Paints a band that is solid at the edge of a view and ramps to nothing towards its content, and
 * describes the matching blur for another painter to draw. Both take their side from the same
 * edge, so the strong ends of colour and blur coincide.
 */
#include "look/glass/ChromeFade.h"
#include "foundation/view/ColourAlpha.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <algorithm>

namespace tamb {

void ChromeFade::paint(QPainter &painter, const QRectF &rect) const
{
    if (rect.height() <= 0) return;
    // A rect lower than the ramp is all ramp: at height 20 with a ramp of 28 the ramp is cut to 20
    // and the flat part gets no height.
    const double ramp = std::min(rampHeight, rect.height());
    QColor solid = canvas;
    solid.setAlphaF(float(peak));
    const QRectF flat = edge == Edge::Top ? QRectF(rect.x(), rect.y(), rect.width(), rect.height() - ramp)
                                          : QRectF(rect.x(), rect.y() + ramp, rect.width(), rect.height() - ramp);
    painter.fillRect(flat, solid);
    const QRectF band = edge == Edge::Top ? QRectF(rect.x(), rect.bottom() - ramp, rect.width(), ramp)
                                          : QRectF(rect.x(), rect.y(), rect.width(), ramp);
    QLinearGradient gradient(edge == Edge::Top ? band.topLeft() : band.bottomLeft(),
                             edge == Edge::Top ? band.bottomLeft() : band.topLeft());
    gradient.setColorAt(0, withAlpha(canvas, peak));
    gradient.setColorAt(0.66, withAlpha(canvas, 0.4 * peak));
    gradient.setColorAt(1, withAlpha(canvas, 0));
    painter.fillRect(band, gradient);
}

FadingBlur ChromeFade::fadingBlur() const
{
    FadingBlur soft;
    soft.maxRadius = blur ? maxRadius : 0;
    // Strongest at the band's edge (its top for a top edge), nothing at
    // its inner end.
    soft.flipped = edge == Edge::Top;
    soft.ramp = FadingBlur::Ramp::fraction(1);
    return soft;
}

} // namespace tamb
