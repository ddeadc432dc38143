/*
 * Works out how far the find bar must fold for its width and which count text it shows, from the
 * arguments and the find state alone.
 */
#include "editor/find/FindBarLayout.h"

#include "foundation/find/FindEngine.h"
#include "foundation/find/FindState.h"

#include <algorithm>

namespace tamb::FindBarLayout {

int compaction(double available, double countWidth, bool allowsReplace)
{
    // With replace allowed and a count 50 wide, the steps need 274, 248 and 194 of inner width:
    // 380 available leaves 364 and gives 0, 280 gives 1, 250 gives 2, 200 gives 3.
    const double inner = std::min(maximumWidth, available) - 2 * horizontalPadding;
    const double slot = hitTarget + rowSpacing;
    // The field's own spacing, and the magnifier with the spacing after it.
    const double base = (allowsReplace ? slot : 0) + minimumFieldWidth + 24;
    const double count = countWidth > 0 ? countWidth + rowSpacing : 0;
    if (inner >= 5 * slot + base + count) return 0;
    if (inner >= 4 * slot + base + count) return 1;
    if (inner >= 4 * slot + base) return 2;
    return 3;
}

std::string countText(const FindState &find)
{
    if (find.query().empty() || !find.countAvailable()) return {};
    // Tested before the count, so that a stale number is not shown while counting.
    if (find.countPending()) return "\u2026";
    if (find.matchCount() > 0) {
        std::string text = std::to_string(find.current()) + " of " + std::to_string(find.matchCount());
        if (find.countCapped()) text += "+";
        return text;
    }
    return find.engine() ? find.engine()->emptyResultText() : std::string("No results");
}

} // namespace tamb::FindBarLayout
