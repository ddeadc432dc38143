#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <vector>

namespace wordloom {

// From the leftmost and topmost origin to the right and bottom edges of the
// lowest rectangle (the first of equals): for the rows of a text range,
// from the leftmost row start to the end of the last row. Zero for none.
QRectF boundingRectOfRects(const std::vector<QRectF> &rects);

// A grey of luminance 0.299 R + 0.587 G + 0.114 B with the colour's alpha;
// the colour itself when it has no RGB form.
QColor grayscale(const QColor &color);

// Every edge rounded to the nearest whole point.
QRectF pixelAligned(const QRectF &rect);
QPointF pixelAligned(const QPointF &point);

// A polygon through `points` with corners rounded by `radius` (a closed
// polygon repeats its first point at the end).
QPainterPath roundedPolygonPath(const std::vector<QPointF> &points, double radius);

} // namespace wordloom
