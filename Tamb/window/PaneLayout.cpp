/*
 * Builds and edits an immutable-style tree of panes: the edits are const and hand back a new
 * layout, leaving the one they were called on as it was. Queries walk the tree from the root, and
 * edits copy a split, change or recurse into its children and wrap the copy again.
 * normalizedWeights is the shared step that turns arbitrary numbers into usable shares. makeSplit
 * builds on it to flatten and collapse splits; fromPaneIDs and removingLeaf go through it, while
 * settingWeights, replacingLeaf and insertingBeside keep the tree's shape apart from their own
 * change.
 */
#include "window/PaneLayout.h"

#include <cmath>
#include <ostream>

namespace tamb {

std::string_view rawName(SplitOrientation orientation)
{
    return orientation == SplitOrientation::Vertical ? "vertical" : "horizontal";
}

std::optional<SplitOrientation> splitOrientationFromRaw(std::string_view raw)
{
    if (raw == "horizontal") return SplitOrientation::Horizontal;
    if (raw == "vertical") return SplitOrientation::Vertical;
    return std::nullopt;
}

PaneLayout PaneLayout::leaf(Uuid paneID)
{
    return PaneLayout(Leaf{paneID});
}

// With count 3, {2, 0, 6} becomes {1/6, 1/3, 1/2}: the zero gets an equal third, and the other two
// divide the remaining two thirds in their ratio of 2 to 6.
std::vector<double> PaneLayout::normalizedWeights(const std::vector<double> &weights, int count)
{
    if (count <= 0) return {};
    const size_t n = size_t(count);
    std::vector<double> result(n, 0.0);
    for (size_t i = 0; i < n && i < weights.size(); ++i) {
        const double w = weights[i];
        // Zero doubles as the mark for "no usable weight", so NaN, infinite and negative entries
        // end up treated like missing ones.
        result[i] = std::isfinite(w) && w > 0 ? w : 0.0;
    }
    double sum = 0;
    size_t zeros = 0;
    for (double w : result) {
        sum += w;
        zeros += w == 0 ? 1 : 0;
    }
    // Written as a negation so that a sum of zero, when no entry was usable, takes the equal
    // shares and no division by zero follows.
    if (!(sum > 0) || !std::isfinite(sum)) {
        // Also covers finite weights whose sum overflows: nothing usable.
        std::fill(result.begin(), result.end(), 1.0 / double(n));
        return result;
    }
    if (zeros == 0) {
        for (double &w : result) w /= sum;
    } else {
        const double share = 1.0 / double(n);
        const double scale = 1.0 - double(zeros) / double(n);
        for (double &w : result) w = w == 0 ? share : scale * w / sum;
    }
    // The second pass takes out the rounding error left by the scaling above.
    double total = 0;
    for (double w : result) total += w;
    for (double &w : result) w /= total;
    return result;
}

// A horizontal split weighted {0.5, 0.5} whose second child is a horizontal split weighted {0.25,
// 0.75} becomes one split of three weighted {0.5, 0.125, 0.375}. The inner split's id disappears.
// Merging goes one level deep, so a merged child's own children are taken as they are.
PaneLayout PaneLayout::makeSplit(Uuid id, SplitOrientation axis, std::vector<double> weights,
                                 std::vector<PaneLayout> children)
{
    const std::vector<double> normalized = normalizedWeights(weights, int(children.size()));
    std::vector<double> mergedWeights;
    std::vector<PaneLayout> mergedChildren;
    mergedWeights.reserve(children.size());
    mergedChildren.reserve(children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        // `children` is ours, so a merged split's subtrees move rather than copy.
        Split *split = std::get_if<Split>(&children[i].m_node);
        if (split && split->axis == axis) {
            // The inner weights must sum to 1 before scaling, or the merged children would
            // together take more or less than the share their split had.
            const std::vector<double> inner = normalizedWeights(split->weights, int(split->children.size()));
            for (size_t j = 0; j < split->children.size(); ++j) {
                mergedWeights.push_back(inner[j] * normalized[i]);
                mergedChildren.push_back(std::move(split->children[j]));
            }
        } else {
            mergedWeights.push_back(normalized[i]);
            mergedChildren.push_back(std::move(children[i]));
        }
    }
    // The id and axis passed in are dropped here, so a later lookup by that split id finds
    // nothing.
    if (mergedChildren.size() == 1) return std::move(mergedChildren.front());
    mergedWeights = normalizedWeights(mergedWeights, int(mergedChildren.size()));
    return PaneLayout(Split{id, axis, std::move(mergedWeights), std::move(mergedChildren)});
}

std::vector<Uuid> PaneLayout::leafIDs() const
{
    std::vector<Uuid> ids;
    // An explicit stack replaces recursion. The pointers stay valid because the tree is not
    // changed during the walk.
    std::vector<const PaneLayout *> stack{this};
    while (!stack.empty()) {
        const PaneLayout *node = stack.back();
        stack.pop_back();
        if (const Leaf *leaf = node->asLeaf()) {
            ids.push_back(leaf->paneID);
        } else if (const Split *split = node->asSplit()) {
            // Pushed last to first, so that the first child is popped first and the ids come out
            // in child order.
            for (auto it = split->children.rbegin(); it != split->children.rend(); ++it) stack.push_back(&*it);
        }
    }
    return ids;
}

std::vector<Uuid> PaneLayout::topEdgeLeafIDs() const
{
    if (const Leaf *leaf = asLeaf()) return {leaf->paneID};
    // Not null here: a node holds either a Leaf or a Split, and the leaf case has returned.
    const Split *split = asSplit();
    std::vector<Uuid> ids;
    if (split->children.empty()) return ids;
    if (split->axis == SplitOrientation::Vertical) return split->children.front().topEdgeLeafIDs();
    for (const auto &child : split->children) {
        auto childIDs = child.topEdgeLeafIDs();
        ids.insert(ids.end(), childIDs.begin(), childIDs.end());
    }
    return ids;
}

std::optional<PaneLayout::ParentSplit> PaneLayout::parentSplit(const Uuid &paneID) const
{
    const Split *split = asSplit();
    if (!split) return std::nullopt;
    // Direct children are checked before any subtree, so if an id occurs twice, a leaf directly in
    // this split wins over a deeper one.
    for (size_t i = 0; i < split->children.size(); ++i) {
        const Leaf *leaf = split->children[i].asLeaf();
        if (leaf && leaf->paneID == paneID) return ParentSplit{split->id, split->axis, i, split->children.size()};
    }
    for (const auto &child : split->children)
        if (auto found = child.parentSplit(paneID)) return found;
    return std::nullopt;
}

std::optional<std::vector<double>> PaneLayout::splitWeights(const Uuid &splitID) const
{
    const Split *split = asSplit();
    if (!split) return std::nullopt;
    // Gives the weights as stored, from the first split with this id, parents before their
    // children.
    if (split->id == splitID) return split->weights;
    for (const auto &child : split->children)
        if (auto found = child.splitWeights(splitID)) return found;
    return std::nullopt;
}

PaneLayout PaneLayout::settingWeights(const Uuid &splitID, const std::vector<double> &weights) const
{
    const Split *split = asSplit();
    if (!split) return *this;
    Split copy = *split;
    if (split->id == splitID) {
        // A list of the wrong length is ignored and the copy goes back equal to the original.
        // Otherwise {3, 1} is stored as {0.75, 0.25}.
        if (weights.size() == split->children.size()) copy.weights = normalizedWeights(weights, int(weights.size()));
        return PaneLayout(std::move(copy));
    }
    for (auto &child : copy.children) child = child.settingWeights(splitID, weights);
    return PaneLayout(std::move(copy));
}

// Replaces each leaf with this id, and puts `node` in as it is: a split along its parent's axis
// stays nested, with its own id and weights.
PaneLayout PaneLayout::replacingLeaf(const Uuid &paneID, const PaneLayout &node) const
{
    if (const Leaf *leaf = asLeaf()) return leaf->paneID == paneID ? node : *this;
    Split copy = *asSplit();
    for (auto &child : copy.children) child = child.replacingLeaf(paneID, node);
    return PaneLayout(std::move(copy));
}

PaneLayout PaneLayout::removingLeaf(const Uuid &paneID) const
{
    const Split *split = asSplit();
    // Also ends the recursion: the leaf to remove is skipped by its parent's loop, so a leaf that
    // gets here stays.
    if (!split) return *this;
    const auto weights = normalizedWeights(split->weights, int(split->children.size()));
    std::vector<double> keptWeights;
    std::vector<PaneLayout> kept;
    for (size_t i = 0; i < split->children.size(); ++i) {
        const Leaf *leaf = split->children[i].asLeaf();
        if (leaf && leaf->paneID == paneID) continue;
        // Removal below can collapse a child into a split along this axis, which makeSplit then
        // merges: taking B out of horizontal [A, vertical [B, horizontal [C, D]]] gives horizontal
        // [A, C, D].
        kept.push_back(split->children[i].removingLeaf(paneID));
        keptWeights.push_back(weights[i]);
    }
    if (kept.empty()) return *this;
    // The kept weights no longer sum to 1; makeSplit rescales them. Removing the first of {0.5,
    // 0.3, 0.2} leaves {0.6, 0.4}.
    return makeSplit(split->id, split->axis, std::move(keptWeights), std::move(kept));
}

std::optional<PaneLayout> PaneLayout::insertingBeside(const Uuid &newPaneID, const Uuid &existingPaneID,
                                                      const Uuid &splitID, bool before) const
{
    const Split *split = asSplit();
    if (!split) return std::nullopt;
    Split copy = *split;
    if (split->id == splitID) {
        const auto weights = normalizedWeights(split->weights, int(split->children.size()));
        for (size_t i = 0; i < split->children.size(); ++i) {
            const Leaf *leaf = split->children[i].asLeaf();
            if (!leaf || leaf->paneID != existingPaneID) continue;
            copy.weights = weights;
            const double half = weights[i] / 2;
            // Set before the insertion below, while index i still means the existing leaf.
            // Inserting after the first of {0.6, 0.4} gives {0.3, 0.3, 0.4}, so the other panes
            // keep their size.
            copy.weights[i] = half;
            const size_t at = before ? i : i + 1;
            copy.weights.insert(copy.weights.begin() + long(at), half);
            copy.children.insert(copy.children.begin() + long(at), PaneLayout::leaf(newPaneID));
            return PaneLayout(std::move(copy));
        }
        // The named split was found without the pane as a direct child, so the search ends even if
        // the pane sits deeper.
        return std::nullopt;
    }
    for (auto &child : copy.children) {
        if (auto changed = child.insertingBeside(newPaneID, existingPaneID, splitID, before)) {
            child = std::move(*changed);
            return PaneLayout(std::move(copy));
        }
    }
    return std::nullopt;
}

PaneLayout PaneLayout::fromPaneIDs(const std::vector<Uuid> &paneIDs, bool vertical, double fraction)
{
    if (paneIDs.empty()) return leaf(Uuid::random());
    if (paneIDs.size() == 1) return leaf(paneIDs.front());
    std::vector<PaneLayout> children;
    for (const auto &id : paneIDs) children.push_back(leaf(id));
    if (paneIDs.size() == 2)
        return makeSplit(Uuid::random(), vertical ? SplitOrientation::Vertical : SplitOrientation::Horizontal,
                         {fraction, 1 - fraction}, std::move(children));
    return makeSplit(Uuid::random(), SplitOrientation::Horizontal,
                     std::vector<double>(paneIDs.size(), 1.0 / double(paneIDs.size())), std::move(children));
}

// Recursive text form, such as split(horizontal, [0.5, 0.5], [leaf(...), leaf(...)]).
std::ostream &operator<<(std::ostream &os, const PaneLayout &layout)
{
    if (const auto *leaf = layout.asLeaf()) return os << "leaf(" << leaf->paneID << ")";
    const auto *split = layout.asSplit();
    os << "split(" << rawName(split->axis) << ", [";
    for (size_t i = 0; i < split->weights.size(); ++i) os << (i ? ", " : "") << split->weights[i];
    os << "], [";
    for (size_t i = 0; i < split->children.size(); ++i) os << (i ? ", " : "") << split->children[i];
    return os << "])";
}

} // namespace tamb
