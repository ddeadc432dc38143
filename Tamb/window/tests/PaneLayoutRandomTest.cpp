// Random pane-tree changes checked against plain geometry: whatever the tree
// does to keep itself tidy (merging, collapsing, renormalising), every pane
// must land in the rectangle the geometry gives it, and the tree must keep
// its invariants after every step.
//
// SEED, ITERATIONS and OPERATIONS (environment) reproduce or lengthen a run.

#include "foundation/panes/PaneLayout.h"
#include "foundation/testing/RandomSeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace tamb {
namespace {

// Fractions of the whole layout, with y growing downwards: a pane at the top edge has y 0.
struct Rect {
    double x, y, width, height;
};

// The reference: each pane's rectangle in the unit square, changed by plain
// geometry. Only "which panes make up this node" and "which split holds this
// pane" are read from the tree under test, before the change.
using Frames = std::map<Uuid, Rect>;

// A horizontal split lays its children out along x, a vertical one along y. These three helpers
// hide that choice, so splitBox and removeFromBox are written once for both axes.
double startOf(const Rect &r, SplitOrientation axis) { return axis == SplitOrientation::Horizontal ? r.x : r.y; }
double extentOf(const Rect &r, SplitOrientation axis)
{
    return axis == SplitOrientation::Horizontal ? r.width : r.height;
}
// The other axis keeps its values, so a caller can copy a whole box and narrow it in one
// direction.
void setSpan(Rect &r, SplitOrientation axis, double start, double extent)
{
    if (axis == SplitOrientation::Horizontal) {
        r.x = start;
        r.width = extent;
    } else {
        r.y = start;
        r.height = extent;
    }
}

// The panes of one node tile a rectangle without gaps, so their outermost edges give the node's
// own box. The set must not be empty, and a pane absent from `frames` makes `at` throw.
Rect bounds(const Frames &frames, const std::set<Uuid> &panes)
{
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const auto &pane : panes) {
        const Rect &r = frames.at(pane);
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width);
        y1 = std::max(y1, r.y + r.height);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// The panes of `node` squeezed into `keep` of their box along the axis
// (from its far end when the new pane comes first), the new pane in the rest.
void splitBox(Frames &frames, const std::set<Uuid> &node, SplitOrientation axis, bool newFirst, double keep,
              const Uuid &added)
{
    // Taken before the loop, which overwrites the frames the box is computed from.
    const Rect box = bounds(frames, node);
    const double start = startOf(box, axis), extent = extentOf(box, axis);
    const double kept = extent * keep;
    // With a box from 0.2 to 0.6 and keep 0.25, the old panes end up 0.1 long. If the new pane
    // comes first, they start at 0.5 and it gets 0.2 to 0.5.
    const double keptStart = newFirst ? start + extent - kept : start;
    for (const auto &pane : node) {
        Rect &r = frames[pane];
        // A pane's offset inside the box shrinks by the same factor as its length, so neighbours
        // still touch.
        setSpan(r, axis, keptStart + (startOf(r, axis) - start) * keep, extentOf(r, axis) * keep);
    }
    // Copying the box gives the new pane the node's full size across the axis.
    Rect fresh = box;
    setSpan(fresh, axis, newFirst ? start : start + kept, extent - kept);
    frames[added] = fresh;
}

// The pane's room shared by the other panes of its split, in proportion.
void removeFromBox(Frames &frames, const std::set<Uuid> &split, SplitOrientation axis, const Uuid &gone)
{
    // `split` still includes the pane that goes, so this is the full extent the others must grow
    // to fill.
    const Rect box = bounds(frames, split);
    const double start = startOf(box, axis), extent = extentOf(box, axis);
    const Rect removed = frames.at(gone);
    const double r0 = startOf(removed, axis), width = extentOf(removed, axis);
    // The divisor stays above zero because a split has at least two children with positive
    // weights.
    const double scale = extent / (extent - width);
    frames.erase(gone);
    // Removing 0.25 to 0.5 from a box of 0 to 1 gives scale 4/3, and both edges of the gap map to
    // 1/3. The tolerance keeps a left neighbour's end, which rounding may put just past r0, from
    // being moved back by the removed width.
    auto map = [&](double t) { return t <= r0 + 1e-12 ? start + (t - start) * scale : start + (t - width - start) * scale; };
    for (const auto &pane : split) {
        // Its entry is already erased, and frames[pane] would create it again as a zero rectangle.
        if (pane == gone) continue;
        Rect &r = frames[pane];
        // Mapping both ends works because the removed pane is a direct child of the split and
        // spans it across the axis, so no other pane reaches into the gap.
        const double a = map(startOf(r, axis)), b = map(startOf(r, axis) + extentOf(r, axis));
        setSpan(r, axis, a, b - a);
    }
}

// Turns weights into rectangles from the root down. A child's share is a fraction of its parent's
// rectangle, and the sum of the shares before it gives its start.
void realFrames(const PaneLayout &layout, Rect rect, std::map<Uuid, Rect> &out)
{
    if (const auto *leaf = layout.asLeaf()) {
        out[leaf->paneID] = rect;
        return;
    }
    const auto *split = layout.asSplit();
    double start = 0;
    for (size_t i = 0; i < split->children.size(); ++i) {
        const double share = split->weights[i];
        Rect part = rect;
        if (split->axis == SplitOrientation::Horizontal) {
            part.x = rect.x + start * rect.width;
            part.width = share * rect.width;
        } else {
            part.y = rect.y + start * rect.height;
            part.height = share * rect.height;
        }
        realFrames(split->children[i], part, out);
        start += share;
    }
}

// Parents come before their children, so a split root is the first candidate. A lone leaf adds
// nothing.
void collectSplitIDs(const PaneLayout &layout, std::vector<Uuid> &out)
{
    if (const auto *split = layout.asSplit()) {
        out.push_back(split->id);
        for (const auto &child : split->children) collectSplitIDs(child, out);
    }
}

// A set drops repeats, which is why the test also compares the number of leaves.
std::set<Uuid> leavesOf(const PaneLayout &layout)
{
    auto ids = layout.leafIDs();
    return {ids.begin(), ids.end()};
}

// What every tree built through the operations must hold.
void checkInvariants(const PaneLayout &layout, std::set<Uuid> &seenIDs)
{
    const Uuid &id = layout.nodeID();
    // Leaves and splits are held to one id space, so a pane's id may not reappear on a split. A
    // failed ASSERT leaves only the current call of this helper, so the test has to ask
    // HasFatalFailure afterwards.
    ASSERT_TRUE(seenIDs.insert(id).second) << "id used twice: " << id;
    const auto *split = layout.asSplit();
    if (!split) return;
    ASSERT_GE(split->children.size(), 2u) << layout;
    ASSERT_EQ(split->weights.size(), split->children.size()) << layout;
    double sum = 0;
    for (double w : split->weights) {
        ASSERT_TRUE(std::isfinite(w) && w > 0) << layout;
        sum += w;
    }
    ASSERT_NEAR(sum, 1.0, 1e-9) << layout;
    for (const auto &child : split->children) {
        if (const auto *inner = child.asSplit()) {
            // Axes must alternate from level to level; a child split along its parent's axis
            // should have been merged into the parent.
            ASSERT_NE(inner->axis, split->axis) << "unmerged same-axis child";
        }
        checkInvariants(child, seenIDs);
    }
}

TEST(PaneLayoutRandom, OperationsKeepEveryPaneWhereTheReferencePutsIt)
{
    const auto [seed, iterations, operations] = tamb::testing::randomRunSettings("PaneLayoutRandom", 20261217, 60, 80);
    // Panes and splits are picked by position in a list, not by id, so the choices do not depend
    // on the values of the random ids.
    tamb::testing::RandomPicks random(seed);
    const SplitEdge edges[] = {SplitEdge::Left, SplitEdge::Right, SplitEdge::Top, SplitEdge::Bottom};

    for (int iteration = 0; iteration < iterations; ++iteration) {
        const Uuid first = Uuid::random();
        PaneLayout layout = PaneLayout::leaf(first);
        Frames reference{{first, Rect{0, 0, 1, 1}}};
        std::vector<Uuid> panes{first};
        std::ostringstream log;
        for (int step = 0; step < operations; ++step) {
            // A single pane has no parent split to be removed from, so the tree must grow; at 16
            // panes it must shrink. In between, growth is the likelier choice at 0.6.
            const bool grow = panes.size() < 2 || (panes.size() < 16 && random.chance(0.6));
            const Uuid added = Uuid::random();
            if (grow) {
                const Uuid sibling = panes[random.index(panes.size())];
                const SplitEdge edge = edges[random.index(4)];
                const SplitOrientation axis = axisOf(edge);
                const bool before = isLeadingEdge(edge);
                switch (random.index(4)) {
                case 0: { // beside a pane
                    log << "insert " << edge << " of a pane; ";
                    auto next = layout.insertingLeaf(sibling, axis, before, added);
                    ASSERT_TRUE(next);
                    layout = std::move(*next);
                    // The tree may merge the new pane into a parent split of the same axis. The
                    // rectangles are the same either way: the sibling's room is halved.
                    splitBox(reference, {sibling}, axis, before, 0.5, added);
                    break;
                }
                case 1: { // at the edge of a pane
                    log << "splitNode " << edge << " of a pane; ";
                    auto next = layout.splitNode(added, sibling, edge);
                    ASSERT_TRUE(next);
                    layout = std::move(*next);
                    splitBox(reference, {sibling}, axis, before, 0.5, added);
                    break;
                }
                case 2: { // at the outer edge of a split (or of the whole tree)
                    std::vector<Uuid> splits;
                    collectSplitIDs(layout, splits);
                    // A tree that is still one leaf has no splits, so the root's own id is used.
                    const Uuid node = splits.empty() ? layout.nodeID() : splits[random.index(splits.size())];
                    // Collected before the change, because the reference needs the panes the node
                    // held without the new one.
                    const auto wanted = leavesOf(*layout.findNode(node));
                    log << "splitNode " << edge << " of a split of " << wanted.size() << "; ";
                    auto next = layout.splitNode(added, node, edge);
                    ASSERT_TRUE(next);
                    layout = std::move(*next);
                    splitBox(reference, wanted, axis, before, 0.5, added);
                    break;
                }
                default: { // the leaf replaced by an uneven split
                    // Uneven shares test the scaling of weights when the new split merges into its
                    // parent. The range keeps both weights above zero.
                    const double share = std::uniform_real_distribution<double>(0.05, 0.95)(random.engine);
                    log << "replace a leaf (" << share << "); ";
                    std::vector<PaneLayout> children{PaneLayout::leaf(sibling), PaneLayout::leaf(added)};
                    layout = layout.replacingLeaf(
                        sibling, PaneLayout::makeSplit(Uuid::random(), axis, {share, 1 - share}, std::move(children)));
                    // The children are listed as sibling, then added, so the new pane comes second
                    // whichever edge was drawn; the edge only supplies the axis.
                    splitBox(reference, {sibling}, axis, false, share, added);
                    break;
                }
                }
                panes.push_back(added);
            } else {
                const size_t index = random.index(panes.size());
                const Uuid gone = panes[index];
                log << "remove; ";
                const auto parent = layout.parentSplit(gone);
                ASSERT_TRUE(parent);
                // The reference is updated first: it needs the leaves of the old parent split,
                // which may collapse once the pane is removed.
                removeFromBox(reference, leavesOf(*layout.findNode(parent->splitID)), parent->axis, gone);
                auto removal = layout.removingLeaf(gone);
                ASSERT_TRUE(removal);
                // Focus must pass to another pane, and the check after the move makes sure that
                // pane is in the new tree.
                ASSERT_NE(removal->focusPaneID, gone);
                layout = std::move(removal->layout);
                panes.erase(panes.begin() + long(index));
                ASSERT_TRUE(leavesOf(layout).contains(removal->focusPaneID));
            }

            // The log holds the iteration's operations up to this step, so a failure below, also
            // inside checkInvariants, shows how the tree was built.
            SCOPED_TRACE("seed " + std::to_string(seed) + ", iteration " + std::to_string(iteration) + ", step " +
                         std::to_string(step) + ": " + log.str());
            std::set<Uuid> seen;
            checkInvariants(layout, seen);
            if (HasFatalFailure()) return;
            const auto ids = layout.leafIDs();
            ASSERT_EQ(leavesOf(layout), std::set<Uuid>(panes.begin(), panes.end()));
            // Catches a pane that appears twice, which the set comparison above cannot see.
            ASSERT_EQ(ids.size(), panes.size());
            std::map<Uuid, Rect> real;
            realFrames(layout, {0, 0, 1, 1}, real);
            // The tolerance leaves room for rounding that builds up differently in the two
            // calculations over many steps.
            for (const auto &[pane, rect] : reference) {
                const Rect &got = real.at(pane);
                ASSERT_NEAR(got.x, rect.x, 1e-9);
                ASSERT_NEAR(got.y, rect.y, 1e-9);
                ASSERT_NEAR(got.width, rect.width, 1e-9);
                ASSERT_NEAR(got.height, rect.height, 1e-9);
            }
            // The tree's own queries agree with its shape.
            for (const auto &pane : panes) {
                ASSERT_TRUE(layout.leafDepth(pane));
                ASSERT_LE(*layout.leafDepth(pane), layout.depth());
            }
            const auto top = layout.topEdgeLeafIDs();
            const auto offsets = layout.topEdgeOffsets();
            ASSERT_EQ(top.size(), offsets.size());
            // The two lists run in parallel: offsets[i] is where pane top[i] starts, as a fraction
            // of the full width.
            for (size_t i = 0; i < top.size(); ++i) {
                ASSERT_NEAR(real.at(top[i]).y, 0, 1e-9);
                ASSERT_NEAR(real.at(top[i]).x, offsets[i], 1e-9);
            }
            const std::set<Uuid> topSet(top.begin(), top.end());
            // Checked in both directions: a pane is in the top list exactly when its rectangle
            // starts at y 0.
            for (const auto &[pane, rect] : real) ASSERT_EQ(std::abs(rect.y) < 1e-9, topSet.contains(pane));
            for (const auto &pane : layout.bottomEdgeLeafIDs())
                ASSERT_NEAR(real.at(pane).y + real.at(pane).height, 1, 1e-9);
            for (const auto &pane : layout.leadingEdgeLeafIDs()) ASSERT_NEAR(real.at(pane).x, 0, 1e-9);
            ASSERT_TRUE(layout.sameShape(layout));
        }
    }
}

} // namespace
} // namespace tamb
