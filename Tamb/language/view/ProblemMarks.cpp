/*
 * Paints the three problem marks as vector shapes scaled to the caller's box and supplies their
 * colours. A mark is drawn in `tint` when one is given and in its own colour otherwise. Pen and
 * hint changes stay between save() and restore(), so the painter comes back as it was lent.
 */
#include "language/view/ProblemMarks.h"

#include <QPainter>
#include <QPainterPath>

namespace tamb {

// Each channel moves 28 % of the way from orange to yellow: green goes from 149 to 149 + 55 *
// 0.28, about 164, while red stays 255 and blue 0.
QColor pillWarningColour()
{
    const QColor orange(255, 149, 0), yellow(255, 204, 0);
    constexpr double toward = 0.28;
    return QColor::fromRgbF(float(orange.redF() + (yellow.redF() - orange.redF()) * toward),
                            float(orange.greenF() + (yellow.greenF() - orange.greenF()) * toward),
                            float(orange.blueF() + (yellow.blueF() - orange.blueF()) * toward));
}

QColor problemErrorColour() { return QColor(255, 59, 48); }
QColor problemCleanColour() { return QColor(52, 199, 89); }

void paintProblemMark(QPainter &painter, ProblemMark mark, const QRectF &box, std::optional<QColor> tint, QColor inner)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (mark) {
    case ProblemMark::Error: {
        QPainterPath octagon;
        // Close to a regular octagon's 0.293 of the side. The cut comes from the width but serves
        // the height too, so the sides are even only in a square box.
        const qreal cut = box.width() * 0.29;
        octagon.moveTo(box.left() + cut, box.top());
        octagon.lineTo(box.right() - cut, box.top());
        octagon.lineTo(box.right(), box.top() + cut);
        octagon.lineTo(box.right(), box.bottom() - cut);
        octagon.lineTo(box.right() - cut, box.bottom());
        octagon.lineTo(box.left() + cut, box.bottom());
        octagon.lineTo(box.left(), box.bottom() - cut);
        octagon.lineTo(box.left(), box.top() + cut);
        octagon.closeSubpath();
        painter.fillPath(octagon, tint.value_or(problemErrorColour()));
        painter.setPen(QPen(inner, 1.4, Qt::SolidLine, Qt::RoundCap));
        // 30 % off each side leaves the middle 40 % for the cross: 5.2 in a box of 13.
        const QRectF cross = box.adjusted(box.width() * 0.3, box.height() * 0.3, -box.width() * 0.3, -box.height() * 0.3);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
        break;
    }
    case ProblemMark::Warning: {
        QPainterPath triangle;
        triangle.moveTo(box.center().x(), box.top());
        triangle.lineTo(box.right(), box.bottom());
        triangle.lineTo(box.left(), box.bottom());
        triangle.closeSubpath();
        painter.fillPath(triangle, tint.value_or(pillWarningColour()));
        painter.setPen(QPen(inner, 1.4));
        // In a box 13 high the bar runs from 3.9 to 9.1 and the dot sits at 11.05.
        painter.drawLine(QPointF(box.center().x(), box.top() + box.height() * 0.3),
                         QPointF(box.center().x(), box.bottom() - box.height() * 0.3));
        painter.drawPoint(QPointF(box.center().x(), box.bottom() - box.height() * 0.15));
        break;
    }
    case ProblemMark::Clean: {
        const QColor green = tint.value_or(problemCleanColour());
        painter.setPen(QPen(green, 1.3));
        // Half of the 1.3 pen is 0.65, so an inset of 0.7 keeps the ring within the box. `inner`
        // has no use in this mark.
        painter.drawEllipse(box.adjusted(0.7, 0.7, -0.7, -0.7));
        painter.setPen(QPen(green, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF points[] = {{box.left() + box.width() * 0.3, box.top() + box.height() * 0.52},
                                  {box.left() + box.width() * 0.45, box.top() + box.height() * 0.67},
                                  {box.left() + box.width() * 0.72, box.top() + box.height() * 0.36}};
        painter.drawPolyline(points, 3);
        break;
    }
    }
    painter.restore();
}

} // namespace tamb
