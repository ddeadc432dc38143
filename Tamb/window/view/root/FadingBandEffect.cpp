/*
 * Paints a widget so that one horizontal band of it fades, and is blurred first if asked, while
 * its other rows stay as they are. The setters compare before they store and request a repaint
 * just when something differs. Painting takes the widget as a pixmap, splits it into device rows,
 * copies out the band with the rows the blur reads, blurs the copy, masks it with the gradient of
 * the stops and paints back the band's rows alone.
 */
#include "window/view/root/FadingBandEffect.h"

#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <algorithm>
#include <cmath>

namespace tamb {

void FadingBandEffect::set(double height, std::vector<Stop> stops, std::optional<FadingBlur> blur)
{
    // The size test has to come before std::equal, which reads as many elements from m_stops as
    // stops holds.
    if (height == m_height && stops.size() == m_stops.size() &&
        std::equal(stops.begin(), stops.end(), m_stops.begin(),
                   [](const Stop &a, const Stop &b) { return a.location == b.location && a.opacity == b.opacity; }) &&
        sameBlur(blur))
        return;
    m_height = height;
    m_stops = std::move(stops);
    m_blur = blur;
    update();
}

bool FadingBandEffect::sameBlur(const std::optional<FadingBlur> &blur) const
{
    if (blur.has_value() != m_blur.has_value()) return false;
    return !blur || (blur->maxRadius == m_blur->maxRadius && blur->flipped == m_blur->flipped && blur->ramp.kind == m_blur->ramp.kind &&
                     blur->ramp.value == m_blur->ramp.value);
}

void FadingBandEffect::setEdge(Edge edge)
{
    if (edge == m_edge) return;
    m_edge = edge;
    update();
}

void FadingBandEffect::draw(QPainter *painter)
{
    if (m_height <= 0 || m_stops.empty()) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    // Only the band's rows (and the few beyond them the blur reads) are
    // worked on; the rest of the view is drawn as it is.
    const double scale = pixmap.devicePixelRatio();
    // offset is where the pixmap is to be painted, so its negated y is the view's own top measured
    // inside the pixmap.
    const double viewTop = -offset.y();
    const double bandTop = m_edge == Edge::Top ? viewTop : viewTop + sourceBoundingRect(Qt::LogicalCoordinates).height() - m_height;
    const double reach = m_blur ? m_blur->reach() : 0;
    // Rounding outward gives a partly covered row to the band: 35 points from row 0 at a scale of
    // 1.5 end at 52.5, so bandEnd is 53. The clamps keep workFirst <= firstRow <= bandEnd <=
    // workEnd within the pixmap, even for a band taller than the view.
    const int firstRow = std::clamp(int(std::floor(bandTop * scale)), 0, pixmap.height());
    const int bandEnd = std::clamp(int(std::ceil((bandTop + m_height) * scale)), firstRow, pixmap.height());
    const int workFirst = std::clamp(int(std::floor((bandTop - reach) * scale)), 0, firstRow);
    const int workEnd = std::clamp(int(std::ceil((bandTop + m_height + reach) * scale)), bandEnd, pixmap.height());
    const auto drawRows = [&](int from, int to) {
        if (to <= from) return;
        const QRectF rows(0, from, pixmap.width(), to - from);
        painter->drawPixmap(QRectF(offset.x(), offset.y() + from / scale, rows.width() / scale, rows.height() / scale), pixmap, rows);
    };
    drawRows(0, firstRow);
    drawRows(bandEnd, pixmap.height());
    if (bandEnd <= firstRow) return;
    QImage band = pixmap.copy(0, workFirst, pixmap.width(), workEnd - workFirst).toImage();
    band.setDevicePixelRatio(scale);
    const double imageTop = workFirst / scale;
    if (m_blur) m_blur->draw(band, bandTop - imageTop, m_height);
    {
        QPainter mask(&band);
        // DestinationIn multiplies the pixels already there by the alpha of the fill, so the
        // gradient's black never shows. An opacity of 0.5 becomes alpha 128.
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient gradient(0, bandTop - imageTop, 0, bandTop - imageTop + m_height);
        for (const Stop &stop : m_stops)
            gradient.setColorAt(std::clamp(stop.location, 0.0, 1.0), QColor(0, 0, 0, int(std::lround(255 * stop.opacity))));
        mask.fillRect(QRectF(0, bandTop - imageTop, band.width() / scale, m_height), gradient);
    }
    // The extra rows copied for the blur are left out here, since drawRows has already painted
    // them sharp.
    const QRectF shown(0, firstRow - workFirst, band.width(), bandEnd - firstRow);
    painter->drawImage(QRectF(offset.x(), offset.y() + firstRow / scale, shown.width() / scale, shown.height() / scale), band, shown);
}

} // namespace tamb
