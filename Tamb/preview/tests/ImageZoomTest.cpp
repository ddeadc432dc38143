/*
 * Pins the arithmetic behind the image window in tables of plain numbers: the opening size and
 * zoom stop, the step from one stop to the next, fitting to a view, and the texts shown for these.
 * The functions under test get and return values alone, so no application or widget is needed and
 * no test depends on another. The padding of 64 points and the room of 95 % of the screen run
 * through several tables, so a change to either moves several expected values.
 */
#include "preview/ImageZoom.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

TEST(ImageZoom, InitialLayoutSnapsToAStopAndKeepsTheWindowAtLeast800By500)
{
    struct Case {
        double width, height, visibleWidth, visibleHeight;
        ImageZoom::InitialLayout expected;
    };
    // On 1440 × 875 the room is 1368 × 831.25. An image of 4000 × 3000 would fit at about 0.277,
    // so it takes the stop 0.25, and the window is 1000 + 64 by 750 + 64.
    const Case cases[] = {
        {100, 100, 1440, 875, {1, 800, 500}},
        {1200, 300, 1440, 875, {1, 1264, 500}},
        {4000, 3000, 1440, 875, {0.25, 1064, 814}},
        // 0.7499 of the room counts as 0.75; a huge image takes the last stop.
        {1368.0 / 0.7499, 100, 1440, 875, {0.75, 1368, 500}},
        {100000, 100, 1440, 875, {0.1, 1368, 500}},
        // A screen too small for 800 × 500 gives 95 % of it.
        {100, 100, 600, 400, {1, 570, 380}},
    };
    for (const Case &row : cases) {
        const ImageZoom::InitialLayout got = ImageZoom::initialLayout(row.width, row.height, row.visibleWidth, row.visibleHeight);
        EXPECT_DOUBLE_EQ(got.magnification, row.expected.magnification) << row.width << "x" << row.height;
        EXPECT_NEAR(got.width, row.expected.width, 1e-9) << row.width << "x" << row.height;
        EXPECT_NEAR(got.height, row.expected.height, 1e-9) << row.width << "x" << row.height;
    }
}

TEST(ImageZoom, StepsGoToTheNextStopAndStopAtTheEnds)
{
    struct Case {
        double from, in, out;
    };
    // A value within a hair of a stop counts as that stop: 1.0005 steps out to 0.75, not to 1.
    // Values beyond the ends come back to the nearest end, as 0.05 does to 0.1 both ways.
    const Case cases[] = {
        {1, 1.5, 0.75}, {1.0005, 1.5, 0.75}, {0.37, 0.5, 0.25}, {5, 5, 4}, {0.1, 0.25, 0.1}, {4.9995, 5, 4}, {0.05, 0.1, 0.1}, {7, 5, 5},
    };
    for (const Case &row : cases) {
        EXPECT_DOUBLE_EQ(ImageZoom::zoomInStop(row.from), row.in) << row.from;
        EXPECT_DOUBLE_EQ(ImageZoom::zoomOutStop(row.from), row.out) << row.from;
    }
    EXPECT_DOUBLE_EQ(ImageZoom::clamped(9), 5);
    EXPECT_DOUBLE_EQ(ImageZoom::clamped(0.01), 0.1);
}

TEST(ImageZoom, FittingLeavesThePaddingAndEnlargesOnlyWhenAsked)
{
    // 900 less 64 leaves 836, and 836 / 100 is 8.36; the height would allow 10.72, and the smaller
    // one wins.
    EXPECT_DOUBLE_EQ(ImageZoom::fitMagnification(900, 600, 100, 50, true), 8.36) << "clamped later, by the view";
    EXPECT_DOUBLE_EQ(ImageZoom::fitMagnification(900, 600, 100, 50, false), 1);
    EXPECT_DOUBLE_EQ(ImageZoom::fitMagnification(864, 564, 1600, 1000, false), 0.5);
    EXPECT_DOUBLE_EQ(ImageZoom::fitMagnification(900, 600, 0, 50, true), 1) << "an empty image fits at 1";
}

TEST(ImageZoom, TheBarsTextsAndTheDefaultTitle)
{
    // Halves round up, 12.5 to 13 and 0.5 to 1.
    const std::pair<double, const char *> readouts[] = {{0.125, "13%"}, {0.3333, "33%"}, {5, "500%"}, {0.1, "10%"}, {1.5, "150%"}, {0.005, "1%"}};
    for (const auto &[magnification, text] : readouts) EXPECT_EQ(ImageZoom::percentText(magnification), text) << magnification;
    // The index counts from 0, the text from 1.
    EXPECT_EQ(ImageZoom::counterText(1, 5), "2 of 5");
    EXPECT_EQ(ImageZoom::defaultTitle(1024, 768), "Image \u2014 1024 \u00D7 768");
    EXPECT_EQ(ImageZoom::defaultTitle(0, 0), "Image");
}

} // namespace
} // namespace tamb
