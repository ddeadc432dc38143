/*
 * Turns picture bytes into a PNG attachment, and checks stored bytes by decoding them. The pixel
 * limit is tested on the declared size before decoding, and attachmentFromImage tests it again on
 * the decoded size. Scaling goes through scaledBitmap, whose null result leaves the original
 * pixels in place.
 */
#include "assistant/chat/ComposerImages.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>

#include "foundation/Dispatch.h"
#include "foundation/Uuid.h"

namespace tamb::composer_images {

std::optional<AssistantAttachment> attachmentFromImage(std::string_view encoded, int largestSide)
{
    // Wraps the caller's bytes without copying them, so `encoded` must stay alive until the read
    // below is done.
    QByteArray bytes = QByteArray::fromRawData(encoded.data(), qsizetype(encoded.size()));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    // An invalid size means the format could not tell it before decoding; then only the check
    // after the read applies.
    if (declared.isValid() && (declared.width() <= 0 || declared.height() <= 0)) return std::nullopt;
    if (declared.isValid() && qint64(declared.width()) * declared.height() > maxDecodedPixels) return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    // Measured on the decoded image, since the automatic transform may have turned it and swapped
    // the declared sides.
    const int width = image.width();
    const int height = image.height();
    if (width <= 0 || height <= 0 || qint64(width) * height > maxDecodedPixels) return std::nullopt;

    const int larger = std::max(width, height);
    if (largestSide < larger) {
        // Each side times largestSide / larger; computed in integers first,
        // so the larger side comes out exactly largestSide. When scaling
        // fails the original pixels are kept.
        const double scaledWidth = double(std::max<qint64>(1, qint64(width) * largestSide / larger));
        // 4000 x 3000 with largestSide 1000 gives 1000 x 750. For 5000 x 2 the height would be 2 *
        // 1000 / 5000 = 0, so max keeps one pixel.
        const double scaledHeight = double(std::max<qint64>(1, qint64(height) * largestSide / larger));
        QImage scaled = scaledBitmap(image, scaledWidth, scaledHeight);
        if (!scaled.isNull()) image = std::move(scaled);
    }

    QByteArray png;
    QBuffer out(&png);
    if (!out.open(QIODevice::WriteOnly)) return std::nullopt;
    QImageWriter writer(&out, "png");
    if (!writer.write(image)) return std::nullopt;

    AssistantAttachment attachment;
    attachment.id = Uuid::random().toString();
    attachment.data = png.toStdString();
    attachment.mediaType = "image/png";
    // The thumbnail is the same full PNG as `data`, not a smaller picture.
    attachment.thumbnail = attachment.data;
    return attachment;
}

QImage scaledBitmap(const QImage &image, double width, double height)
{
    const int pixelsWide = int(width), pixelsHigh = int(height);
    // A side between 0 and 1 truncates to 0 and gives the null image too.
    if (pixelsWide <= 0 || pixelsHigh <= 0 || image.isNull()) return QImage();
    return image.convertToFormat(QImage::Format_RGBA8888)
        .scaled(pixelsWide, pixelsHigh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool decodesAsImage(std::string_view bytes)
{
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() > maxDecodedPixels) return false;
    QImage image;
    return reader.read(&image) && !image.isNull() && image.width() > 0 && image.height() > 0;
}

SerialQueue &imageQueue()
{
    // Made on the first call and never deleted, so it is not torn down with other statics at exit.
    static SerialQueue *queue = new SerialQueue("org.tamb.assistant-images");
    return *queue;
}

} // namespace tamb::composer_images
