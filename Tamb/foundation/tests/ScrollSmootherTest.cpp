/*
 * Checks scrolling that covers a share of the remaining distance on each frame, run by a manual
 * clock instead of real time. A test hands the smoother a surface of callbacks into a fake view;
 * glideTo starts the frame link, advancing the clock runs the frames that fall due, and each move
 * comes back through the surface's scrollTo, where the fake logs it. Far targets are jumped to at
 * once. The callbacks point into the fake, so it is declared before its smoother and outlives it.
 */
#include "foundation/ScrollSmoother.h"

#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tamb {
namespace {

using Point = ScrollSmoother::Point;

// A clip 400 by 300 over a document 400 by 3000, logging every move.
struct Clip {
    Point origin;
    bool alive = true;
    std::vector<Point> moves;

    // The callbacks capture this, so the Clip must not move or die while a smoother uses them. No
    // frame interval or text glide callbacks are set here, so these tests also cover a smoother
    // without them.
    ScrollSmoother::Surface surface()
    {
        ScrollSmoother::Surface surface;
        surface.alive = [this] { return alive; };
        surface.origin = [this] { return origin; };
        surface.clipSize = [] { return Point{400, 300}; };
        // The furthest origin is 3000 - 300 = 2700, and x is pinned to 0 because the document is
        // no wider than the clip.
        surface.constrain = [](Point point) { return Point{0, std::clamp(point.y, 0.0, 2700.0)}; };
        surface.scrollTo = [this](Point point) {
            origin = point;
            moves.push_back(point);
        };
        // Two pixels to a point put the pixel grid at half points.
        surface.backingScale = [] { return 2.0; };
        return surface;
    }
};

TEST(ScrollSmootherTest, GlidesNearTargetsFrameByFrameAndSettlesOnce)
{
    ManualClock clock;
    Clip clip;
    ScrollSmoother smoother(clip.surface(), &clock);
    int ticks = 0, settles = 0;
    smoother.onTick = [&] { ++ticks; };
    smoother.onSettle = [&] { ++settles; };
    smoother.glideTo({0, 200});
    EXPECT_TRUE(smoother.viewportGliding);
    EXPECT_TRUE(smoother.linkRunning());
    // 17 ms reaches the first 60 Hz frame, due at about 16.7 ms, but not the second.
    clock.advance(std::chrono::milliseconds(17));
    ASSERT_EQ(clip.moves.size(), 1u);
    // 24 % of 200 is 48; the tolerance leaves room for rounding to the grid.
    EXPECT_NEAR(clip.moves[0].y, 200 * 0.24, 0.5);
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(clip.origin, (Point{0, 200}));
    EXPECT_EQ(settles, 1);
    EXPECT_EQ(ticks, int(clip.moves.size()) - 1) << "every frame before the settling one ticks";
    EXPECT_FALSE(smoother.viewportGliding);
    EXPECT_FALSE(smoother.linkRunning());
    // Each frame moves closer, never past the target.
    for (size_t i = 1; i < clip.moves.size(); ++i) EXPECT_GE(clip.moves[i].y, clip.moves[i - 1].y);
}

TEST(ScrollSmootherTest, FarTargetsJumpOnThePixelGrid)
{
    ManualClock clock;
    Clip clip;
    ScrollSmoother smoother(clip.surface(), &clock);
    // More than two clip heights (600) away, so there is no glide.
    smoother.glideTo({0, 1000.3});
    EXPECT_FALSE(smoother.viewportGliding);
    ASSERT_EQ(clip.moves.size(), 1u);
    // 1000.3 * 2 = 2000.6 rounds to 2001, which is 1000.5 in points. Only the surface gets the
    // rounded value; current keeps the exact one.
    EXPECT_EQ(clip.origin, (Point{0, 1000.5}));
    EXPECT_EQ(smoother.current, (Point{0, 1000.3}));
}

TEST(ScrollSmootherTest, SuspendCountsOnceAndStopsTheGlide)
{
    ManualClock clock;
    Clip clip;
    ScrollSmoother smoother(clip.surface(), &clock);
    smoother.glideTo({0, 100});
    smoother.suspend();
    smoother.suspend();
    // Only the change from running to suspended counts, so the second call adds nothing. After a
    // resume, the next suspend counts again.
    EXPECT_EQ(smoother.suspendCount, 1);
    EXPECT_FALSE(smoother.viewportGliding);
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(clip.moves.empty());
    // While suspended a glide only records its target.
    smoother.glideTo({0, 50});
    EXPECT_FALSE(smoother.viewportGliding);
    smoother.resume();
    smoother.suspend();
    EXPECT_EQ(smoother.suspendCount, 2);
}

TEST(ScrollSmootherTest, NothingMovesOnceTheViewIsGone)
{
    ManualClock clock;
    Clip clip;
    auto smoother = std::make_unique<ScrollSmoother>(clip.surface(), &clock);
    smoother->glideTo({0, 100});
    clip.alive = false;
    clock.advance(std::chrono::seconds(1));
    // A direct scroll asks whether the view is alive as well, not just the frames.
    smoother->scrollTo({0, 10});
    EXPECT_TRUE(clip.moves.empty());
    EXPECT_FALSE(smoother->linkRunning()) << "the next frame paused the link";
    // A frame due after the smoother went does nothing.
    clip.alive = true;
    smoother->glideTo({0, 100});
    // The view is alive again and a frame is pending, so the smoother's end is the only thing left
    // that can stop the move.
    smoother.reset();
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(clip.moves.empty());
}

// A clip 800 by 600 at the top of a tall document, with a text engine whose
// glides run for a given number of frames.
struct Editor {
    Point origin;
    std::vector<Point> moves;
    // Read anew as the smoother runs, so a test can change the display rate in the middle of a
    // glide.
    double interval = 1.0 / 60;
    int textFrames = 0;
    double textRate = 0;
    std::vector<double> textFractions;

    ScrollSmoother::Surface surface()
    {
        ScrollSmoother::Surface surface;
        surface.alive = [] { return true; };
        surface.origin = [this] { return origin; };
        surface.clipSize = [] { return Point{800, 600}; };
        surface.constrain = [](Point point) { return Point{point.x, std::clamp(point.y, 0.0, 100000.0)}; };
        surface.scrollTo = [this](Point point) {
            origin = point;
            moves.push_back(point);
        };
        surface.backingScale = [] { return 2.0; };
        surface.frameInterval = [this] { return interval; };
        surface.textGlidesActive = [this] { return textFrames > 0; };
        // An engine at rest reports 0, so a leftover textRate cannot speed up the viewport.
        surface.textGlideRate = [this] { return textFrames > 0 ? textRate : 0.0; };
        // Logs the fraction, uses up one frame and tells whether glides remain. With textFrames at
        // 3 the answers are true, true, false, so the link stops after three steps.
        surface.stepTextGlides = [this](double fraction) {
            textFractions.push_back(fraction);
            if (textFrames > 0) --textFrames;
            return textFrames > 0;
        };
        return surface;
    }
};

TEST(ScrollSmootherTest, LongDistancesJumpShortOnesGlide)
{
    struct Row {
        double below;
        bool glides;
    };
    // The clip is 600 high: 1200, exactly two heights, still glides, while 1300 jumps in either
    // direction.
    for (const Row &row : {Row{1300, false}, Row{1100, true}, Row{-1300, false}, Row{1200, true}}) {
        ManualClock clock;
        Editor editor;
        editor.origin = {0, 2000};
        ScrollSmoother smoother(editor.surface(), &clock);
        smoother.glideTo({0, 2000 + row.below});
        EXPECT_EQ(smoother.viewportGliding, row.glides) << row.below;
        // A glide has not moved yet at this point, because its first move waits for a frame.
        EXPECT_EQ(editor.moves.empty(), row.glides) << row.below << ": a jump moves at once";
    }
}

TEST(ScrollSmootherTest, EachFrameMovesTheSameShareOfTimeAtAnyRate)
{
    struct Row {
        double interval;
        double share;
    };
    // 24 % at 60 Hz; 1 - 0.76^0.5 at 120 Hz; a frame shorter than 1/240 s
    // still moves by the 1/240-second share.
    for (const Row &row : {Row{1.0 / 60, 0.24}, Row{1.0 / 120, 1 - std::sqrt(0.76)}, Row{1.0 / 1000, 1 - std::pow(0.76, 0.25)}}) {
        ManualClock clock;
        Editor editor;
        editor.interval = row.interval;
        ScrollSmoother smoother(editor.surface(), &clock);
        smoother.glideTo({0, 1000});
        clock.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(row.interval)));
        ASSERT_EQ(editor.moves.size(), 1u) << row.interval;
        // The expected y is put on the half-point grid: at 120 Hz 1000 * 0.1282 is 128.2, doubled
        // 256.4, rounded 256, so 128.0. The unrounded position is compared separately below.
        const double expected = std::round(1000 * row.share * 2) / 2;
        EXPECT_DOUBLE_EQ(editor.moves[0].y, expected) << row.interval;
        EXPECT_NEAR(smoother.current->y, 1000 * row.share, 1e-3) << row.interval;
    }
    EXPECT_NEAR(1 - std::sqrt(0.76), 0.128, 0.001);
    EXPECT_DOUBLE_EQ(ScrollSmoother::frameFraction(0.24, 0.0), ScrollSmoother::frameFraction(0.24, 1.0 / 240));
}

TEST(ScrollSmootherTest, FramesUseTheRealTimeSinceTheLastFrame)
{
    ManualClock clock;
    Editor editor;
    ScrollSmoother smoother(editor.surface(), &clock);
    smoother.glideTo({0, 1000});
    // The display slows to 30 Hz: the frame after the next comes 1/30 s
    // later and moves by two 60 Hz frames' share of what remained.
    editor.interval = 1.0 / 30;
    // This frame was scheduled by glideTo at the old 60 Hz interval; the new one applies from the
    // frame after it.
    clock.advance(std::chrono::microseconds(16667));
    ASSERT_EQ(editor.moves.size(), 1u);
    const double before = smoother.current->y;
    clock.advance(std::chrono::microseconds(16667));
    // The next frame is due 33333 microseconds after the last. One step of 16667 falls short, two
    // make 33334.
    ASSERT_EQ(editor.moves.size(), 1u) << "no frame before the next one falls due";
    clock.advance(std::chrono::microseconds(16667));
    ASSERT_EQ(editor.moves.size(), 2u);
    // Two frames leave 0.76 * 0.76 = 0.5776 of the way, so this one covers 42.24 % of it: about
    // 321 of the 760 left.
    EXPECT_NEAR(smoother.current->y - before, (1000 - before) * (1 - 0.76 * 0.76), 0.05);
    // After a pause, the first frame counts from the restart, not from the
    // last frame long ago.
    smoother.scrollTo({0, 0});
    clock.advance(std::chrono::seconds(5));
    editor.interval = 1.0 / 60;
    smoother.glideTo({0, 1000});
    clock.advance(std::chrono::microseconds(16667));
    // Had the five idle seconds counted, this frame would have covered nearly the whole distance
    // instead of 24 %.
    EXPECT_NEAR(smoother.current->y, 240, 0.1);
}

TEST(ScrollSmootherTest, YSnapsToThePixelGridXStaysAsItIs)
{
    ManualClock clock;
    Editor editor;
    ScrollSmoother smoother(editor.surface(), &clock);
    smoother.scrollTo({3.3, 10.3});
    // 10.3 doubled is 20.6, rounds to 21 and gives 10.5; below, 10.2 gives 20.4, then 20, then
    // 10.0.
    EXPECT_EQ(editor.origin, (Point{3.3, 10.5}));
    smoother.scrollTo({0, 10.2});
    EXPECT_EQ(editor.origin, (Point{0, 10.0}));
    // Every gliding frame lands on the grid too.
    smoother.glideTo({0, 500});
    clock.advance(std::chrono::seconds(1));
    for (const Point &move : editor.moves) EXPECT_DOUBLE_EQ(move.y * 2, std::round(move.y * 2)) << move.y;
}

TEST(ScrollSmootherTest, DrivesTheTextGlidesWithTheSharedFractionAndPausesWhenAllRest)
{
    ManualClock clock;
    Editor editor;
    ScrollSmoother smoother(editor.surface(), &clock);
    int ticks = 0;
    smoother.onTick = [&] { ++ticks; };
    // Only the engine glides, faster than the viewport would.
    editor.textFrames = 3;
    editor.textRate = 0.5;
    // The smoother does not notice by itself that the engine began to glide; startLink has to be
    // called.
    smoother.startLink();
    EXPECT_TRUE(smoother.linkRunning());
    clock.advance(std::chrono::seconds(1));
    ASSERT_EQ(editor.textFractions.size(), 3u);
    // The engine's 0.5 wins over the viewport's 0.24, and at 60 Hz a frame's fraction equals the
    // rate.
    EXPECT_NEAR(editor.textFractions[0], 0.5, 1e-6) << "the fastest rate in force";
    EXPECT_EQ(ticks, 0) << "the viewport did not move";
    EXPECT_TRUE(editor.moves.empty());
    EXPECT_FALSE(smoother.linkRunning()) << "paused once nothing moves";
    // A jump while the engine still glides keeps the link running.
    editor.textFrames = 2;
    smoother.startLink();
    // A jump pauses the link only if no text glide is active; here two text frames are still to
    // run.
    smoother.scrollTo({0, 40});
    EXPECT_TRUE(smoother.linkRunning());
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(smoother.linkRunning());
    // A jump with no text glides pauses it.
    smoother.glideTo({0, 100});
    smoother.scrollTo({0, 60});
    EXPECT_FALSE(smoother.linkRunning());
}

TEST(ScrollSmootherTest, ALiveScrollEndsTheGlideWithoutSettlingAndKeepsLaterTargets)
{
    ManualClock clock;
    Editor editor;
    ScrollSmoother smoother(editor.surface(), &clock);
    int settles = 0;
    smoother.onSettle = [&] { ++settles; };
    smoother.glideTo({0, 300});
    // One frame runs first, so the suspend interrupts a glide already under way.
    clock.advance(std::chrono::milliseconds(17));
    smoother.suspend();
    EXPECT_FALSE(smoother.linkRunning());
    smoother.glideTo({0, 200});
    EXPECT_FALSE(smoother.linkRunning()) << "a suspended glide only stores its target";
    EXPECT_EQ(smoother.target, (Point{0, 200}));
    clock.advance(std::chrono::seconds(1));
    // Neither the interrupted glide nor the target stored afterwards counts as an arrival.
    EXPECT_EQ(settles, 0);
    EXPECT_EQ(smoother.suspendCount, 1);
}

} // namespace
} // namespace tamb
