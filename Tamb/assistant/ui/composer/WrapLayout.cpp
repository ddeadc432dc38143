/*
 * Places items left to right in one pass and records where each row begins and how wide it is. A
 * strip with trailing rows needs a second pass, because the widest row is known only after the
 * last item.
 */
#include "assistant/ui/composer/WrapLayout.h"

#include <algorithm>

namespace tamb {

WrapResult wrapLayout(const std::vector<WrapSize> &sizes, bool trailing, double maxWidth)
{
    WrapResult result;
    if (sizes.empty()) return result;
    struct Row {
        size_t first = 0;
        double width = 0;
    };
    std::vector<Row> rows;
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    double widest = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const WrapSize &size = sizes[i];
        // The x > 0 test keeps an item wider than maxWidth from leaving an empty row above it. At
        // a width of 120, items of 56 start at 0 and 62; the third would end at 124 + 56 = 180, so
        // it drops to y = 62.
        if (x > 0 && x + size.width > maxWidth) {
            y += rowHeight + wrapSpacing;
            rowHeight = 0;
            x = 0;
            rows.push_back({i, 0});
        } else if (x == 0) {
            rows.push_back({i, 0});
        }
        result.origins.push_back({x, y});
        x += size.width + wrapSpacing;
        rows.back().width = x - wrapSpacing;
        widest = std::max(widest, x - wrapSpacing);
        rowHeight = std::max(rowHeight, size.height);
    }
    if (trailing)
        for (size_t r = 0; r < rows.size(); ++r) {
            const size_t end = r + 1 < rows.size() ? rows[r + 1].first : sizes.size();
            for (size_t i = rows[r].first; i < end; ++i) result.origins[i].x += widest - rows[r].width;
        }
    result.size = {widest, y + rowHeight};
    return result;
}

} // namespace tamb
