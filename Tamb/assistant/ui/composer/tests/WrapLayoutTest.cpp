/*
 * Runs wrapLayout over a table of strips and compares origins and total size exactly, which works
 * because the finite sums are whole numbers that a double holds without rounding.
 */
#include "assistant/ui/composer/WrapLayout.h"

#include <gtest/gtest.h>

#include <limits>

namespace tamb {
namespace {

TEST(WrapLayout, RowsFillGreedilyAndTrailingRowsEndTogether)
{
    struct Case {
        const char *name;
        std::vector<WrapSize> sizes;
        bool trailing;
        double maxWidth;
        std::vector<WrapPoint> origins;
        WrapSize size;
    };
    const double unlimited = std::numeric_limits<double>::infinity();
    // For the wide item, 50 + 6 + 300 passes 100, so it drops to 10 + 6 = 16 and the next to 16 +
    // 40 + 6 = 62; the total width of 300 exceeds maxWidth. In the trailing case the last item
    // moves right by 118 − 56 = 62.
    const Case cases[] = {
        {"nothing", {}, false, 100, {}, {0, 0}},
        {"one row", {{56, 56}, {56, 56}}, false, unlimited, {{0, 0}, {62, 0}}, {118, 56}},
        {"wraps at the width", {{56, 56}, {56, 56}, {56, 56}}, false, 120, {{0, 0}, {62, 0}, {0, 62}}, {118, 118}},
        {"a wide item gets its own row", {{50, 10}, {300, 40}, {20, 10}}, false, 100, {{0, 0}, {0, 16}, {0, 62}}, {300, 72}},
        {"first item wider than the row stays first", {{300, 40}}, false, 100, {{0, 0}}, {300, 40}},
        {"items top-aligned in a row", {{30, 10}, {30, 50}}, false, unlimited, {{0, 0}, {36, 0}}, {66, 50}},
        {"trailing rows end at the widest", {{56, 56}, {56, 56}, {56, 56}}, true, 120, {{0, 0}, {62, 0}, {62, 62}}, {118, 118}},
    };
    for (const Case &row : cases) {
        const WrapResult result = wrapLayout(row.sizes, row.trailing, row.maxWidth);
        EXPECT_EQ(result.origins, row.origins) << row.name;
        EXPECT_EQ(result.size, row.size) << row.name;
    }
}

} // namespace
} // namespace tamb
