/*
 * Checks the tab bar's rules as plain functions of numbers, with no widget or event loop. The
 * reorder and landing tests share one row of three equal tabs, so their expected values can be
 * worked out from the same edges and midpoints. The other tests hand over their own numbers and
 * probe each limit on both sides, since whether a limit itself counts is part of the rule.
 */
#include "window/tabs/TabBarRules.h"

#include "foundation/testing/RowName.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using namespace TabBarRules;

// Three 100-point tabs in a row, 6 apart, starting at 10.
std::vector<std::optional<PaneRect>> threeTabs()
{
    // The tabs span 10 to 110, 116 to 216 and 222 to 322; the tests below count from these edges.
    return {PaneRect{10, 6, 100, 28}, PaneRect{116, 6, 100, 28}, PaneRect{222, 6, 100, 28}};
}

TEST(TabBarRules, TheRowSignatureNamesEveryTabWithItsTitleAndMark)
{
    const Uuid a = *Uuid::parse("11111111-2222-4333-8444-555555555555");
    const Uuid b = *Uuid::parse("66666666-7777-4888-9999-aaaaaaaaaaaa");
    // Ids come out in upper case even when parsed from lower case. The literal is broken after
    // \x01 because a hex escape would otherwise swallow the digits that follow it.
    EXPECT_EQ(rowSignature({{a, "main.c", ""}, {b, "README.md", "preview"}}),
              "11111111-2222-4333-8444-555555555555|main.c|\x01"
              "66666666-7777-4888-9999-AAAAAAAAAAAA|README.md|preview");
    EXPECT_EQ(rowSignature({}), "");
}

struct ReorderCase {
    const char *name;
    size_t index;
    double x;
    size_t expected;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside ReorderCase; without
// it a failing row prints as raw bytes.
void PrintTo(const ReorderCase &row, std::ostream *os) { *os << row.name; }

class Reorder : public ::testing::TestWithParam<ReorderCase> {};

TEST_P(Reorder, SwapsOnceTheCentrePassesThirtyPercentOfANeighbour)
{
    EXPECT_EQ(reorderTarget(GetParam().index, GetParam().x, threeTabs()), GetParam().expected);
}

// Rightwards the limit counts from a neighbour's left edge, 116 + 30 = 146, and leftwards from its
// right edge, 216 - 30 = 186; the limit itself does not swap. 260 is also past 222 + 30 = 252, so
// it crosses two tabs, and 20 is below both 186 and 110 - 30 = 80.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reorder,
    ::testing::Values(ReorderCase{"right at 30 percent", 0, 116 + 30.000001, 1},
                      ReorderCase{"right at 29 percent", 0, 116 + 29, 0},
                      ReorderCase{"right exactly at 30 percent stays", 0, 116 + 30, 0},
                      ReorderCase{"left at 30 percent", 2, 216 - 30.000001, 1},
                      ReorderCase{"left at 29 percent", 2, 216 - 29, 2},
                      ReorderCase{"across two at once", 0, 260, 2},
                      ReorderCase{"back to its own place", 1, 166, 1},
                      ReorderCase{"leftwards over two", 2, 20, 0}),
    tamb::testing::RowName());

TEST(TabBarRules, ANeighbourWithoutAFrameStopsTheScan)
{
    auto frames = threeTabs();
    frames[1].reset();
    // 300 is well past the third tab's limit of 252, yet the missing middle frame is met first and
    // the tab keeps its place.
    EXPECT_EQ(reorderTarget(0, 300, frames), 0u);
    EXPECT_EQ(reorderTarget(2, 20, frames), 2u);
}

TEST(TabBarRules, TheLandingIndexJudgesTabsAfterTheGapWithoutIt)
{
    const auto frames = threeTabs(); // midpoints 60, 166, 272
    EXPECT_EQ(landingIndex(0, frames, std::nullopt, 0), 0u);
    EXPECT_EQ(landingIndex(61, frames, std::nullopt, 0), 1u);
    EXPECT_EQ(landingIndex(400, frames, std::nullopt, 0), 3u);
    // A 120-point gap shown at index 1 pushes the second and third tabs
    // right: their midpoints count 126 points further left.
    EXPECT_EQ(landingIndex(100, frames, size_t(1), 120), 2u) << "60 < 100 and 166 - 126 = 40 < 100";
    // The result is a count, not the place where a scan first fails: the first tab's 60 is not
    // below 50, but the second's shifted 40 is.
    EXPECT_EQ(landingIndex(50, frames, size_t(1), 120), 1u) << "40 < 50 < 60: a tab after the gap counts before one ahead of it";
    EXPECT_EQ(landingIndex(147, frames, size_t(1), 120), 3u) << "272 - 126 = 146 < 147";
    auto missing = frames;
    missing[0].reset();
    EXPECT_EQ(landingIndex(400, missing, std::nullopt, 0), 2u) << "tabs without a frame are not counted";
}

TEST(TabBarRules, TheFollowRuleScrollsAtMostOncePerIntervalAndStopsWithinAPoint)
{
    FollowInputs in;
    in.now = 10;
    in.deadline = 10.5;
    // A tenth of a second since the last scroll is enough for the next one; the 0.03 seconds tried
    // below are not.
    in.lastScroll = 9.9;
    in.overflow = true;
    in.barTrailing = 300;
    in.activeFrame = PaneRect{250, 6, 100, 28};
    EXPECT_EQ(follow(in), Follow::Scroll);
    in.lastScroll = 9.97;
    EXPECT_EQ(follow(in), Follow::Wait);
    in.activeFrame = PaneRect{190, 6, 100, 28}; // maxX 290 = 300 - 11 + 1
    EXPECT_EQ(follow(in), Follow::Off);
    in.activeFrame = PaneRect{250, 6, 100, 28};
    // The deadline itself is already too late.
    in.now = 10.5;
    EXPECT_EQ(follow(in), Follow::Off) << "the window has passed";
    in.now = 10;
    in.overflow = false;
    EXPECT_EQ(follow(in), Follow::Off) << "a fitting bar never follows";
}

TEST(TabBarRules, PressesTurnIntoClicksClosesAndDrags)
{
    EXPECT_FALSE(movedPastThreshold(3, 0)) << "exactly 3 points is a click";
    EXPECT_TRUE(movedPastThreshold(3.01, 0));
    // The straight-line distance decides: 2 and 2 give about 2.83, while 2.2 and 2.2 give about
    // 3.11.
    EXPECT_FALSE(movedPastThreshold(2, 2));
    EXPECT_TRUE(movedPastThreshold(2.2, 2.2));
    EXPECT_TRUE(inCloseSlot(26));
    EXPECT_FALSE(inCloseSlot(26.5));
    // A tab from y 6 to 34: the drag stays within 14 points above and below.
    EXPECT_FALSE(tearsOff(6 - 14, 6, 34));
    EXPECT_FALSE(tearsOff(34 + 14, 6, 34));
    EXPECT_TRUE(tearsOff(6 - 14.5, 6, 34));
    EXPECT_TRUE(tearsOff(34 + 14.5, 6, 34));
}

TEST(TabBarRules, EdgeScrollingStepsBetweenTwoAndAHalfAndTenPoints)
{
    // A 320-point clip over a 900-point row, scrolled to 100.
    EXPECT_EQ(edgeScroll(160, 100, 320, 900), std::nullopt);
    // The zone is 48 points wide and the step grows to 10 with depth: one point in gives 10 / 48,
    // about 0.2, which is raised to 2.5.
    EXPECT_EQ(edgeScroll(320 - 48 + 1, 100, 320, 900), 100 + 2.5) << "a point into the zone: the floor";
    EXPECT_EQ(edgeScroll(320 - 24, 100, 320, 900), 105.0) << "half way in: half a step";
    EXPECT_EQ(edgeScroll(330, 100, 320, 900), 110.0) << "past the edge: a full step";
    EXPECT_EQ(edgeScroll(0, 100, 320, 900), 90.0);
    EXPECT_EQ(edgeScroll(0, 4, 320, 900), 0.0) << "never below zero";
    EXPECT_EQ(edgeScroll(330, 580, 320, 900), std::nullopt) << "stops at the end of the row";
    // The furthest offset is 900 - 320 = 580, so a full step from 575 is cut to 5 points. Already
    // at 580 there is nothing left to scroll, hence no value above.
    EXPECT_EQ(edgeScroll(330, 575, 320, 900), 580.0);
}

TEST(TabBarRules, CapsulesLieBetweenEightyAndTwoHundredEightyPoints)
{
    // What is left of 280 after the fixed parts, 8 + 16 + 5 + 9 = 38; the flag takes another 5 +
    // 19 = 24.
    EXPECT_EQ(Capsule::titleMaxWidth(false), 242);
    EXPECT_EQ(Capsule::titleMaxWidth(true), 218);
    EXPECT_EQ(Capsule::width(10, false), 80);
    EXPECT_EQ(Capsule::width(100, false), 8 + 16 + 5 + 100 + 9);
    EXPECT_EQ(Capsule::width(100, true), 8 + 16 + 5 + 100 + 5 + 19 + 9);
    EXPECT_EQ(Capsule::width(1000, false), 280);
    EXPECT_EQ(Capsule::width(1000, true), 280);
}

} // namespace
} // namespace tamb
