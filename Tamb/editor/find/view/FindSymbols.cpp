/*
 * Draws a named symbol by comparing the name against a chain of branches, each laying its strokes
 * out in fractions of one centred square, so the same drawing serves any size. The pen, the
 * mapping from fractions to points and the arrowhead are set up once ahead of the branches. The
 * painter's state is saved before and restored after, so a branch may change brush or font freely.
 */
#include "editor/find/view/FindSymbols.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

namespace tamb {

void paintFindSymbol(QPainter &painter, std::string_view name, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(rect.width(), rect.height());
    // The shorter side sets the square: a 40 by 20 rectangle gives a 20-point box starting 10
    // points in from the left.
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // The line thickens with the size but never drops below 1.2: a side of 11 gives 1.2, a side of
    // 22 gives 2.
    QPen pen(color, std::max(1.2, side / 11));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const auto at = [&](double x, double y) { return QPointF(box.x() + x * side, box.y() + y * side); };
    const auto arrowHead = [&](QPointF tip, double dx, double dy) {
        // Two strokes back from the tip, at right angles to each other.
        const double length = side * 0.22;
        // (dx, dy) is the unit direction the arrow points in. For (1, 0) the strokes end at (-1,
        // 1) and (-1, -1) times the length, both behind the tip.
        painter.drawLine(tip, tip + QPointF((-dx - dy) * length, (-dy + dx) * length));
        painter.drawLine(tip, tip + QPointF((-dx + dy) * length, (-dy - dx) * length));
    };
    if (name == "chevron.down") {
        painter.drawPolyline(QPolygonF{at(0.28, 0.4), at(0.5, 0.62), at(0.72, 0.4)});
    } else if (name == "chevron.up") {
        painter.drawPolyline(QPolygonF{at(0.28, 0.6), at(0.5, 0.38), at(0.72, 0.6)});
    } else if (name == "chevron.right") {
        painter.drawPolyline(QPolygonF{at(0.4, 0.28), at(0.62, 0.5), at(0.4, 0.72)});
    } else if (name == "xmark") {
        painter.drawLine(at(0.32, 0.32), at(0.68, 0.68));
        painter.drawLine(at(0.68, 0.32), at(0.32, 0.68));
    } else if (name == "magnifyingglass") {
        painter.drawEllipse(QRectF(at(0.2, 0.2), at(0.62, 0.62)));
        painter.drawLine(at(0.56, 0.56), at(0.8, 0.8));
    } else if (name == "textformat") {
        QFont font = painter.font();
        font.setPixelSize(std::max(6, int(side * 0.62)));
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("Aa"));
    } else if (name == "arrow.2.squarepath") {
        painter.drawPolyline(QPolygonF{at(0.22, 0.5), at(0.22, 0.3), at(0.72, 0.3)});
        arrowHead(at(0.78, 0.3), 1, 0);
        painter.drawPolyline(QPolygonF{at(0.78, 0.5), at(0.78, 0.7), at(0.28, 0.7)});
        arrowHead(at(0.22, 0.7), -1, 0);
    } else if (name == "arrow.right") {
        painter.drawLine(at(0.22, 0.5), at(0.76, 0.5));
        arrowHead(at(0.78, 0.5), 1, 0);
    } else if (name == "arrow.right.to.line") {
        painter.drawLine(at(0.16, 0.5), at(0.64, 0.5));
        arrowHead(at(0.66, 0.5), 1, 0);
        painter.drawLine(at(0.82, 0.26), at(0.82, 0.74));
    } else if (name == "arrow.triangle.capsulepath") {
        // A loop of two half circles joined by straight runs, with an arrow
        // on the upper run pointing right.
        QPainterPath loop;
        loop.moveTo(at(0.36, 0.3));
        loop.lineTo(at(0.64, 0.3));
        // Qt counts angles counter-clockwise from the right, so 90 with a sweep of -180 runs from
        // the top over the right side to the bottom. The circle's top is (0.64, 0.3), where the
        // upper run ended, so no joining line appears.
        loop.arcTo(QRectF(at(0.44, 0.3), at(0.84, 0.7)), 90, -180);
        loop.lineTo(at(0.36, 0.7));
        loop.arcTo(QRectF(at(0.16, 0.3), at(0.56, 0.7)), 270, -180);
        painter.drawPath(loop);
        QPainterPath head;
        head.moveTo(at(0.6, 0.3));
        head.lineTo(at(0.48, 0.2));
        head.lineTo(at(0.48, 0.4));
        head.closeSubpath();
        // The brush is set only after the loop is drawn; earlier, it would fill the loop too.
        painter.setBrush(color);
        painter.drawPath(head);
    }
    painter.restore();
}

} // namespace tamb
