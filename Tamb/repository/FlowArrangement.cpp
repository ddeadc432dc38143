/*
 * Places items left to right in rows within a maximum width and returns their frames with the
 * width and height used.
 */
#include "repository/FlowArrangement.h"

#include <algorithm>

namespace tamb {

FlowArrangement FlowArrangement::arrange(const std::vector<Size> &items, double maximumWidth, double spacing)
{
    FlowArrangement result;
    double x = 0;
    double y = 0;
    double rowHeight = 0;
    for (const Size &item : items) {
        // An item wider than the limit stays on a row that is still empty. With a limit of 100 and
        // spacing 10, a second 50-wide item would start at 60 and end at 110, so it wraps.
        if (x > 0 && x + item.width > maximumWidth) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.frames.push_back({x, y, item.width, item.height});
        x += item.width + spacing;
        // Takes off the gap added after the last item.
        result.widest = std::max(result.widest, x - spacing);
        rowHeight = std::max(rowHeight, item.height);
    }
    result.height = y + rowHeight;
    return result;
}

} // namespace tamb
