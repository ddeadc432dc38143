#pragma once

#include <functional>
#include <optional>

#include "foundation/panes/PaneLayout.h"
#include "window/PaneGeometry.h"

namespace tamb {

// Where a drop over a pane lands when it makes a new pane: at an edge of the
// pane, or (with an outer node) at that edge of a whole layout node.
struct SplitZoneLanding {
    SplitEdge edge = SplitEdge::Left;
    std::optional<Uuid> outerNode;
    friend bool operator==(const SplitZoneLanding &, const SplitZoneLanding &) = default;
};

// The plain inputs of a landing. The hooks stand for the window model's
// answers about the dragged tab (already bound to it); an unset hook counts
// as "no".
struct SplitZoneQuery {
    PaneRect rect;         // the pane's zone rectangle in the view
    PanePoint point;       // the drag location in the same coordinates
    bool flipped = true;   // y grows downwards in the view
    double topInset = 0;   // pane area above `rect` that counts towards the top band
    double splitZoneFraction = 0; // side band thickness; 0 or less switches zones off
    bool canSplitHorizontally = false;
    bool canSplitVertically = false;
    bool tabDragged = false;
    // The node whose outer edge the drag crosses, given the band's thickness.
    std::function<std::optional<Uuid>(SplitEdge edge, double thickness)> outerNode;
    // Asked only while a tab is dragged.
    std::function<bool(SplitOrientation)> canSplitForTab;
    std::function<bool(SplitEdge)> edgeChangesNothing;
};

inline constexpr double splitZoneBottomBand = 0.25;
inline constexpr double splitZoneMinTopBand = 0.08;

// The top band as a share of the rectangle's height: the top quarter of the
// pane including the inset above it, never under 8 % of the height.
double splitZoneTopBand(double height, double topInset);

// The landing for a drag, or none for the body or no zone at all. An outer
// landing beats any nearer plain edge; among equals the nearest wins, ties
// going to left, right, top, bottom in that order.
std::optional<SplitZoneLanding> splitZoneLanding(const SplitZoneQuery &query);

} // namespace tamb
