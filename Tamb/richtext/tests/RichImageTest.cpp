#include "richtext/RichImage.h"
#include "foundation/testing/SolidPng.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

using namespace tamb;

namespace {

QByteArray png(QSize size, QColor color) { return tamb::testing::solidPngBytes(color, size); }

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendBigEndian(QByteArray &bytes, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8) bytes.append(char((value >> shift) & 0xFF));
}

void appendChunk(QByteArray &bytes, const char *type, const QByteArray &data)
{
    const QByteArray chunk = QByteArray(type) + data;
    appendBigEndian(bytes, quint32(data.size()));
    bytes.append(chunk);
    appendBigEndian(bytes, crc32(chunk));
}

// A PNG whose header declares `width` × `height` pixels, followed by pixel
// data that does not decode.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header.append("\x08\x06\x00\x00\x00", 5);
    appendChunk(bytes, "IHDR", header);
    appendChunk(bytes, "IDAT", QByteArray("\x78\x9c\x00\x00", 4));
    appendChunk(bytes, "IEND", {});
    return bytes;
}

// Turns the event loop until `done` holds (a decode posts its news to the
// main thread), for at most five seconds.
bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(RichImage, TheHeaderGivesTheSizeAndThePixelsComeOnceDecodedOffTheMainThread)
{
    const auto image = RichImage::fromBytes(png(QSize(30, 20), QColor(10, 200, 30)));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(30, 20));
    int signals = 0;
    const Connection connection = richImageDecoded().connect([&] { ++signals; });
    const std::size_t before = RichImage::decodeCount();
    EXPECT_TRUE(image->pixels().isNull()); // asked: decoding starts
    ASSERT_TRUE(waitFor([&] { return signals > 0; }));
    const QImage pixels = image->pixels();
    ASSERT_FALSE(pixels.isNull());
    EXPECT_EQ(QColor(pixels.pixel(5, 5)), QColor(10, 200, 30));
    // Asked again: the same pixels, no second decoding.
    image->pixels();
    image->decodeBlocking();
    EXPECT_EQ(RichImage::decodeCount(), before + 1);
}

TEST(RichImage, RefusesWhatIsNoImageAndWhatWouldTakeTooMuchMemory)
{
    EXPECT_EQ(RichImage::fromBytes(QByteArray()), nullptr);
    EXPECT_EQ(RichImage::fromBytes(QByteArray("plain text, no picture")), nullptr);
    // 30,000 × 30,000 pixels would take 3.6 GB: refused from the header,
    // before anything is decoded.
    const std::size_t before = RichImage::decodeCount();
    EXPECT_EQ(RichImage::fromBytes(pngHeaderOnly(30000, 30000)), nullptr);
    EXPECT_EQ(RichImage::decodeCount(), before);
    // A header that fits the cap but bytes that do not decode: the image
    // lays out by its size, and decoding fails for good.
    const auto truncated = RichImage::fromBytes(pngHeaderOnly(64, 64));
    ASSERT_TRUE(truncated);
    EXPECT_EQ(truncated->size(), QSize(64, 64));
    EXPECT_TRUE(truncated->decodeBlocking().isNull());
    EXPECT_TRUE(truncated->decodeFailed());
}

TEST(RichImage, ScaledCopiesAreMadeOffTheMainThreadOnce)
{
    const auto image = RichImage::fromBytes(png(QSize(200, 100), QColor(0, 0, 255)));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->scaledPixels(QSize(100, 50), 2).isNull()); // not even decoded yet
    ASSERT_TRUE(waitFor([&] { return !image->pixels().isNull(); }));
    EXPECT_TRUE(image->scaledPixels(QSize(100, 50), 2).isNull()); // asked: being made
    ASSERT_TRUE(waitFor([&] { return !image->scaledPixels(QSize(100, 50), 2).isNull(); }));
    const QImage scaled = image->scaledPixels(QSize(100, 50), 2);
    EXPECT_EQ(scaled.size(), QSize(100, 50));
    EXPECT_EQ(scaled.devicePixelRatio(), 2);
    EXPECT_EQ(QColor(scaled.pixel(50, 25)), QColor(0, 0, 255));
    EXPECT_EQ(image->scaledPixels(QSize(100, 50), 2).constBits(), scaled.constBits()) << "kept, not made again";
}

TEST(RichImage, LargeImagesDecodeWithinTheirBound)
{
    const auto image = RichImage::fromBytes(png(QSize(1000, 500), Qt::red), QSize(400, 400));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(1000, 500));
    EXPECT_EQ(image->decodeBlocking().size(), QSize(400, 200));
    EXPECT_LT(image->cost(), std::size_t(1000 * 500 * 4));
}

} // namespace
