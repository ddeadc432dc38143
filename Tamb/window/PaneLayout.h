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

    friend bool operator==(const PaneLayout &, const PaneLayout &) = default;

private:
    explicit PaneLayout(std::variant<Leaf, Split> node) : m_node(std::move(node)) {}
    std::variant<Leaf, Split> m_node;
};

std::ostream &operator<<(std::ostream &, const PaneLayout &);

} // namespace tamb
