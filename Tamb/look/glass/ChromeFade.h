#pragma once

#include <QtGui/QColor>

class QPainter;
class QRectF;

namespace tamb {

// A band at the top or bottom edge of a view that fades the content
// scrolling beneath it into a colour: solid at `peak` from the edge, then
// a ramp falling to 0.4 of the peak at two thirds of `rampHeight` and to
// nothing at its inner end. The variable blur under it has no form here;
// the colour ramp alone shows.
struct ChromeFade {
    enum class Edge { Top, Bottom };
    Edge edge = Edge::Top;
    QColor canvas;
    double peak = 0.75;
    double rampHeight = 28;

    void paint(QPainter &painter, const QRectF &rect) const;
};

} // namespace tamb
