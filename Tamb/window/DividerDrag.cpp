/*
 * Turns pointer positions into a new split share while a divider is dragged, and holds the small
 * helpers around such a drag. The placement has to be filled in before begin() reads it; begin()
 * then primes the break-away flags that applyDetents() goes on updating from one step() to the
 * next. Each step limits the pointer to the allowed range, lets the snap callback move it, applies
 * the detents and limits it again. The free functions keep no state: one picks a snap line, one
 * turns a share into weights, one places the separator line.
 */
#include "window/DividerDrag.h"

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

// A vertical placement belongs to a stacked split, so its divider moves along y and the start is
// the top edge.
double axisStart(const PaneRect &rect, bool vertical) { return vertical ? rect.minY() : rect.minX(); }

} // namespace

void DividerDrag::begin(double handleCentre)
{
    dragging = true;
    // The same measure step() uses: with the node starting at 100, pairStart 200 and the handle at
    // 450, the first child is 150 long.
    const double first = handleCentre - axisStart(placement.nodeRect, placement.vertical) - placement.pairStart;
    // A child already below its detent counts as broken away; otherwise the first step would jump
    // it out to the detent.
    brokeFirst = first < placement.detentFirst;
    brokeSecond = placement.pairExtent - placement.detentSecond < first;
}

std::optional<double> DividerDrag::step(double pointer, const std::function<double(double)> &snap)
{
    const DividerPlacement &p = placement;
    // Written as a negated comparison so that a NaN extent is refused too; a zero extent would
    // divide by zero at the end.
    if (!dragging || !(p.pairExtent > 0)) return std::nullopt;
    const double pos = pointer - axisStart(p.nodeRect, p.vertical);
    // When the two hard minimums do not both fit, the upper limit falls back to minFirst, so the
    // range shrinks to one point instead of turning inside out. A pair of 80 with minimums of 48
    // gives 48.
    const double hi = std::max(p.minFirst, p.pairExtent - p.minSecond);
    const double first = std::min(std::max(p.minFirst, pos - p.pairStart), hi);
    const double base = axisStart(p.nodeRect, p.vertical) + p.pairStart;
    // The callback works in container coordinates, so the base is added for the call and taken off
    // again.
    const double snapped = (snap ? snap(base + first) : base + first) - base;
    // A snap target outside the allowed range is dropped, not clamped, and the divider follows the
    // pointer.
    const double candidate = snapped >= p.minFirst && snapped <= hi ? snapped : first;
    // applyDetents() knows nothing of the hard minimums and a detent may be smaller than one, so
    // the range is enforced once more.
    const double result = std::min(std::max(p.minFirst, applyDetents(candidate)), hi);
    return result / p.pairExtent;
}

double DividerDrag::applyDetents(double x)
{
    const DividerPlacement &p = placement;
    const double limit = p.pairExtent - p.detentSecond;
    // With overlapping detents no position satisfies both children, so the divider moves freely
    // and the flags stay as they are.
    if (p.detentFirst >= limit) return x;
    if (x < p.detentFirst) {
        if (brokeFirst) return x;
        // With a detent of 96, x = 80 is 16 past it and is held at 96, while x = 60 is 36 past it
        // and breaks away. From then on 80 is returned as 80.
        if (p.detentFirst - x > detentBreakaway) {
            brokeFirst = true;
            return x;
        }
        return p.detentFirst;
    }
    // Coming back out of the zone arms the detent again, so the next push into it sticks within
    // the same drag.
    brokeFirst = false;
    if (x <= limit) {
        brokeSecond = false;
        return x;
    }
    if (brokeSecond) return x;
    // The mirror case: a pair of 400 with a second detent of 96 has its limit at 304, so 320 is
    // held at 304 and 340 goes through.
    if (x - limit > detentBreakaway) {
        brokeSecond = true;
        return x;
    }
    return limit;
}

double dividerSnapTarget(const std::vector<DividerLine> &lines, bool vertical, const Uuid &nodeID, double position,
                         double distance)
{
    std::optional<double> best;
    double bestDistance = 0;
    for (const DividerLine &line : lines) {
        // Skipping the whole node also leaves out the other gaps of the dragged divider's own
        // split.
        if (line.vertical != vertical || line.nodeID == nodeID) continue;
        const double d = std::abs(line.position - position);
        if (d > distance) continue;
        if (!best || d < bestDistance) {
            best = line.position;
            bestDistance = d;
        }
    }
    return best.value_or(position);
}

std::vector<double> weightsWithFraction(std::vector<double> weights, int gap, double fraction)
{
    if (gap < 0 || size_t(gap) + 1 >= weights.size()) return weights;
    // The sum of the pair is kept, so the other children's shares do not move: {1, 3, 2} with gap
    // 0 and fraction 0.5 becomes {2, 2, 2}.
    const double total = weights[gap] + weights[gap + 1];
    weights[gap] = fraction * total;
    weights[gap + 1] = (1 - fraction) * total;
    return weights;
}

PaneRect dividerLineRect(double width, double height, bool vertical, const std::optional<PaneRect> &frame,
                         const PaneRect &containerBounds, bool dark)
{
    PaneRect line = vertical ? PaneRect{0, height / 2 - 0.5, width, 1} : PaneRect{width / 2 - 0.5, 0, 1, height};
    if (!frame) return line;
    const double edgeTrim = dark ? 1 : 0;
    const double frameMin = vertical ? frame->minX() : frame->minY();
    const double frameMax = vertical ? frame->maxX() : frame->maxY();
    const double boundsMin = vertical ? containerBounds.minX() : containerBounds.minY();
    const double boundsMax = vertical ? containerBounds.maxX() : containerBounds.maxY();
    // The half point of slack lets a frame that almost reaches the container count as touching it.
    // In a dark appearance, a horizontal line framed 0 to 300 in bounds 0 to 600 loses 1 at the
    // left and 0.5 at the right, leaving 298.5.
    const double leading = frameMin <= boundsMin + 0.5 ? edgeTrim : dividerCrossingTrim;
    const double trailing = frameMax >= boundsMax - 0.5 ? edgeTrim : dividerCrossingTrim;
    if (vertical) {
        line.x += leading;
        line.width = std::max(line.width - leading - trailing, 0.0);
    } else {
        line.y += leading;
        line.height = std::max(line.height - leading - trailing, 0.0);
    }
    return line;
}

} // namespace tamb
