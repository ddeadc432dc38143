/*
 * Turns base64 strings into pictures, then measures, lays out and paints them as a strip of
 * rounded tiles. Measuring, painting and the preview all go through one decode step backed by a
 * process-wide cache, so repainting seldom decodes a picture again. A null image is how failure
 * travels: the tile gets a placeholder's size and drawing, and the preview list leaves the string
 * out. Layout and painting take their sizes from the same function, so tiles are drawn where the
 * layout put them.
 */
#include "assistant/ui/composer/view/ImageStrip.h"
#include "look/glyphs/FileGlyphs.h"

#include <QtCore/QBuffer>
#include <QtCore/QCache>
#include <QtCore/QCryptographicHash>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cmath>

#include "assistant/chat/ComposerImages.h"
#include "assistant/ui/colors/TranscriptColors.h"
#include "foundation/view/AppFont.h"

namespace tamb::ImageStrip {

namespace {

// About 128 MB of decoded pixels (4 bytes each).
constexpr qsizetype cacheCost = 128 * 1024 * 1024 / 4;

// The limit counts pixels, 33,554,432 of them; past it QCache drops the least recently used
// images. A pointer it returns can die at a later insert, so the image is copied out at once.
QCache<QByteArray, QImage> &cache()
{
    static QCache<QByteArray, QImage> images(cacheCost);
    return images;
}

// A 32-byte digest serves as the key, so the cache doesn't hold the long base64 text as well.
QByteArray keyOf(const std::string &base64)
{
    return QCryptographicHash::hash(QByteArrayView(base64.data(), qsizetype(base64.size())), QCryptographicHash::Sha256);
}

QFont labelFont()
{
    return appFontInPixels(12);
}

constexpr double iconSide = 12;

// The "photo" symbol of the placeholder tile.
void paintPhotoIcon(QPainter &painter, const QRectF &box, const QColor &colour)
{
    FileGlyphs::paintSymbol(painter, "photo", box.center(), box.height(), FileIcon::Weight::Regular, colour);
}

} // namespace

QImage decode(const std::string &base64)
{
    if (base64.empty()) return {};
    const QByteArray key = keyOf(base64);
    if (QImage *found = cache().object(key)) return *found;
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(base64.data(), qsizetype(base64.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // The limit is on the bytes after base64 is undone, not on the string, which is about a third
    // longer.
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > maxEncodedBytes) return {};
    QBuffer buffer;
    buffer.setData(decoded.decoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A header declaring a huge picture is not decoded at all.
    const QSize declared = reader.size();
    // Multiplied in 64 bits so that a large declared size can't overflow int. When the format
    // gives no size ahead of reading, the QSize is invalid and the image goes on to read().
    if (declared.isValid() && qint64(declared.width()) * declared.height() > composer_images::maxDecodedPixels) return {};
    QImage image = reader.read();
    if (image.isNull()) return {};
    const qsizetype cost = std::max<qsizetype>(1, qsizetype(image.width()) * image.height());
    // QCache deletes an object at once if it costs more than the whole limit, so the cost is
    // capped: a 40,000,000-pixel image would be entered as 33,554,432 and stay, pushing out the
    // others. The cache owns the new QImage, which shares its pixels with the returned one.
    cache().insert(key, new QImage(image), std::min(cost, cacheCost));
    return image;
}

size_t cachedImages() { return size_t(cache().count()); }

QSizeF placeholderSize()
{
    static const QSizeF size = [] {
        const QFontMetricsF metrics(labelFont());
        const double text = metrics.horizontalAdvance(QStringLiteral("Image"));
        // The 20 is 10 points of padding at each side. With a label 33 wide, the tile is 12 + 20 +
        // 5 + 33 = 70.
        return QSizeF(std::ceil(iconSide + 20 + 5 + text), std::ceil(metrics.lineSpacing() + 16));
    }();
    return size;
}

std::vector<WrapSize> sizes(const std::vector<std::string> &images, Style style)
{
    std::vector<WrapSize> result;
    for (const std::string &base64 : images) {
        const QImage image = decode(base64);
        if (image.isNull()) {
            const QSizeF placeholder = placeholderSize();
            // A placeholder keeps its own size in both styles, so in a square strip it is not a
            // 56-point tile.
            result.push_back({placeholder.width(), placeholder.height()});
        } else if (style == Style::Square) {
            result.push_back({squareSide, squareSide});
        } else {
            const QSizeF points = QSizeF(image.size()) / std::max(1.0, image.devicePixelRatio());
            if (!(points.width() > 0) || !(points.height() > 0)) {
                result.push_back({fittedSide, fittedSide});
                continue;
            }
            // Small images are enlarged to the box as well.
            const double scale = std::min(fittedSide / points.width(), fittedSide / points.height());
            // The smaller scale keeps both sides within the box: 400 by 300 gives min(0.5, 0.67)
            // and becomes 200 by 150, while 50 by 20 grows four times to 200 by 80. Rounding up
            // keeps a very thin image at least one point thick.
            result.push_back({std::ceil(points.width() * scale), std::ceil(points.height() * scale)});
        }
    }
    return result;
}

WrapResult layout(const std::vector<std::string> &images, Style style, double maxWidth)
{
    return wrapLayout(sizes(images, style), style == Style::Square, maxWidth);
}

std::optional<QByteArray> bytesOf(const std::string &base64)
{
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(base64.data(), qsizetype(base64.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    return decoded.decoded;
}

} // namespace tamb::ImageStrip

namespace tamb {

std::pair<std::vector<ImagePreviewController::Item>, int> stripPreviewItems(const std::vector<std::string> &images, int index)
{
    std::vector<ImagePreviewController::Item> items;
    int position = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        const QImage image = ImageStrip::decode(images[i]);
        if (image.isNull()) continue;
        // Taken before the push, so it is the clicked image's place among those kept. With three
        // strings of which the second fails, index 2 gives position 1.
        if (int(i) == index) position = int(items.size());
        ImageBytes bytes;
        if (std::optional<QByteArray> data = ImageStrip::bytesOf(images[i])) bytes.source = ImageBytes::Payload{std::move(*data)};
        items.push_back({image, std::nullopt, std::move(bytes)});
    }
    return {std::move(items), position};
}

} // namespace tamb

namespace tamb::ImageStrip {

void openPreview(const std::vector<std::string> &images, int index)
{
    // The position counts only the images that decoded, so it must be used with this list and not
    // with the original strings.
    auto [items, position] = stripPreviewItems(images, index);
    ImagePreviewController::shared().show(std::move(items), position);
}

void paintPlaceholder(QPainter &painter, const QRectF &box, const PlaceholderInks &inks)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(box, 6, 6);
    painter.fillPath(rounded, inks.fill);
    // The glyph, its gap and the label as one group, centred across the
    // tile; each of them centred down it.
    const QFont font = labelFont();
    const double label = QFontMetricsF(font).horizontalAdvance(QStringLiteral("Image"));
    // For a 70-wide tile with a label of 33, the group is 50 wide and starts 10 points in, which
    // matches the padding in placeholderSize.
    const double left = box.center().x() - (iconSide + 5 + label) / 2;
    paintPhotoIcon(painter, QRectF(left, box.center().y() - iconSide / 2, iconSide, iconSide), inks.label);
    painter.setFont(font);
    painter.setPen(inks.label);
    painter.drawText(QRectF(left + iconSide + 5, box.top(), std::max(0.0, box.right() - left - iconSide - 5), box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Image"));
    painter.restore();
}

void paint(QPainter &painter, QPointF origin, const std::vector<std::string> &images, Style style, double maxWidth, bool dark,
           const PlaceholderInks &placeholder)
{
    const std::vector<WrapSize> tiles = sizes(images, style);
    const WrapResult placed = wrapLayout(tiles, style == Style::Square, maxWidth);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (size_t i = 0; i < images.size() && i < placed.origins.size(); ++i) {
        const QRectF box(origin + QPointF(placed.origins[i].x, placed.origins[i].y), QSizeF(tiles[i].width, tiles[i].height));
        QPainterPath rounded;
        rounded.addRoundedRect(box, 6, 6);
        const QImage image = decode(images[i]);
        if (image.isNull()) {
            paintPlaceholder(painter, box, placeholder);
            continue;
        }
        painter.save();
        painter.setClipPath(rounded);
        // Square tiles are filled, the overflow cut; fitted ones fit exactly.
        const QSizeF drawn = style == Style::Square ? QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding) : box.size();
        // A 400 by 200 picture in a 56-point square is drawn 112 by 56 about the centre, and the
        // clip cuts 28 points from each side.
        painter.drawImage(QRectF(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), image);
        painter.restore();
        // The outline comes after the restore that lifts the clip; under the clip, the outer half
        // of its stroke would be cut away.
        painter.setPen(QPen(transcriptHairlineColor()->resolve(dark), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rounded);
    }
    painter.restore();
}

} // namespace tamb::ImageStrip
