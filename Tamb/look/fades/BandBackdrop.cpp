#include "look/fades/BandBackdrop.h"

#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QRegion>
#include <QtGui/QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tamb {

namespace {

// The pixels of the surface the painter draws on, within `area` (in the
// surface's pixels); null for a surface that cannot be read.
QImage surfacePixels(QPainter &painter, const QRect &area)
{
    QPaintEngine *engine = painter.paintEngine();
    QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    if (!device) return {};
    if (device->devType() == QInternal::Image) {
        const auto *image = static_cast<const QImage *>(device);
        QImage part = image->copy(area);
        part.setDevicePixelRatio(1);
        return part;
    }
    if (device->devType() == QInternal::Pixmap) {
        QImage part = static_cast<const QPixmap *>(device)->copy(area).toImage();
        part.setDevicePixelRatio(1);
        return part;
    }
    return {};
}

QRect surfaceBounds(QPainter &painter)
{
    QPaintEngine *engine = painter.paintEngine();
    QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    if (!device) return {};
    if (device->devType() == QInternal::Image) return static_cast<const QImage *>(device)->rect();
    if (device->devType() == QInternal::Pixmap) return static_cast<const QPixmap *>(device)->rect();
    return {};
}

} // namespace

QRegion BandBackdrop::draw(QPainter &painter, const QRect &band, const QRegion &region, const FadingBlur &blur,
                           const QPaintDevice *shown)
{
    if (band.isEmpty() || blur.maxRadius <= 0) return {};
    if (QPaintEngine *engine = painter.paintEngine(); shown && engine && engine->paintDevice() != shown) {
        // A grab: what it reads beneath the band would otherwise stand for
        // the shown surface's, whose next paint would find no change.
        BandBackdrop elsewhere = *this;
        elsewhere.draw(painter, band, region, blur);
        return {};
    }
    const QTransform toSurface = painter.deviceTransform();
    // Only a plain offset and scale, as a widget's paint has.
    if (toSurface.type() > QTransform::TxScale) return {};
    const QRect surface = surfaceBounds(painter);
    const QRect area = toSurface.mapRect(QRectF(band)).toAlignedRect() & surface;
    if (area.isEmpty()) return {};
    const double scale = toSurface.m22();
    bool changed = false;
    // The rows beneath that changed since they were kept, in the surface's
    // pixels (none on a band's first read: it is painted whole).
    QRegion changedParts;
    if (m_beneath.size() != area.size()) {
        // A band of a new size: the surface holds what lies beneath all of
        // it (a band is painted whole when it is resized or shown).
        m_beneath = surfacePixels(painter, area);
        if (m_beneath.isNull()) return {};
        m_beneath.convertTo(QImage::Format_ARGB32_Premultiplied);
        changed = true;
    } else {
        for (const QRect &part : region) {
            const QRect fresh = toSurface.mapRect(QRectF(part)).toAlignedRect() & area;
            if (fresh.isEmpty()) continue;
            QImage pixels = surfacePixels(painter, fresh);
            if (pixels.isNull()) return {};
            pixels.convertTo(QImage::Format_ARGB32_Premultiplied);
            const auto [first, last] = keepRows(pixels, fresh.topLeft() - area.topLeft());
            if (first > last) continue;
            changed = true;
            changedParts += QRect(fresh.left(), fresh.top() + first, fresh.width(), last - first + 1);
        }
    }
    const bool sameBlur = blur.maxRadius == m_softBlur.maxRadius && blur.flipped == m_softBlur.flipped &&
                          blur.ramp.kind == m_softBlur.ramp.kind && blur.ramp.value == m_softBlur.ramp.value;
    if (changed || m_soft.isNull() || !sameBlur || scale != m_softScale) {
        m_soft = m_beneath;
        m_soft.setDevicePixelRatio(scale);
        blur.draw(m_soft, 0, area.height() / scale);
        m_softBlur = blur;
        m_softScale = scale;
    }
    painter.drawImage(toSurface.inverted().mapRect(QRectF(area)), m_soft);
    if (changedParts.isEmpty()) return {};
    // The blur carries each changed pixel as far as it reads its context,
    // across and down: the band's pixels that far from a change, outside
    // the region painted now, were blurred from what lay there before.
    const int reach = int(std::ceil(blur.reach() * scale)) + 1;
    QRegion blurred;
    for (const QRect &part : changedParts) blurred += part.adjusted(-reach, -reach, reach, reach) & area;
    QRegion painted;
    for (const QRect &part : region) painted += toSurface.mapRect(QRectF(part)).toAlignedRect();
    const QRegion stale = blurred - painted;
    QRegion inBand;
    const QTransform fromSurface = toSurface.inverted();
    for (const QRect &part : stale) inBand += fromSurface.mapRect(QRectF(part)).toAlignedRect() & band;
    return inBand;
}

std::pair<int, int> BandBackdrop::keepRows(const QImage &pixels, const QPoint &at)
{
    // Compared a row at a time: most parts painted again hold what was
    // beneath them before.
    int first = pixels.height(), last = -1;
    const size_t rowBytes = size_t(pixels.width()) * 4;
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar *fresh = pixels.constScanLine(y);
        uchar *kept = m_beneath.scanLine(at.y() + y) + size_t(at.x()) * 4;
        if (std::memcmp(kept, fresh, rowBytes) == 0) continue;
        std::memcpy(kept, fresh, rowBytes);
        first = std::min(first, y);
        last = y;
    }
    return {first, last};
}

} // namespace tamb
