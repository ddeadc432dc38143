/*
 * Checks the arithmetic behind the gutter without any window: where numbers, change bars, deletion
 * dots and caret bands go, which rows changed, and how far autoscroll moves. Most tests feed a
 * table of inputs to a free function and compare exact numbers. Deletion glides and the dimming of
 * the floating number keep state between calls, but they are handed the time as an argument, so a
 * test makes frames by adding to a number. For both, the order is to start or feed the glide, move
 * the time on, and then read the offset or alpha.
 */
#include "editor/gutter/GutterGeometry.h"

#include <gtest/gtest.h>

#include <map>

namespace tamb::editor::gutter {
namespace {

struct WidthRow {
    const char *name;
    double digitWidth;
    bool numbers;
    int64_t lines;
    double expected;
};

TEST(GutterGeometry, WidthKeepsRoomForThreeDigitsAndGrowsWithTheFourth)
{
    // The sums keep the parts of the width apart: the digits rounded up to a whole point, 1.8
    // digit widths, and a whole-number part. For 12345 at 6.5, five digits take 32.5, which
    // becomes 33, and 1.8 × 6.5 is 11.7. With numbers off the width is 2.2 digit widths, rounded:
    // 15.4 gives 15 and 5.5 gives 6.
    const WidthRow rows[] = {
        {"one line", 7, true, 1, 21 + 12.6 + 12},
        {"no lines counts as one", 7, true, 0, 21 + 12.6 + 12},
        {"999 lines", 7, true, 999, 21 + 12.6 + 12},
        {"1000 lines", 7, true, 1000, 28 + 12.6 + 12},
        {"fractional digits round up", 6.5, true, 12345, 33 + 11.7 + 11},
        {"numbers off", 7, false, 5000, 15},
        {"numbers off rounds half away", 2.5, false, 10, 6},
    };
    for (const WidthRow &row : rows)
        EXPECT_DOUBLE_EQ(requiredWidth(row.digitWidth, row.numbers, row.lines), row.expected) << row.name;
}

TEST(GutterGeometry, NumbersAreRightAlignedBeforeTheBarGap)
{
    // The number ends 12 points before the right edge whatever its length: at width 50, two digits
    // start at 24 and three at 17.
    EXPECT_DOUBLE_EQ(numberX(50, 7, 2), 50 - 14 - 12);
    EXPECT_DOUBLE_EQ(numberX(50, 7, 3) + 7, numberX(50, 7, 2));
    // Half of the first argument, minus the second, plus half of the third and half a point, here
    // 2.
    EXPECT_DOUBLE_EQ(numberOffset(16, 10, 7), 8 - 10 + 3.5 + 0.5);
}

TEST(GutterGeometry, MarkSizesSnapToDevicePixels)
{
    // Times the scale, the sizes come out as whole pixels: a bar of 3.5 at scale 2 is 7 pixels,
    // one of 11/3 at scale 3 is 11. The ring is two pixels at each of these scales, while the dot
    // stays five points.
    struct Row {
        double scale;
        double bar;
        double dot;
        double ring;
    } rows[] = {{1, 4, 5, 2}, {2, 3.5, 5, 1}, {3, 11.0 / 3, 5, 2.0 / 3}};
    for (const Row &row : rows) {
        const MarkMetrics m = markMetrics(40, row.scale);
        EXPECT_DOUBLE_EQ(m.barWidth, row.bar) << row.scale;
        EXPECT_DOUBLE_EQ(m.dotSize, row.dot) << row.scale;
        EXPECT_DOUBLE_EQ(m.ring, row.ring) << row.scale;
        EXPECT_DOUBLE_EQ(m.dotReach, row.ring + row.dot / 2) << row.scale;
        // In a gutter 40 wide the bar ends two points before the right edge, at 38, rounded to a
        // device pixel.
        EXPECT_DOUBLE_EQ(m.barX + m.barWidth, std::round(38 * row.scale) / row.scale) << row.scale;
        EXPECT_DOUBLE_EQ(m.dotX + m.dotRadius, m.barX + m.barWidth / 2) << "the dot is centred on the bar";
    }
}

TEST(GutterGeometry, BarsGiveWayToDeletionDotsAndKeepTheirWidth)
{
    const MarkMetrics m = markMetrics(40, 2); // S = 3.5
    struct Row {
        const char *name;
        double top, bottom;
        bool dotOnStart, dotAfterEnd;
        double expectedTop, expectedHeight;
    } rows[] = {
        {"plain", 32, 64, false, false, 33.5, 29},
        {"dot on the first line", 32, 64, true, false, 32 + 3.5 + 1.5, 64 - 1.5 - 37},
        {"dot after the last line", 32, 64, false, true, 33.5, 64 - 3.5 - 1.5 - 33.5},
        {"dot on line 0 pushes below the dot's reach", 0, 16, true, false, 3.5 + 3.5 + 1.5, 16 - 1.5 - 8.5},
        {"one short line never shorter than the bar", 32, 36, true, true, 37, 3.5},
    };
    for (const Row &row : rows) {
        const QRectF rect = barRect(m, row.top, row.bottom, row.dotOnStart, row.dotAfterEnd);
        EXPECT_DOUBLE_EQ(rect.top(), row.expectedTop) << row.name;
        EXPECT_DOUBLE_EQ(rect.height(), row.expectedHeight) << row.name;
        EXPECT_DOUBLE_EQ(rect.width(), m.barWidth) << row.name;
    }
}

TEST(GutterGeometry, DotsNeverRiseAboveTheTopAndAddTheirGlide)
{
    const MarkMetrics m = markMetrics(40, 2);
    EXPECT_DOUBLE_EQ(dotRect(m, 0, std::nullopt).center().y(), m.dotReach);
    EXPECT_DOUBLE_EQ(dotRect(m, 48, std::nullopt).center().y(), 48);
    EXPECT_DOUBLE_EQ(dotRect(m, 48, -16.0).center().y(), 32);
    // The limit applies after the glide is added: 10 − 16 is −6, and the centre is held at the
    // reach of 3.5, so the dot is not cut off at the top.
    EXPECT_DOUBLE_EQ(dotRect(m, 10, -16.0).center().y(), m.dotReach);
}

TEST(GutterGeometry, BandStartsInsideAndOverhangsTheRightEdge)
{
    const Band band = bandRect(40, 16, 32, 16);
    EXPECT_DOUBLE_EQ(band.rect.left(), 8); // round(7.52)
    EXPECT_DOUBLE_EQ(band.radius, 16 * 0.29);
    // The band runs past the edge by its radius and one point, which puts its right-hand rounding
    // outside the gutter and leaves a straight edge inside.
    EXPECT_DOUBLE_EQ(band.rect.right(), 40 + band.radius + 1);
    EXPECT_DOUBLE_EQ(bandRect(40, 16, 0, 4).radius, 2) << "a thin band rounds by half its height";
}

TEST(GutterGeometry, CaretLinesGroupIntoRuns)
{
    using Runs = std::vector<std::pair<int64_t, int64_t>>;
    EXPECT_EQ(consecutiveRuns({}), Runs{});
    EXPECT_EQ(consecutiveRuns({4, 3}), (Runs{{3, 4}}));
    EXPECT_EQ(consecutiveRuns({9, 1, 2, 2, 5}), (Runs{{1, 2}, {5, 5}, {9, 9}}));
}

// Lines `first`…`last` of pitch 20, the ones from `shiftFrom` down a line
// lower (a Return above them), shown from `top` to `bottom`.
PlacedLines placedLines(double top, double bottom, int64_t first, int64_t last, int64_t shiftFrom = 1 << 30)
{
    PlacedLines placed{top, bottom, {}};
    for (int64_t index = first; index <= last; ++index)
        placed.lines.push_back({index, 20.0 * double(index >= shiftFrom ? index + 1 : index), 20});
    return placed;
}

TEST(GutterGeometry, RowsChangeFromTheFirstLineWithAnotherPlaceButNotWhereTheyScrolledIn)
{
    struct Row {
        const char *name;
        PlacedLines before;
        PlacedLines after;
        std::optional<double> changed;
    };
    PlacedLines taller = placedLines(0, 200, 0, 9);
    taller.lines[4].height = 40;
    for (std::size_t i = 5; i < taller.lines.size(); ++i)
        taller.lines[i].top += 20;
    // For a moved line the result is the higher of its old and new tops, since drawing has to
    // start there: 100 and 120 give 100 for the Return, 160 and 140 give 140 for the join. A line
    // present on one side only counts as a change where the other side's visible range had room
    // for it, which tells deleted lines from scrolled ones.
    const Row rows[] = {
        {"the same lines", placedLines(0, 200, 0, 9), placedLines(0, 200, 0, 9), std::nullopt},
        {"scrolled a line down", placedLines(5, 205, 0, 10), placedLines(27, 227, 1, 11), std::nullopt},
        {"scrolled a line up", placedLines(27, 227, 1, 11), placedLines(5, 205, 0, 10), std::nullopt},
        {"scrolled a page away", placedLines(0, 200, 0, 9), placedLines(800, 1000, 40, 49), std::nullopt},
        // Line 5 takes line 4's old place; the old line 5 moved down.
        {"a Return after line 4", placedLines(0, 200, 0, 9), placedLines(0, 200, 0, 8, 5), 100.0},
        {"a Return after line 4, scrolled a line", placedLines(0, 200, 0, 9), placedLines(20, 220, 1, 9, 5), 100.0},
        {"lines joined below line 6", placedLines(0, 200, 0, 9, 7), placedLines(0, 200, 0, 9), 140.0},
        {"a line wrapped taller", placedLines(0, 200, 0, 9), taller, 80.0},
        {"the last lines deleted", placedLines(0, 200, 0, 9), placedLines(0, 200, 0, 6), 140.0},
        {"lines added at the end", placedLines(0, 200, 0, 6), placedLines(0, 200, 0, 9), 140.0},
        {"nothing shown before", {}, placedLines(0, 200, 0, 9), std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(firstChangedRow(row.before, row.after), row.changed) << row.name;
}

// The depth is the distance over 16, held between 0 and 1: 8 gives a half, and 40 would give 2.5.
TEST(GutterGeometry, ShadowDepthIsFullAfterSixteenPoints)
{
    EXPECT_DOUBLE_EQ(shadowDepth(-5), 0);
    EXPECT_DOUBLE_EQ(shadowDepth(8), 0.5);
    EXPECT_DOUBLE_EQ(shadowDepth(40), 1);
}

// --- Deletion glide ---

std::function<std::optional<double>(int)> linesOf(double pitch, int count)
{
    // Captures by value, because the returned function is called after the parameters are gone.
    return [=](int line) -> std::optional<double> {
        if (line < 0 || line >= count)
            return std::nullopt;
        return line * pitch;
    };
}

TEST(GutterDeletionGlide, DotsMovedByOneOrTwoLinesGlideFartherOnesJump)
{
    struct Row {
        const char *name;
        std::set<int> oldLines, newLines;
        std::map<int, double> expected;
    } rows[] = {
        {"one line down", {5}, {6}, {{6, -16}}},
        {"two lines up", {5}, {3}, {{3, 32}}},
        {"three lines jumps", {5}, {8}, {}},
        {"a new dot where none was removed appears at once", {}, {4}, {}},
        {"unchanged dot does not glide", {4}, {4}, {}},
        {"each new dot takes the nearest old one not yet taken", {3, 10}, {4, 11}, {{4, -16}, {11, -16}}},
        {"one old dot serves one new dot", {5}, {4, 6}, {{4, 16}}},
        {"a dot past the last line has no y and jumps", {5}, {40}, {}},
    };
    for (const Row &row : rows) {
        // A new object for each row, because a dot still in motion would change where the next
        // glide starts.
        DeletionGlide glide;
        glide.start(row.oldLines, row.newLines, linesOf(16, 30));
        EXPECT_EQ(glide.offsets(), row.expected) << row.name;
    }
}

TEST(GutterDeletionGlide, AMovingDotContinuesFromWhereItIsDrawn)
{
    DeletionGlide glide;
    glide.start({5}, {6}, linesOf(16, 30));
    glide.setLastFrame(0);
    ASSERT_TRUE(glide.step(1.0 / 60)); // 24 % of the way
    const double drawnAt = 6 * 16 + *glide.offset(6);
    glide.start({6}, {7}, linesOf(16, 30));
    EXPECT_DOUBLE_EQ(7 * 16 + *glide.offset(7), drawnAt);
    glide.start({7}, {7}, linesOf(16, 30));
    EXPECT_TRUE(glide.offset(7)) << "a dot that stays keeps gliding";
}

TEST(GutterDeletionGlide, StepsDecayByFrameTimeAndStallsLandAtOnce)
{
    // The fraction is 14.4 times the frame time. Times below 1/240 s, and one that is not a
    // number, count as 1/240 s, which gives 0.06; 0.07 s would give 1.008 and counts as 1.
    struct Row {
        double dt;
        double fraction;
    } rows[] = {{1.0 / 60, 0.24}, {1.0 / 1000, 0.06}, {std::nan(""), 0.06}, {0.05, 0.72}, {0.07, 1}, {2, 1}};
    for (const Row &row : rows)
        EXPECT_NEAR(glideFraction(row.dt), row.fraction, 1e-9) << row.dt;

    DeletionGlide glide;
    glide.start({5}, {6}, linesOf(16, 30));
    glide.setLastFrame(10);
    int frames = 0;
    double now = 10;
    // step tells whether the glide goes on, and the time moves by one frame in the same
    // expression. Each frame leaves 76 % of the offset, which would not reach zero by itself, so
    // the end comes from a cut-off; the loose bounds leave its exact size open.
    while (glide.step(now += 1.0 / 60))
        ++frames;
    EXPECT_GT(frames, 5);
    EXPECT_LT(frames, 20);
    glide.start({6}, {7}, linesOf(16, 30));
    // Sets the time that the next step measures from. The 0.08 s after it cover more than the
    // whole way, so that one step ends the glide.
    glide.setLastFrame(now);
    EXPECT_FALSE(glide.step(now + 0.08)) << "a 80 ms stall lands the dot";
}

// --- Floating number ---

// Drives a glide of the band at `speed` points per second, one pass per
// 60 Hz frame, with the target moving every frame while `input` holds.
struct GlideDriver {
    NumberGlide glide;
    double now = 100;
    double bandY = 0;
    double targetY = 0;

    // One drawing pass. The time moves first, then the band, by speed / 60 (10 points at 600 a
    // second), then the target. A target that changes from pass to pass stands for a key held
    // down; with moveTarget false the band still moves but the input has stopped.
    double frame(double speed, bool moveTarget = true)
    {
        now += 1.0 / 60;
        bandY += speed / 60;
        if (moveTarget)
            targetY += 16;
        return glide.alpha(true, bandY, targetY, now);
    }
};

TEST(GutterNumberGlide, AShortGlideNeverDims)
{
    GlideDriver d;
    // Nine passes end before the 0.16 s that a glide has to last before it dims.
    for (int i = 0; i < 9; ++i) // 0.15 s
        EXPECT_DOUBLE_EQ(d.frame(600), 1);
    EXPECT_FALSE(d.glide.isDimmed());
    d.glide.stop(d.now);
    EXPECT_FALSE(d.glide.takeRampStarted()) << "nothing to restore";
}

TEST(GutterNumberGlide, AHeldGlideDimsThenRestoresWhenInputStops)
{
    GlideDriver d;
    d.frame(600);
    EXPECT_DOUBLE_EQ(d.glide.speed(), 0) << "the first pass starts at speed 0";
    double now0 = d.now;
    while (!d.glide.isDimmed())
        d.frame(600);
    // The small tolerance covers the rounding that builds up from adding 1/60 again and again.
    EXPECT_GE(d.now - now0, 0.16 - 1e-9);
    EXPECT_TRUE(d.glide.takeRampStarted());
    for (int i = 0; i < 8; ++i) // 0.133 s: the dimming ramp of 0.12 s is over
        d.frame(600);
    EXPECT_NEAR(d.glide.currentAlpha(d.now), 0.75, 1e-9);
    // The target rests: 0.14 s later the number comes back over 48 ms.
    const double rested = d.now;
    while (d.glide.isDimmed())
        d.frame(600, false);
    EXPECT_GE(d.now - rested, 0.14 - 1e-9);
    EXPECT_TRUE(d.glide.isGliding()) << "the glide keeps running undimmed";
    // currentAlpha takes the time as an argument, so the test can ask about a moment ahead without
    // running frames. The ramp is complete after 48 ms and still under way after 24.
    EXPECT_NEAR(d.glide.currentAlpha(d.now + 0.048), 1, 1e-9);
    EXPECT_LT(d.glide.currentAlpha(d.now + 0.024), 1);
}

TEST(GutterNumberGlide, ASlowGlideNeverDims)
{
    // Sixty passes are a whole second, far beyond the 0.16 s, so only the low speed can keep the
    // number undimmed.
    GlideDriver d;
    for (int i = 0; i < 60; ++i)
        EXPECT_DOUBLE_EQ(d.frame(30), 1);
}

TEST(GutterNumberGlide, StoppingAGlideRestoresADimmedNumber)
{
    GlideDriver d;
    while (!d.glide.isDimmed())
        d.frame(900);
    // Takes the start of the dimming ramp out of the way, so that the later check is about the
    // restoring ramp.
    d.glide.takeRampStarted();
    d.now += 0.2;
    // Passing false ends the glide. The restoring ramp begins at this moment, so the value
    // returned is still the dimmed 0.75.
    EXPECT_NEAR(d.glide.alpha(false, d.bandY, d.targetY, d.now), 0.75, 1e-9);
    EXPECT_TRUE(d.glide.takeRampStarted());
    EXPECT_FALSE(d.glide.isGliding());
    EXPECT_NEAR(d.glide.currentAlpha(d.now + 0.048), 1, 1e-9);
}

TEST(GutterNumberGlide, PassesCloserThanAQuarterFrameCountAsOne)
{
    NumberGlide glide;
    glide.alpha(true, 0, 0, 10);
    glide.alpha(true, 1, 0, 10); // no time passed: counts 1/240 s
    // One point in 1/240 s is 240 points a second; the speed moves a quarter of the way from 0
    // towards it, to 60. Without the smallest interval this would divide by zero.
    EXPECT_DOUBLE_EQ(glide.speed(), 240 * 0.25);
}

// --- Autoscroll ---

TEST(GutterAutoscroll, StepsTowardsThePointerByAtMostTheLimitAndStopAtTheEnds)
{
    // The view spans 100 to 200 and the limit is 24. Inside it there is no step; at 90 the step is
    // the distance, −10, and at 0 the distance of −100 is cut to −24.
    struct Row {
        double y;
        std::optional<double> delta;
    } rows[] = {{150, std::nullopt}, {90, -10}, {0, -24}, {210, 10}, {600, 24}};
    for (const Row &row : rows)
        EXPECT_EQ(autoscrollDelta(row.y, 100, 200, 24), row.delta) << row.y;
    // The target stays between 0 and the document's height less the view's: 10 − 24 stops at 0,
    // and 890 + 24 = 914 stops at 1000 − 100 = 900.
    EXPECT_DOUBLE_EQ(autoscrollTarget(10, -24, 1000, 100), 0);
    EXPECT_DOUBLE_EQ(autoscrollTarget(890, 24, 1000, 100), 900);
    EXPECT_DOUBLE_EQ(autoscrollTarget(0, 24, 50, 100), 0) << "a short document does not scroll";
}

} // namespace
} // namespace tamb::editor::gutter
