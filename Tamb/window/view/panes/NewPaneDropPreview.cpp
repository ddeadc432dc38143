/*
 * Paints the highlight of a prospective split, with each zone drawn into an offscreen layer of its
 * own and then copied onto the widget. Setting a new zone shows it on the next paint and turns the
 * previous one into a ghost, whose opacity a timer-started animation takes from 1 to 0. The
 * setters only store state and ask for a repaint; the paint handler draws the ghost first and the
 * displayed zone over it, both through the same routine. The accent colour and the strength of the
 * fill follow the widget's palette at paint time.
 */
#include "window/view/panes/NewPaneDropPreview.h"
#include "foundation/ChangedField.h"
#include "foundation/view/ColourAlpha.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include "window/DropPreviewGeometry.h"

namespace tamb {

namespace {

QRectF toQRectF(const PaneRect &r) { return {r.x, r.y, r.width, r.height}; }

} // namespace

// All measures follow from the width of the square, so callers pass one with equal sides. A width
// of 24 gives a corner radius of 5.76 and a border 2 wide; below 12 the border stays at 1. The
// painter's state is saved and restored around it.
void paintSplitZoneGlyph(QPainter &painter, SplitEdge edge, const QRectF &square, const QColor &accent)
{
    const double size = square.width();
    const double radius = size * 0.24;
    QPainterPath shape;
    shape.addRoundedRect(square, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, withAlpha(accent, 0.33));
    // Cuts the square down to the split side. For a square from x 10 to 34, Left keeps 10 to 22
    // and Right keeps 22 to 34.
    QRectF half = square;
    switch (edge) {
    case SplitEdge::Left: half.setWidth(size / 2); break;
    case SplitEdge::Right: half.setLeft(square.left() + size / 2); break;
    case SplitEdge::Top: half.setHeight(size / 2); break;
    case SplitEdge::Bottom: half.setTop(square.top() + size / 2); break;
    }
    // The half is a plain rectangle; the clip gives its outer corners the rounding of the shape.
    painter.setClipPath(shape);
    painter.fillRect(half, accent);
    painter.setClipping(false);
    // The border sits inside the shape.
    const double line = std::max(size / 12, 1.0);
    QPainterPath inner;
    // A pen is centred on its path, so the path moves in by half the line: a border 2 wide runs on
    // a path inset by 1, with the radius reduced by 1 as well.
    const QRectF inset = square.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    inner.addRoundedRect(inset, std::max(radius - line / 2, 0.0), std::max(radius - line / 2, 0.0));
    painter.setPen(QPen(accent, line));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(inner);
    painter.restore();
}

NewPaneDropPreview::NewPaneDropPreview(DropZone zone, bool fadeUnderSidebar, bool slim, QWidget *parent)
    : QWidget(parent), m_zone(zone), m_fadeUnderSidebar(fadeUnderSidebar), m_slim(slim), m_displayedZone(zone)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
}

NewPaneDropPreview::~NewPaneDropPreview() = default;

bool NewPaneDropPreview::isDark() const { return palette().color(QPalette::Window).lightness() < 128; }

void NewPaneDropPreview::setZone(const DropZone &zone)
{
    if (zone == m_zone) return;
    const DropZone old = m_zone;
    m_zone = zone;
    // A fade still running would go on lowering the opacity that is set back to 1 below. There is
    // one ghost at most: a change during a fade drops the older ghost at once.
    if (m_ghostFade) m_ghostFade->stop();
    m_ghostZone = old;
    m_ghostOpacity = 1;
    m_displayedZone = zone;
    update();
    // On the next turn the ghost starts fading, so the change itself is
    // drawn without animation.
    QTimer::singleShot(0, this, [this] {
        if (!m_ghostFade) {
            m_ghostFade = new QVariantAnimation(this);
            m_ghostFade->setDuration(160);
            m_ghostFade->setEasingCurve(QEasingCurve::OutCubic);
            connect(m_ghostFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
                m_ghostOpacity = value.toDouble();
                update();
            });
        }
        // Starting a running animation does nothing, so it is stopped first. That matters when two
        // zone changes fall in one turn and both queue this call.
        m_ghostFade->stop();
        m_ghostFade->setStartValue(m_ghostOpacity);
        m_ghostFade->setEndValue(0.0);
        m_ghostFade->start();
    });
}

void NewPaneDropPreview::setFadeUnderSidebar(bool fade)
{
    if (storeIfChanged(m_fadeUnderSidebar, fade)) update();
}

void NewPaneDropPreview::setOverallOpacity(double opacity)
{
    if (storeIfChanged(m_overallOpacity, opacity)) update();
}

void NewPaneDropPreview::paintEvent(QPaintEvent *)
{
    if (m_overallOpacity <= 0) return;
    QPainter painter(this);
    painter.setOpacity(m_overallOpacity);
    if (m_ghostZone && m_ghostOpacity > 0) {
        painter.save();
        // Setting a painter's opacity replaces the former value, so the two are multiplied here:
        // 0.5 overall and a ghost at 0.4 give 0.2.
        painter.setOpacity(m_overallOpacity * m_ghostOpacity);
        paintZone(painter, *m_ghostZone, true);
        painter.restore();
    }
    paintZone(painter, m_displayedZone, false);
}

void NewPaneDropPreview::paintZone(QPainter &painter, const DropZone &zone, bool ghost)
{
    const PaneRect zoneRect = newPaneZoneRect(zone.edge, width(), height(), m_slim);
    // An image without width or height can't be painted on.
    if (zoneRect.width <= 0 || zoneRect.height <= 0) return;
    const QColor accent = palette().color(QPalette::Highlight);
    const qreal ratio = devicePixelRatioF();

    // One layer, drawn in its own coordinates and then masked.
    QImage layer(QSize(int(std::ceil(zoneRect.width * ratio)), int(std::ceil(zoneRect.height * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    // The image is counted in device pixels, rounded up so no part is cut off: a width of 100.5 at
    // ratio 1.5 takes 151. With the ratio set, all painting below uses logical units.
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        const QRectF r(0, 0, zoneRect.width, zoneRect.height);
        p.fillRect(r, withAlpha(accent, isDark() ? 0.05 : 0.08));
        if (!ghost && zone.edge) {
            if (const std::optional<double> size = splitZoneGlyphSize(zone.edge, zoneRect)) {
                const QRectF square(r.center().x() - *size / 2, r.center().y() - *size / 2, *size, *size);
                QPainterPath shadow;
                shadow.addRoundedRect(square.translated(0, 0.5), *size * 0.24, *size * 0.24);
                p.setRenderHint(QPainter::Antialiasing);
                p.fillPath(shadow, QColor(0, 0, 0, int(0.12 * 255)));
                paintSplitZoneGlyph(p, *zone.edge, square, accent);
            }
        }
        // The line lies on the side of the zone that faces the rest of the area: for a Left zone
        // 100 wide it covers x 98.5 to 100.
        if (zone.edge) {
            QRectF bar;
            switch (*zone.edge) {
            case SplitEdge::Left: bar = QRectF(r.width() - 1.5, 0, 1.5, r.height()); break;
            case SplitEdge::Right: bar = QRectF(0, 0, 1.5, r.height()); break;
            case SplitEdge::Top: bar = QRectF(0, r.height() - 1.5, r.width(), 1.5); break;
            case SplitEdge::Bottom: bar = QRectF(0, 0, r.width(), 1.5); break;
            }
            p.fillRect(bar, withAlpha(accent, 0.45));
        }
        if (m_fadeUnderSidebar && zoneRect.x == 0) {
            QLinearGradient fade(0, 0, r.width(), 0);
            fade.setColorAt(0, QColor(0, 0, 0, int(0.15 * 255)));
            fade.setColorAt(leadingFadeFullStop(r.width()), Qt::black);
            fade.setColorAt(1, Qt::black);
            // This mode keeps the layer's colours and multiplies them by the alpha of the
            // gradient, so black stands for "keep" and the left edge is left at about 15%. Done on
            // the widget's painter, it would also thin out what was drawn there before.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.fillRect(r, fade);
        }
    }

    painter.save();
    if (ghost) {
        // The ghost never paints inside the displayed zone.
        const PaneRect shown = newPaneZoneRect(m_displayedZone.edge, width(), height(), m_slim);
        QPainterPath cut;
        // Odd-even filling keeps what lies in exactly one of the two rectangles. With a ghost from
        // 0 to 50 and a displayed zone from 25 to 100, the clip leaves 0 to 25 and 50 to 100, and
        // the ghost's image reaches only the first.
        cut.setFillRule(Qt::OddEvenFill);
        cut.addRect(toQRectF(zoneRect));
        cut.addRect(toQRectF(shown));
        painter.setClipPath(cut);
    }
    painter.drawImage(QPointF(zoneRect.x, zoneRect.y), layer);
    painter.restore();
}

} // namespace tamb
