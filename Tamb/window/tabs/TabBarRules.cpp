/*
 * Turns pointer positions, times and measured widths into the tab bar's decisions, as functions
 * that read their arguments and constants and keep no state. The caller therefore carries what
 * lasts between calls, such as the follow deadline, the time of the last scroll and the current
 * offset. Frames are expected in row order, with x in the same coordinates as the frames.
 */
#include "window/tabs/TabBarRules.h"

#include <algorithm>
#include <cmath>

namespace tamb::TabBarRules {

std::string rowSignature(const std::vector<SignatureItem> &items)
{
    std::string signature;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) signature += '\x01';
        signature += items[i].id.toString();
        signature += '|';
        signature += items[i].title;
        signature += '|';
        signature += items[i].mark;
    }
    return signature;
}

size_t reorderTarget(size_t index, double x, const std::vector<std::optional<PaneRect>> &frames)
{
    const size_t count = frames.size();
    if (index >= count) return index;
    // With tabs at 0 to 100 and 106 to 206, the first moves past the second once x exceeds 106 +
    // 30 = 136.
    size_t target = index;
    while (target + 1 < count) {
        const std::optional<PaneRect> &next = frames[target + 1];
        if (!next || !(next->minX() + swapFraction * next->width < x)) break;
        ++target;
    }
    // Starts again from index, not from target, so any step back replaces the forward result. In
    // the same row the second tab moves first once x is below 100 - 30 = 70.
    for (size_t j = index; j > 0; --j) {
        const std::optional<PaneRect> &previous = frames[j - 1];
        if (!previous || !(x < previous->maxX() - swapFraction * previous->width)) break;
        target = j - 1;
    }
    return target;
}

size_t landingIndex(double x, const std::vector<std::optional<PaneRect>> &visibleFrames, std::optional<size_t> gapIndex,
                    double gapWidth)
{
    size_t landing = 0;
    for (size_t k = 0; k < visibleFrames.size(); ++k) {
        const std::optional<PaneRect> &frame = visibleFrames[k];
        if (!frame) continue;
        double mid = frame->midX();
        // A tab shown at 212 to 312 behind a gap of 100 is judged at 262 - 106 = 156; otherwise
        // the open gap would itself shift the landing index.
        if (gapIndex && k >= *gapIndex) mid -= gapWidth + tabSpacing;
        if (mid < x) ++landing;
    }
    return landing;
}

Follow follow(const FollowInputs &in)
{
    // One point of slack keeps rounding from counting as hidden: with barTrailing 400 the tab must
    // end past 390.
    const bool reaching = in.now < in.deadline && in.overflow && in.activeFrame && in.barTrailing > 0 &&
                          in.activeFrame->maxX() > in.barTrailing - 11 + 1;
    if (!reaching) return Follow::Off;
    return in.now - in.lastScroll >= revealInterval ? Follow::Scroll : Follow::Wait;
}

bool movedPastThreshold(double dx, double dy) { return dx * dx + dy * dy > dragThreshold * dragThreshold; }

bool inCloseSlot(double x) { return x <= closeSlotMaxX; }

bool tearsOff(double y, double tabMinY, double tabMaxY) { return y < tabMinY - tearOffBand || y > tabMaxY + tearOffBand; }

std::optional<double> edgeScroll(double x, double offset, double visibleWidth, double documentWidth)
{
    // Speed grows with depth into the zone: 24 points deep gives 5, 6 points gives the floor of
    // 2.5, and 48 or more gives 10.
    const auto step = [](double depth) {
        const double f = depth / edgeZone;
        return f < 1 ? edgeStep * std::max(f, edgeStepFloor) : edgeStep;
    };
    // Taking in the current offset keeps a row that is already past its end from being pulled
    // back.
    const double limit = std::max(documentWidth - visibleWidth, offset);
    double next = offset;
    if (const double lead = edgeZone - x; lead > 0) next = std::max(0.0, offset - step(lead));
    else if (const double trail = x - (visibleWidth - edgeZone); trail > 0) next = std::min(limit, offset + step(trail));
    if (next == offset) return std::nullopt;
    return next;
}

namespace Capsule {

double titleMaxWidth(bool badge)
{
    const double plain = maxWidth - (horizontalPadding + iconSlotWidth + titleSpacing + trailingPadding);
    return badge ? plain - titleSpacing - badgeWidth : plain;
}

double width(double titleWidth, bool badge)
{
    // Rounding up leaves room for a fractional title: 100.2 becomes 101 and the capsule 139, or
    // 163 with a badge.
    const double title = std::clamp(std::ceil(titleWidth), 0.0, titleMaxWidth(badge));
    double natural = horizontalPadding + iconSlotWidth + titleSpacing + title + trailingPadding;
    if (badge) natural += titleSpacing + badgeWidth;
    return std::clamp(natural, minWidth, maxWidth);
}

} // namespace Capsule

} // namespace tamb::TabBarRules
