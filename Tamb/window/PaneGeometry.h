#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "foundation/Uuid.h"
#include "foundation/panes/PaneLayout.h"

namespace tamb {

// A point and a rectangle in the pane container's coordinates: points, with
// y growing downwards. Plain values.
struct PanePoint {
    double x = 0, y = 0;
    friend bool operator==(const PanePoint &, const PanePoint &) = default;
};

struct PaneRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PaneRect &, const PaneRect &) = default;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool contains(PanePoint p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    // The smallest rectangle with whole-number edges that holds this one.
    PaneRect roundedOutward() const;
};

std::ostream &operator<<(std::ostream &, const PaneRect &);

// The band at the top of the container where the title chrome of the
// top-edge panes sits, and the smallest extent a pane is ever given.
inline constexpr double paneTitleBand = 40;
inline constexpr double paneHardMinimum = 48;
inline constexpr double dividerHandleThickness = 11;

// Whole-point rounding with halves away from zero, as every inner split
// boundary is rounded.
double roundHalfAway(double value);

// The container's bounds below the title band, never less than a point wide.
PaneRect paneArea(const PaneRect &bounds);

// Weights to frames: n + 1 positions along a split's axis, relative to its
// start, for n children. The minimums are honoured first: when they do not
// all fit, each child gets its minimum scaled down and the weights play no
// part; otherwise children that their weight would make too small are
// pinned to their minimum and the rest share what is left by weight. Inner
// boundaries are the rounded running sums, so rounding never accumulates;
// the last child takes the remainder up to `extent`.
std::vector<double> splitBoundaries(const std::vector<double> &weights, const std::vector<double> &minimums,
                                    double extent);

// The hard minimum height of a subtree: 48 for a pane, the tallest child of
// a side-by-side split, the sum over a stacked split.
double minimumStackHeight(const PaneLayout &node);

// The comfortable minimum size of a pane as its content asks for it:
// `height` applies on the top edge, `heightBelowTop` elsewhere.
struct PaneMinimums {
    double width = 96;
    double height = 96;
    double heightBelowTop = 96;
};
// The minimums of a pane by id; none when the window has no such pane.
using PaneMinimumsLookup = std::function<std::optional<PaneMinimums>(const Uuid &paneID)>;

// The comfortable minimum of a subtree along one axis (vertical: heights):
// a pane's own minimum (48 when it is unknown), summed along a split's own
// axis and the largest child's across it.
double paneDetent(const PaneLayout &node, bool vertical, const std::set<Uuid> &topLeafIDs,
                  const PaneMinimumsLookup &minimums);

// One gap between two neighbouring children of a split.
struct HandleKey {
    Uuid nodeID;
    int gap = 0; // between children gap and gap + 1
    friend auto operator<=>(const HandleKey &, const HandleKey &) = default;
};

// Where a divider sits and what a drag on it may do; the view copies these
// into its handle on every layout pass.
struct DividerPlacement {
    HandleKey key;
    bool vertical = false; // the split is stacked: the line is horizontal
    PaneRect nodeRect;     // the split's rectangle
    double pairStart = 0;  // where the first child starts, from nodeRect's start along the axis
    double pairExtent = 0; // both children together along the axis
    double minFirst = 0, minSecond = 0;
    double detentFirst = 0, detentSecond = 0;
    PaneRect frame; // 11 points thick, centred on the boundary
    friend bool operator==(const DividerPlacement &, const DividerPlacement &) = default;
};

struct LeafPlacement {
    Uuid paneID;
    PaneRect rect;      // the pane's share of the pane area
    PaneRect hostFrame; // reaching up through the title band on the top edge, whole points
    friend bool operator==(const LeafPlacement &, const LeafPlacement &) = default;
};

using LiveWeights = std::map<Uuid, std::vector<double>>;

// One layout pass over a tree, without any view: every pane's frame, every
// divider, and the panes that came out smaller than their minimum size.
struct PaneLayoutPass {
    std::vector<Uuid> topLeafIDs;
    std::vector<LeafPlacement> leaves; // in tree order
    std::vector<DividerPlacement> dividers;
    std::set<Uuid> collapsed;
};

// `liveWeights` override a split's weights when they have one entry per
// child (a divider drag in progress). Panes the lookup does not know are
// placed but never collapsed.
PaneLayoutPass layoutPanes(const PaneLayout &tree, const PaneRect &area, const LiveWeights &liveWeights,
                           const PaneMinimumsLookup &minimums);

// What each pane's content needs to know of its place: whether its title
// chrome sits in the window's title band, and the bottom inset to keep
// clear (only panes on the bottom edge keep it).
struct LeafInfo {
    bool chromeAtTop = false;
    double inset = 0;
    friend bool operator==(const LeafInfo &, const LeafInfo &) = default;
};
std::map<Uuid, LeafInfo> collectLeafInfo(const PaneLayout &tree, double bottomInset);

} // namespace tamb
