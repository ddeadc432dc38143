/*
 * Builds the outline of the mark, paints it with an engraved look and shows it centred in a
 * widget. Painting runs in one direction: the widget works out the mark's square from its size and
 * insets, the square becomes a filled outline, and that outline is painted in layers over the
 * background. Nothing is cached, so a changed inset or scheme needs only a repaint.
 */
#include "window/view/root/TambMarkView.h"

#include "window/root/EtchedStyle.h"
#include "window/root/TambMarkGeometry.h"
#include "look/palette/EditorPalette.h"
#include "look/palette/WindowCanvas.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPathStroker>

#include <optional>

namespace tamb {

namespace {

QColor toColor(const RGBColor &color) { return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha)); }

} // namespace

QPainterPath tambMarkPath(const QRectF &rect)
{
    const std::optional<TambMarkGeometry> mark = TambMarkGeometry::fitting(rect.x(), rect.y(), rect.width(), rect.height());
    // The empty path is passed on without harm, since paintEtched returns at once for it.
    if (!mark) return {};
    const double r = mark->arcRadius;
    const QRectF circle(mark->centerX - r, mark->centerY - r, 2 * r, 2 * r);
    // Qt's angles grow counter-clockwise on screen (y down), the mark's
    // clockwise: both the start and the sweep change sign.
    QPainterPath arc;
    // Without this move the arc would be joined by a line to the path's default position at 0, 0.
    arc.arcMoveTo(circle, -TambMarkGeometry::startDegrees);
    // As an illustration, a start of 30 and an end of 330 would become a start of -30 and a sweep
    // of -300.
    arc.arcTo(circle, -TambMarkGeometry::startDegrees, -(TambMarkGeometry::endDegrees - TambMarkGeometry::startDegrees));
    QPainterPathStroker stroker;
    stroker.setWidth(mark->strokeWidth);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(10);
    return stroker.createStroke(arc).simplified();
}

void paintEtched(QPainter &painter, const QPainterPath &shape, bool dark, double size)
{
    if (shape.isEmpty()) return;
    const EtchedStyle style = EtchedStyle::forScheme(dark, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The drop shadow lies outside the shape only: a crisp line below it.
    const QPainterPath drop = shape.translated(0, style.dropShadowOffsetY).subtracted(shape);
    painter.fillPath(drop, toColor(style.dropShadow));
    painter.fillPath(shape, toColor(style.base));
    // The inner shadow: the part of the shape its own offset copy leaves
    // uncovered, on the side the offset points away from.
    const QPainterPath inner = shape.subtracted(shape.translated(0, style.innerShadowOffsetY));
    // Painted after the base, which would otherwise cover it.
    painter.fillPath(inner, toColor(style.innerShadow));
    painter.restore();
}

EmptyWindowMarkView::EmptyWindowMarkView(QWidget *parent) : QWidget(parent)
{
    // A widget without a cursor of its own shows its parent's.
    setCursor(Qt::ArrowCursor);
}

void EmptyWindowMarkView::setInsets(double top, double bottom)
{
    if (m_topInset == top && m_bottomInset == bottom) return;
    m_topInset = top;
    m_bottomInset = bottom;
    update();
}

void EmptyWindowMarkView::setDarkOverride(std::optional<bool> dark)
{
    m_darkOverride = dark;
    update();
}

// An override of false counts as set and forces the light look; the palette is asked only when
// there is no override.
bool EmptyWindowMarkView::dark() const { return m_darkOverride.value_or(isDarkScheme(*this)); }

QRectF EmptyWindowMarkView::markRect() const
{
    // With height 600, top 40 and bottom 0, 560 is available, the centre lies at 320 and the mark
    // spans 270 to 370. The mark is not scaled down when less than its size is available.
    const double available = height() - m_topInset - m_bottomInset;
    const double centreY = m_topInset + available / 2;
    return {width() / 2.0 - markSize / 2, centreY - markSize / 2, markSize, markSize};
}

void EmptyWindowMarkView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    // The background covers the whole widget, insets included; they only shift the mark.
    painter.fillRect(rect(), EditorPalette::background(dark()));
    paintEtched(painter, tambMarkPath(markRect()), dark(), markSize);
}

} // namespace tamb
