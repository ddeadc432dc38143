#pragma once

class QColor;
class QPainter;
class QPainterPath;
class QRectF;

namespace tamb {

// The mark of a control that has the keyboard: a ring 2 points wide in
// `accent`, just inside `rect`, its corners of `radius`. Every control that
// Tab stops at and that paints itself draws it while it has the focus.
void paintFocusRing(QPainter &painter, const QRectF &rect, double radius, const QColor &accent);
// The same ring along `shape` (a circle, a capsule), drawn over its outline.
void paintFocusRing(QPainter &painter, const QPainterPath &shape, const QColor &accent);

} // namespace tamb
