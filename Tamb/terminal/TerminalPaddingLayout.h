#pragma once

namespace tamb {

class TerminalModel;

// Where a terminal's grid sits inside its padding: side insets, a top
// inset for the pane chrome, the grid centred horizontally, its frame
// reaching the right edge (where the scroller is). Coordinates grow
// downward from the padding's top-left corner.
struct TerminalTargetFrame {
    double x = 0, y = 0, width = 0, height = 0;
    double rightInset = 0;
    friend bool operator==(const TerminalTargetFrame &, const TerminalTargetFrame &) = default;
};

namespace TerminalPaddingLayout {

inline constexpr double bottomMargin = 10;

// Whether the grid sits on the bottom margin: the alternate screen, a
// buffer with more lines than rows, or a cursor on the last row but one or
// lower. Otherwise (a fresh screen not yet filled) it hangs from the top.
bool pinnedToBottom(const TerminalModel &terminal);

TerminalTargetFrame targetFrame(double width, double height, double cellWidth, double cellHeight, double sideInset,
                                double contentTopInset, bool pinnedToBottom);

} // namespace TerminalPaddingLayout
} // namespace tamb
