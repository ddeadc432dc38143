#include "look/fades/FadingBlur.h"

#include <QtGui/QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tamb {

namespace {

// Blue and red, then green and alpha, of a premultiplied pixel, each in a
// 16-bit lane: a window of at most 257 pixels cannot carry one lane into
// the next, and sums may be taken and undone lane by lane in one word.
inline uint32_t lowLanes(uint32_t pixel) { return pixel & 0xff00ffu; }
inline uint32_t highLanes(uint32_t pixel) { return (pixel >> 8) & 0xff00ffu; }

// The rounded mean of a window of `width` pixels, taken by a multiply
// (exact for these sums) rather than a division per channel.
struct WindowMean {
    uint32_t width;
    uint64_t reciprocal;
    explicit WindowMean(int radius) : width(uint32_t(2 * radius + 1)), reciprocal(((uint64_t(1) << 32) + width - 1) / width) {}
    uint32_t lane(uint32_t sum) const { return uint32_t(((uint64_t(sum) + width / 2) * reciprocal) >> 32); }
    uint32_t pixel(uint32_t low, uint32_t high) const
    {
        return lane(low & 0xffff) | (lane(low >> 16) << 16) | (lane(high & 0xffff) << 8) | (lane(high >> 16) << 24);
    }
};

// One pass of a box blur of `radius` pixels along each row of an image,
// the row's ends repeated outward. The row is padded rather than clamped
// at each read.
void boxRows(uint32_t *pixels, int width, int height, int stride, int radius, std::vector<uint32_t> &scratch)
{
    const WindowMean mean(radius);
    const int pad = radius + 1;
    scratch.resize(size_t(width + 2 * pad));
    for (int y = 0; y < height; ++y) {
        uint32_t *line = pixels + size_t(y) * size_t(stride);
        uint32_t *padded = scratch.data() + pad;
        std::copy(line, line + width, padded);
        for (int i = 1; i <= pad; ++i) {
            padded[-i] = padded[0];
            padded[width - 1 + i] = padded[width - 1];
        }
        uint32_t low = 0, high = 0;
        for (int i = -radius; i <= radius; ++i) {
            low += lowLanes(padded[i]);
            high += highLanes(padded[i]);
        }
        for (int x = 0; x < width; ++x) {
            line[x] = mean.pixel(low, high);
            const uint32_t leaving = padded[x - radius], entering = padded[x + radius + 1];
            low += lowLanes(entering) - lowLanes(leaving);
            high += highLanes(entering) - highLanes(leaving);
        }
    }
}

// One pass of a box blur of `radius` pixels down each column, the first
// and last rows repeated outward. It walks the rows in order with a sum
// per column, so it reads memory as it lies.
void boxColumns(uint32_t *pixels, int width, int height, int stride, int radius, std::vector<uint32_t> &source, std::vector<uint32_t> &sums)
{
    const WindowMean mean(radius);
    source.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) std::copy_n(pixels + size_t(y) * size_t(stride), width, source.data() + size_t(y) * size_t(width));
    const auto row = [&](int y) { return source.data() + size_t(std::clamp(y, 0, height - 1)) * size_t(width); };
    sums.assign(size_t(2 * width), 0);
    uint32_t *low = sums.data(), *high = sums.data() + width;
    for (int i = -radius; i <= radius; ++i) {
        const uint32_t *line = row(i);
        for (int x = 0; x < width; ++x) {
            low[x] += lowLanes(line[x]);
            high[x] += highLanes(line[x]);
        }
    }
    for (int y = 0; y < height; ++y) {
        uint32_t *out = pixels + size_t(y) * size_t(stride);
        for (int x = 0; x < width; ++x) out[x] = mean.pixel(low[x], high[x]);
        const uint32_t *leaving = row(y - radius), *entering = row(y + radius + 1);
        for (int x = 0; x < width; ++x) {
            low[x] += lowLanes(entering[x]) - lowLanes(leaving[x]);
            high[x] += highLanes(entering[x]) - highLanes(leaving[x]);
        }
    }
}

// Whether every pixel of the rows from `first` up to `end` is the same.
bool oneColour(const QImage &image, int first, int end)
{
    const uint32_t colour = reinterpret_cast<const uint32_t *>(image.constScanLine(first))[0];
    for (int y = first; y < end; ++y) {
        const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] != colour) return false;
    }
    return true;
}

} // namespace

double FadingBlur::radiusAt(double y, double height) const
{
    if (height <= 0 || maxRadius <= 0 || y < 0 || y > height) return 0;
    const double length = ramp.kind == Ramp::Kind::fraction ? ramp.value * height : ramp.value;
    // A ramp of nothing has no fade-out: the whole frame takes the full radius.
    if (length <= 0) return maxRadius;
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
    double rampLength = ramp.kind == Ramp::Kind::fraction ? ramp.value * height : ramp.value;
    if (rampLength <= 0) rampLength = height;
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
    // What the blur reads is of one colour (a band over an empty view, as a
    // launch's first frame has): it would blur to itself.
    if (oneColour(image, contextStart, contextEnd)) return;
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
        std::vector<uint32_t> scratch, sums;
        for (int pass = 0; pass < 3; ++pass) {
            boxRows(pixels, soft.width(), soft.height(), stride, box, scratch);
            boxColumns(pixels, soft.width(), soft.height(), stride, box, scratch, sums);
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
