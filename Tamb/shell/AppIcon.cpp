/*
 * Renders the embedded SVG icon at a set of pixel sizes, packs the results into a window icon and
 * measures how far the drawing sits from the left edge. Rendering stays in QImage; the step to
 * QPixmap happens in appIcon, which the deferred callback calls only once the launch has shown.
 */
#include "shell/AppIcon.h"

#include "shell/AppIconData.h"
#include "shell/LaunchShows.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImageReader>
#include <QtWidgets/QApplication>

namespace tamb::shell {

QImage appIconImage(int side)
{
    if (side <= 0) return {};
    // The reader pulls from the buffer and the buffer from these bytes, so all three must live
    // until read() returns.
    QByteArray data(appIconSVG);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(QSize(side, side));
    QImage image = reader.read();
    if (image.isNull()) return {};
    return image.convertToFormat(QImage::Format_ARGB32);
}

std::vector<QImage> appIconImages()
{
    std::vector<QImage> images;
    for (int side : {16, 24, 32, 48, 64, 96, 128, 192, 256}) {
        QImage image = appIconImage(side);
        if (!image.isNull()) images.push_back(std::move(image));
    }
    return images;
}

QIcon appIcon(const std::vector<QImage> &images)
{
    QIcon icon;
    for (const QImage &image : images) icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

void setAppIconOnceAWindowShows(std::vector<QImage> images, std::function<bool()> launchShown)
{
    runOnceTheLaunchShows([images = std::move(images)] { QApplication::setWindowIcon(appIcon(images)); }, std::move(launchShown));
}


int leftInset(const QImage &image)
{
    if (image.isNull()) return 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // Columns form the outer loop, so the first hit is the leftmost one. Alpha 128 counts and 127
    // does not.
    for (int x = 0; x < argb.width(); ++x)
        for (int y = 0; y < argb.height(); ++y)
            if (qAlpha(argb.pixel(x, y)) > 127) return x;
    return 0;
}

int appIconLeftInset(int side) { return leftInset(appIconImage(side)); }

} // namespace tamb::shell
