/*
 * Draws a small icon chosen by name, as vector shapes scaled to the rectangle it is given. One
 * function does it all: it sets up a centred square and a pen sized to it, then a chain of name
 * comparisons picks the shapes. Their points are fractions of that square, so each icon keeps its
 * proportions at any size. The painter's state is saved first and restored at the end, so a branch
 * may change pen and brush freely but must not return early.
 */
#include "window/view/root/SymbolGlyph.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>


namespace tamb {

void paintSymbol(QPainter &painter, std::string_view name, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the scale and the square is centred: a 24 by 12 rectangle at the
    // origin gives side 12 and a box starting at x 6, y 0.
    const double side = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // The line grows with the icon but never gets thinner than 1: side 24 gives 2, while side 12
    // and anything smaller give 1.
    QPen pen(color, std::max(1.0, side / 12));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const auto at = [&](double x, double y) { return QPointF(box.x() + x * side, box.y() + y * side); };
    if (name == "rectangle.dashed") {
        // The painter holds its own copy of the pen, so the changed style only counts once the pen
        // is set again.
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(at(0.08, 0.2), at(0.92, 0.8)), side * 0.08, side * 0.08);
    } else if (name == "terminal") {
        painter.drawRoundedRect(QRectF(at(0.06, 0.16), at(0.94, 0.84)), side * 0.1, side * 0.1);
        painter.drawPolyline(QPolygonF{at(0.24, 0.36), at(0.4, 0.5), at(0.24, 0.64)});
        painter.drawLine(at(0.48, 0.66), at(0.72, 0.66));
    } else if (name == "sparkles") {
        QPainterPath star;
        star.moveTo(at(0.42, 0.12));
        star.quadTo(at(0.46, 0.5), at(0.8, 0.54));
        star.quadTo(at(0.46, 0.58), at(0.42, 0.96));
        star.quadTo(at(0.38, 0.58), at(0.04, 0.54));
        star.quadTo(at(0.38, 0.5), at(0.42, 0.12));
        // The pen stays on, so the star and its dot are filled and also outlined, which makes them
        // half a line width larger all round.
        painter.setBrush(color);
        painter.drawPath(star);
        painter.drawEllipse(QRectF(at(0.78, 0.08), at(0.92, 0.22)));
    } else if (name == "plus.forwardslash.minus") {
        painter.drawLine(at(0.1, 0.3), at(0.4, 0.3));
        painter.drawLine(at(0.25, 0.15), at(0.25, 0.45));
        painter.drawLine(at(0.35, 0.85), at(0.65, 0.15));
        painter.drawLine(at(0.6, 0.7), at(0.9, 0.7));
    } else if (name == "xmark") {
        painter.drawLine(at(0.22, 0.22), at(0.78, 0.78));
        painter.drawLine(at(0.78, 0.22), at(0.22, 0.78));
    } else if (name == "xmark.circle.fill") {
        QPainterPath disc;
        disc.addEllipse(QRectF(at(0.04, 0.04), at(0.96, 0.96)));
        QPainterPath cross;
        // Open lines enclose no area to subtract, so the cross is first stroked into one. Cutting
        // it out of the disc lets the background show through.
        QPainterPathStroker stroker;
        stroker.setWidth(side * 0.1);
        stroker.setCapStyle(Qt::RoundCap);
        QPainterPath lines;
        lines.moveTo(at(0.34, 0.34));
        lines.lineTo(at(0.66, 0.66));
        lines.moveTo(at(0.66, 0.34));
        lines.lineTo(at(0.34, 0.66));
        cross = stroker.createStroke(lines);
        // Without a pen the disc keeps its exact edge and the cut its full width.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(disc.subtracted(cross));
    } else if (name == "plus") {
        painter.drawLine(at(0.5, 0.16), at(0.5, 0.84));
        painter.drawLine(at(0.16, 0.5), at(0.84, 0.5));
    } else if (name == "plusminus") {
        painter.drawLine(at(0.5, 0.14), at(0.5, 0.54));
        painter.drawLine(at(0.3, 0.34), at(0.7, 0.34));
        painter.drawLine(at(0.3, 0.78), at(0.7, 0.78));
    } else if (name == "eye") {
        QPainterPath lid;
        lid.moveTo(at(0.06, 0.5));
        lid.quadTo(at(0.5, 0.1), at(0.94, 0.5));
        lid.quadTo(at(0.5, 0.9), at(0.06, 0.5));
        painter.drawPath(lid);
        // Set only after the lid is drawn, so the lid stays an outline and just the pupil is
        // filled.
        painter.setBrush(color);
        painter.drawEllipse(at(0.5, 0.5), side * 0.13, side * 0.13);
    } else if (name == "doc") {
        QPainterPath page;
        page.moveTo(at(0.22, 0.08));
        page.lineTo(at(0.58, 0.08));
        page.lineTo(at(0.78, 0.28));
        page.lineTo(at(0.78, 0.92));
        page.lineTo(at(0.22, 0.92));
        page.closeSubpath();
        painter.drawPath(page);
    } else if (name == "sidebar.left") {
        painter.drawRoundedRect(QRectF(at(0.06, 0.18), at(0.94, 0.82)), side * 0.1, side * 0.1);
        painter.drawLine(at(0.38, 0.18), at(0.38, 0.82));
        painter.drawLine(at(0.15, 0.32), at(0.28, 0.32));
        painter.drawLine(at(0.15, 0.44), at(0.28, 0.44));
    } else {
        // Reached by "doc.text" and by every name not matched above, the empty one included.
        QPainterPath page;
        page.moveTo(at(0.2, 0.06));
        page.lineTo(at(0.6, 0.06));
        page.lineTo(at(0.8, 0.26));
        page.lineTo(at(0.8, 0.94));
        page.lineTo(at(0.2, 0.94));
        page.closeSubpath();
        painter.drawPath(page);
        for (double y : {0.46, 0.6, 0.74}) painter.drawLine(at(0.32, y), at(0.68, y));
    }
    painter.restore();
}

} // namespace tamb
