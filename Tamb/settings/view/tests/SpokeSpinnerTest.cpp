// The spoke spinner: every spinner takes its turn from the same clock, one
// turn a second, so all on screen turn in step; it takes no clicks.

#include "settings/view/SpokeSpinner.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tamb {
namespace {

TEST(SpokeSpinner, TurnsOnceASecondInEightSteps)
{
    struct Row {
        double uptime;
        int phase;
    };
    for (const Row &row : {Row{0, 0}, Row{0.124, 0}, Row{0.125, 1}, Row{0.5, 4}, Row{0.999, 7}, Row{1.0, 0}, Row{41.3, 2}})
        EXPECT_EQ(SpokeSpinner::phase(row.uptime), row.phase) << row.uptime;
}

TEST(SpokeSpinner, DrawsItsSpokesInItsSquareAndLetsClicksThrough)
{
    SpokeSpinner spinner(10, QColor(0, 0, 0));
    EXPECT_EQ(spinner.size(), QSize(10, 10));
    EXPECT_TRUE(spinner.testAttribute(Qt::WA_TransparentForMouseEvents));
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    spinner.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(inked, 10) << "the spokes are drawn";
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 0) << "the centre stays clear";
}

} // namespace
} // namespace tamb
