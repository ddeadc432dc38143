#include "look/fades/FadingBlur.h"
#include "look/fades/FadingBandEffect.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace tamb {
namespace {

TEST(FadingBlurTest, RadiusFadesFromTheStrongEdgeOverTheRamp)
{
    struct Row {
        bool flipped;
        FadingBlur::Ramp ramp;
        double y, height, radius;
    };
    const Row rows[] = {
        {true, FadingBlur::Ramp::fraction(1), 0, 40, 14},
        {true, FadingBlur::Ramp::fraction(1), 10, 40, 10.5},
        {true, FadingBlur::Ramp::fraction(1), 40, 40, 0},
        {true, FadingBlur::Ramp::fraction(0.5), 10, 40, 7},
        {true, FadingBlur::Ramp::fraction(0.5), 30, 40, 0},
        {true, FadingBlur::Ramp::points(20), 5, 40, 10.5},
        {false, FadingBlur::Ramp::fraction(1), 40, 40, 14},
        {false, FadingBlur::Ramp::fraction(1), 0, 40, 0},
        {false, FadingBlur::Ramp::points(10), 35, 40, 7},
        // Outside the frame, or with no frame, nothing is blurred.
        {true, FadingBlur::Ramp::fraction(1), -1, 40, 0},
        {true, FadingBlur::Ramp::fraction(1), 41, 40, 0},
        {true, FadingBlur::Ramp::fraction(1), 0, 0, 0},
        // A ramp of nothing fades nowhere: the full radius across the frame.
        {true, FadingBlur::Ramp::points(0), 0, 40, 14},
        {false, FadingBlur::Ramp::fraction(0), 0, 40, 14},
        {false, FadingBlur::Ramp::fraction(0), 20, 40, 14},
        {false, FadingBlur::Ramp::fraction(0), 40, 40, 14},
        {false, FadingBlur::Ramp::fraction(0), 41, 40, 0},
    };
    for (const Row &row : rows) {
        FadingBlur blur;
        blur.maxRadius = 14;
        blur.flipped = row.flipped;
        blur.ramp = row.ramp;
        EXPECT_NEAR(blur.radiusAt(row.y, row.height), row.radius, 1e-9) << row.flipped << " y " << row.y << " height " << row.height;
    }
}

// Largest difference between neighbouring pixels along a row's red channel.
int blurRowContrast(const QImage &image, int y)
{
    int most = 0;
    for (int x = 1; x < image.width(); ++x) most = std::max(most, std::abs(qRed(image.pixel(x, y)) - qRed(image.pixel(x - 1, y))));
    return most;
}

TEST(FadingBlurTest, BlursSharpEdgesAtTheStrongEdgeAndLeavesTheRestUntouched)
{
    // Opaque columns of black and white, four points each: every row has
    // full-contrast edges before the blur.
    struct Row {
        double scale;
        bool flipped;
    };
    const Row rows[] = {{1, true}, {2, true}, {1, false}, {2, false}};
    for (const Row &row : rows) {
        const int pixelsPerPoint = int(row.scale);
        QImage image(64 * pixelsPerPoint, 60 * pixelsPerPoint, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, (x / (4 * pixelsPerPoint)) % 2 ? 0xffffffff : 0xff000000);
        image.setDevicePixelRatio(row.scale);
        const QImage sharp = image.copy();
        FadingBlur blur;
        blur.maxRadius = 14;
        blur.flipped = row.flipped;
        blur.ramp = FadingBlur::Ramp::fraction(1);
        // Framed to 30 points from a top 5 points down.
        blur.draw(image, 5, 30);
        const int top = 5 * pixelsPerPoint, foot = 35 * pixelsPerPoint;
        const int strong = row.flipped ? top : foot - 1, weak = row.flipped ? foot - 1 : top;
        SCOPED_TRACE(::testing::Message() << "scale " << row.scale << " flipped " << row.flipped);
        EXPECT_EQ(blurRowContrast(sharp, strong), 255);
        EXPECT_LT(blurRowContrast(image, strong), 60) << "the strong edge is blurred";
        EXPECT_GT(blurRowContrast(image, weak), 230) << "the far end of the ramp is nearly sharp";
        EXPECT_LT(blurRowContrast(image, (top + foot) / 2), blurRowContrast(image, weak));
        for (int y = 0; y < image.height(); ++y) {
            if (y >= top && y < foot) continue;
            ASSERT_EQ(QImage(image.scanLine(y), image.width(), 1, QImage::Format_ARGB32_Premultiplied),
                      QImage(sharp.scanLine(y), sharp.width(), 1, QImage::Format_ARGB32_Premultiplied))
                << "row " << y << " outside the frame changed";
        }
    }
}

// At its strong edge the blur reads what lies beyond the frame: white rows
// just past that edge lighten the black rows inside it, whichever way the
// ramp runs, and stay as they were.
TEST(FadingBlurTest, TheStrongEdgeReadsTheRowsBeyondTheFrame)
{
    for (const bool flipped : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "flipped " << flipped);
        QImage image(16, 40, QImage::Format_ARGB32_Premultiplied);
        // Black inside the frame (rows 10 to 29), white outside it.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, y >= 10 && y < 30 ? 0xff000000 : 0xffffffff);
        const QImage before = image.copy();
        FadingBlur blur;
        blur.maxRadius = 2;
        blur.flipped = flipped;
        blur.ramp = FadingBlur::Ramp::fraction(0.5);
        blur.draw(image, 10, 20);
        const int strongRow = flipped ? 10 : 29;
        EXPECT_GT(qRed(image.pixel(8, strongRow)), 20) << "the strong edge did not read past the frame";
        const int beyond = flipped ? 9 : 30;
        EXPECT_EQ(image.pixel(8, beyond), before.pixel(8, beyond));
    }
}

// What lies under a frame of one colour, context and all, is that colour
// blurred: the frame is left exactly as it was, at any scale and radius,
// opaque or translucent. A few pixels of another colour in what the blur
// reads (inside the frame, or beyond its strong edge) soften the frame.
TEST(FadingBlurTest, OneColourStaysAsItIsAndAnotherColourInWhatTheBlurReadsSoftensIt)
{
    struct Row {
        QRgb colour;
        double scale, radius;
        bool flipped;
        std::optional<QRect> odd; // pixels of another colour
        bool changes;
    };
    const Row rows[] = {
        {0xff1e1e1e, 1, 14, false, std::nullopt, false},
        {0xfff6f6f6, 2, 14, false, std::nullopt, false},
        {0xfff6f6f6, 2, 14, true, std::nullopt, false},
        {0x80402010, 1, 3, true, std::nullopt, false},
        {0x00000000, 2, 30, false, std::nullopt, false},
        {0xff1e1e1e, 1, 14, false, QRect(90, 20, 4, 4), true},
        {0xff1e1e1e, 2, 14, false, QRect(3, 71, 4, 4), true},
        // Beyond the strong edge, within the blur's reach: read, not written.
        {0xfff6f6f6, 1, 4, false, QRect(50, 37, 4, 4), true},
        {0xfff6f6f6, 1, 4, true, QRect(50, 3, 4, 4), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << row.colour << std::dec << " scale " << row.scale << " radius " << row.radius
                                          << " flipped " << row.flipped << " odd " << (row.odd ? row.odd->x() : -1) << ","
                                          << (row.odd ? row.odd->y() : -1));
        QImage image(int(120 * row.scale), int(50 * row.scale), QImage::Format_ARGB32_Premultiplied);
        image.fill(row.colour);
        if (row.odd) {
            QPainter painter(&image);
            painter.fillRect(*row.odd, QColor::fromRgba(row.colour == 0xff1e1e1e ? 0xffffffff : 0xff000000));
        }
        image.setDevicePixelRatio(row.scale);
        const QImage before = image.copy();
        FadingBlur blur;
        blur.maxRadius = row.radius;
        blur.flipped = row.flipped;
        // Framed to 24 points from a top 8 points down.
        blur.draw(image, 8, 24);
        int changed = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) changed += image.pixel(x, y) != before.pixel(x, y);
        if (row.changes)
            EXPECT_GT(changed, 0);
        else
            EXPECT_EQ(changed, 0);
    }
}

// A band at either edge fades what the view draws along its height, by its
// stops measured from that edge, and leaves the rest as it is; a blur
// across the band softens what passes under it.
TEST(FadingBandEffectTest, ABandAtEitherEdgeFadesItsRowsAndLeavesTheRest)
{
    // Black stripes two points tall on nothing: sharp edges to soften.
    class Stripes final : public QWidget {
    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            for (int y = 0; y < height(); y += 4) painter.fillRect(0, y, width(), 2, Qt::black);
        }
    };
    const auto alphaRange = [](const QImage &image, int top, int bottom) {
        int least = 255, most = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.width(); ++x) {
                least = std::min(least, qAlpha(image.pixel(x, y)));
                most = std::max(most, qAlpha(image.pixel(x, y)));
            }
        return std::pair(least, most);
    };
    for (const bool bottom : {false, true}) {
        SCOPED_TRACE(bottom ? "bottom" : "top");
        Stripes view;
        view.resize(20, 100);
        auto *effect = new FadingBandEffect;
        // 30 % where the band meets the rest, 12 % at the view's edge.
        const auto setBand = [&](std::vector<FadingBandEffect::Stop> stops, std::optional<FadingBlur> blur) {
            if (bottom) effect->setBottom(40, std::move(stops), blur);
            else effect->set(40, std::move(stops), blur);
        };
        if (bottom) setBand({{0, 0.12}, {1, 0.3}}, std::nullopt);
        else setBand({{0, 0.3}, {1, 0.12}}, std::nullopt);
        view.setGraphicsEffect(effect);
        QImage image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.height(), 100);
        const int bandTop = bottom ? 60 : 0;
        const int restTop = bottom ? 0 : 40;
        EXPECT_EQ(alphaRange(image, restTop, restTop + 60).second, 255) << "the rest drawn as it is";
        EXPECT_EQ(qAlpha(image.pixel(5, restTop + 20)), 255);
        // A stripe at the band's start keeps about 30 %, one at its end
        // about 12 %.
        const int first = bandTop % 4 == 0 ? bandTop : bandTop + 4 - bandTop % 4;
        EXPECT_NEAR(qAlpha(image.pixel(5, first)), 0.3 * 255, 8);
        EXPECT_NEAR(qAlpha(image.pixel(5, bandTop + 36)), 0.12 * 255 + 0.18 * 255 * 3 / 40, 8);
        EXPECT_LE(alphaRange(image, bandTop, bandTop + 40).second, int(0.3 * 255) + 3) << "nothing in the band above 30 %";

        // Blurred across the band, its stripes' gaps fill in a little.
        FadingBlur blur;
        blur.maxRadius = 1;
        blur.flipped = bottom;
        blur.ramp = FadingBlur::Ramp::fraction(0);
        setBand({{0, 1}, {1, 1}}, blur);
        image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_GT(qAlpha(image.pixel(5, bandTop + 18)), 0) << "a gap in the band took ink";
        EXPECT_LT(qAlpha(image.pixel(5, bandTop + 16)), 255) << "a stripe in the band gave some";
        EXPECT_EQ(qAlpha(image.pixel(5, restTop + 22)), 0) << "a gap outside it stays clear";
        EXPECT_EQ(qAlpha(image.pixel(5, restTop + 20)), 255);
    }
}

// The band's result is taken again while its rows are the same: a change
// elsewhere in the view leaves the band as it was, and a change under the
// band fades the new rows, as a band set afresh would.
TEST(FadingBandEffectTest, ABandFadesAgainOnlyWhenItsRowsChange)
{
    // Stripes from `phase` down; a block from `block` down, when set.
    class Stripes final : public QWidget {
    public:
        int phase = 0;
        int block = -1;

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            for (int y = phase; y < height(); y += 4) painter.fillRect(0, y, width(), 2, Qt::black);
            if (block >= 0) painter.fillRect(0, block, width(), 10, Qt::red);
        }
    };
    const auto banded = [](Stripes &view) {
        auto *effect = new FadingBandEffect;
        FadingBlur blur;
        blur.maxRadius = 1;
        blur.ramp = FadingBlur::Ramp::fraction(0);
        effect->set(40, {{0, 0.3}, {1, 0.12}}, blur);
        view.setGraphicsEffect(effect);
    };
    const auto rows = [](const QImage &image, int top, int bottom) { return image.copy(0, top, image.width(), bottom - top); };
    Stripes view;
    view.resize(20, 100);
    banded(view);
    const QImage first = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);

    view.block = 70;
    const QImage elsewhere = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_NE(rows(elsewhere, 40, 100), rows(first, 40, 100)) << "the change below the band is drawn";
    EXPECT_EQ(rows(elsewhere, 0, 40), rows(first, 0, 40)) << "the band is as it was";

    const auto fresh = [&](int phase, int block) {
        Stripes other;
        other.resize(20, 100);
        other.phase = phase;
        other.block = block;
        banded(other);
        return other.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    for (const auto &[phase, block] : {std::pair(2, 70), std::pair(2, 10), std::pair(0, -1)}) {
        SCOPED_TRACE(std::to_string(phase) + " " + std::to_string(block));
        view.phase = phase;
        view.block = block;
        const QImage changed = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(changed, fresh(phase, block)) << "the band fades the rows now under it";
    }
    EXPECT_NE(rows(fresh(2, 10), 0, 40), rows(first, 0, 40));
}

} // namespace
} // namespace tamb
