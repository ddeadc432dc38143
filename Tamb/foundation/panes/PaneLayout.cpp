/*
 * Turns a tree of panes into a changed tree by copying the splits on the way, editing the copies
 * and passing them through `rebuilt` to `makeSplit`. `makeSplit` is where weights are brought back
 * to a sum of 1, same-axis nesting is flattened and one-child splits collapse, so an edit may
 * leave those states behind for it to mend. Recursive edits work from the changed node up to the
 * root, and each ancestor is rebuilt after its child. Queries walk the tree without touching it
 * and mostly take the first match, so they rely on ids being unique within a tree.
 */
#include "foundation/panes/PaneLayout.h"

#include "foundation/RawValues.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace tamb {

std::string_view rawName(SplitOrientation orientation)
{
    return orientation == SplitOrientation::Vertical ? "vertical" : "horizontal";
}

std::optional<SplitOrientation> splitOrientationFromRaw(std::string_view raw)
{
    // Compares against `rawName` of each member, so reading and writing can't drift apart.
    return memberForRaw({SplitOrientation::Horizontal, SplitOrientation::Vertical}, raw,
                        [](SplitOrientation each) { return rawName(each); });
}

std::string_view rawName(SplitEdge edge)
{
    switch (edge) {
    case SplitEdge::Left: return "left";
    case SplitEdge::Right: return "right";
    case SplitEdge::Top: return "top";
    case SplitEdge::Bottom: return "bottom";
    }
    // Reached only by a value outside the four enumerators; the switch has no default, so a
    // compiler can still warn about an unhandled new edge.
    return "left";
}

SplitOrientation axisOf(SplitEdge edge)
{
    return edge == SplitEdge::Left || edge == SplitEdge::Right ? SplitOrientation::Horizontal
                                                               : SplitOrientation::Vertical;
}

bool isLeadingEdge(SplitEdge edge)
{
    return edge == SplitEdge::Left || edge == SplitEdge::Top;
}

PaneLayout PaneLayout::leaf(Uuid paneID)
{
    return PaneLayout(Leaf{paneID});
}

// Unusable entries are first marked as 0, then filled. With {2, 0, 1} and count 3, one zero gets
// the equal share 1/3 and the other two divide the remaining 2/3 in their ratio of 2 to 1, giving
// {4/9, 1/3, 2/9}.
std::vector<double> PaneLayout::normalizedWeights(const std::vector<double> &weights, int count)
{
    if (count <= 0) return {};
    const size_t n = size_t(count);
    std::vector<double> result(n, 0.0);
    for (size_t i = 0; i < n && i < weights.size(); ++i) {
        const double w = weights[i];
        // Tests for finite first, so NaN and infinity become 0 and can't spread through the sum.
        result[i] = std::isfinite(w) && w > 0 ? w : 0.0;
    }
    double sum = 0;
    size_t zeros = 0;
    for (double w : result) {
        sum += w;
        zeros += w == 0 ? 1 : 0;
    }
    if (!(sum > 0) || !std::isfinite(sum)) {
        // Also covers finite weights whose sum overflows: nothing usable.
        std::fill(result.begin(), result.end(), 1.0 / double(n));
        return result;
    }
    if (zeros == 0) {
        for (double &w : result) w /= sum;
    } else {
        const double share = 1.0 / double(n);
        // The part left for usable weights once each zero entry has taken an equal share.
        const double scale = 1.0 - double(zeros) / double(n);
        for (double &w : result) w = w == 0 ? share : scale * w / sum;
    }
    // A last division takes out the rounding error left by the steps above.
    double total = 0;
    for (double w : result) total += w;
    for (double &w : result) w /= total;
    return result;
}

// Flattening multiplies weights down one level. A horizontal split {0.5, 0.5} over leaf A and a
// horizontal split {0.25, 0.75} of B and C becomes {0.5, 0.125, 0.375} over A, B and C. The inner
// split's id is gone afterwards, so an id held by a caller may no longer be found.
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
        // Looks one level down only. That is enough because a child built here has no same-axis
        // split directly below it.
        if (split && split->axis == axis) {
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
    if (mergedChildren.empty()) return leaf(id);
    // The surviving child keeps its own id, and `id` is dropped.
    if (mergedChildren.size() == 1) return std::move(mergedChildren.front());
    mergedWeights = normalizedWeights(mergedWeights, int(mergedChildren.size()));
    return PaneLayout(Split{id, axis, std::move(mergedWeights), std::move(mergedChildren)});
}

// Keeps the split's id and axis unless it collapses. Called after a child was swapped, since the
// new child may share this axis and then has to be merged.
PaneLayout PaneLayout::rebuilt(Split split)
{
    return makeSplit(split.id, split.axis, std::move(split.weights), std::move(split.children));
}

PaneLayout PaneLayout::fromPaneIDs(const std::vector<Uuid> &paneIDs, SplitOrientation axis, double fraction)
{
    if (paneIDs.empty()) return leaf(Uuid::random());
    if (paneIDs.size() == 1) return leaf(paneIDs.front());
    std::vector<PaneLayout> children;
    for (const auto &id : paneIDs) children.push_back(leaf(id));
    // An unusable fraction ends in equal halves: 0 gives {0, 1}, whose zero is filled with 1/2
    // while the other is scaled to 1/2.
    if (paneIDs.size() == 2) return makeSplit(Uuid::random(), axis, {fraction, 1 - fraction}, std::move(children));
    return makeSplit(Uuid::random(), SplitOrientation::Horizontal,
                     std::vector<double>(paneIDs.size(), 1.0 / double(paneIDs.size())), std::move(children));
}

const Uuid &PaneLayout::nodeID() const
{
    if (const Leaf *leaf = asLeaf()) return leaf->paneID;
    return asSplit()->id;
}

// ---- Queries ----

std::vector<Uuid> PaneLayout::leafIDs() const
{
    // An explicit stack replaces recursion. Children are pushed last to first so that the first
    // child is popped next, which gives leaf order. The pointers refer into this tree, which isn't
    // changed during the walk.
    std::vector<Uuid> ids;
    std::vector<const PaneLayout *> stack{this};
    while (!stack.empty()) {
        const PaneLayout *node = stack.back();
        stack.pop_back();
        if (const Leaf *leaf = node->asLeaf()) {
            ids.push_back(leaf->paneID);
        } else if (const Split *split = node->asSplit()) {
            for (auto it = split->children.rbegin(); it != split->children.rend(); ++it) stack.push_back(&*it);
        }
    }
    return ids;
}

const PaneLayout *PaneLayout::findNode(const Uuid &id) const
{
    if (nodeID() == id) return this;
    if (const Split *split = asSplit())
        for (const auto &child : split->children)
            if (const PaneLayout *found = child.findNode(id)) return found;
    return nullptr;
}

std::optional<int> PaneLayout::leafDepth(const Uuid &paneID) const
{
    if (const Leaf *leaf = asLeaf()) return leaf->paneID == paneID ? std::optional(0) : std::nullopt;
    // Each level adds one as the result passes back up, so the count starts at 0 in the leaf
    // itself.
    for (const auto &child : asSplit()->children)
        if (auto found = child.leafDepth(paneID)) return *found + 1;
    return std::nullopt;
}

int PaneLayout::depth() const
{
    const Split *split = asSplit();
    if (!split) return 0;
    int deepest = 0;
    for (const auto &child : split->children) deepest = std::max(deepest, child.depth());
    return 1 + deepest;
}

std::optional<PaneLayout::ParentSplit> PaneLayout::parentSplit(const Uuid &paneID) const
{
    const Split *split = asSplit();
    if (!split) return std::nullopt;
    // Two passes: if a pane id occurs twice, a leaf directly in this split wins over a deeper one,
    // even when the deeper one comes earlier in leaf order.
    for (size_t i = 0; i < split->children.size(); ++i) {
        const Leaf *leaf = split->children[i].asLeaf();
        if (leaf && leaf->paneID == paneID) return ParentSplit{split->id, split->axis, i, split->children.size()};
    }
    for (const auto &child : split->children)
        if (auto found = child.parentSplit(paneID)) return found;
    return std::nullopt;
}

std::optional<PaneLayout::SplitHint> PaneLayout::splitHint(const Uuid &paneID) const
{
    const Split *split = asSplit();
    if (!split) return std::nullopt;
    const auto &children = split->children;
    for (size_t i = 0; i < children.size(); ++i) {
        const Leaf *leaf = children[i].asLeaf();
        if (!leaf || leaf->paneID != paneID) continue;
        // The next sibling is preferred over the previous one. In [A, B, C], B's hint is "before
        // C", and C's is "after B".
        if (i + 1 < children.size() && children[i + 1].isLeaf())
            return SplitHint{split->axis, children[i + 1].asLeaf()->paneID, true};
        if (i > 0 && children[i - 1].isLeaf()) return SplitHint{split->axis, children[i - 1].asLeaf()->paneID, false};
        return std::nullopt; // held here, but with no leaf beside it: the search stops
    }
    for (const auto &child : children)
        if (auto found = child.splitHint(paneID)) return found;
    return std::nullopt;
}

std::optional<std::vector<double>> PaneLayout::splitWeights(const Uuid &splitID) const
{
    const Split *split = asSplit();
    if (!split) return std::nullopt;
    if (split->id == splitID) return split->weights;
    for (const auto &child : split->children)
        if (auto found = child.splitWeights(splitID)) return found;
    return std::nullopt;
}

namespace {

// Children of a split that runs along the edge all touch it, so each is visited; of a split across
// it only the first or last child does. For a horizontal split of A and a vertical split [B, C],
// the top edge gives A, B, the bottom edge A, C and the leading edge just A.
void collectEdge(const PaneLayout &node, SplitOrientation along, bool lastAcross, std::vector<Uuid> &ids)
{
    if (const auto *leaf = node.asLeaf()) {
        ids.push_back(leaf->paneID);
        return;
    }
    const auto *split = node.asSplit();
    if (split->children.empty()) return;
    if (split->axis == along) {
        for (const auto &child : split->children) collectEdge(child, along, lastAcross, ids);
    } else {
        collectEdge(lastAcross ? split->children.back() : split->children.front(), along, lastAcross, ids);
    }
}

} // namespace

std::vector<Uuid> PaneLayout::topEdgeLeafIDs() const
{
    std::vector<Uuid> ids;
    collectEdge(*this, SplitOrientation::Horizontal, false, ids);
    return ids;
}

std::vector<Uuid> PaneLayout::leadingEdgeLeafIDs() const
{
    std::vector<Uuid> ids;
    collectEdge(*this, SplitOrientation::Vertical, false, ids);
    return ids;
}

std::vector<Uuid> PaneLayout::bottomEdgeLeafIDs() const
{
    std::vector<Uuid> ids;
    collectEdge(*this, SplitOrientation::Horizontal, true, ids);
    return ids;
}

// Offsets come in the same order as `topEdgeLeafIDs`. A child reports offsets within its own
// width, which are scaled by its weight and shifted by the weights before it: in {0.5, 0.5} over A
// and a horizontal-topped stack whose top row is {0.5, 0.5} over B and C, the result is 0, 0.5,
// 0.75.
std::vector<double> PaneLayout::topEdgeOffsets() const
{
    const Split *split = asSplit();
    if (!split) return {0.0};
    // Stacked children share the full width, so the top child's offsets need no scaling.
    if (split->axis == SplitOrientation::Vertical)
        return split->children.empty() ? std::vector<double>{} : split->children.front().topEdgeOffsets();
    std::vector<double> offsets;
    double start = 0;
    // Keeps the index inside both vectors should their lengths differ.
    const size_t walked = std::min(split->weights.size(), split->children.size());
    for (size_t i = 0; i < walked; ++i) {
        const double weight = split->weights[i];
        for (double offset : split->children[i].topEdgeOffsets()) offsets.push_back(start + weight * offset);
        start += weight;
    }
    return offsets;
}

// ---- New trees ----

PaneLayout PaneLayout::settingWeights(const Uuid &splitID, const std::vector<double> &weights) const
{
    const Split *split = asSplit();
    if (!split) return *this;
    Split copy = *split;
    // The new weights are stored as given and normalised by `rebuilt`, so {1, 1} ends as {0.5,
    // 0.5}.
    if (split->id == splitID && weights.size() == split->children.size()) copy.weights = weights;
    for (auto &child : copy.children) child = child.settingWeights(splitID, weights);
    return rebuilt(std::move(copy));
}

PaneLayout PaneLayout::replacingLeaf(const Uuid &paneID, const PaneLayout &node) const
{
    // The inserted node isn't searched again, so it may itself contain `paneID`; `insertingLeaf`
    // depends on this. Unlike `replacingNode`, this replaces each leaf with that id.
    if (const Leaf *leaf = asLeaf()) return leaf->paneID == paneID ? node : *this;
    Split copy = *asSplit();
    for (auto &child : copy.children) child = child.replacingLeaf(paneID, node);
    return rebuilt(std::move(copy));
}

std::optional<PaneLayout> PaneLayout::replacingNode(const Uuid &id, const PaneLayout &node) const
{
    // A match at the root returns `node` as it is, without a rebuild.
    if (nodeID() == id) return node;
    const Split *split = asSplit();
    if (!split) return std::nullopt;
    // Stops at the first child that changed, so only the ancestors of the replaced node are
    // rebuilt and the other subtrees are plain copies.
    for (size_t i = 0; i < split->children.size(); ++i) {
        if (auto changed = split->children[i].replacingNode(id, node)) {
            Split copy = *split;
            copy.children[i] = std::move(*changed);
            return rebuilt(std::move(copy));
        }
    }
    return std::nullopt;
}

std::optional<PaneLayout> PaneLayout::insertingLeaf(const Uuid &siblingPaneID, SplitOrientation axis, bool before,
                                                    const Uuid &newPaneID) const
{
    // `replacingLeaf` gives back an unchanged tree for an absent pane, so absence has to be caught
    // here for the caller to learn of it.
    if (!leafDepth(siblingPaneID)) return std::nullopt;
    // Joining the parent directly keeps its id and the weights of the other children.
    if (auto parent = parentSplit(siblingPaneID); parent && parent->axis == axis)
        if (auto inserted = insertingIntoSplit(newPaneID, siblingPaneID, parent->splitID, before)) return inserted;
    std::vector<PaneLayout> children{leaf(siblingPaneID), leaf(newPaneID)};
    if (before) std::swap(children[0], children[1]);
    return replacingLeaf(siblingPaneID, makeSplit(Uuid::random(), axis, {0.5, 0.5}, std::move(children)));
}

std::optional<PaneLayout> PaneLayout::insertingIntoSplit(const Uuid &newPaneID, const Uuid &siblingPaneID,
                                                         const Uuid &splitID, bool before) const
{
    const Split *split = asSplit();
    if (!split) return std::nullopt;
    // A split with the right id but without the sibling as a direct child doesn't end the search;
    // it goes on below.
    if (split->id == splitID) {
        for (size_t i = 0; i < split->children.size(); ++i) {
            const Leaf *leaf = split->children[i].asLeaf();
            if (!leaf || leaf->paneID != siblingPaneID) continue;
            Split copy = *split;
            // Gives one weight per child before indexing, so `weights[i]` exists. Adding after A
            // in {0.5, 0.5} then gives {0.25, 0.25, 0.5}.
            copy.weights = normalizedWeights(split->weights, int(split->children.size()));
            const double half = copy.weights[i] / 2;
            copy.weights[i] = half;
            const size_t at = before ? i : i + 1;
            copy.weights.insert(copy.weights.begin() + long(at), half);
            copy.children.insert(copy.children.begin() + long(at), PaneLayout::leaf(newPaneID));
            return rebuilt(std::move(copy));
        }
    }
    for (size_t i = 0; i < split->children.size(); ++i) {
        if (auto changed = split->children[i].insertingIntoSplit(newPaneID, siblingPaneID, splitID, before)) {
            Split copy = *split;
            copy.children[i] = std::move(*changed);
            return rebuilt(std::move(copy));
        }
    }
    return std::nullopt;
}

PaneLayout PaneLayout::equalizingParent(const Uuid &paneID) const
{
    auto parent = parentSplit(paneID);
    if (!parent) return *this;
    const size_t n = std::max<size_t>(parent->childCount, 1);
    // The list needs exactly one entry per child, or `settingWeights` would keep the old weights.
    return settingWeights(parent->splitID, std::vector<double>(parent->childCount, 1.0 / double(n)));
}

std::optional<PaneLayout::Removal> PaneLayout::removingLeaf(const Uuid &paneID) const
{
    const Split *split = asSplit();
    if (!split) return std::nullopt;
    for (size_t i = 0; i < split->children.size(); ++i) {
        const Leaf *leaf = split->children[i].asLeaf();
        if (!leaf || leaf->paneID != paneID) continue;
        Split copy = *split;
        copy.children.erase(copy.children.begin() + long(i));
        // The remaining weights no longer sum to 1 until `rebuilt` scales them up: {0.5, 0.25,
        // 0.25} without its first entry becomes {0.5, 0.5}.
        if (i < copy.weights.size()) copy.weights.erase(copy.weights.begin() + long(i));
        if (copy.children.empty()) return std::nullopt; // a malformed one-child split
        // After the erase, index `i` holds the next sibling; the clamp picks the previous one when
        // the last child was removed.
        const PaneLayout &neighbour = copy.children[std::min(i, copy.children.size() - 1)];
        // Has to be read before `copy` is moved from, since `neighbour` refers into it.
        const Uuid focus = neighbour.leafIDs().front();
        return Removal{rebuilt(std::move(copy)), focus};
    }
    for (size_t i = 0; i < split->children.size(); ++i) {
        if (auto reduced = split->children[i].removingLeaf(paneID)) {
            Split copy = *split;
            copy.children[i] = std::move(reduced->layout);
            // If the child collapsed to a split along this axis, this rebuild merges it in.
            return Removal{rebuilt(std::move(copy)), reduced->focusPaneID};
        }
    }
    return std::nullopt;
}

// Works on leaves and whole splits alike, as the new split wraps a copy of the node. The wrapper
// may dissolve in its parent: splitting B at its right edge in a horizontal {0.5, 0.5} of A and B
// gives one split {0.5, 0.25, 0.25}.
std::optional<PaneLayout> PaneLayout::splitNode(const Uuid &newPaneID, const Uuid &nodeID, SplitEdge edge) const
{
    const PaneLayout *node = findNode(nodeID);
    if (!node) return std::nullopt;
    std::vector<PaneLayout> children{*node, leaf(newPaneID)};
    if (isLeadingEdge(edge)) std::swap(children[0], children[1]);
    return replacingNode(nodeID, makeSplit(Uuid::random(), axisOf(edge), {0.5, 0.5}, std::move(children)));
}

bool PaneLayout::sameShape(const PaneLayout &other) const
{
    // Child order, axis and pane ids all count, so swapping two panes makes a different shape.
    if (const Leaf *leaf = asLeaf()) return other.asLeaf() && other.asLeaf()->paneID == leaf->paneID;
    const Split *mine = asSplit();
    const Split *theirs = other.asSplit();
    if (!theirs || mine->axis != theirs->axis || mine->children.size() != theirs->children.size()) return false;
    for (size_t i = 0; i < mine->children.size(); ++i)
        if (!mine->children[i].sameShape(theirs->children[i])) return false;
    return true;
}

std::ostream &operator<<(std::ostream &os, const PaneLayout &layout)
{
    if (const auto *leaf = layout.asLeaf()) return os << "leaf(" << leaf->paneID << ")";
    const auto *split = layout.asSplit();
    os << "split(" << rawName(split->axis) << ", [";
    // Weights and children are printed by separate loops, each over its own length.
    for (size_t i = 0; i < split->weights.size(); ++i) os << (i ? ", " : "") << split->weights[i];
    os << "], [";
    for (size_t i = 0; i < split->children.size(); ++i) os << (i ? ", " : "") << split->children[i];
    return os << "])";
}

std::ostream &operator<<(std::ostream &os, SplitEdge edge)
{
    return os << rawName(edge);
}

} // namespace tamb
