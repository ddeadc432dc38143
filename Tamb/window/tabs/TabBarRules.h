#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/Uuid.h"
#include "window/PaneGeometry.h"

namespace tamb {

// The fixed numbers and the decisions of a pane's tab bar that depend on
// plain values only: the row's signature, live reordering, where a tab
// dragged in from elsewhere lands, when the bar keeps following its active
// tab, how a press on a tab turns into a click, a close or a drag, and the
// capsule's sizes. The bar's view and its drag state machine use them.
namespace TabBarRules {

inline constexpr double tabSpacing = 6;
inline constexpr double swapFraction = 0.3;
inline constexpr double slideDuration = 0.22;
inline constexpr double revealWindow = 0.6;
inline constexpr double revealInterval = 0.05;
inline constexpr double revealScrollDuration = 0.15;
// The short flags that end an animation window: the slide plus 0.05 s.
inline constexpr double settleDelay = slideDuration + 0.05;
// A gap outlives the hover that opened it by this much, so a drag crossing
// from one target to the next does not make it flicker.
inline constexpr double gapClearDelay = 0.1;
// After the button comes up, a torn-out tab waits this long for the drop
// that came with the release before it goes back.
inline constexpr double tearOutSettleDelay = 0.08;
inline constexpr double gapHeight = 28;
inline constexpr double bandHeight = 40;
inline constexpr double barHeight = 34;
inline constexpr double rowTopPadding = 6;

// One tab as the row signature sees it.
struct SignatureItem {
    Uuid id;
    std::string title;
    // "diff", "preview" or empty.
    std::string mark;
};
// Each tab as "ID|title|mark", joined by U+0001. A new title, order,
// added or closed tab, or preview switch changes it.
std::string rowSignature(const std::vector<SignatureItem> &items);

// Live reordering: where the dragged tab at `index` goes when the floating
// copy's centre is at `x`. `frames` are the slot frames of the pane's tabs
// in order (none for a tab without one, which stops the scan). A tab moves
// past a neighbour once the centre is 30 % into it; the backward scan, when
// it moves at all, wins.
size_t reorderTarget(size_t index, double x, const std::vector<std::optional<PaneRect>> &frames);

// Where a tab dragged in from elsewhere would land at `x`: the number of
// visible tabs with a frame whose midpoint lies before x, the tabs at or
// after the shown gap judged as if the gap (and one spacing) were not there.
size_t landingIndex(double x, const std::vector<std::optional<PaneRect>> &visibleFrames, std::optional<size_t> gapIndex,
                    double gapWidth);

// The follow rule after a slot-frame change, while a reveal is armed.
enum class Follow {
    Off,    // the window passed, the tab is in view, or the bar does not scroll: disarm
    Scroll, // scroll to the active tab once more now
    Wait,   // keep following, but not yet (at most one scroll per interval)
};
struct FollowInputs {
    double now = 0;
    double deadline = 0;
    double lastScroll = 0;
    bool overflow = false;
    std::optional<PaneRect> activeFrame;
    double barTrailing = 0;
};
Follow follow(const FollowInputs &inputs);

// A press on a tab.
inline constexpr double dragThreshold = 3;
inline constexpr double closeSlotMaxX = 26;
inline constexpr double tearOffBand = 14;
inline constexpr double edgeZone = 48;
inline constexpr double edgeStep = 10;
inline constexpr double edgeStepFloor = 0.25;
// The press became a drag: it moved more than 3 points.
bool movedPastThreshold(double dx, double dy);
// A click at x in the tab (from its leading edge) hits the close slot.
bool inCloseSlot(double x);
// The drag left the bar: y more than 14 points above or below the tab.
bool tearsOff(double y, double tabMinY, double tabMaxY);
// Scrolling at the row's edges during a drag: the new offset for a pointer
// at `x` in the clip's coordinates (from its visible leading edge), or
// none when the row stays.
std::optional<double> edgeScroll(double x, double offset, double visibleWidth, double documentWidth);

// A tab's capsule.
namespace Capsule {
inline constexpr double height = 28;
inline constexpr double minWidth = 80;
inline constexpr double maxWidth = 280;
inline constexpr double horizontalPadding = 8;
inline constexpr double trailingPadding = 9;
inline constexpr double iconSlotWidth = 16;
inline constexpr double titleSpacing = 5;
inline constexpr double badgeWidth = 19;
inline constexpr double titlePointSize = 12;
// 242 without a badge, 218 with one.
double titleMaxWidth(bool badge);
// The natural width of a capsule whose title measures `titleWidth`.
double width(double titleWidth, bool badge);
} // namespace Capsule

} // namespace TabBarRules

} // namespace tamb
