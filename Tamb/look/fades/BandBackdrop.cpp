#include "look/fades/BandBackdrop.h"

#include <QtGui/QPaintDevice>
#include <QtGui/QPaintEngine>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QRegion>
#include <QtGui/QTransform>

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

void BandBackdrop::draw(QPainter &painter, const QRect &band, const QRegion &region, const FadingBlur &blur)
{
    if (band.isEmpty() || blur.maxRadius <= 0) return;
    const QTransform toSurface = painter.deviceTransform();
    // Only a plain offset and scale, as a widget's paint has.
    if (toSurface.type() > QTransform::TxScale) return;
    const QRect surface = surfaceBounds(painter);
    const QRect area = toSurface.mapRect(QRectF(band)).toAlignedRect() & surface;
    if (area.isEmpty()) return;
    const double scale = toSurface.m22();
    if (m_beneath.size() != area.size()) {
        // A band of a new size: the surface holds what lies beneath all of
        // it (a band is painted whole when it is resized or shown).
        m_beneath = surfacePixels(painter, area);
        if (m_beneath.isNull()) return;
        m_beneath.convertTo(QImage::Format_ARGB32_Premultiplied);
    } else {
        QPainter keep(&m_beneath);
        keep.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect &part : region) {
            const QRect fresh = toSurface.mapRect(QRectF(part)).toAlignedRect() & area;
            if (fresh.isEmpty()) continue;
            const QImage pixels = surfacePixels(painter, fresh);
            if (pixels.isNull()) return;
            keep.drawImage(fresh.topLeft() - area.topLeft(), pixels);
        }
    }
    m_soft = m_beneath;
    m_soft.setDevicePixelRatio(scale);
    blur.draw(m_soft, 0, area.height() / scale);
    painter.drawImage(toSurface.inverted().mapRect(QRectF(area)), m_soft);
}

} // namespace tamb
