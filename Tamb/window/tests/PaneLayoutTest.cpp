/*
 * Checks pane trees against small examples worked out by hand: how weights are normalised, how
 * splits collapse or merge when they are built, and what queries and edits return. Expected
 * weights go through expectWeights, which allows for rounding. Edits return a new layout and leave
 * the one they are called on unchanged, so a test can derive several results from the same
 * constant tree. Ids are random, so expectations compare against the variables that hold them.
 */
#include "foundation/panes/PaneLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamb {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The size check comes first and leaves the helper on a mismatch, so the loop cannot read past the
// shorter list. Exact comparison would be too strict for values such as 1/3.
void expectWeights(const std::vector<double> &actual, const std::vector<double> &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-12) << "weight " << i;
}

// `count` is the number of children asked for and may differ from the number of weights given.
// `expected` has `count` entries, or none when the count is zero or negative.
struct NormalizationCase {
    // Becomes part of the test's name, so it must be unique among the rows and use only letters,
    // digits and underscores.
    const char *name;
    std::vector<double> weights;
    int count;
    std::vector<double> expected;
};

class PaneLayoutNormalization : public ::testing::TestWithParam<NormalizationCase> {};

// A weight that is missing, zero, negative or not finite gets 1/count, and the usable ones share
// the rest in proportion. For {0.2, 0.6} and three children the missing one gets 1/3; the
// remaining 2/3 is divided 1 to 3, giving 1/6 and 1/2.
TEST_P(PaneLayoutNormalization, GivesPositiveWeightsSummingToOne)
{
    const auto &row = GetParam();
    expectWeights(PaneLayout::normalizedWeights(row.weights, row.count), row.expected);
}

// Weights beyond the count are dropped before scaling: {1, 1, 8} for two children gives halves,
// not tenths. Two weights of 1e308 are finite but their plain sum is infinite, and dividing by
// that would give zeros instead of halves.
INSTANTIATE_TEST_SUITE_P(
    Rows, PaneLayoutNormalization,
    ::testing::Values(NormalizationCase{"noChildren", {0.5, 0.5}, 0, {}},
                      NormalizationCase{"negativeCount", {1}, -1, {}},
                      NormalizationCase{"alreadyNormal", {0.25, 0.75}, 2, {0.25, 0.75}},
                      NormalizationCase{"scaled", {1, 3}, 2, {0.25, 0.75}},
                      NormalizationCase{"extraWeightsDropped", {1, 1, 8}, 2, {0.5, 0.5}},
                      NormalizationCase{"allZero", {0, 0, 0}, 3, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
                      NormalizationCase{"missingPadded", {}, 4, {0.25, 0.25, 0.25, 0.25}},
                      // One zero of three: it gets 1/3, the others share 2/3.
                      NormalizationCase{"oneZero", {1, 0, 1}, 3, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
                      NormalizationCase{"oneMissing", {0.2, 0.6}, 3, {1.0 / 6, 0.5, 1.0 / 3}},
                      NormalizationCase{"nonFinite", {nan, inf, 1}, 3, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
                      NormalizationCase{"negative", {-1, 3}, 2, {0.5, 0.5}},
                      NormalizationCase{"overflowingSum", {1e308, 1e308}, 2, {0.5, 0.5}},
                      // A zero among positives takes an even share; the rest scale into what is left.
                      NormalizationCase{"threeOneZero", {3, 1, 0}, 3, {0.5, 1.0 / 6, 1.0 / 3}},
                      NormalizationCase{"twoGivenForThree", {2, 2}, 3, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
                      NormalizationCase{"negativeAndNotANumber", {-1, nan}, 2, {0.5, 0.5}},
                      NormalizationCase{"fourGivenForTwo", {1, 1, 1, 1}, 2, {0.5, 0.5}}),
    [](const auto &info) { return std::string(info.param.name); });

// The split's own id, axis and weight disappear; what remains equals the bare leaf.
TEST(PaneLayout, SplitOfOneChildIsThatChild)
{
    const Uuid pane = Uuid::random();
    EXPECT_EQ(PaneLayout::makeSplit(Uuid::random(), SplitOrientation::Vertical, {0.3}, {PaneLayout::leaf(pane)}),
              PaneLayout::leaf(pane));
}

// The outer weights 1, 2, 1 become 0.25, 0.5, 0.25. The inner split's 0.5 is then divided by its
// own weights: 0.5 × 0.25 = 0.125 and 0.5 × 0.75 = 0.375. The merged node keeps the outer id.
TEST(PaneLayout, SameAxisChildrenMergeWithScaledWeights)
{
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random(), d = Uuid::random();
    const PaneLayout inner = PaneLayout::makeSplit(Uuid::random(), SplitOrientation::Horizontal, {0.25, 0.75},
                                                   {PaneLayout::leaf(b), PaneLayout::leaf(c)});
    const PaneLayout crossed = PaneLayout::makeSplit(Uuid::random(), SplitOrientation::Vertical, {1, 1},
                                                     {PaneLayout::leaf(d), PaneLayout::leaf(a)});
    const Uuid outerID = Uuid::random();
    const PaneLayout outer = PaneLayout::makeSplit(outerID, SplitOrientation::Horizontal, {1, 2, 1},
                                                   {PaneLayout::leaf(a), inner, crossed});
    const auto *split = outer.asSplit();
    ASSERT_TRUE(split);
    EXPECT_EQ(split->id, outerID);
    ASSERT_EQ(split->children.size(), 4u);
    expectWeights(split->weights, {0.25, 0.125, 0.375, 0.25});
    EXPECT_TRUE(split->children[3].isSplit()) << "a split of the other axis stays nested";
    // Leaves are listed depth first in child order, and a pane that occurs twice is listed twice.
    EXPECT_EQ(outer.leafIDs(), (std::vector<Uuid>{a, b, c, d, a}));
}

// A spelling that does not match exactly gives an empty result, not a default axis.
TEST(SplitOrientation, RawNamesAreCaseSensitive)
{
    EXPECT_EQ(splitOrientationFromRaw("vertical"), SplitOrientation::Vertical);
    EXPECT_EQ(splitOrientationFromRaw("horizontal"), SplitOrientation::Horizontal);
    EXPECT_FALSE(splitOrientationFromRaw("Vertical"));
    EXPECT_EQ(rawName(SplitOrientation::Vertical), "vertical");
}

TEST(PaneLayoutQueries, TopEdgeParentSplitAndWeights)
{
    const Uuid p1 = Uuid::random(), p2 = Uuid::random(), p3 = Uuid::random(), outer = Uuid::random(),
               inner = Uuid::random();
    // A vertical split whose first child is a horizontal split of P1 and P2 and whose second is P3.
    const PaneLayout layout = PaneLayout::makeSplit(
        outer, SplitOrientation::Vertical, {0.6, 0.4},
        {PaneLayout::makeSplit(inner, SplitOrientation::Horizontal, {0.5, 0.5},
                               {PaneLayout::leaf(p1), PaneLayout::leaf(p2)}),
         PaneLayout::leaf(p3)});
    // A vertical split stacks its children, so just its first child can touch the top; a
    // horizontal split contributes from all its children.
    EXPECT_EQ(layout.topEdgeLeafIDs(), (std::vector<Uuid>{p1, p2}));
    EXPECT_EQ(PaneLayout::leaf(p1).topEdgeLeafIDs(), (std::vector<Uuid>{p1}));
    // The last two values are the pane's index among the split's children and the number of
    // children. The split reported is the one directly above the pane, not the root.
    EXPECT_EQ(layout.parentSplit(p3), (PaneLayout::ParentSplit{outer, SplitOrientation::Vertical, 1, 2}));
    EXPECT_EQ(layout.parentSplit(p2), (PaneLayout::ParentSplit{inner, SplitOrientation::Horizontal, 1, 2}));
    // A leaf that is the whole tree has no split above it.
    EXPECT_EQ(PaneLayout::leaf(p1).parentSplit(p1), std::nullopt);
    expectWeights(*layout.splitWeights(outer), {0.6, 0.4});
    expectWeights(*layout.settingWeights(outer, {0.75, 0.25}).splitWeights(outer), {0.75, 0.25});
    EXPECT_EQ(layout.settingWeights(outer, {1.0}), layout); // one weight per child or nothing

    const Uuid p4 = Uuid::random();
    // The new pane takes half of its neighbour's weight: P3's 0.4 becomes 0.2 and 0.2, while the
    // first child keeps 0.6. The final false puts the new pane after P3.
    auto inserted = layout.insertingIntoSplit(p4, p3, outer, false);
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->leafIDs(), (std::vector<Uuid>{p1, p2, p3, p4}));
    expectWeights(*inserted->splitWeights(outer), {0.6, 0.2, 0.2});
    // P3 is not a direct child of the inner split, so nothing can be inserted beside it there.
    EXPECT_EQ(layout.insertingIntoSplit(p4, p3, inner, false), std::nullopt);

    const auto replaced = layout.replacingLeaf(p3, PaneLayout::leaf(p4));
    EXPECT_EQ(replaced.leafIDs(), (std::vector<Uuid>{p1, p2, p4}));

    // Removing a leaf: a split left with one child is that child.
    const auto withoutP2 = layout.removingLeaf(p2)->layout;
    EXPECT_EQ(withoutP2.leafIDs(), (std::vector<Uuid>{p1, p3}));
    // The inner split had P1 and P2. With P2 gone it collapses to P1, which takes over the inner
    // split's place and its weight of 0.6 in the outer one.
    EXPECT_EQ(withoutP2.parentSplit(p1), (PaneLayout::ParentSplit{outer, SplitOrientation::Vertical, 0, 2}));
    expectWeights(*withoutP2.splitWeights(outer), {0.6, 0.4});
    // Here the outer split is left with one child, so the inner split becomes the root.
    EXPECT_EQ(layout.removingLeaf(p3)->layout.leafIDs(), (std::vector<Uuid>{p1, p2}));
    EXPECT_FALSE(PaneLayout::leaf(p1).removingLeaf(p1)); // nothing to fall back to
}

TEST(PaneLayoutQueries, FreshLayoutFromPaneIDs)
{
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    // With one pane there is nothing to divide, so the axis and the share have no effect.
    EXPECT_EQ(PaneLayout::fromPaneIDs({a}, SplitOrientation::Vertical, 0.3), PaneLayout::leaf(a));
    auto two = PaneLayout::fromPaneIDs({a, b}, SplitOrientation::Vertical, 0.3);
    ASSERT_TRUE(two.isSplit());
    EXPECT_EQ(two.asSplit()->axis, SplitOrientation::Vertical);
    expectWeights(two.asSplit()->weights, {0.3, 0.7});
    // Three panes are laid out in equal columns, whatever axis and first share were asked for; two
    // panes follow both.
    auto three = PaneLayout::fromPaneIDs({a, b, c}, SplitOrientation::Vertical, 0.3);
    EXPECT_EQ(three.asSplit()->axis, SplitOrientation::Horizontal);
    expectWeights(three.asSplit()->weights, {1.0 / 3, 1.0 / 3, 1.0 / 3});
    // An empty list still gives a leaf, so callers get a tree with a node in it.
    EXPECT_TRUE(PaneLayout::fromPaneIDs({}, SplitOrientation::Horizontal, 0.5).isLeaf());
}

} // namespace
} // namespace tamb
