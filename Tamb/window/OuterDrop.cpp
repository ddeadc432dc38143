/*
 * Finds where divider lines run into an outer edge of the pane area, and which of those places a
 * drag is near. outerCrossings() produces the candidates for one edge, each with its own reach,
 * and outerNodeAt() picks the nearest; both calls must be given the same edge and area, because a
 * crossing does not record its edge.
 */
#include "window/OuterDrop.h"

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

constexpr double touchTolerance = 1;

} // namespace

std::vector<OuterCrossing> outerCrossings(SplitEdge edge, const PaneRect &area,
                                          const std::vector<DividerPlacement> &dividers, const PaneLayout &tree,
                                          const std::function<double(const PaneLayout &, bool vertical)> &detentOf)
{
    std::vector<OuterCrossing> result;
    if (area.width <= 0 || area.height <= 0) return result;
    const bool sideEdge = edge == SplitEdge::Left || edge == SplitEdge::Right;
    for (const DividerPlacement &divider : dividers) {
        // Left and right edges are met by horizontal lines, which stacked splits have; top and
        // bottom edges are met by the lines of side-by-side splits.
        if (divider.vertical != sideEdge) continue;
        const PaneRect &node = divider.nodeRect;
        bool touches = false;
        switch (edge) {
        case SplitEdge::Left: touches = node.minX() <= area.minX() + touchTolerance; break;
        case SplitEdge::Right: touches = node.maxX() >= area.maxX() - touchTolerance; break;
        case SplitEdge::Top: touches = node.minY() <= area.minY() + touchTolerance; break;
        case SplitEdge::Bottom: touches = node.maxY() >= area.maxY() - touchTolerance; break;
        }
        if (!touches) continue;
        const PaneLayout *split = tree.findNode(divider.key.nodeID);
        // Placements name their split only by id, so one that the tree no longer holds as a split
        // is passed over.
        if (!split || !split->isSplit()) continue;
        // Measured across the edge, the direction in which the new pane would take its half; the
        // detent is asked for along the same axis.
        const double size = sideEdge ? node.width : node.height;
        const double detent = detentOf ? detentOf(*split, !sideEdge) : paneHardMinimum;
        // Half the node must hold the larger of 96 and the subtree's detent. At a detent of 120, a
        // node 230 wide offers only 115 and gets no crossing.
        if (size / 2 < std::max(outerDropMinimumHalf, detent)) continue;

        const double centre = divider.vertical ? divider.frame.midY() : divider.frame.midX();
        const double start = divider.vertical ? node.minY() : node.minX();
        // The first child's extent is read back from the divider's current frame. Capping it at
        // pairExtent keeps the second child's extent below from going negative.
        const double first = std::min(divider.pairExtent, centre - start - divider.pairStart);
        // The reach is 40 percent of the smaller neighbour, at most 44: children of 100 and 200
        // give 40, two of 200 would give 80 and get 44. A frame lying before the pair's start
        // leaves a reach of 0.
        const double reach = first >= 0
            ? std::min(outerCrossingReachShare * std::min(divider.pairExtent - first, first), outerCrossingReach)
            : 0;
        PanePoint point;
        switch (edge) {
        case SplitEdge::Top: point = {divider.frame.midX(), area.minY()}; break;
        case SplitEdge::Bottom: point = {divider.frame.midX(), area.maxY()}; break;
        case SplitEdge::Left: point = {area.minX(), divider.frame.midY()}; break;
        case SplitEdge::Right: point = {area.maxX(), divider.frame.midY()}; break;
        }
        result.push_back({divider.key.nodeID, point, reach});
    }
    return result;
}

std::optional<Uuid> outerNodeAt(SplitEdge edge, PanePoint p, double reach, const PaneRect &area,
                                const std::vector<OuterCrossing> &crossings)
{
    auto within = [](double value, double low, double high) { return value >= low && value <= high; };
    bool near = false;
    switch (edge) {
    case SplitEdge::Left: near = within(p.x - area.minX(), 0, reach); break;
    case SplitEdge::Right: near = within(area.maxX() - p.x, 0, reach); break;
    case SplitEdge::Bottom: near = within(area.maxY() - p.y, 0, reach); break;
    // Distances here may be negative, since the title band lies above the area: a reach of 20
    // accepts from 40 above its top to 60 below it.
    case SplitEdge::Top: near = within(p.y - area.minY(), -paneTitleBand, reach + paneTitleBand); break;
    }
    if (!near) return std::nullopt;
    const bool alongX = edge == SplitEdge::Top || edge == SplitEdge::Bottom;
    std::optional<Uuid> best;
    double bestDistance = 0;
    for (const OuterCrossing &crossing : crossings) {
        // Being near the edge was settled above; this is the distance along it, held against each
        // crossing's own reach.
        const double distance = alongX ? std::abs(p.x - crossing.point.x) : std::abs(p.y - crossing.point.y);
        if (distance > crossing.reach) continue;
        // The strict comparison keeps the earlier crossing when two are equally close.
        if (!best || distance < bestDistance) {
            best = crossing.node;
            bestDistance = distance;
        }
    }
    return best;
}

PaneRect rectIncludingTitleBand(const PaneRect &rect, const PaneRect &area)
{
    if (std::abs(rect.minY() - area.minY()) > touchTolerance) return rect;
    // The top moves up and the height grows by the same amount, so the bottom edge stays put.
    return {rect.x, rect.y - paneTitleBand, rect.width, rect.height + paneTitleBand};
}

} // namespace tamb
