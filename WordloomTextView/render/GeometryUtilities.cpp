/*
 * Computes bounding boxes, pixel rounding, grey tones and rounded polygon outlines from plain
 * values, keeping no state between calls. The outline builder takes edge directions from unit and
 * bends its corners with quadTo. Too little input gives a zero rectangle or an empty path.
 */
#include "WordloomTextView/render/GeometryUtilities.h"

#include <cmath>

namespace wordloom {

QRectF boundingRectOfRects(const std::vector<QRectF> &rects)
{
    if (rects.empty())
        return QRectF(0, 0, 0, 0);
    double x0 = rects.front().x();
    double y0 = rects.front().y();
    const QRectF *lowest = &rects.front();
    for (const QRectF &rect : rects) {
        x0 = std::min(x0, rect.x());
        y0 = std::min(y0, rect.y());
        if (rect.bottom() > lowest->bottom())
            lowest = &rect;
    }
    // The right edge is that of the lowest rectangle, not the widest: rows spanning 10 to 60 and,
    // below, 0 to 30 give x from 0 to 30.
    return QRectF(x0, y0, lowest->right() - x0, lowest->bottom() - y0);
}

QColor grayscale(const QColor &color)
{
    if (!color.isValid())
        return color;
    const QColor rgb = color.toRgb();
    const double white = 0.299 * rgb.redF() + 0.587 * rgb.greenF() + 0.114 * rgb.blueF();
    return QColor::fromRgbF(float(white), float(white), float(white), rgb.alphaF());
}

QRectF pixelAligned(const QRectF &rect)
{
    const double left = std::round(rect.left());
    const double top = std::round(rect.top());
    // Edges are rounded, not the width, so rectangles sharing an edge still meet. From 0.4 to 10.6
    // becomes 0 to 11.
    return QRectF(left, top, std::round(rect.right()) - left, std::round(rect.bottom()) - top);
}

QPointF pixelAligned(const QPointF &point)
{
    return QPointF(std::round(point.x()), std::round(point.y()));
}

namespace {
QPointF unit(QPointF from, QPointF to)
{
    const QPointF delta = to - from;
    const double length = std::hypot(delta.x(), delta.y());
    // Coincident points have no direction; the zero vector avoids a division by zero.
    return length > 0 ? delta / length : QPointF(0, 0);
}

void quadTo(QPainterPath &path, QPointF control, QPointF end)
{
    if (std::isnan(end.x()) || std::isnan(end.y()) || std::isnan(control.x()) || std::isnan(control.y()))
        return;
    const QPointF current = path.currentPosition();
    // A quadratic curve equals the cubic whose control points lie two thirds of the way from each
    // end to the quadratic's control point.
    path.cubicTo(current + (control - current) * (2.0 / 3.0), end + (control - end) * (2.0 / 3.0), end);
}
} // namespace

QPainterPath roundedPolygonPath(const std::vector<QPointF> &points, double radius)
{
    QPainterPath path;
    const std::size_t n = points.size();
    if (n < 2)
        return path;
    const double d = 1.15 * radius;
    const bool closed = points[n - 1] == points[0];
    // A closed outline starts past its first corner, at the point where the final curve will
    // arrive.
    const QPointF start = points[0] + d * unit(points[0], points[1]);
    path.moveTo(closed ? start : points[0]);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const QPointF a = points[i - 1];
        const QPointF v = points[i];
        const QPointF b = points[i + 1];
        if (a == v || v == b)
            continue;
        const QPointF u = unit(a, v);
        const QPointF w = unit(v, b);
        if (u == w) {
            path.lineTo(v);
            continue;
        }
        // With d = 2.3, a corner at (10, 0) between (0, 0) and (10, 10) has its line stop at (7.7,
        // 0) and its curve end at (10, 2.3).
        path.lineTo(v - d * u);
        quadTo(path, v, v + d * w);
    }
    if (n > 2 && closed) {
        if (points[n - 2] != points[0]) {
            const QPointF u = unit(points[n - 2], points[0]);
            path.lineTo(points[0] - d * u);
            quadTo(path, points[0], start);
            path.closeSubpath();
            return path;
        }
    }
    path.lineTo(points[n - 1]);
    return path;
}

} // namespace wordloom
