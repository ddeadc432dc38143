#include "window/view/root/FadingBlur.h"

#include <QtGui/QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tamb {

namespace {

// One pass of a box blur of `radius` pixels along a line of `count`
// premultiplied pixels `stride` apart, the line's ends repeated outward.
// It runs per pixel of every blurred band, so the line is padded rather
// than clamped, two channels share each sum, and the mean is taken by a
// multiply (exact for these sums) rather than four divisions.
void boxLine(uint32_t *line, int count, int stride, int radius, std::vector<uint32_t> &scratch)
{
    const int pad = radius + 1;
    scratch.resize(size_t(count + 2 * pad));
    uint32_t *padded = scratch.data() + pad;
    for (int i = 0; i < count; ++i) padded[i] = line[i * stride];
    for (int i = 1; i <= pad; ++i) {
        padded[-i] = padded[0];
        padded[count - 1 + i] = padded[count - 1];
    }
    // Blue and red, then green and alpha, each in a 16-bit lane: a window
    // of at most 257 pixels cannot carry one lane into the next.
    const auto low = [](uint32_t pixel) { return pixel & 0xff00ffu; };
    const auto high = [](uint32_t pixel) { return (pixel >> 8) & 0xff00ffu; };
    uint32_t sumLow = 0, sumHigh = 0;
    for (int i = -radius; i <= radius; ++i) {
        sumLow += low(padded[i]);
        sumHigh += high(padded[i]);
    }
    const uint32_t width = uint32_t(2 * radius + 1);
    const uint64_t reciprocal = ((uint64_t(1) << 32) + width - 1) / width;
    const auto mean = [&](uint32_t sum) { return uint32_t(((uint64_t(sum) + width / 2) * reciprocal) >> 32); };
    for (int i = 0; i < count; ++i) {
        line[i * stride] = mean(sumLow & 0xffff) | (mean(sumLow >> 16) << 16) | (mean(sumHigh & 0xffff) << 8) | (mean(sumHigh >> 16) << 24);
        const uint32_t leaving = padded[i - radius], entering = padded[i + radius + 1];
        sumLow += low(entering) - low(leaving);
        sumHigh += high(entering) - high(leaving);
    }
}

} // namespace

double FadingBlur::radiusAt(double y, double height) const
{
    if (height <= 0 || maxRadius <= 0 || y < 0 || y > height) return 0;
    const double length = ramp.kind == Ramp::Kind::fraction ? ramp.value * height : ramp.value;
    if (length <= 0) return 0;
    const double fromEdge = flipped ? y : height - y;
    return maxRadius * std::clamp(1 - fromEdge / length, 0.0, 1.0);
}

void FadingBlur::draw(QImage &image, double top, double height) const
{
    if (image.isNull() || height <= 0 || maxRadius <= 0) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied) image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const double scale = image.devicePixelRatio();
    int firstRow = std::clamp(int(std::floor(top * scale)), 0, image.height());
    int endRow = std::clamp(int(std::ceil((top + height) * scale)), 0, image.height());
    if (endRow <= firstRow) return;
    // Three box passes approach a Gaussian whose standard deviation is the
    // radius; their spread also reads the rows just below the frame. A blur
    // this wide keeps nothing finer than a few pixels, so it runs on a copy
    // shrunk until the radius is about four pixels and is stretched back.
    const double radius = maxRadius * scale;
    const int shrink = std::max(1, int(radius / 4));
    const double smallRadius = radius / shrink;
    const int box = std::clamp(int(std::lround(std::sqrt(smallRadius * smallRadius + 0.25) - 0.5)), 1, int(std::ceil(smallRadius)));
    // Only the ramp's rows are blurred at all: the work starts (or, when
    // flipped, ends) the passes' spread beyond them, so a band whose ramp
    // is a small part of it costs only that part.
    const double rampLength = ramp.kind == Ramp::Kind::fraction ? ramp.value * height : ramp.value;
    const int spread = 3 * box * shrink + 1;
    if (!flipped)
        firstRow = std::max(firstRow, std::min(endRow, int(std::floor((top + height - rampLength) * scale)) - spread));
    else
        endRow = std::min(endRow, std::max(firstRow, int(std::ceil((top + rampLength) * scale)) + spread));
    if (endRow <= firstRow) return;
    // The strong edge reads what lies beyond it: the rows below the frame,
    // or above it when flipped, where the image has them.
    const int reachRows = int(std::ceil(reach() * scale));
    const int contextStart = flipped ? std::max(0, firstRow - reachRows) : firstRow;
    const int contextEnd = std::min(image.height(), endRow + reachRows);
    const int rows = contextEnd - contextStart;
    const int width = image.width();
    QImage soft = image.copy(0, contextStart, width, rows);
    soft.setDevicePixelRatio(1);
    if (shrink > 1)
        soft = soft.scaled(std::max(1, (width + shrink - 1) / shrink), std::max(1, (rows + shrink - 1) / shrink), Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);
    if (soft.format() != QImage::Format_ARGB32_Premultiplied) soft.convertTo(QImage::Format_ARGB32_Premultiplied);
    {
        auto *pixels = reinterpret_cast<uint32_t *>(soft.bits());
        const int stride = int(soft.bytesPerLine() / 4);
        std::vector<uint32_t> scratch;
        for (int pass = 0; pass < 3; ++pass) {
            for (int y = 0; y < soft.height(); ++y) boxLine(pixels + y * stride, soft.width(), 1, box, scratch);
            for (int x = 0; x < soft.width(); ++x) boxLine(pixels + x, soft.height(), stride, box, scratch);
        }
    }
    if (shrink > 1) soft = soft.scaled(width, rows, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (soft.format() != QImage::Format_ARGB32_Premultiplied) soft.convertTo(QImage::Format_ARGB32_Premultiplied);
    const auto *pixels = reinterpret_cast<const uint32_t *>(soft.constBits());
    const int stride = int(soft.bytesPerLine() / 4);
    // The blurred copy lies over the sharp rows with the share of the full
    // radius each row has, so the blur fades as its radius does.
    for (int y = firstRow; y < endRow; ++y) {
        const double share = radiusAt((y + 0.5) / scale - top, height) / maxRadius;
        const uint32_t weight = uint32_t(std::lround(share * 256));
        if (weight == 0) continue;
        auto *sharp = reinterpret_cast<uint32_t *>(image.scanLine(y));
        const uint32_t *blurredRow = pixels + (y - contextStart) * stride;
        const uint32_t keep = 256 - weight;
        for (int x = 0; x < width; ++x) {
            // Two channels at a time, each in its own 16 bits.
            const uint32_t a = sharp[x], b = blurredRow[x];
            const uint32_t redBlue = (((a & 0xff00ff) * keep + (b & 0xff00ff) * weight + 0x800080) >> 8) & 0xff00ff;
            const uint32_t alphaGreen = (((a >> 8) & 0xff00ff) * keep + ((b >> 8) & 0xff00ff) * weight + 0x800080) & 0xff00ff00;
            sharp[x] = redBlue | alphaGreen;
        }
    }
}

} // namespace tamb
