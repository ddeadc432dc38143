// The spinning symbol: a turn a second in the shared phase while work runs,
// then the rest of the current turn at the same speed, upright at the end.

#include "foundation/view/SpinningSymbol.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace tamb {
namespace {

// A bar 2 points wide and 10 tall at the left of a 12-point square, so a
// turn is easy to see in pixels.
QImage barSymbol(const std::string &symbol, double, int, const QColor &color, double scale)
{
    if (symbol != "bar") return {};
    QImage image(int(12 * scale), int(12 * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRectF(5, 1, 2, 10), color);
    return image;
}

struct Fixture {
    double now = 100.4;
    SpinningSymbol symbol{&barSymbol, "bar", 13, 700, QColor(0, 0, 0)};
    Fixture() { symbol.setTimeSource([this] { return now; }); }
};

TEST(SpinningSymbol, SpinsInTheSharedPhaseAndFinishesTheTurn)
{
    Fixture f;
    f.symbol.setSpinning(true);
    EXPECT_TRUE(f.symbol.hasSpin());
    // Begun at 100.4, its phase is that of second 100.
    f.now = 100.75;
    EXPECT_NEAR(f.symbol.presentedAngle(f.now), -1.5 * M_PI, 1e-9);
    f.now = 101.25;
    EXPECT_NEAR(f.symbol.presentedAngle(f.now), -M_PI / 2, 1e-9);
    f.symbol.setSpinning(false);
    ASSERT_TRUE(f.symbol.finish());
    EXPECT_NEAR(f.symbol.finish()->from, -M_PI / 2, 1e-9);
    EXPECT_NEAR(f.symbol.finish()->to, -2 * M_PI, 1e-9) << "on clockwise to upright";
    EXPECT_NEAR(f.symbol.finish()->duration, 0.75, 1e-9);
    f.now = 101.25 + 0.375;
    EXPECT_NEAR(f.symbol.presentedAngle(f.now), -1.25 * M_PI, 1e-9);
    f.now = 102.5;
    EXPECT_NEAR(f.symbol.presentedAngle(f.now), 0, 1e-12) << "at rest upright";
    // Spinning again during a finish drops it and spins in the shared phase.
    f.symbol.setSpinning(true);
    f.now = 102.5;
    f.symbol.setSpinning(false);
    f.symbol.setSpinning(true);
    EXPECT_FALSE(f.symbol.hasFinish());
    EXPECT_NEAR(f.symbol.presentedAngle(103.25), -M_PI / 2, 1e-9);
}

TEST(SpinningSymbol, NoFinishNearUprightAndNoneWhileResting)
{
    Fixture f;
    f.symbol.setSpinning(false);
    EXPECT_FALSE(f.symbol.hasFinish()) << "a finish while resting does nothing";
    f.now = 100.0;
    f.symbol.setSpinning(true);
    f.now = 100.9999;  // within 0.001 radians of the next upright
    f.symbol.setSpinning(false);
    EXPECT_FALSE(f.symbol.hasFinish());
    EXPECT_FALSE(f.symbol.hasSpin());
}

TEST(SpinningSymbol, MeasuresItsImageOrItsPointSize)
{
    Fixture f;
    EXPECT_EQ(f.symbol.sizeHint(), QSize(12, 12));
    // The bar is taller than wide: it turns about the square at its bottom.
    EXPECT_NEAR(f.symbol.anchor().x(), 0.5, 1e-9);
    EXPECT_NEAR(f.symbol.anchor().y(), 2.0 / 12, 1e-9);
    f.symbol.setSymbol("unknown", 13, 700, Qt::black);
    EXPECT_TRUE(f.symbol.image().isNull());
    EXPECT_EQ(f.symbol.sizeHint(), QSize(13, 13));
    EXPECT_EQ(f.symbol.anchor(), QPointF(0.5, 0.5)) << "spins about its middle";
}

TEST(SpinningSymbol, HalfAlphaDrawsTheOpaqueImageAtHalfOpacityAndTurnsInPixels)
{
    Fixture f;
    f.symbol.setSymbol("bar", 13, 700, QColor(0, 0, 0, 128));
    f.symbol.resize(12, 12);
    const int renders = f.symbol.renderCount();
    f.symbol.setSymbol("bar", 13, 700, QColor(0, 0, 0, 128));
    EXPECT_EQ(f.symbol.renderCount(), renders) << "the same key renders nothing";
    EXPECT_EQ(qAlpha(f.symbol.image().pixel(12, 12)), 255) << "the image is opaque";
    const auto grab = [&] {
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        f.symbol.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    QImage upright = grab();
    EXPECT_NEAR(qAlpha(upright.pixel(12, 4)), 128, 3) << "upright bar at half opacity";
    EXPECT_EQ(qAlpha(upright.pixel(4, 18)), 0);
    f.now = 100.0;
    f.symbol.setSpinning(true);
    f.now = 100.25;  // a quarter turn clockwise about (6, 10)
    QImage quarter = grab();
    EXPECT_EQ(qAlpha(quarter.pixel(12, 4)), 0) << "the bar left the top";
    EXPECT_NEAR(qAlpha(quarter.pixel(18, 20)), 128, 3) << "and lies to the right of its pivot";
}

} // namespace
} // namespace tamb
