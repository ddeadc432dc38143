#include "terminal/TerminalPaddingLayout.h"

#include "terminal/TerminalModel.h"

#include <algorithm>
#include <cmath>

namespace tamb::TerminalPaddingLayout {

bool pinnedToBottom(const TerminalModel &terminal)
{
    const TerminalEmulator &emulator = terminal.emulator();
    return emulator.alternateScreen() || emulator.bufferLineCount() > emulator.rows() || emulator.cursorRow() >= emulator.rows() - 1;
}

TerminalTargetFrame targetFrame(double width, double height, double cellWidth, double cellHeight, double sideInset,
                                double contentTopInset, bool pinned)
{
    TerminalTargetFrame frame;
    if (cellHeight <= 0) cellHeight = 16;
    const int rows = int(std::max(height - contentTopInset - bottomMargin, 0.0) / cellHeight);
    const double usable = std::max(width - 2 * sideInset, 0.0);
    const double gridWidth = cellWidth > 0 ? cellWidth * std::max(int(usable / cellWidth), 1) : usable;
    frame.height = cellHeight * std::max(rows, 3) + contentTopInset;
    frame.x = sideInset + std::floor(std::max(usable - gridWidth, 0.0) * 0.5);
    // The view's top edge: pinned, the grid ends the margin above the bottom
    // edge; otherwise the frame's top meets the padding's top (or, when the
    // frame is taller than the room, it overflows upward).
    const double bottomAligned = height - bottomMargin - frame.height;
    frame.y = pinned ? bottomAligned : std::min(0.0, bottomAligned);
    frame.width = std::max(width - frame.x, 0.0);
    frame.rightInset = std::max(frame.width - gridWidth - 0.5, 0.0);
    return frame;
}

} // namespace tamb::TerminalPaddingLayout
