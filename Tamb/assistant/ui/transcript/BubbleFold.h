#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tamb {

// Measures for folding a long user bubble: how many characters fit on one
// wrapped line (prose, and code inside fences), how many wrapped lines a
// text takes (counted only until the fold limit of 20 is passed), and the
// folded head with the number of lines it hides. Characters are
// user-perceived characters.

struct BubbleWrapWidths {
    int prose = 72;
    int code = 56;
    friend bool operator==(const BubbleWrapWidths &, const BubbleWrapWidths &) = default;
};

BubbleWrapWidths bubbleWrapWidths(std::optional<double> width, double fontSize);
int bubbleVisualLineCount(std::string_view text, BubbleWrapWidths widths);

struct CollapsedBubble {
    std::string head;
    int hiddenLines = 1;
    friend bool operator==(const CollapsedBubble &, const CollapsedBubble &) = default;
};
CollapsedBubble collapsedBubbleText(std::string_view text, BubbleWrapWidths widths);

} // namespace tamb
