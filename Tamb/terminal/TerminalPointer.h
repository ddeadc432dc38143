#pragma once

#include "terminal/TerminalEmulator.h"

#include <optional>
#include <string>
#include <vector>

namespace tamb {

class TerminalModel;

struct TerminalRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const TerminalRect &, const TerminalRect &) = default;
};

// How the grid sits in its view: y grows downward from the view's top
// edge; screen row r spans y from topInset + cellHeight × r to
// topInset + cellHeight × (r + 1), column c spans x from cellWidth × c.
struct TerminalCellMetrics {
    double cellWidth = 0;
    double cellHeight = 0;
    double topInset = 0;
};

// Points of a terminal view turned into cells and back: the link or
// hyperlink under the pointer with the rectangles to underline, the cell
// under a click, and click-to-move on the shell's command line.
namespace TerminalPointer {

struct LinkHit {
    std::string text;
    std::vector<TerminalRect> rectangles;
};

// (screen row, column) of the visible grid; nothing off the grid or while
// the cell size is 1 or less.
std::optional<std::pair<int, int>> screenCellAt(const TerminalModel &terminal, const TerminalCellMetrics &metrics, double x, double y);
std::optional<TerminalPosition> cellAt(const TerminalModel &terminal, const TerminalCellMetrics &metrics, double x, double y);
// A path or URL in plain text under the point, read across the rows the
// terminal wrapped the line over (at most 3 rows either way).
std::optional<LinkHit> linkAt(const TerminalModel &terminal, const TerminalCellMetrics &metrics, double x, double y);
// The explicit (OSC 8) hyperlink under the point.
std::optional<LinkHit> hyperlinkAt(const TerminalModel &terminal, const TerminalCellMetrics &metrics, double x, double y);
// Text laid out `columns` characters per row from screen row `firstRow`.
std::vector<TerminalRect> rangeRects(int start, int end, int firstRow, int columns, const TerminalCellMetrics &metrics);
// The columns [start, end) of the word holding a cell of a line: a run of
// cells that are not blank, a wide character's continuation belonging to
// its character. Nothing on a blank cell.
std::optional<std::pair<int, int>> wordColumnsAt(const TerminalLineCells &line, int column);
// The word holding a cell of the buffer, (start, end exclusive), going on
// across the rows the terminal wrapped it over.
std::optional<std::pair<TerminalPosition, TerminalPosition>> wordAt(const TerminalEmulator &emulator, TerminalPosition at);

// Moves the shell's line-editing cursor to a clicked cell of the command
// line (arrow keys, or a click report for shells that asked for them).
// Returns what it did, for diagnostics.
std::string clickToMove(TerminalModel &terminal, int64_t row, int column);

} // namespace TerminalPointer
} // namespace tamb
