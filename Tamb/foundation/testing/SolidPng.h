#pragma once

// The bytes of a PNG of one colour, for tests that hand pictures around.
// Header only, for the tests that link Qt's GUI module.

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QColor>
#include <QtGui/QImage>

namespace tamb::testing {

inline QByteArray solidPngBytes(QColor color, QSize size, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(size, format);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace tamb::testing
