/*
 * Exercises the operations that split, insert, remove, replace and re-weight a pane layout tree,
 * then the queries that read one. Tables of rows build trees through L, H and V, and describe
 * turns a result back into text, so the expected layouts are plain strings with normalized
 * weights. Those strings leave split ids out, so a separate test checks which ids survive. Two
 * shared constant trees, one flat and one nested, feed many rows; operations return new layouts,
 * so no row can disturb another.
 */
#include "foundation/panes/PaneLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

namespace tamb {
namespace {

// Panes A to H with fixed ids, and trees written as H(...) / V(...), so a
// row reads like the layout it describes.
Uuid paneID(char name)
{
    Uuid::Bytes bytes{};
    bytes[15] = uint8_t(name);
    return Uuid(bytes);
}

const Uuid A = paneID('A'), B = paneID('B'), C = paneID('C'), D = paneID('D'), E = paneID('E'), N = paneID('N');

PaneLayout L(char name) { return PaneLayout::leaf(paneID(name)); }

// Split ids are fixed too, so rows can address splits: S1, S2, ...
Uuid splitID(int n)
{
    Uuid::Bytes bytes{};
    // Marks the id as a split, so nameOf can tell it from a pane id, whose first byte is 0.
    bytes[0] = 0x5;
    bytes[15] = uint8_t(n);
    return Uuid(bytes);
}

// Weights need not sum to 1, since makeSplit normalizes them: {1, 3} becomes 1/4 and 3/4. A single
// child comes back as that child and drops the split, and a child split along the same axis is
// merged in, so a tree written here may come out flatter than it reads.
PaneLayout H(int id, std::vector<double> weights, std::vector<PaneLayout> children)
{
    return PaneLayout::makeSplit(splitID(id), SplitOrientation::Horizontal, std::move(weights), std::move(children));
}

PaneLayout V(int id, std::vector<double> weights, std::vector<PaneLayout> children)
{
    return PaneLayout::makeSplit(splitID(id), SplitOrientation::Vertical, std::move(weights), std::move(children));
}

std::string nameOf(const Uuid &id)
{
    const auto &bytes = id.bytes();
    // Split ids are recognised first. Otherwise the first fifteen bytes must be zero for the last
    // one to count as a letter; an id of neither form prints as a question mark.
    if (bytes[0] == 0x5) return "S" + std::to_string(bytes[15]);
    bool small = true;
    for (size_t i = 0; i < 15; ++i) small = small && bytes[i] == 0;
    return small ? std::string(1, char(bytes[15])) : "?";
}

// Denominators are tried from the smallest, so 0.5 prints as 1/2 rather than 2/4, and the
// tolerance absorbs the rounding left by normalizing and multiplying weights.
std::string weightText(double w)
{
    // Thirds and sixths print as fractions, so rows stay readable.
    for (int d : {2, 3, 4, 5, 6, 8, 9, 10, 12})
        for (int n = 1; n < d; ++n)
            if (std::abs(w - double(n) / d) < 1e-9) return std::to_string(n) + "/" + std::to_string(d);
    // Reached by weights outside the listed fractions, such as 0.15, which is 3/20.
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", w);
    return text;
}

// "H[A 1/2, B 1/2]": axis, then each child with its weight. Split ids are
// left out: they are fresh wherever an operation makes a split.
std::string describe(const PaneLayout &layout)
{
    if (const auto *leaf = layout.asLeaf()) return nameOf(leaf->paneID);
    const auto *split = layout.asSplit();
    std::string text = split->axis == SplitOrientation::Horizontal ? "H[" : "V[";
    for (size_t i = 0; i < split->children.size(); ++i) {
        if (i) text += ", ";
        text += describe(split->children[i]) + " " + (i < split->weights.size() ? weightText(split->weights[i]) : "?");
    }
    return text + "]";
}

std::string names(const std::vector<Uuid> &ids)
{
    std::string text;
    for (const auto &id : ids) text += nameOf(id);
    return text;
}

// ---- Trees made by operations ----

struct TreeCase {
    // Becomes part of the gtest test name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char *name;
    // Kept as a function so that the operation runs inside the test body, where a failure is
    // reported under the row's name.
    std::function<std::optional<PaneLayout>()> operation;
    std::optional<std::string> expected; // none: the operation does not apply
};

// gtest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const TreeCase &row, std::ostream *os) { *os << row.name; }

class PaneLayoutTrees : public ::testing::TestWithParam<TreeCase> {};

TEST_P(PaneLayoutTrees, GiveTheExpectedLayout)
{
    const auto &row = GetParam();
    const auto result = row.operation();
    // Stops the test on a mismatch, so *row.expected below is reached only when both sides hold a
    // value.
    ASSERT_EQ(result.has_value(), row.expected.has_value()) << (result ? describe(*result) : "none");
    if (result) {
        EXPECT_EQ(describe(*result), *row.expected);
    }
}

const PaneLayout threeAcross = H(1, {1, 1, 1}, {L('A'), L('B'), L('C')});
// H(A, V(B, H(C, D))) with weights that tell children apart.
const PaneLayout nested = H(1, {0.4, 0.6}, {L('A'), V(2, {0.5, 0.5}, {L('B'), H(3, {0.25, 0.75}, {L('C'), L('D')})})});

INSTANTIATE_TEST_SUITE_P(
    Rows, PaneLayoutTrees,
    ::testing::Values(
        // Building and merging.
        TreeCase{"mergeSameAxisChild",
                 [] { return H(9, {0.5, 0.5}, {H(1, {1.0 / 3, 2.0 / 3}, {L('A'), L('B')}), L('N')}); },
                 "H[A 1/6, B 1/3, N 1/2]"},
        TreeCase{"keepCrossAxisChild", [] { return H(9, {1, 1}, {V(1, {1, 3}, {L('A'), L('B')}), L('N')}); },
                 "H[V[A 1/4, B 3/4] 1/2, N 1/2]"},
        TreeCase{"oneChildIsThatChild", [] { return V(9, {0.2}, {L('A')}); }, "A"},
        TreeCase{"noChildrenIsALeafOfTheSplitID", [] { return V(9, {}, {}); }, "S9"},
        TreeCase{"fromTwoIDs",
                 [] { return PaneLayout::fromPaneIDs({A, B}, SplitOrientation::Vertical, 0.25); }, "V[A 1/4, B 3/4]"},
        TreeCase{"fromTwoIDsWithAFractionOutOfRange",
                 [] { return PaneLayout::fromPaneIDs({A, B}, SplitOrientation::Horizontal, 1.5); },
                 "H[A 1/2, B 1/2]"},
        TreeCase{"fromThreeIDsIsAlwaysHorizontal",
                 [] { return PaneLayout::fromPaneIDs({A, B, C}, SplitOrientation::Vertical, 0.25); },
                 "H[A 1/3, B 1/3, C 1/3]"},
        // Splitting a node at an edge.
        TreeCase{"splitRootSplitAtRight", [] { return threeAcross.splitNode(N, splitID(1), SplitEdge::Right); },
                 "H[A 1/6, B 1/6, C 1/6, N 1/2]"},
        TreeCase{"splitRootSplitAtTop", [] { return threeAcross.splitNode(N, splitID(1), SplitEdge::Top); },
                 "V[N 1/2, H[A 1/3, B 1/3, C 1/3] 1/2]"},
        TreeCase{"splitLeafAtLeft", [] { return threeAcross.splitNode(N, B, SplitEdge::Left); },
                 "H[A 1/3, N 1/6, B 1/6, C 1/3]"},
        TreeCase{"splitLeafAtBottom", [] { return threeAcross.splitNode(N, B, SplitEdge::Bottom); },
                 "H[A 1/3, V[B 1/2, N 1/2] 1/3, C 1/3]"},
        TreeCase{"splitInnerSplitAtLeft", [] { return nested.splitNode(N, splitID(2), SplitEdge::Left); },
                 "H[A 2/5, N 3/10, V[B 1/2, H[C 1/4, D 3/4] 1/2] 3/10]"},
        TreeCase{"splitUnknownNode", [] { return threeAcross.splitNode(N, E, SplitEdge::Left); }, std::nullopt},
        TreeCase{"splitSingleLeaf", [] { return L('A').splitNode(N, A, SplitEdge::Bottom); }, "V[A 1/2, N 1/2]"},
        // Inserting beside a pane.
        TreeCase{"insertAlongParentAxis",
                 [] { return threeAcross.insertingLeaf(B, SplitOrientation::Horizontal, false, N); },
                 "H[A 1/3, B 1/6, N 1/6, C 1/3]"},
        TreeCase{"insertBeforeAlongParentAxis",
                 [] { return threeAcross.insertingLeaf(A, SplitOrientation::Horizontal, true, N); },
                 "H[N 1/6, A 1/6, B 1/3, C 1/3]"},
        TreeCase{"insertAcrossParentAxisNests",
                 [] { return threeAcross.insertingLeaf(C, SplitOrientation::Vertical, true, N); },
                 "H[A 1/3, B 1/3, V[N 1/2, C 1/2] 1/3]"},
        TreeCase{"insertBesideARootLeaf",
                 [] { return L('A').insertingLeaf(A, SplitOrientation::Horizontal, false, N); }, "H[A 1/2, N 1/2]"},
        TreeCase{"insertBesideAnAbsentPane",
                 [] { return threeAcross.insertingLeaf(E, SplitOrientation::Horizontal, false, N); }, std::nullopt},
        TreeCase{"insertIntoTheHoldingSplit", [] { return nested.insertingIntoSplit(N, C, splitID(3), true); },
                 "H[A 2/5, V[B 1/2, H[N 1/8, C 1/8, D 3/4] 1/2] 3/5]"},
        TreeCase{"insertIntoASplitNotHoldingThePane",
                 [] { return nested.insertingIntoSplit(N, C, splitID(2), true); }, std::nullopt},
        TreeCase{"insertIntoAnUnknownSplit", [] { return nested.insertingIntoSplit(N, C, splitID(7), true); },
                 std::nullopt},
        // Removing panes: the neighbour takes the room, splits collapse and merge.
        TreeCase{"removeOneOfTwo", [] { return H(1, {1, 3}, {L('A'), L('B')}).removingLeaf(B)->layout; }, "A"},
        TreeCase{"removeTheLastOfThree",
                 [] { return H(1, {0.5, 0.25, 0.25}, {L('A'), L('B'), L('C')}).removingLeaf(C)->layout; },
                 "H[A 2/3, B 1/3]"},
        TreeCase{"removeCollapsesAndMergesIntoTheGrandparent", [] { return nested.removingLeaf(B)->layout; },
                 "H[A 2/5, C 0.15, D 0.45]"},
        TreeCase{"removeFromAnInnerSplit", [] { return nested.removingLeaf(D)->layout; },
                 "H[A 2/5, V[B 1/2, C 1/2] 3/5]"},
        TreeCase{"removeAnAbsentPane",
                 [] { return nested.removingLeaf(E) ? std::optional(nested.removingLeaf(E)->layout) : std::nullopt; },
                 std::nullopt},
        // Replacing and re-weighting.
        TreeCase{"replaceLeafMergesTheNewNode",
                 [] { return threeAcross.replacingLeaf(B, H(5, {1, 1}, {L('N'), L('E')})); },
                 "H[A 1/3, N 1/6, E 1/6, C 1/3]"},
        TreeCase{"replaceAnAbsentLeafChangesNothing",
                 [] { return threeAcross.replacingLeaf(E, L('N')); }, "H[A 1/3, B 1/3, C 1/3]"},
        TreeCase{"replaceASplitNode", [] { return nested.replacingNode(splitID(2), L('N')); }, "H[A 2/5, N 3/5]"},
        TreeCase{"replaceAnAbsentNode", [] { return nested.replacingNode(splitID(8), L('N')); }, std::nullopt},
        TreeCase{"setWeights", [] { return threeAcross.settingWeights(splitID(1), {2, 1, 1}); },
                 "H[A 1/2, B 1/4, C 1/4]"},
        TreeCase{"setWeightsOfTheWrongCount", [] { return threeAcross.settingWeights(splitID(1), {2, 1}); },
                 "H[A 1/3, B 1/3, C 1/3]"},
        TreeCase{"equalizeTheHoldingSplit", [] { return nested.equalizingParent(C); },
                 "H[A 2/5, V[B 1/2, H[C 1/2, D 1/2] 1/2] 3/5]"},
        TreeCase{"equalizeARootLeaf", [] { return L('A').equalizingParent(A); }, "A"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PaneLayoutTrees, SplittingKeepsIdsAndMergingDropsThem)
{
    const auto split = threeAcross.splitNode(N, splitID(1), SplitEdge::Right);
    ASSERT_TRUE(split && split->asSplit());
    EXPECT_NE(split->asSplit()->id, splitID(1)) << "the merged split is the new one; the old id is gone";
    // Without D, split 3 holds just C and collapses into it. Split 2 is rebuilt around that leaf,
    // and splits 1 and 2 can still be addressed by id.
    const auto removed = nested.removingLeaf(D);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->layout.asSplit()->id, splitID(1));
    EXPECT_TRUE(removed->layout.findNode(splitID(2))) << "a rebuilt split keeps its id";
    EXPECT_FALSE(removed->layout.findNode(splitID(3))) << "a collapsed split is gone";
}

// ---- Focus after removal ----

struct FocusCase {
    const char *name;
    PaneLayout layout;
    Uuid removed;
    // Empty where removingLeaf must return nothing: the pane is absent, or it is the only one and
    // its removal would leave no layout.
    std::optional<char> focus;
};

void PrintTo(const FocusCase &row, std::ostream *os) { *os << row.name; }

class PaneLayoutRemovalFocus : public ::testing::TestWithParam<FocusCase> {};

TEST_P(PaneLayoutRemovalFocus, GoesToTheNextSiblingElseThePrevious)
{
    const auto &row = GetParam();
    const auto removal = row.layout.removingLeaf(row.removed);
    ASSERT_EQ(removal.has_value(), row.focus.has_value());
    if (removal) {
        EXPECT_EQ(nameOf(removal->focusPaneID), std::string(1, *row.focus));
    }
}

// Removing A from nested moves on to split 2, whose first leaf is B, and removing B moves to split
// 3, whose first leaf is C. D has no next sibling, so focus falls back to C. The choice is made
// among the siblings in the holding split, even when that split then collapses.
INSTANTIATE_TEST_SUITE_P(
    Rows, PaneLayoutRemovalFocus,
    ::testing::Values(FocusCase{"first", threeAcross, A, 'B'}, FocusCase{"middle", threeAcross, B, 'C'},
                      FocusCase{"last", threeAcross, C, 'B'},
                      FocusCase{"nextIsASplitItsFirstLeaf", nested, A, 'B'},
                      FocusCase{"collapsingSplit", nested, B, 'C'}, FocusCase{"innerLast", nested, D, 'C'},
                      FocusCase{"singleLeaf", L('A'), A, std::nullopt},
                      FocusCase{"absent", nested, E, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Queries ----

TEST(PaneLayoutQueries, DepthsAndNodes)
{
    // Depth counts the splits above the deepest leaf, so a lone leaf is 0 and nested, with H over
    // V over H, is 3.
    EXPECT_EQ(L('A').depth(), 0);
    EXPECT_EQ(threeAcross.depth(), 1);
    EXPECT_EQ(nested.depth(), 3);
    EXPECT_EQ(nested.leafDepth(A), 1);
    EXPECT_EQ(nested.leafDepth(B), 2);
    EXPECT_EQ(nested.leafDepth(D), 3);
    EXPECT_EQ(nested.leafDepth(E), std::nullopt);
    EXPECT_EQ(L('A').leafDepth(A), 0);
    EXPECT_EQ(names(nested.leafIDs()), "ABCD");
    ASSERT_TRUE(nested.findNode(splitID(3)));
    EXPECT_EQ(describe(*nested.findNode(splitID(3))), "H[C 1/4, D 3/4]");
    EXPECT_EQ(nested.findNode(D)->asLeaf()->paneID, D);
    // The result points into the layout itself, not to a copy, so it must not outlive the tree.
    EXPECT_EQ(nested.findNode(splitID(1)), &nested);
    EXPECT_FALSE(nested.findNode(E));
}

TEST(PaneLayoutQueries, SplitHintsNameALeafNeighbour)
{
    using Hint = PaneLayout::SplitHint;
    // The flag says that the pane comes before the named neighbour: A precedes B, while C follows
    // it.
    EXPECT_EQ(threeAcross.splitHint(A), (Hint{SplitOrientation::Horizontal, B, true}));
    EXPECT_EQ(threeAcross.splitHint(C), (Hint{SplitOrientation::Horizontal, B, false}));
    EXPECT_EQ(nested.splitHint(C), (Hint{SplitOrientation::Horizontal, D, true}));
    EXPECT_EQ(nested.splitHint(A), std::nullopt) << "its only neighbour is a split";
    EXPECT_EQ(nested.splitHint(B), std::nullopt);
    EXPECT_EQ(L('A').splitHint(A), std::nullopt);
    EXPECT_EQ(nested.parentSplit(D), (PaneLayout::ParentSplit{splitID(3), SplitOrientation::Horizontal, 1, 2}));
}

struct EdgeCase {
    const char *name;
    PaneLayout layout;
    std::string top, leading, bottom;
    // Where each top-edge pane starts, as a fraction of the layout's width, in the order of top.
    std::vector<double> topOffsets;
};

void PrintTo(const EdgeCase &row, std::ostream *os) { *os << row.name; }

class PaneLayoutEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(PaneLayoutEdges, ListThePanesAlongEachEdge)
{
    const auto &row = GetParam();
    EXPECT_EQ(names(row.layout.topEdgeLeafIDs()), row.top);
    EXPECT_EQ(names(row.layout.leadingEdgeLeafIDs()), row.leading);
    EXPECT_EQ(names(row.layout.bottomEdgeLeafIDs()), row.bottom);
    const auto offsets = row.layout.topEdgeOffsets();
    ASSERT_EQ(offsets.size(), row.topOffsets.size());
    // Compared with a tolerance, as the offsets are built from products and sums of floating-point
    // weights.
    for (size_t i = 0; i < offsets.size(); ++i) EXPECT_NEAR(offsets[i], row.topOffsets[i], 1e-12) << i;
    EXPECT_EQ(offsets.size(), row.layout.topEdgeLeafIDs().size()) << "offsets line up with the top-edge panes";
}

// A horizontal split passes all its children on to the top and bottom edges, a vertical one just
// its first to the top and its last to the bottom; for the leading edge the vertical split passes
// all and the horizontal one its first. In rowOfStacks the right stack starts at 0.5, and its top
// row of equal halves puts D at 0.5 + 0.5 * 0.5 = 0.75.
INSTANTIATE_TEST_SUITE_P(
    Rows, PaneLayoutEdges,
    ::testing::Values(EdgeCase{"leaf", L('A'), "A", "A", "A", {0.0}},
                      EdgeCase{"threeAcross", threeAcross, "ABC", "A", "ABC", {0, 1.0 / 3, 2.0 / 3}},
                      EdgeCase{"nested", nested, "AB", "A", "ACD", {0, 0.4}},
                      EdgeCase{"stackOverRow", V(1, {1, 1}, {L('A'), H(2, {0.25, 0.75}, {L('B'), L('C')})}), "A",
                               "AB", "BC", {0}},
                      EdgeCase{"rowOfStacks",
                               H(1, {0.5, 0.5},
                                 {V(2, {1, 1}, {L('A'), L('B')}), V(3, {1, 1}, {H(4, {1, 1}, {L('C'), L('D')}), L('E')})}),
                               "ACD", "AB", "BE", {0, 0.5, 0.75}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PaneLayoutQueries, SameShapeIgnoresIdsAndWeightsButNotOrder)
{
    const auto a = H(1, {1, 1}, {L('A'), V(2, {1, 1}, {L('B'), L('C')})});
    // Split ids and weights differ from a, but axes, pane ids and child order agree.
    const auto b = H(7, {3, 1}, {L('A'), V(8, {1, 5}, {L('B'), L('C')})});
    EXPECT_TRUE(a.sameShape(b));
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.sameShape(H(1, {1, 1}, {V(2, {1, 1}, {L('B'), L('C')}), L('A')})));
    // The panes and their order agree, but the inner split runs along the root's axis and is
    // merged, leaving three leaves in one row.
    EXPECT_FALSE(a.sameShape(H(1, {1, 1}, {L('A'), H(2, {1, 1}, {L('B'), L('C')})})));
    EXPECT_FALSE(a.sameShape(L('A')));
    // Pane ids do count: two leaves match only if they show the same pane.
    EXPECT_FALSE(L('A').sameShape(L('B')));
    EXPECT_TRUE(L('A').sameShape(L('A')));
    EXPECT_EQ(a, H(1, {1, 1}, {L('A'), V(2, {1, 1}, {L('B'), L('C')})})) << "equality compares ids and weights";
}

} // namespace
} // namespace tamb
