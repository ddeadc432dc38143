#include "window/PaneLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamb {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

void expectWeights(const std::vector<double> &actual, const std::vector<double> &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-12) << "weight " << i;
}

struct NormalizationCase {
    const char *name;
    std::vector<double> weights;
    int count;
    std::vector<double> expected;
};

class PaneLayoutNormalization : public ::testing::TestWithParam<NormalizationCase> {};

TEST_P(PaneLayoutNormalization, GivesPositiveWeightsSummingToOne)
{
    const auto &row = GetParam();
    expectWeights(PaneLayout::normalizedWeights(row.weights, row.count), row.expected);
}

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
                      NormalizationCase{"overflowingSum", {1e308, 1e308}, 2, {0.5, 0.5}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PaneLayout, SplitOfOneChildIsThatChild)
{
    const Uuid pane = Uuid::random();
    EXPECT_EQ(PaneLayout::makeSplit(Uuid::random(), SplitOrientation::Vertical, {0.3}, {PaneLayout::leaf(pane)}),
              PaneLayout::leaf(pane));
}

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
    EXPECT_EQ(outer.leafIDs(), (std::vector<Uuid>{a, b, c, d, a}));
}

TEST(SplitOrientation, RawNamesAreCaseSensitive)
{
    EXPECT_EQ(splitOrientationFromRaw("vertical"), SplitOrientation::Vertical);
    EXPECT_EQ(splitOrientationFromRaw("horizontal"), SplitOrientation::Horizontal);
    EXPECT_FALSE(splitOrientationFromRaw("Vertical"));
    EXPECT_EQ(rawName(SplitOrientation::Vertical), "vertical");
}

} // namespace
} // namespace tamb
