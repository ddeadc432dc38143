#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/Uuid.h"

namespace tamb {

// The axis of a split: `horizontal` lays children side by side, `vertical`
// stacks them. The raw strings are what stored layouts hold.
enum class SplitOrientation { Horizontal, Vertical };

std::string_view rawName(SplitOrientation orientation);
// Exactly "horizontal" or "vertical" (case-sensitive); anything else gives
// nothing.
std::optional<SplitOrientation> splitOrientationFromRaw(std::string_view raw);

// The four sides of a layout node, in this order.
enum class SplitEdge { Left, Right, Top, Bottom };

std::string_view rawName(SplitEdge edge);
// The axis a new pane at that edge splits along: horizontal for left and
// right, vertical for top and bottom.
SplitOrientation axisOf(SplitEdge edge);
// Whether a new pane at that edge goes before the node (left, top).
bool isLeadingEdge(SplitEdge edge);

// The live split tree of a window's panes: a leaf names a pane by its id; a
// split has an id of its own, an axis, one weight per child (the child's
// share, summing to 1 after normalisation) and its children. A plain value,
// compared by value; every operation returns a new tree.
//
// Leaves are addressed by their pane's id and splits by their own id, in one
// id space. Trees built through makeSplit hold no split with fewer than two
// children and no split directly inside a split of the same axis; every
// operation below rebuilds the splits it touches through makeSplit, so a
// caller never assumes that a node it passed in survives unchanged.
class PaneLayout {
public:
    struct Leaf {
        Uuid paneID;
        friend bool operator==(const Leaf &, const Leaf &) = default;
    };
    struct Split {
        Uuid id;
        SplitOrientation axis = SplitOrientation::Horizontal;
        std::vector<double> weights;
        std::vector<PaneLayout> children;
        friend bool operator==(const Split &, const Split &) = default;
    };

    static PaneLayout leaf(Uuid paneID);
    // The split constructor every tree change goes through: weights are
    // normalised to the number of children, a child that is a split along
    // the same axis is merged in (its children's weights scaled by its own
    // weight), the weights are normalised again, and a split left with one
    // child is that child. No children at all give a leaf carrying `id`
    // (only malformed input gets there).
    static PaneLayout makeSplit(Uuid id, SplitOrientation axis, std::vector<double> weights,
                                std::vector<PaneLayout> children);

    // Brings `weights` to `count` entries that are positive and sum to 1:
    // extra weights are dropped, missing ones and any that are not positive
    // finite numbers are filled in so that such children get an equal share.
    static std::vector<double> normalizedWeights(const std::vector<double> &weights, int count);

    // A first layout over panes in order: no pane a leaf of a fresh id; one
    // pane its leaf; two panes a split of `axis` with weights
    // [fraction, 1 - fraction]; three or more a horizontal split (whatever
    // `axis` says) with equal weights.
    static PaneLayout fromPaneIDs(const std::vector<Uuid> &paneIDs, SplitOrientation axis, double fraction);

    bool isLeaf() const { return std::holds_alternative<Leaf>(m_node); }
    bool isSplit() const { return std::holds_alternative<Split>(m_node); }
    const Leaf *asLeaf() const { return std::get_if<Leaf>(&m_node); }
    const Split *asSplit() const { return std::get_if<Split>(&m_node); }
    // A leaf's pane id, or a split's own id.
    const Uuid &nodeID() const;

    // ---- Queries ----
    // Pane ids in leaf order (depth first, children in order).
    std::vector<Uuid> leafIDs() const;
    // The node with that id (leaf or split); a node is tested before its
    // children. Null when absent; the pointer lives as long as this tree.
    const PaneLayout *findNode(const Uuid &id) const;
    // Splits above the pane's leaf (0 when the tree is that leaf); the first
    // such leaf in leaf order wins.
    std::optional<int> leafDepth(const Uuid &paneID) const;
    // Split levels: 0 for a leaf, else 1 + the deepest child.
    int depth() const;

    // Where a pane's leaf sits: the split holding it directly and its index
    // there. A split's direct children are tested before the search descends.
    struct ParentSplit {
        Uuid splitID;
        SplitOrientation axis;
        size_t childIndex;
        size_t childCount;
        friend bool operator==(const ParentSplit &, const ParentSplit &) = default;
    };
    std::optional<ParentSplit> parentSplit(const Uuid &paneID) const;

    // Enough to put a closed pane back beside a neighbouring leaf: the next
    // sibling when it is a leaf (the pane lies `before` it), else the
    // previous one. None when neither neighbour is a leaf.
    struct SplitHint {
        SplitOrientation axis;
        Uuid sibling;
        bool before;
        friend bool operator==(const SplitHint &, const SplitHint &) = default;
    };
    std::optional<SplitHint> splitHint(const Uuid &paneID) const;

    std::optional<std::vector<double>> splitWeights(const Uuid &splitID) const;

    // Pane ids along the top edge (left to right), the leading edge (top to
    // bottom) and the bottom edge (left to right).
    std::vector<Uuid> topEdgeLeafIDs() const;
    std::vector<Uuid> leadingEdgeLeafIDs() const;
    std::vector<Uuid> bottomEdgeLeafIDs() const;
    // For each top-edge pane, its left end as a fraction of the tree's width.
    std::vector<double> topEdgeOffsets() const;

    // ---- New trees ----
    // That split's weights replaced when `weights` has one per child, kept
    // otherwise; every split is rebuilt.
    PaneLayout settingWeights(const Uuid &splitID, const std::vector<double> &weights) const;
    // The pane's leaf replaced by `node` (unchanged when absent); every split
    // is rebuilt.
    PaneLayout replacingLeaf(const Uuid &paneID, const PaneLayout &node) const;
    // The node of that id (leaf or split) replaced; none when absent.
    std::optional<PaneLayout> replacingNode(const Uuid &id, const PaneLayout &node) const;
    // A new leaf beside the sibling pane: added to the sibling's parent split
    // when that has `axis`, else in a new 50/50 split in the sibling's place.
    std::optional<PaneLayout> insertingLeaf(const Uuid &siblingPaneID, SplitOrientation axis, bool before,
                                            const Uuid &newPaneID) const;
    // A new leaf inside split `splitID` next to its direct child `sibling`
    // (before it, or after): the sibling's weight is halved and the new leaf
    // takes the other half. None when no split of that id holds the sibling.
    std::optional<PaneLayout> insertingIntoSplit(const Uuid &newPaneID, const Uuid &siblingPaneID,
                                                 const Uuid &splitID, bool before) const;
    // Equal weights in the split that holds the pane directly.
    PaneLayout equalizingParent(const Uuid &paneID) const;

    // The tree without a pane, and the pane that should take focus: the first
    // leaf of the removed leaf's next sibling (its previous one when it was
    // last). None for a single-leaf tree or a pane not in the tree.
    struct Removal;
    std::optional<Removal> removingLeaf(const Uuid &paneID) const;

    // The node split in two, the new pane's leaf on `edge` with half the
    // node's extent. None when no node has that id.
    std::optional<PaneLayout> splitNode(const Uuid &newPaneID, const Uuid &nodeID, SplitEdge edge) const;

    // Equal when the panes sit in the same places: split ids and weights are
    // ignored.
    bool sameShape(const PaneLayout &other) const;

    friend bool operator==(const PaneLayout &, const PaneLayout &) = default;

private:
    explicit PaneLayout(std::variant<Leaf, Split> node) : m_node(std::move(node)) {}
    static PaneLayout rebuilt(Split split);
    std::variant<Leaf, Split> m_node;
};

struct PaneLayout::Removal {
    PaneLayout layout;
    Uuid focusPaneID;
};

std::ostream &operator<<(std::ostream &, const PaneLayout &);
std::ostream &operator<<(std::ostream &, SplitEdge);

} // namespace tamb
