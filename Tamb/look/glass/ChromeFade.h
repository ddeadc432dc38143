#pragma once

#include "look/fades/FadingBlur.h"

#include <QtGui/QColor>

class QPainter;
class QRectF;

namespace tamb {

// A band at the top or bottom edge of a view that fades the content
// scrolling beneath it into a colour: solid at `peak` from the edge, then
// a ramp falling to 0.4 of the peak at two thirds of `rampHeight` and to
// nothing at its inner end. With `blur`, what lies beneath is softened
// too, by up to `maxRadius` points at the edge, less and less towards the
// inner end (the band's owner draws it, from what lies beneath, under the
// ramp).
struct ChromeFade {
    enum class Edge { Top, Bottom };
    Edge edge = Edge::Top;
    QColor canvas;
    bool blur = false;
    double maxRadius = 1;
    double peak = 0.75;
    double rampHeight = 28;

    FadingBlur fadingBlur() const;

    void paint(QPainter &painter, const QRectF &rect) const;
};

} // namespace tamb
