/*
 * Checks how a divider drag turns pointer positions into the first child's share of a pair, and
 * the helpers around it: snapping to other dividers, resharing weights and placing the visible
 * line. Most drag tests build a drag with pairDrag, call begin with the divider's position and
 * feed pointer positions through step. A drag remembers whether a detent was broken, so the order
 * of the steps is part of what is tested.
 */
#include "window/DividerDrag.h"

#include "PaneLayoutFixtures.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using panetest::id;

// A side-by-side pair filling 0…600 with hard minimums 48 and detents 200
// (first) and 150 (second); the divider starts at 300.
DividerDrag pairDrag(double detentFirst = 200, double detentSecond = 150)
{
    // The placement is filled in by hand, without a layout. pairStart is 0, so the fraction times
    // the extent is directly the divider's position.
    DividerDrag drag;
    drag.placement.key = {id(1), 0};
    drag.placement.vertical = false;
    drag.placement.nodeRect = {0, 40, 600, 500};
    drag.placement.pairStart = 0;
    drag.placement.pairExtent = 600;
    drag.placement.minFirst = 48;
    drag.placement.minSecond = 48;
    drag.placement.detentFirst = detentFirst;
    drag.placement.detentSecond = detentSecond;
    return drag;
}

// Stands in the snap argument where no other divider should pull: the position comes back as it
// went in.
double noSnap(double position) { return position; }

// Pointer positions in order and where the divider ends up after each: the
// state of one drag carries from row to row.
struct DragStep {
    double pointer;
    double expectedFirst;
};

void runSteps(DividerDrag &drag, const std::vector<DragStep> &steps)
{
    for (const DragStep &s : steps) {
        const std::optional<double> fraction = drag.step(s.pointer, noSnap);
        // A failed assertion leaves only this helper, so the remaining steps are skipped but the
        // calling test goes on.
        ASSERT_TRUE(fraction);
        EXPECT_DOUBLE_EQ(*fraction * drag.placement.pairExtent, s.expectedFirst) << "pointer at " << s.pointer;
    }
}

TEST(DividerDrag, SticksAtTheFirstDetentAndBreaksAwayPast28Points)
{
    DividerDrag drag = pairDrag();
    drag.begin(300);
    // The detent holds the divider at 200 until the pointer is more than 28 points below it. Once
    // broken it stays so until the pointer is back above 200, which is why 190 gives 190 the first
    // time and 200 the second.
    runSteps(drag, {
        {250, 250}, // free above the detent
        {200, 200},
        {180, 200}, // 20 points in: sticks
        {172, 200}, // exactly 28: still sticks
        {171, 171}, // 29: breaks away
        {120, 120}, // follows the pointer
        {30, 48},   // never below the hard minimum
        {190, 190}, // still broken below the detent
        {210, 210}, // back above: re-armed
        {190, 200}, // sticks again
    });
}

TEST(DividerDrag, SticksAtTheSecondDetentFromTheOtherSide)
{
    DividerDrag drag = pairDrag();
    drag.begin(300);
    // The mirror case: the hold begins at 450 and lasts up to 478, and the hard limit is 600 - 48
    // = 552.
    runSteps(drag, {
        {450, 450}, // limit = 600 - 150
        {470, 450},
        {478, 450},
        {479, 479},
        {590, 552}, // the second child keeps its 48
        {460, 460}, // still broken
        {440, 440}, // inside the comfortable range: re-armed
        {470, 450},
    });
}

TEST(DividerDrag, APaneAlreadyInsideItsDetentMovesFreely)
{
    DividerDrag drag = pairDrag();
    // Starting below the detent counts as already broken, otherwise the divider would jump to 200
    // on the first move. Passing 200 at 230 arms it again, so the last 190 sticks.
    drag.begin(120); // the first child is 120 < 200
    EXPECT_TRUE(drag.brokeFirst);
    runSteps(drag, {{110, 110}, {190, 190}, {230, 230}, {190, 200}});
    DividerDrag second = pairDrag();
    second.begin(500); // the second child is 100 < 150
    EXPECT_TRUE(second.brokeSecond);
    runSteps(second, {{520, 520}});
}

TEST(DividerDrag, DetentsThatLeaveNoRoomAreIgnored)
{
    // Together the detents ask for 700 of 600 points, so no position satisfies both and the
    // pointer is followed as it is.
    DividerDrag drag = pairDrag(400, 300); // 400 >= 600 - 300
    drag.begin(300);
    runSteps(drag, {{250, 250}, {350, 350}});
}

TEST(DividerDrag, WhenBothMinimumsDoNotFitTheFirstWins)
{
    // Zero detents leave just the hard minimums, which need 96 of the 80 points. Both pointers end
    // at 48, leaving the second child 32.
    DividerDrag drag = pairDrag(0, 0);
    drag.placement.pairExtent = 80;
    drag.placement.nodeRect.width = 80;
    drag.begin(40);
    runSteps(drag, {{10, 48}, {70, 48}});
}

TEST(DividerDrag, IgnoresStepsWithoutADragOrExtent)
{
    DividerDrag idle = pairDrag();
    // No begin was called, so there is no drag to step.
    EXPECT_FALSE(idle.step(100, noSnap));
    DividerDrag flat = pairDrag();
    // A share of an extent of zero has no meaning, so step answers none even after begin.
    flat.placement.pairExtent = 0;
    flat.begin(0);
    EXPECT_FALSE(flat.step(100, noSnap));
}

TEST(DividerDrag, SnapsOntoAnotherSplitsLineUnlessAMinimumForbidsIt)
{
    const std::vector<DividerLine> lines{{id(2), false, 305}, {id(3), false, 40}};
    const auto snap = [&](double x) { return dividerSnapTarget(lines, false, id(1), x); };
    DividerDrag drag = pairDrag(0, 0);
    drag.begin(300);
    // 9 points away is close enough to be pulled onto the line at 305.
    EXPECT_DOUBLE_EQ(*drag.step(296, snap) * 600, 305);
    EXPECT_DOUBLE_EQ(*drag.step(294, snap) * 600, 294) << "11 points away";
    // The pointer is 4 points from the line at 40, but 40 is below the minimum of 48.
    EXPECT_DOUBLE_EQ(*drag.step(36, snap) * 600, 48) << "the snap would break the hard minimum";
}

TEST(DividerSnapTarget, PicksTheClosestLineOfAnotherSplitAndOrientation)
{
    const std::vector<DividerLine> lines{
        {id(1), false, 101}, // the dragged split's own gap: never counts
        {id(2), true, 102},  // other orientation
        {id(3), false, 108},
        {id(4), false, 94},  // at 101 as close as 108 but later: loses
        {id(5), false, 88},
    };
    struct Row {
        double position;
        double expected;
    };
    // At 100 the line at 94 is 6 away and 108 is 8 away, so 94 wins. At 101 both are 7 away and
    // the earlier entry wins. 118 is exactly 10 from 108 and still snaps, while 120 and 77 are too
    // far from every line and stay.
    const Row rows[] = {{100, 94}, {101, 108}, {104, 108}, {120, 120}, {118, 108}, {86, 88}, {77, 77}};
    for (const Row &row : rows)
        EXPECT_EQ(dividerSnapTarget(lines, false, id(1), row.position), row.expected) << row.position;
    EXPECT_EQ(dividerSnapTarget(lines, true, id(1), 100), 102);
}

TEST(WeightsWithFraction, ResharesOnlyThePairAtTheGap)
{
    struct Row {
        std::vector<double> weights;
        int gap;
        double fraction;
        std::vector<double> expected;
    };
    // In the second row the pair holds 0.8, which a fraction of 0.25 splits into 0.2 and 0.6,
    // leaving the first weight alone. A gap without a child on both sides returns the weights
    // unchanged.
    const Row rows[] = {
        {{0.5, 0.5}, 0, 0.25, {0.25, 0.75}},
        {{0.2, 0.4, 0.4}, 1, 0.25, {0.2, 0.2, 0.6}},
        {{0.5, 0.5}, 1, 0.25, {0.5, 0.5}},
        {{0.5, 0.5}, -1, 0.25, {0.5, 0.5}},
        {{}, 0, 0.5, {}},
    };
    for (const Row &row : rows) {
        const std::vector<double> w = weightsWithFraction(row.weights, row.gap, row.fraction);
        ASSERT_EQ(w.size(), row.expected.size());
        for (size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], row.expected[i], 1e-12);
    }
}

TEST(DividerLineRect, StopsShortOfCrossingsAndOfTheEdgeInTheDark)
{
    const PaneRect bounds{0, 0, 800, 640};
    struct Row {
        const char *name;
        bool vertical;
        std::optional<PaneRect> frame;
        bool dark;
        PaneRect expected;
    };
    // The line is 1 point wide in the middle of an 11 point strip, hence the 5. Ends at a crossing
    // give up half a point, and ends at the bounds give up 1 in the dark: the last row loses 1 on
    // the left and 0.5 on the right, so 401 becomes 399.5.
    const Row rows[] = {
        {"noContainer", false, std::nullopt, true, {5, 0, 1, 640}},
        {"fullHeightLight", false, PaneRect{395, 0, 11, 640}, false, {5, 0, 1, 640}},
        {"fullHeightDark", false, PaneRect{395, 0, 11, 640}, true, {5, 1, 1, 638}},
        {"endsAtCrossings", false, PaneRect{395, 40, 11, 300}, false, {5, 0.5, 1, 299}},
        {"horizontalLineEdgeAndCrossing", true, PaneRect{0, 300, 401, 11}, true, {1, 5, 399.5, 1}},
    };
    for (const Row &row : rows) {
        // Without a frame the strip's own size still has to be given; 11 by 640 matches the full
        // height rows.
        const double w = row.frame ? row.frame->width : 11, h = row.frame ? row.frame->height : 640;
        EXPECT_EQ(dividerLineRect(w, h, row.vertical, row.frame, bounds, row.dark), row.expected) << row.name;
    }
}

} // namespace
} // namespace tamb
