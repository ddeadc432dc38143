#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "window/PaneGeometry.h"

namespace tamb {

// The arithmetic of dragging one divider, apart from any view: the handle
// copies its placement in here on every layout pass and feeds it pointer
// positions. A drag sticks at each child's comfortable minimum (its detent)
// until the pointer goes more than 28 points past it, and never takes a
// child below its hard minimum.
struct DividerDrag {
    static constexpr double detentBreakaway = 28;

    DividerPlacement placement;
    bool dragging = false;
    bool brokeFirst = false, brokeSecond = false;

    // Starts a drag with the handle centred at `handleCentre` (container
    // coordinates, along the split's axis). A child that already lies inside
    // its detent zone moves freely from the start.
    void begin(double handleCentre);
    void end() { dragging = false; }

    // The first child's new share of the pair for a pointer at `pointer`
    // (container coordinates, along the axis), or none when no drag runs or
    // the pair has no extent. `snap` maps a divider position to the line it
    // should jump to (the identity when none is near).
    std::optional<double> step(double pointer, const std::function<double(double)> &snap);

    // The candidate first-child extent after the detents had their say;
    // updates the break-away state.
    double applyDetents(double extent);
};

// A divider line of another split that a dragged divider may line up with.
struct DividerLine {
    Uuid nodeID;
    bool vertical = false;
    double position = 0; // the centre of the handle's frame along the axis
};

inline constexpr double dividerSnapDistance = 10;

// The closest line of the same orientation, of a split other than
// `nodeID`, within `distance` of `position`; `position` itself when none.
// An equally close later line never replaces an earlier one.
double dividerSnapTarget(const std::vector<DividerLine> &lines, bool vertical, const Uuid &nodeID, double position,
                         double distance = dividerSnapDistance);

// A split's weights with the pair at `gap` re-shared so the first takes
// `fraction` of their sum; unchanged when the gap is outside the list.
std::vector<double> weightsWithFraction(std::vector<double> weights, int gap, double fraction);

// The 1-point separator line inside a handle of `size`, in the handle's own
// coordinates. Each end stops short: at the container's edge by 1 point in
// a dark appearance (0 in a light one), where it meets a crossing divider
// by half a point. Without a container the line runs the full length.
inline constexpr double dividerCrossingTrim = 0.5;
PaneRect dividerLineRect(double width, double height, bool vertical, const std::optional<PaneRect> &frame,
                         const PaneRect &containerBounds, bool dark);

} // namespace tamb
