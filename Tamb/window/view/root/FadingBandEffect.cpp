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

void FadingBandEffect::draw(QPainter *painter)
{
    if (m_height <= 0 || m_stops.empty()) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    // Only the band's rows (and the few below them the blur reads) are
    // worked on; the rest of the view is drawn as it is.
    const double scale = pixmap.devicePixelRatio();
    const double top = -offset.y();
    const int firstRow = std::clamp(int(std::floor(top * scale)), 0, pixmap.height());
    const int bandEnd = std::clamp(int(std::ceil((top + m_height) * scale)), firstRow, pixmap.height());
    const int workEnd = std::clamp(int(std::ceil((top + m_height + (m_blur ? m_blur->reach() : 0)) * scale)), bandEnd, pixmap.height());
    if (bandEnd < pixmap.height()) {
        const QRectF below(0, bandEnd, pixmap.width(), pixmap.height() - bandEnd);
        painter->drawPixmap(QRectF(offset.x(), offset.y() + bandEnd / scale, below.width() / scale, below.height() / scale), pixmap, below);
    }
    if (bandEnd <= firstRow) return;
    QImage band = pixmap.copy(0, firstRow, pixmap.width(), workEnd - firstRow).toImage();
    band.setDevicePixelRatio(scale);
    const double bandTop = firstRow / scale;
    if (m_blur) m_blur->draw(band, top - bandTop, m_height);
    {
        QPainter mask(&band);
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient gradient(0, top - bandTop, 0, top - bandTop + m_height);
        for (const Stop &stop : m_stops)
            gradient.setColorAt(std::clamp(stop.location, 0.0, 1.0), QColor(0, 0, 0, int(std::lround(255 * stop.opacity))));
        mask.fillRect(QRectF(0, top - bandTop, band.width() / scale, m_height), gradient);
    }
    const QRectF shown(0, 0, band.width(), bandEnd - firstRow);
    painter->drawImage(QRectF(offset.x(), offset.y() + bandTop, shown.width() / scale, shown.height() / scale), band, shown);
}

} // namespace tamb
