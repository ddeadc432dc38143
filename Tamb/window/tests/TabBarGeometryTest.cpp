/*
 * Drives the geometry of a scrolling tab row with a fake clip and a clock turned by hand. The
 * tests cover the fades at both ends, the smallest scroll that reveals a tab, and the glide that
 * carries it out. GlideRig owns the clock, the clip and the frame callback; a glide advances when
 * frame() moves the time and fires the callback. TabGlides::running() is shared by all geometries,
 * so a glide left running by one test would upset the counts in another.
 */
#include "window/tabs/TabBarGeometry.h"

#include "foundation/TabGlides.h"
#include "foundation/testing/RowName.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamb {
namespace {

const Uuid kFirst = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid kSecond = *Uuid::parse("66666666-7777-4888-9999-AAAAAAAAAAAA");

// A scrolled row of a fixed document and visible width.
struct FakeClip final : TabRowClip {
    double x = 0;
    double visible = 320;
    // Empty stands for a row whose content width is not known, in which case no tab can be
    // revealed.
    std::optional<double> document = 900.0;
    int scrolls = 0;
    double offset() const override { return x; }
    double visibleWidth() const override { return visible; }
    std::optional<double> contentWidth() const override { return document; }
    void scrollTo(double to) override
    {
        x = to;
        ++scrolls;
    }
};

// Frames fire only when the test says so; time only moves when told.
struct GlideRig {
    double now = 100;
    // Empty while no link exists, so frame() then just moves the clock.
    std::function<void()> tick;
    int linksMade = 0;
    std::shared_ptr<FakeClip> clip = std::make_shared<FakeClip>();
    // Declared last so that it is destroyed first: a link it still owns clears `tick` in its
    // destructor, and its clock reads `now`. Both lambdas keep `this`, so a rig must stay where it
    // was built.
    TabBarGeometry geo{[this] { return now; }, [this](std::function<void()> t) -> std::unique_ptr<FrameLink> {
                           ++linksMade;
                           tick = std::move(t);
                           struct Link final : FrameLink {
                               std::function<void()> *slot;
                               explicit Link(std::function<void()> *s) : slot(s) {}
                               // Ending the link ends the frames, so a stopped glide gets no more
                               // ticks.
                               ~Link() override { *slot = nullptr; }
                           };
                           return std::make_unique<Link>(&tick);
                       }};

    GlideRig()
    {
        // The rig holds the owning pointer; once a test resets it, the geometry finds its clip
        // gone.
        geo.setClip(clip);
        geo.barTrailing = 300;
        geo.viewport = PaneRect{10, 0, 290, 34};
    }
    void frame(double seconds)
    {
        // The time moves first, because the glide reads the clock during the tick.
        now += seconds;
        if (tick) tick();
    }
};

TEST(TabBarGeometry, StartsWithTheTrailingScrimFullAndTheLeadingOneOff)
{
    GlideRig rig;
    EXPECT_EQ(rig.geo.scrimRamp(), 28);
    EXPECT_EQ(rig.geo.leadingScrimRamp(), 0);
    EXPECT_EQ(rig.geo.leadingEdge(), 10);
    EXPECT_EQ(rig.geo.trailingEdge(), 0);
}

struct RampCase {
    double trailingEdge;
    double expected;
};

class TrailingScrim : public ::testing::TestWithParam<RampCase> {};

// The ramp runs from 11 points before the bar's end at 300 to 5 points past it. An edge at 297 is
// 8 of 16 points along, so 5 + 23 × 8/16 = 16.5.
TEST_P(TrailingScrim, RampsFromFiveToTwentyEightOverSixteenPointsOfOverflow)
{
    GlideRig rig;
    rig.geo.setEdges(std::nullopt, GetParam().trailingEdge);
    EXPECT_DOUBLE_EQ(rig.geo.scrimRamp(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Edges, TrailingScrim,
                         ::testing::Values(RampCase{200, 5}, RampCase{289, 5}, RampCase{297, 16.5}, RampCase{305, 28},
                                           RampCase{400, 28}));

class LeadingScrim : public ::testing::TestWithParam<RampCase> {};

// The ramp starts at the viewport's left edge, 10. A leading edge at 2 has scrolled 8 of 16
// points, giving half of 18.
TEST_P(LeadingScrim, RampsToEighteenOverSixteenPointsOfScroll)
{
    GlideRig rig;
    // The row's trailingEdge field carries the leading edge in this suite.
    rig.geo.setEdges(GetParam().trailingEdge, std::nullopt);
    EXPECT_DOUBLE_EQ(rig.geo.leadingScrimRamp(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Edges, LeadingScrim,
                         ::testing::Values(RampCase{12, 0}, RampCase{10, 0}, RampCase{2, 9}, RampCase{-6, 18},
                                           RampCase{-40, 18}));

TEST(TabBarGeometry, AnUnmeasuredStripNeverMovesTheTrailingRamp)
{
    GlideRig rig;
    rig.geo.barTrailing = 0;
    rig.geo.setEdges(std::nullopt, 297);
    EXPECT_EQ(rig.geo.scrimRamp(), 28);
}

TEST(TabBarGeometry, AnEmptySlotMapGivesEdgesOfTenAndZero)
{
    GlideRig rig;
    rig.geo.setEdges(std::nullopt, 297);
    rig.geo.setEdges(-6, std::nullopt);
    rig.geo.setSlotFrames({});
    rig.geo.setEdgesFromSlots();
    EXPECT_EQ(rig.geo.leadingEdge(), 10);
    EXPECT_EQ(rig.geo.trailingEdge(), 0);
    // The trailing ramp keeps its last value when the slots are empty, while the leading one
    // returns to 0 with its edge.
    EXPECT_DOUBLE_EQ(rig.geo.scrimRamp(), 16.5);
    EXPECT_EQ(rig.geo.leadingScrimRamp(), 0);
}

TEST(TabBarGeometry, EqualValuesNotifyNobody)
{
    GlideRig rig;
    int frames = 0, ramps = 0;
    Connection a = rig.geo.slotFramesChanged.connect([&] { ++frames; });
    Connection b = rig.geo.scrimRampChanged.connect([&] { ++ramps; });
    rig.geo.setSlotFrames({{kFirst, PaneRect{10, 6, 100, 28}}});
    rig.geo.setSlotFrames({{kFirst, PaneRect{10, 6, 100, 28}}});
    rig.geo.setEdges(std::nullopt, 200);
    // The edge differs from 200 but the ramp is 5 for both, and listeners hear about the ramp, not
    // the edge.
    rig.geo.setEdges(std::nullopt, 250);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(ramps, 1);
}

// `slot` is where the tab appears in the bar at scroll offset `x`. An empty `expected` means the
// row should not move.
struct RevealCase {
    const char *name;
    PaneRect slot;
    double x;
    std::optional<double> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// RevealCase.
void PrintTo(const RevealCase &row, std::ostream *os) { *os << row.name; }

class RevealOffset : public ::testing::TestWithParam<RevealCase> {};

// A tab must lie between 10 and 289. One that ends at 330 is 41 too far right, so an offset of 40
// becomes 81.
TEST_P(RevealOffset, MovesTheRowTheLeastThatShowsTheTab)
{
    GlideRig rig;
    rig.clip->x = GetParam().x;
    rig.geo.setSlotFrames({{kFirst, GetParam().slot}});
    EXPECT_EQ(rig.geo.revealOffset(kFirst), GetParam().expected);
}

// In the last row the offset 700 is already beyond the furthest scroll, 900 − 320 = 580. Limiting
// the target to 580 would move the row backwards, so it stays put.
INSTANTIATE_TEST_SUITE_P(
    Cases, RevealOffset,
    ::testing::Values(RevealCase{"trailing overflow", PaneRect{280, 6, 50, 28}, 40, 81.0},
                      RevealCase{"inside the strip", PaneRect{100, 6, 80, 28}, 40, std::nullopt},
                      RevealCase{"leading side wins when both stick out", PaneRect{0, 6, 400, 28}, 40, 30.0},
                      RevealCase{"clamped at zero", PaneRect{-30, 6, 80, 28}, 20, 0.0},
                      RevealCase{"half a point is no move", PaneRect{200, 6, 89.5, 28}, 40, std::nullopt},
                      RevealCase{"a row past its end is not pulled back", PaneRect{280, 6, 50, 28}, 700, std::nullopt}),
    tamb::testing::RowName());

TEST(TabBarGeometry, RevealWithoutItsInputsAnswersFalse)
{
    GlideRig rig;
    rig.geo.setSlotFrames({{kFirst, PaneRect{280, 6, 50, 28}}});
    EXPECT_FALSE(rig.geo.revealTab(kSecond)) << "no slot for the tab";
    rig.clip->document.reset();
    EXPECT_FALSE(rig.geo.revealTab(kFirst)) << "no document";
    // Each input is put back before the next is taken away, so one at a time is missing.
    rig.clip->document = 900.0;
    rig.geo.viewport.width = 0;
    EXPECT_FALSE(rig.geo.revealTab(kFirst)) << "no viewport";
    rig.geo.viewport = PaneRect{10, 0, 290, 34};
    rig.clip.reset();
    EXPECT_FALSE(rig.geo.revealTab(kFirst)) << "the clip is gone";
    EXPECT_EQ(rig.linksMade, 0);
}

TEST(TabBarGeometry, AGlideEasesToItsTargetInTwelveFramesAndClearsTheFlag)
{
    GlideRig rig;
    rig.clip->x = 40;
    rig.geo.setSlotFrames({{kFirst, PaneRect{280, 6, 50, 28}}});
    ASSERT_TRUE(rig.geo.revealTab(kFirst));
    EXPECT_GT(TabGlides::running(), 0);
    std::vector<double> positions;
    // The limit of 30 ends the loop even if the glide never finishes.
    for (int i = 0; i < 30 && rig.geo.gliding(); ++i) {
        rig.frame(1.0 / 60);
        positions.push_back(rig.clip->x);
    }
    EXPECT_GE(positions.size(), 12u);
    // The glide lasts 0.2 seconds, which is 12 frames of 1/60. Rounding in the summed times may
    // cost one more.
    EXPECT_LE(positions.size(), 13u);
    EXPECT_DOUBLE_EQ(positions.back(), 81);
    for (size_t i = 1; i < positions.size(); ++i) EXPECT_GE(positions[i], positions[i - 1]);
    EXPECT_GT(positions[10], positions[9]);
    EXPECT_EQ(TabGlides::running(), 0);
}

TEST(TabBarGeometry, AStalledFrameAdvancesTheGlideByAThirtiethOfASecondAtMost)
{
    GlideRig rig;
    rig.clip->x = 0;
    rig.clip->document = 2000.0;
    rig.geo.setSlotFrames({{kFirst, PaneRect{1000, 6, 100, 28}}});
    ASSERT_TRUE(rig.geo.revealTab(kFirst));
    rig.frame(2.0);
    // The two-second gap counts as 1/30 of a second, so progress is 1/6 and the row does not jump
    // to its target.
    EXPECT_DOUBLE_EQ(rig.geo.glideProgress(), (1.0 / 30) / 0.2);
    EXPECT_TRUE(rig.geo.gliding());
}

TEST(TabBarGeometry, AnotherScrollOfOnePointEndsTheGlideWhereTheRowIs)
{
    GlideRig rig;
    rig.clip->x = 40;
    rig.geo.setSlotFrames({{kFirst, PaneRect{280, 6, 50, 28}}});
    ASSERT_TRUE(rig.geo.revealTab(kFirst));
    rig.frame(1.0 / 60);
    const double wrote = rig.clip->x;
    // The glide compares the row's offset with the one it last wrote; a larger difference means
    // something else scrolled the row.
    rig.clip->x = wrote + 0.9;
    rig.frame(1.0 / 60);
    EXPECT_TRUE(rig.geo.gliding()) << "less than a point is the glide's own rounding";
    rig.clip->x += 1.5;
    const double moved = rig.clip->x;
    rig.frame(1.0 / 60);
    EXPECT_FALSE(rig.geo.gliding());
    // The ending glide must not write its own position over the other scroll.
    EXPECT_EQ(rig.clip->x, moved);
}

TEST(TabBarGeometry, ASecondRevealRetargetsTheRunningGlideOnTheSameLink)
{
    GlideRig rig;
    rig.clip->x = 0;
    rig.clip->document = 2000.0;
    rig.geo.setSlotFrames({{kFirst, PaneRect{400, 6, 50, 28}}, {kSecond, PaneRect{800, 6, 50, 28}}});
    ASSERT_TRUE(rig.geo.revealTab(kFirst));
    rig.frame(1.0 / 60);
    rig.frame(1.0 / 60);
    const double here = rig.clip->x;
    ASSERT_TRUE(rig.geo.revealTab(kSecond));
    EXPECT_EQ(rig.linksMade, 1);
    EXPECT_EQ(rig.geo.glideProgress(), 0);
    EXPECT_EQ(rig.geo.glideFrom(), here);
    // The target is measured from the current offset: the second tab ends at 850 and must come
    // back to 289, so the row moves 561 further.
    EXPECT_EQ(rig.geo.glideTo(), here + (850 - 289));
    rig.geo.stopGlide();
}

// The flag is a count over all bars, so stopping one glide must not clear it for the other.
TEST(TabBarGeometry, GlidesOfSeveralBarsKeepTheFlagUntilTheLastStops)
{
    GlideRig one, two;
    one.clip->x = two.clip->x = 40;
    one.geo.setSlotFrames({{kFirst, PaneRect{280, 6, 50, 28}}});
    two.geo.setSlotFrames({{kFirst, PaneRect{280, 6, 50, 28}}});
    ASSERT_TRUE(one.geo.revealTab(kFirst));
    ASSERT_TRUE(two.geo.revealTab(kFirst));
    one.geo.stopGlide();
    EXPECT_GT(TabGlides::running(), 0);
    two.geo.stopGlide();
    EXPECT_EQ(TabGlides::running(), 0);
}

TEST(TabBarGeometry, AGeometryThatGoesStopsItsGlide)
{
    auto rig = std::make_unique<GlideRig>();
    rig->clip->x = 40;
    rig->geo.setSlotFrames({{kFirst, PaneRect{280, 6, 50, 28}}});
    ASSERT_TRUE(rig->geo.revealTab(kFirst));
    // No frame fires after this, so the destructor itself has to take the glide out of the count.
    rig.reset();
    EXPECT_EQ(TabGlides::running(), 0);
}

} // namespace
} // namespace tamb
