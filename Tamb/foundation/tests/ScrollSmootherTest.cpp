#include "foundation/ScrollSmoother.h"

#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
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

    ScrollSmoother::Surface surface()
    {
        ScrollSmoother::Surface surface;
        surface.alive = [this] { return alive; };
        surface.origin = [this] { return origin; };
        surface.clipSize = [] { return Point{400, 300}; };
        surface.constrain = [](Point point) { return Point{0, std::clamp(point.y, 0.0, 2700.0)}; };
        surface.scrollTo = [this](Point point) {
            origin = point;
            moves.push_back(point);
        };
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
    clock.advance(std::chrono::milliseconds(17));
    ASSERT_EQ(clip.moves.size(), 1u);
    EXPECT_NEAR(clip.moves[0].y, 200 * 0.24, 0.5);
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(clip.origin, (Point{0, 200}));
    EXPECT_EQ(settles, 1);
    EXPECT_EQ(ticks, int(clip.moves.size()));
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
    smoother.glideTo({0, 1000.3});
    EXPECT_FALSE(smoother.viewportGliding);
    ASSERT_EQ(clip.moves.size(), 1u);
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
    smoother->scrollTo({0, 10});
    EXPECT_TRUE(clip.moves.empty());
    EXPECT_FALSE(smoother->hasLink());
    // A frame due after the smoother went does nothing.
    clip.alive = true;
    smoother->glideTo({0, 100});
    smoother.reset();
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(clip.moves.empty());
}

} // namespace
} // namespace tamb
