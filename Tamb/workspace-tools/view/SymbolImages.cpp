/*
 * Renders named symbols into transparent square images and packs them into icons. The pixmap
 * overload draws through the image one at a fixed ratio of 2, and the icon is built from such
 * pixmaps, in the palette's text colours for its modes. An unknown name gives a null image, pixmap
 * or icon.
 */
#include "workspace-tools/view/SymbolImages.h"

#include "workspace-tools/view/FileGlyphs.h"

#include <QtGui/QPainter>
#include <QtGui/QPalette>

#include <cmath>

namespace tamb {

QImage symbolImage(std::string_view name, double pointSize, FileIcon::Weight weight, const QColor &colour, double scale)
{
    if (!FileGlyphs::hasSymbol(name)) return {};
    // Room for the symbol and a margin around it: 13 points give ceil(16.25) + 2 = 19 points,
    // which is 38 pixels a side at scale 2.
    const int side = int(std::ceil(pointSize * 1.25)) + 2;
    QImage image(int(std::ceil(side * scale)), int(std::ceil(side * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    FileGlyphs::paintSymbol(painter, name, QPointF(side / 2.0, side / 2.0), pointSize, weight, colour);
    return image;
}

QPixmap symbolImage(std::string_view name, double pointSize, FileIcon::Weight weight, const QColor &colour)
{
    const QImage image = symbolImage(name, pointSize, weight, colour, 2);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QIcon symbolIcon(std::string_view name, const QPalette &palette, double pointSize, FileIcon::Weight weight)
{
    if (!FileGlyphs::hasSymbol(name)) return {};
    QIcon icon;
    icon.addPixmap(symbolImage(name, pointSize, weight, palette.color(QPalette::Active, QPalette::Text)), QIcon::Normal);
    icon.addPixmap(symbolImage(name, pointSize, weight, palette.color(QPalette::Disabled, QPalette::Text)), QIcon::Disabled);
    icon.addPixmap(symbolImage(name, pointSize, weight, palette.color(QPalette::Active, QPalette::HighlightedText)), QIcon::Selected);
    icon.addPixmap(symbolImage(name, pointSize, weight, palette.color(QPalette::Active, QPalette::HighlightedText)), QIcon::Active);
    return icon;
}

} // namespace tamb
