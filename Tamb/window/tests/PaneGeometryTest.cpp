/*
 * Pins how a pane layout tree turns into rectangles. The tests start with sharing one extent among
 * weighted children, go on to the pane area and the smallest sizes of subtrees, and end with the
 * full layout pass and the insets of each leaf. Lookup lambdas supply the minimums of single panes
 * by their numbered ids. The expected numbers build on a title band of 40 above the area and a
 * default pane minimum of 48.
 */
#include "window/PaneGeometry.h"

#include "PaneLayoutFixtures.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using panetest::id;
using panetest::split;

struct BoundaryCase {
    const char *name;
    std::vector<double> weights;
    std::vector<double> minimums;
    double extent;
    // One entry more than there are weights, from 0 to the full extent; with no weights it is
    // empty, without even the 0.
    std::vector<double> expected;
};

class SplitBoundaries : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(SplitBoundaries, SharesTheExtent)
{
    const auto &row = GetParam();
    const std::vector<double> b = splitBoundaries(row.weights, row.minimums, row.extent);
    ASSERT_EQ(b.size(), row.expected.size());
    for (size_t i = 0; i < b.size(); ++i) EXPECT_DOUBLE_EQ(b[i], row.expected[i]) << "boundary " << i;
}

// Half of 801 is 400.5 and rounds to 401. Minimums summing to 144 cannot fit in 100, so the
// weights drop out and thirds remain. A weight of 0.1 in 300 earns 30, is raised to 48 and leaves
// 252. Rounding applies to the running sum: 33.3 and 66.7 give 33 and 67, so errors do not pile
// up. The last boundary is the extent itself, 100.25 included.
INSTANTIATE_TEST_SUITE_P(
    Rows, SplitBoundaries,
    ::testing::Values(
        BoundaryCase{"halfPointRoundsAwayFromZero", {0.5, 0.5}, {48, 48}, 801, {0, 401, 801}},
        BoundaryCase{"minimumsThatDoNotFitIgnoreWeights", {0.8, 0.1, 0.1}, {48, 48, 48}, 100, {0, 33, 67, 100}},
        BoundaryCase{"smallWeightPinnedToMinimum", {0.9, 0.1}, {48, 48}, 300, {0, 252, 300}},
        BoundaryCase{"pinningRepeatsUntilStable", {0.90, 0.05, 0.05}, {48, 48, 48}, 400, {0, 304, 352, 400}},
        BoundaryCase{"runningSumRoundedNotEachSize", {1, 1, 1}, {0, 0, 0}, 100, {0, 33, 67, 100}},
        BoundaryCase{"lastChildTakesUnroundedRemainder", {0.5, 0.5}, {10, 10}, 100.25, {0, 50, 100.25}},
        BoundaryCase{"zeroMinimumsAndZeroExtent", {0.5, 0.5}, {0, 0}, 0, {0, 0, 0}},
        BoundaryCase{"noWeightsNoBoundaries", {}, {}, 500, {}},
        BoundaryCase{"exactFitOfMinimums", {0.9, 0.1}, {48, 52}, 100, {0, 48, 100}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PaneArea, KeepsTheTitleBandAndAtLeastAPointOfWidth)
{
    struct Row {
        PaneRect bounds;
        PaneRect expected;
    };
    // Bounds shorter than the band give height 0 instead of 30 - 40 = -10, and zero width becomes
    // 1.
    const Row rows[] = {
        {{0, 0, 800, 600}, {0, 40, 800, 560}},
        {{0, 0, 800, 30}, {0, 40, 800, 0}},
        {{0, 0, 0, 600}, {0, 40, 1, 560}},
    };
    for (const Row &row : rows) EXPECT_EQ(paneArea(row.bounds), row.expected) << row.bounds;
}

PaneLayout leaf(uint8_t n) { return PaneLayout::leaf(id(n)); }
constexpr auto Across = SplitOrientation::Horizontal;
constexpr auto Down = SplitOrientation::Vertical;

TEST(MinimumStackHeight, SumsStacksAndTakesTheTallestSideBySide)
{
    EXPECT_EQ(minimumStackHeight(leaf(1)), 48);
    EXPECT_EQ(minimumStackHeight(split(10, Down, {1, 1, 1}, {leaf(1), leaf(2), leaf(3)})), 144);
    // Side by side, the taller child decides: max(48, 48 + 48) = 96.
    const PaneLayout mixed = split(10, Across, {1, 1}, {leaf(1), split(11, Down, {1, 1}, {leaf(2), leaf(3)})});
    EXPECT_EQ(minimumStackHeight(mixed), 96);
}

TEST(PaneDetent, SumsAlongTheSplitAxisAndTakesTheLargestAcross)
{
    // A chat pane (204 wide, 190 tall below the top, 150 on it) beside a
    // stack of two plain panes.
    const PaneLayout tree = split(10, Across, {1, 1}, {leaf(1), split(11, Down, {1, 1}, {leaf(2), leaf(3)})});
    // The three numbers of a pane are its width, its height on the top edge and its height below
    // it. This set picks between the two heights, so it is taken from the whole tree and reused
    // when a subtree is measured alone.
    const std::vector<Uuid> topIDs = tree.topEdgeLeafIDs();
    const std::set<Uuid> top(topIDs.begin(), topIDs.end());
    const PaneMinimumsLookup lookup = [](const Uuid &pane) -> std::optional<PaneMinimums> {
        if (pane == id(1)) return PaneMinimums{204, 150, 190};
        if (pane == id(2) || pane == id(3)) return PaneMinimums{96, 96, 96};
        return std::nullopt;
    };
    EXPECT_EQ(paneDetent(tree, false, top, lookup), 204 + 96);
    EXPECT_EQ(paneDetent(tree, true, top, lookup), 192) << "the taller of the chat and the stack";
    EXPECT_EQ(paneDetent(leaf(1), true, top, lookup), 150) << "the chat on the top edge";
    EXPECT_EQ(paneDetent(tree.asSplit()->children[1], true, top, lookup), 96 + 96);
    EXPECT_EQ(paneDetent(leaf(9), true, top, lookup), 48) << "a pane the window does not know";
    EXPECT_EQ(paneDetent(leaf(1), true, {}, lookup), 190) << "below the top edge";
}

TEST(LayoutPanes, SinglePaneFillsTheAreaAndReachesThroughTheTitleBand)
{
    const PaneLayoutPass pass = layoutPanes(leaf(1), paneArea({0, 0, 800, 600}), {}, {});
    ASSERT_EQ(pass.leaves.size(), 1u);
    EXPECT_EQ(pass.leaves[0].rect, (PaneRect{0, 40, 800, 560}));
    // The host frame grows upward by the band: y drops from 40 to 0 and the height rises from 560
    // to 600.
    EXPECT_EQ(pass.leaves[0].hostFrame, (PaneRect{0, 0, 800, 600}));
    EXPECT_TRUE(pass.dividers.empty());
}

TEST(LayoutPanes, PlacesFramesAndDividersOfANestedTree)
{
    // H(1, V(2, 3)) in 801 × 640.
    const PaneLayout tree = split(10, Across, {1, 1}, {leaf(1), split(11, Down, {1, 1}, {leaf(2), leaf(3)})});
    const PaneLayoutPass pass = layoutPanes(tree, paneArea({0, 0, 801, 640}), {}, {});
    ASSERT_EQ(pass.leaves.size(), 3u);
    EXPECT_EQ(pass.leaves[0].rect, (PaneRect{0, 40, 401, 600}));
    EXPECT_EQ(pass.leaves[0].hostFrame, (PaneRect{0, 0, 401, 640}));
    EXPECT_EQ(pass.leaves[1].rect, (PaneRect{401, 40, 400, 300}));
    EXPECT_EQ(pass.leaves[1].hostFrame, (PaneRect{401, 0, 400, 340}));
    EXPECT_EQ(pass.leaves[2].rect, (PaneRect{401, 340, 400, 300}));
    EXPECT_EQ(pass.leaves[2].hostFrame, pass.leaves[2].rect) << "below the top edge: no title band";

    // The inner split's divider comes first in the list, and the root's follows.
    ASSERT_EQ(pass.dividers.size(), 2u);
    const DividerPlacement &sideBySide = pass.dividers[1];
    EXPECT_EQ(sideBySide.key, (HandleKey{id(10), 0}));
    EXPECT_FALSE(sideBySide.vertical);
    // Centred on the boundary at 401: 401 - 5.5 = 395.5 for a width of 11.
    EXPECT_EQ(sideBySide.frame, (PaneRect{395.5, 0, 11, 640})) << "reaches through the title band";
    EXPECT_EQ(sideBySide.pairStart, 0);
    EXPECT_EQ(sideBySide.pairExtent, 801);
    EXPECT_EQ(sideBySide.minFirst, 48);
    EXPECT_EQ(sideBySide.minSecond, 48) << "side by side every child's minimum is 48";
    EXPECT_EQ(sideBySide.detentFirst, 48);
    EXPECT_EQ(sideBySide.detentSecond, 48) << "unknown panes count 48";

    const DividerPlacement &stacked = pass.dividers[0];
    EXPECT_EQ(stacked.key, (HandleKey{id(11), 0}));
    EXPECT_TRUE(stacked.vertical);
    EXPECT_EQ(stacked.nodeRect, (PaneRect{401, 40, 400, 600}));
    EXPECT_EQ(stacked.frame, (PaneRect{401, 334.5, 400, 11}));
    EXPECT_EQ(pass.topLeafIDs, (std::vector<Uuid>{id(1), id(2)}));
}

TEST(LayoutPanes, LiveWeightsOverrideOnlyWithOneWeightPerChild)
{
    const PaneLayout tree = split(10, Across, {1, 1}, {leaf(1), leaf(2)});
    const PaneRect area = paneArea({0, 0, 1000, 640});
    // A live weight list replaces the stored one when its length matches: 0.25 of 1000 is 250.
    // Three weights for two children are ignored, and the stored halves give 500.
    EXPECT_EQ(layoutPanes(tree, area, {{id(10), {0.25, 0.75}}}, {}).leaves[0].rect.width, 250);
    EXPECT_EQ(layoutPanes(tree, area, {{id(10), {0.25, 0.25, 0.5}}}, {}).leaves[0].rect.width, 500);
}

TEST(LayoutPanes, MarksPanesSmallerThanTheirMinimumCollapsed)
{
    const PaneLayout tree = split(10, Across, {0.9, 0.1}, {leaf(1), leaf(2)});
    const PaneMinimumsLookup lookup = [](const Uuid &pane) -> std::optional<PaneMinimums> {
        if (pane == id(2)) return PaneMinimums{96, 96, 96};
        return std::nullopt; // pane 1 is gone from the model: never collapsed
    };
    const PaneLayoutPass pass = layoutPanes(tree, paneArea({0, 0, 600, 640}), {}, lookup);
    // 0.1 of 600 is 60, above the 48 that would pin it but below the pane's own 96, so the pane
    // keeps its place and is marked. At 1200 it gets 120 and is not.
    EXPECT_EQ(pass.leaves[1].rect.width, 60);
    EXPECT_EQ(pass.collapsed, (std::set<Uuid>{id(2)}));
    const PaneLayoutPass wide = layoutPanes(tree, paneArea({0, 0, 1200, 640}), {}, lookup);
    EXPECT_TRUE(wide.collapsed.empty());
}

TEST(CollectLeafInfo, OnlyPanesOnTheBottomEdgeKeepTheInset)
{
    const PaneLayout tree =
        split(10, Down, {1, 1}, {leaf(1), split(11, Across, {1, 1}, {leaf(2), split(12, Down, {1, 1}, {leaf(3), leaf(4)})})});
    const std::map<Uuid, LeafInfo> info = collectLeafInfo(tree, 30);
    // Pane 1 has a row below it and pane 3 has pane 4, so their inset is 0; panes 2 and 4 reach
    // the bottom and get the full 30. The flag is true just for pane 1, which alone touches the
    // top.
    EXPECT_EQ(info.at(id(1)), (LeafInfo{true, 0}));
    EXPECT_EQ(info.at(id(2)), (LeafInfo{false, 30}));
    EXPECT_EQ(info.at(id(3)), (LeafInfo{false, 0}));
    EXPECT_EQ(info.at(id(4)), (LeafInfo{false, 30}));
}

} // namespace
} // namespace tamb
