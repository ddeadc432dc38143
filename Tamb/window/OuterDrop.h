#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "foundation/panes/PaneLayout.h"
#include "window/PaneGeometry.h"

namespace tamb {

// A place where a divider line meets the outer edge of the pane area: a drop
// near it adds a pane beside the whole split the divider belongs to.
struct OuterCrossing {
    Uuid node;       // the split
    PanePoint point; // where the divider's centre line meets the edge
    double reach = 0; // how far along the edge a drag still counts
    friend bool operator==(const OuterCrossing &, const OuterCrossing &) = default;
};

inline constexpr double outerCrossingReach = 44;
inline constexpr double outerCrossingReachShare = 0.4;
// Each half of a split must keep at least this much for an outer drop.
inline constexpr double outerDropMinimumHalf = 96;

// `dividers` carry their current frames; `detentOf` answers the detent of a
// subtree along an axis (vertical: heights).
std::vector<OuterCrossing> outerCrossings(SplitEdge edge, const PaneRect &area,
                                          const std::vector<DividerPlacement> &dividers, const PaneLayout &tree,
                                          const std::function<double(const PaneLayout &, bool vertical)> &detentOf);

// The split whose outer edge a drag at `point` (container coordinates) would
// cross, given a reach of its caller's choosing, or none. The top edge takes
// in the title band above the pane area and 40 points further down.
std::optional<Uuid> outerNodeAt(SplitEdge edge, PanePoint point, double reach, const PaneRect &area,
                                const std::vector<OuterCrossing> &crossings);

// The rectangle extended up through the title band when it touches the top
// of the pane area (within a point).
PaneRect rectIncludingTitleBand(const PaneRect &rect, const PaneRect &area);

} // namespace tamb
