// The spoke spinner: eight rounded spokes of graded opacity, a turn a
// second in the phase every spinner shares; it takes no clicks.

#include "foundation/view/SpokeSpinner.h"

#include <QImage>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include <cmath>

namespace tamb {
namespace {

QImage paintAt(SpokeSpinner &spinner, double seconds)
{
    spinner.setTimeSource([seconds] { return seconds; });
    QImage image(spinner.size() * 4, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(4);
    image.fill(Qt::transparent);
    spinner.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The alpha at a point of the square given by its angle clockwise from
// straight up and its distance from the centre, in points.
int alphaAt(const QImage &image, double side, double angle, double distance)
{
    const QPointF point(side / 2 + distance * std::sin(angle), side / 2 - distance * std::cos(angle));
    return qAlpha(image.pixel(int(point.x() * 4), int(point.y() * 4)));
}

TEST(SpokeSpinner, SpokesAtSizeFifteen)
{
    const auto spokes = SpokeSpinner::spokes(15);
    ASSERT_EQ(spokes.size(), 8u);
    for (size_t index = 0; index < spokes.size(); ++index) {
        const SpokeSpinner::Spoke &spoke = spokes[index];
        SCOPED_TRACE(index);
        EXPECT_DOUBLE_EQ(spoke.bounds.width(), 2);
        EXPECT_DOUBLE_EQ(spoke.bounds.height(), 4.5);
        EXPECT_DOUBLE_EQ(spoke.radius, 1);
        EXPECT_NEAR(std::hypot(spoke.centre.x() - 7.5, spoke.centre.y() - 7.5), 4.5, 1e-9);
        EXPECT_NEAR(spoke.opacity, 0.5 + index / 14.0, 1e-12);
        EXPECT_NEAR(spoke.angle, index * M_PI / 4, 1e-12);
    }
    EXPECT_NEAR(spokes[0].centre.x(), 7.5, 1e-9) << "spoke 0 stands above the centre";
    EXPECT_NEAR(spokes[0].centre.y(), 3.0, 1e-9);
    EXPECT_NEAR(spokes[2].centre.x(), 12.0, 1e-9) << "the others follow clockwise";
    EXPECT_TRUE(SpokeSpinner::spokes(0).empty());
}

TEST(SpokeSpinner, TurnsOnceASecondInTheSharedPhase)
{
    struct Row {
        double seconds;
        double turn;
    };
    for (const Row &row : {Row{0, 0}, Row{0.25, 0.25}, Row{0.5, 0.5}, Row{1.0, 0}, Row{41.75, 0.75}})
        EXPECT_NEAR(SpokeSpinner::rotationAt(row.seconds), row.turn * 2 * M_PI, 1e-9) << row.seconds;
    // Two spinners made at different moments paint the same angle.
    SpokeSpinner first(30, Qt::black);
    SpokeSpinner second(30, Qt::black);
    EXPECT_EQ(paintAt(first, 12.3), paintAt(second, 12.3));
}

TEST(SpokeSpinner, BrightestSpokeFollowsTheTurnInGrabbedPixels)
{
    SpokeSpinner spinner(30, Qt::black);
    const double tip = 9;  // 4.5u from the centre at u = 2
    // At a whole second the brightest spoke (the last) stands 45° left of
    // straight up and the dimmest straight up.
    QImage rest = paintAt(spinner, 5.0);
    EXPECT_EQ(alphaAt(rest, 30, -M_PI / 4, tip), 255);
    EXPECT_NEAR(alphaAt(rest, 30, 0, tip), 128, 2);
    EXPECT_EQ(alphaAt(rest, 30, M_PI / 8, tip), 0) << "between two spokes";
    // A quarter of a second later everything has turned 90° clockwise.
    QImage quarter = paintAt(spinner, 5.25);
    EXPECT_EQ(alphaAt(quarter, 30, M_PI / 4, tip), 255);
    EXPECT_NEAR(alphaAt(quarter, 30, M_PI / 2, tip), 128, 2);
    EXPECT_EQ(qAlpha(quarter.pixel(60, 60)), 0) << "the centre stays clear";
}

TEST(SpokeSpinner, RebuildsOnlyForANewAppearance)
{
    SpokeSpinner empty(0, Qt::black);
    empty.show();
    EXPECT_EQ(empty.buildCount(), 0) << "size 0 draws nothing";
    EXPECT_FALSE(empty.isAnimating());
    SpokeSpinner spinner(15, Qt::black);
    spinner.show();
    EXPECT_EQ(spinner.buildCount(), 1);
    EXPECT_TRUE(spinner.isAnimating());
    for (int layout = 0; layout < 3; ++layout) spinner.resize(15, 15);
    EXPECT_EQ(spinner.buildCount(), 1) << "the same size, colour and appearance";
    QPalette dark = spinner.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    spinner.setPalette(dark);
    EXPECT_EQ(spinner.buildCount(), 2) << "a switch to dark";
    EXPECT_TRUE(spinner.testAttribute(Qt::WA_TransparentForMouseEvents));
    spinner.hide();
    EXPECT_FALSE(spinner.isAnimating());
}

} // namespace
} // namespace tamb
