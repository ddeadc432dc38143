/*
 * Turns a pane tree and an area into frames for panes and dividers. layoutPanes() starts a
 * recursive walk in which each split gets its cuts from splitBoundaries(), places its children,
 * and then describes its dividers with the minimums and detents that limit a drag. The set of
 * top-edge panes is filled before the walk, since both the pane frames and the detents depend on
 * it. collectLeafInfo() is a separate walk that needs no geometry.
 */
#include "window/PaneGeometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tamb {

PaneRect PaneRect::roundedOutward() const
{
    // Edges are rounded, not sizes: x = 10.4 with width 20.2 ends at 30.6, so the result runs from
    // 10 to 31 and is 21 wide.
    const double left = std::floor(x), top = std::floor(y);
    const double right = std::ceil(x + width), bottom = std::ceil(y + height);
    return {left, top, right - left, bottom - top};
}

std::ostream &operator<<(std::ostream &out, const PaneRect &rect)
{
    return out << "(" << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height << ")";
}

double roundHalfAway(double value)
{
    return std::round(value); // std::round already rounds halves away from zero
}

PaneRect paneArea(const PaneRect &bounds)
{
    // The height may drop to 0 when the bounds are shorter than the title band, but not below.
    return {bounds.x, bounds.y + paneTitleBand, std::max(bounds.width, 1.0),
            std::max(bounds.height - paneTitleBand, 0.0)};
}

std::vector<double> splitBoundaries(const std::vector<double> &weights, const std::vector<double> &minimums,
                                    double extent)
{
    if (weights.empty()) return {};
    const size_t n = weights.size();
    std::vector<double> minimum(n, 0);
    // Children without an entry in the minimums get 0, and surplus entries are ignored.
    for (size_t i = 0; i < n && i < minimums.size(); ++i) minimum[i] = minimums[i];
    const double minSum = std::accumulate(minimum.begin(), minimum.end(), 0.0);

    std::vector<double> size(n, 0);
    if (extent <= minSum) {
        // Two minimums of 48 in an extent of 60 are scaled by 0.625 to 30 each. The check avoids
        // dividing by zero when there are no minimums.
        const double scale = minSum > 0 ? extent / minSum : 0;
        for (size_t i = 0; i < n; ++i) size[i] = minimum[i] * scale;
    } else {
        std::vector<bool> pinned(n, false);
        // Pinning a child takes room from the others and may push another below its minimum, so
        // the shares are worked out again until a round pins nobody. Pins are never undone, which
        // guarantees an end. With extent 300, weights 1, 1, 8 and minimums of 48, the first round
        // gives 30, 30, 240 and pins two; the second gives the third child 204.
        for (;;) {
            double pinnedSum = 0, freeWeight = 0;
            for (size_t i = 0; i < n; ++i) {
                if (pinned[i]) pinnedSum += minimum[i];
                else freeWeight += weights[i];
            }
            bool pinnedAny = false;
            for (size_t i = 0; i < n; ++i) {
                if (pinned[i]) continue;
                // Both sums were taken before this round, so pins made within it do not affect the
                // remaining children until the next one.
                size[i] = freeWeight > 0 ? (extent - pinnedSum) * weights[i] / freeWeight : 0;
                if (size[i] < minimum[i]) {
                    pinned[i] = true;
                    size[i] = minimum[i];
                    pinnedAny = true;
                }
            }
            if (!pinnedAny) break;
        }
    }

    std::vector<double> boundaries(n + 1, 0);
    double running = 0;
    for (size_t k = 1; k < n; ++k) {
        // The sum itself stays unrounded: three equal children in 100 get boundaries at 33, 67 and
        // 100.
        running += size[k - 1];
        boundaries[k] = roundHalfAway(running);
    }
    boundaries[n] = extent;
    return boundaries;
}

double minimumStackHeight(const PaneLayout &node)
{
    const PaneLayout::Split *split = node.asSplit();
    if (!split) return paneHardMinimum;
    // Side-by-side children share one height, so the tallest need decides; stacked children add
    // up.
    if (split->axis == SplitOrientation::Horizontal) {
        if (split->children.empty()) return paneHardMinimum;
        double tallest = 0;
        for (const PaneLayout &child : split->children) tallest = std::max(tallest, minimumStackHeight(child));
        return tallest;
    }
    double sum = 0;
    for (const PaneLayout &child : split->children) sum += minimumStackHeight(child);
    return sum;
}

double paneDetent(const PaneLayout &node, bool vertical, const std::set<Uuid> &topLeafIDs,
                  const PaneMinimumsLookup &minimums)
{
    if (const PaneLayout::Leaf *leaf = node.asLeaf()) {
        const std::optional<PaneMinimums> found = minimums ? minimums(leaf->paneID) : std::nullopt;
        if (!found) return paneHardMinimum;
        if (!vertical) return found->width;
        // A pane on the top edge can have a different minimum height from one lower down, so the
        // set must describe the same tree.
        return topLeafIDs.count(leaf->paneID) ? found->height : found->heightBelowTop;
    }
    const PaneLayout::Split &split = *node.asSplit();
    // For a stacked split whose children need 96 and 120 both ways, the height is 216 and the
    // width 120.
    const bool alongOwnAxis = (split.axis == SplitOrientation::Vertical) == vertical;
    double result = 0;
    for (const PaneLayout &child : split.children) {
        const double value = paneDetent(child, vertical, topLeafIDs, minimums);
        result = alongOwnAxis ? result + value : std::max(result, value);
    }
    return result;
}

namespace {

// Holds references to the caller's weights and lookup, so it must not outlive the call that
// created it.
struct LayoutWalk {
    const LiveWeights &liveWeights;
    const PaneMinimumsLookup &minimums;
    std::set<Uuid> top;
    PaneLayoutPass pass;

    void place(const PaneLayout &node, const PaneRect &rect, bool onTop)
    {
        if (const PaneLayout::Leaf *leaf = node.asLeaf()) {
            placeLeaf(leaf->paneID, rect);
            return;
        }
        const PaneLayout::Split &split = *node.asSplit();
        const size_t n = split.children.size();
        const bool stacked = split.axis == SplitOrientation::Vertical;
        std::vector<double> weights = split.weights;
        // Live weights whose count no longer matches the children are ignored, and the split's own
        // weights apply.
        if (auto live = liveWeights.find(split.id); live != liveWeights.end() && live->second.size() == n)
            weights = live->second;

        // Along a row each child is only guaranteed 48, however many panes it holds; in a stack
        // each child is guaranteed the summed need of its subtree.
        std::vector<double> mins(n, paneHardMinimum);
        if (stacked)
            for (size_t i = 0; i < n; ++i) mins[i] = minimumStackHeight(split.children[i]);
        const double extent = stacked ? rect.height : rect.width;
        const std::vector<double> b = splitBoundaries(weights, mins, extent);
        // A weight count that differs from the child count shows up here. Going on would read past
        // the boundaries, so the whole subtree is left out.
        if (b.size() != n + 1) return; // a malformed split: nothing to place

        for (size_t i = 0; i < n; ++i) {
            const PaneRect childRect = stacked ? PaneRect{rect.x, rect.y + b[i], rect.width, b[i + 1] - b[i]}
                                               : PaneRect{rect.x + b[i], rect.y, b[i + 1] - b[i], rect.height};
            // Every child of a row stays on the top edge, but only the first of a stack does.
            // Recursing before the dividers are added puts those of nested splits ahead of their
            // parent's.
            place(split.children[i], childRect, onTop && (!stacked || i == 0));
        }
        if (n < 2) return;
        // Only dividers between side-by-side children on the top edge reach up through the title
        // band.
        const double band = onTop ? paneTitleBand : 0;
        for (size_t i = 0; i + 1 < n; ++i) {
            DividerPlacement divider;
            divider.key = {split.id, int(i)};
            divider.vertical = stacked;
            divider.nodeRect = rect;
            divider.pairStart = b[i];
            // The pair spans two neighbouring children: with boundaries 0, 100, 250, 400, gap 1
            // starts at 100 and is 300 long.
            divider.pairExtent = b[i + 2] - b[i];
            divider.minFirst = mins[i];
            divider.minSecond = mins[i + 1];
            divider.detentFirst = paneDetent(split.children[i], stacked, top, minimums);
            divider.detentSecond = paneDetent(split.children[i + 1], stacked, top, minimums);
            const double half = dividerHandleThickness / 2;
            // The handle straddles the boundary by 5.5 on each side, so one at 200 covers 194.5 to
            // 205.5.
            divider.frame = stacked ? PaneRect{rect.x, rect.y + b[i + 1] - half, rect.width, dividerHandleThickness}
                                    : PaneRect{rect.x + b[i + 1] - half, rect.y - band, dividerHandleThickness,
                                               rect.height + band};
            pass.dividers.push_back(divider);
        }
    }

    void placeLeaf(const Uuid &paneID, const PaneRect &rect)
    {
        const bool onTop = top.count(paneID) > 0;
        PaneRect host = onTop ? PaneRect{rect.x, rect.y - paneTitleBand, rect.width, rect.height + paneTitleBand} : rect;
        // The exact share is kept beside the rounded host frame, and the collapse check below uses
        // the exact one.
        pass.leaves.push_back({paneID, rect, host.roundedOutward()});
        if (!minimums) return;
        const std::optional<PaneMinimums> found = minimums(paneID);
        if (!found) return;
        const double minHeight = onTop ? found->height : found->heightBelowTop;
        // Falling short in either direction is enough; a pane exactly at its minimum is not
        // collapsed.
        if (rect.width < found->width || rect.height < minHeight) pass.collapsed.insert(paneID);
    }
};

void collectInfo(const PaneLayout &node, double inset, const std::set<Uuid> &top, std::map<Uuid, LeafInfo> &out)
{
    if (const PaneLayout::Leaf *leaf = node.asLeaf()) {
        out[leaf->paneID] = {top.count(leaf->paneID) > 0, inset};
        return;
    }
    const PaneLayout::Split &split = *node.asSplit();
    const bool stacked = split.axis == SplitOrientation::Vertical;
    for (size_t i = 0; i < split.children.size(); ++i) {
        // Only the last child of a stack can touch the bottom edge, while all children of a row
        // can. With an inset of 20 and A above a row of B and C, A gets 0 and both B and C get 20.
        const bool keeps = !stacked || i + 1 == split.children.size();
        collectInfo(split.children[i], keeps ? inset : 0, top, out);
    }
}

} // namespace

PaneLayoutPass layoutPanes(const PaneLayout &tree, const PaneRect &area, const LiveWeights &liveWeights,
                           const PaneMinimumsLookup &minimums)
{
    LayoutWalk walk{liveWeights, minimums, {}, {}};
    walk.pass.topLeafIDs = tree.topEdgeLeafIDs();
    // Must be filled before place() runs, which looks panes up in it for host frames and detents.
    walk.top = std::set<Uuid>(walk.pass.topLeafIDs.begin(), walk.pass.topLeafIDs.end());
    walk.place(tree, area, true);
    // A member of a local is not moved implicitly on return, so without std::move the whole pass
    // would be copied.
    return std::move(walk.pass);
}

std::map<Uuid, LeafInfo> collectLeafInfo(const PaneLayout &tree, double bottomInset)
{
    const std::vector<Uuid> topIDs = tree.topEdgeLeafIDs();
    const std::set<Uuid> top(topIDs.begin(), topIDs.end());
    std::map<Uuid, LeafInfo> out;
    collectInfo(tree, bottomInset, top, out);
    return out;
}

} // namespace tamb
