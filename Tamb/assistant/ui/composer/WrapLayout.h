#pragma once

#include <vector>

namespace tamb {

// The flow of a strip of images: greedy rows, 6 points between items and
// between rows, each item at the top of its row. An item wider than the
// row gets a row of its own (never split or shrunk). With `trailing`,
// every row ends at the right edge of the widest one.
struct WrapSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const WrapSize &, const WrapSize &) = default;
};
struct WrapPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const WrapPoint &, const WrapPoint &) = default;
};
struct WrapResult {
    std::vector<WrapPoint> origins;
    WrapSize size;
};
inline constexpr double wrapSpacing = 6;
// `maxWidth` may be infinite.
WrapResult wrapLayout(const std::vector<WrapSize> &sizes, bool trailing, double maxWidth);

} // namespace tamb
