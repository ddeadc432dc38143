/*
 * Builds the clip path for a rectangle, either plain or rounded at the top.
 */
#include "assistant/ui/composer/view/ComposerPillClip.h"

namespace tamb {

QPainterPath ComposerPillClip::path(const QRectF &rect) const
{
    QPainterPath shape;
    if (!top) {
        shape.addRect(rect);
        return shape;
    }
    // Height 48, top 10, radius 19: the shape spans 10 to 67.
    shape.addRoundedRect(QRectF(rect.x(), rect.y() + *top, rect.width(), rect.height() - *top + radius), radius, radius);
    return shape;
}

} // namespace tamb
