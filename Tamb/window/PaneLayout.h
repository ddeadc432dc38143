#pragma once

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

// The live split tree of a window's panes: a leaf names a pane by its id; a
// split has an id of its own, an axis, one weight per child (the child's
// share, summing to 1 after normalisation) and its children. A plain value,
// compared by value.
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
    // child is that child.
    static PaneLayout makeSplit(Uuid id, SplitOrientation axis, std::vector<double> weights,
                                std::vector<PaneLayout> children);

    // Brings `weights` to `count` entries that are positive and sum to 1:
    // extra weights are dropped, missing ones and any that are not positive
    // finite numbers are filled in so that such children get an equal share.
    static std::vector<double> normalizedWeights(const std::vector<double> &weights, int count);

    bool isLeaf() const { return std::holds_alternative<Leaf>(m_node); }
    bool isSplit() const { return std::holds_alternative<Split>(m_node); }
    const Leaf *asLeaf() const { return std::get_if<Leaf>(&m_node); }
    const Split *asSplit() const { return std::get_if<Split>(&m_node); }

    // Pane ids in leaf order (depth first, children in order).
    std::vector<Uuid> leafIDs() const;
    // The pane ids along the top edge, left to right: a leaf gives its id, a
    // horizontal split those of all its children, a vertical split those of
    // its first child.
    std::vector<Uuid> topEdgeLeafIDs() const;

    // Where a pane's leaf sits: its parent split and its index among the
    // split's children. None for a pane that is the whole layout or absent.
    struct ParentSplit {
        Uuid splitID;
        SplitOrientation axis;
        size_t childIndex;
        size_t childCount;
        friend bool operator==(const ParentSplit &, const ParentSplit &) = default;
    };
    std::optional<ParentSplit> parentSplit(const Uuid &paneID) const;
    // The weights of the split with `splitID`.
    std::optional<std::vector<double>> splitWeights(const Uuid &splitID) const;
    // The layout with that split's weights replaced, when `weights` has one
    // weight per child; unchanged otherwise.
    PaneLayout settingWeights(const Uuid &splitID, const std::vector<double> &weights) const;
    // The layout with the leaf of `paneID` replaced by `node`.
    PaneLayout replacingLeaf(const Uuid &paneID, const PaneLayout &node) const;
    // The layout without the leaf of `paneID`: its weight goes to the other
    // children in proportion, and a split left with one child is that child.
    // A layout that is only that leaf is returned unchanged.
    PaneLayout removingLeaf(const Uuid &paneID) const;
    // A new leaf beside the existing pane's leaf inside the split `splitID`
    // (after it, or before it with `before`): the existing leaf's weight is
    // halved and the new leaf gets the other half. None when the split does
    // not hold that leaf directly.
    std::optional<PaneLayout> insertingBeside(const Uuid &newPaneID, const Uuid &existingPaneID, const Uuid &splitID,
                                              bool before) const;
    // A fresh layout over panes in order: one pane a leaf (no pane: a leaf of
    // a new id); two panes a split of the given axis with weights
    // [fraction, 1 - fraction]; three or more a horizontal split with equal
    // weights.
    static PaneLayout fromPaneIDs(const std::vector<Uuid> &paneIDs, bool vertical, double fraction);

    friend bool operator==(const PaneLayout &, const PaneLayout &) = default;

private:
    explicit PaneLayout(std::variant<Leaf, Split> node) : m_node(std::move(node)) {}
    std::variant<Leaf, Split> m_node;
};

std::ostream &operator<<(std::ostream &, const PaneLayout &);

} // namespace tamb
