#pragma once

#include <vector>

namespace tamb {

// Items laid left to right that wrap onto further rows: each item keeps
// its own size; a row breaks before an item that would pass the maximum
// width, unless the row is still empty (so an item wider than the width
// gets a row of its own at its full width). The same gap lies between
// items and between rows.
struct FlowArrangement {
    struct Size {
        double width = 0;
        double height = 0;
    };
    struct Frame {
        double x = 0, y = 0, width = 0, height = 0;
        friend bool operator==(const Frame &, const Frame &) = default;
    };
    std::vector<Frame> frames;
    double widest = 0;
    double height = 0;

    static FlowArrangement arrange(const std::vector<Size> &items, double maximumWidth, double spacing);
};

} // namespace tamb
