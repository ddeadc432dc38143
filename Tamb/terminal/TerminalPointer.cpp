/*
 * Turns a point in the terminal view into a cell, then into a link with the rectangles it covers,
 * and works out words and cursor moves from cells. Two row systems are in use: screen rows count
 * from the first visible line and serve for drawing, absolute rows name buffer lines and serve for
 * reading text. Adding or subtracting firstVisibleRow() converts between them. Nothing is kept
 * between calls; clickToMove alone acts on the terminal, by sending it bytes.
 */
#include "terminal/TerminalPointer.h"
#include "foundation/LinkShownText.h"
#include "foundation/Utf8.h"

#include "terminal/TerminalLink.h"
#include "terminal/TerminalModel.h"

#include <cstdlib>

namespace tamb::TerminalPointer {

namespace {

// The row's text cut to at most `columns` characters (code points).
std::string rowText(const TerminalModel &terminal, int screenRow, int columns)
{
    std::string text = terminal.emulator().lineText(terminal.firstVisibleRow() + screenRow);
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes (10xxxxxx) are not counted, so the cut falls on a lead byte and
        // never splits a character: two columns of "aéb" keep three bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++count > size_t(columns)) {
            text.erase(i);
            break;
        }
    }
    return text;
}

} // namespace

std::optional<std::pair<int, int>> screenCellAt(const TerminalModel &terminal, const TerminalCellMetrics &metrics, double x, double y)
{
    // Also keeps the divisions below away from zero.
    if (metrics.cellWidth <= 1 || metrics.cellHeight <= 1) return std::nullopt;
    const double columnValue = x / metrics.cellWidth;
    const double rowValue = (y - metrics.topInset) / metrics.cellHeight;
    // Must come before the conversion to int, which rounds towards zero: -0.5 would become 0 and a
    // point just outside would hit the first row or column.
    if (columnValue < 0 || rowValue < 0) return std::nullopt;
    const int column = int(columnValue), row = int(rowValue);
    if (row >= terminal.rows() || column >= terminal.columns()) return std::nullopt;
    return std::pair(row, column);
}

std::optional<TerminalPosition> cellAt(const TerminalModel &terminal, const TerminalCellMetrics &metrics, double x, double y)
{
    const auto cell = screenCellAt(terminal, metrics, x, y);
    if (!cell) return std::nullopt;
    return TerminalPosition{terminal.firstVisibleRow() + cell->first, cell->second};
}

// Takes start and end as cell offsets from the beginning of firstRow, end exclusive, and makes one
// rectangle per row. In 80 columns, 75 to 90 gives 5 cells at column 75, then 10 cells at column 0
// of the next row.
std::vector<TerminalRect> rangeRects(int start, int end, int firstRow, int columns, const TerminalCellMetrics &metrics)
{
    std::vector<TerminalRect> rectangles;
    if (columns < 1) return rectangles;
    while (start < end) {
        const int row = firstRow + start / columns;
        const int column = start % columns;
        const int length = std::min(end - start, columns - column);
        rectangles.push_back({metrics.cellWidth * column, metrics.topInset + metrics.cellHeight * row, metrics.cellWidth * length,
                              metrics.cellHeight});
        start += length;
    }
    return rectangles;
}

// Joins the wrapped rows around the point into one text, lets TerminalLink::token pick the link
// out of it, and maps the token's characters back to cells through `places`.
std::optional<LinkHit> linkAt(const TerminalModel &terminal, const TerminalCellMetrics &metrics, double x, double y)
{
    const auto cell = screenCellAt(terminal, metrics, x, y);
    if (!cell) return std::nullopt;
    const TerminalEmulator &emulator = terminal.emulator();
    const int64_t top = terminal.firstVisibleRow();
    const auto [clicked, column] = *cell;
    // The rows of the line under the point, as far as the terminal wrapped
    // it (at most 3 rows either way, all on the screen).
    int first = clicked, last = clicked;
    while (first > 0 && first > clicked - 3 && emulator.continuesLineAbove(top + first)) --first;
    while (last + 1 < terminal.rows() && last < clicked + 3 && emulator.continuesLineAbove(top + last + 1)) ++last;
    // The characters of those rows, each with the screen row and the
    // cells it covers.
    struct Placed {
        int row, start, end;
    };
    // `places` holds one entry for each code point of `text`, in the same order; the token's start
    // and end index it directly, so the two must grow together.
    std::string text;
    std::vector<Placed> places;
    std::optional<int> offset;
    for (int row = first; row <= last; ++row) {
        const TerminalLineCells cells = emulator.line(top + row);
        // A row that wraps on is read only up to its written cells, since unwritten ones would
        // turn into spaces and break a link in two.
        const size_t used = row < last ? writtenCellCount(cells) : cells.size();
        for (size_t at = 0; at < used; ++at) {
            if (cells[at].width == 0) continue;
            const Placed place{row, int(at), int(at) + std::max<int>(cells[at].width, 1)};
            // Taken before the push, so it is the index the character is about to get. A character
            // two cells wide matches at either cell.
            if (row == clicked && place.start <= column && column < place.end) offset = int(places.size());
            // A combining mark gets its own entry with its base's cells, which keeps later indices
            // right.
            for (const char32_t c : {cells[at].character ? cells[at].character : U' ', cells[at].combining}) {
                if (!c) continue;
                appendUtf8(text, c);
                places.push_back(place);
            }
        }
    }
    // The point lies past the written part of a wrapped row.
    if (!offset) return std::nullopt;
    const auto found = TerminalLink::token(text, *offset);
    if (!found || found->end <= found->start) return std::nullopt;
    LinkHit hit{found->text, {}};
    // Each pass takes the token's characters on one row and spans them from the first one's start
    // to the last one's end.
    for (int at = found->start; at < found->end;) {
        const int row = places[size_t(at)].row, from = places[size_t(at)].start;
        int to = places[size_t(at)].end;
        for (; at < found->end && places[size_t(at)].row == row; ++at) to = places[size_t(at)].end;
        for (const TerminalRect &rectangle : rangeRects(from, to, row, terminal.columns(), metrics)) hit.rectangles.push_back(rectangle);
    }
    return hit;
}

std::optional<LinkHit> hyperlinkAt(const TerminalModel &terminal, const TerminalCellMetrics &metrics, double x, double y)
{
    const auto at = cellAt(terminal, metrics, x, y);
    if (!at) return std::nullopt;
    const TerminalEmulator &emulator = terminal.emulator();
    const std::vector<TerminalHyperlink> &links = emulator.hyperlinks();
    // Searched from the back, so where links overlap the later one in the list wins.
    for (auto link = links.rbegin(); link != links.rend(); ++link) {
        if (!(link->start <= *at && *at < link->end)) continue;
        LinkHit hit{link->uri, {}};
        std::string shown;
        for (int64_t row = link->start.row; row <= link->end.row; ++row) {
            const int from = row == link->start.row ? link->start.column : 0;
            const int to = row == link->end.row ? link->end.column : terminal.columns();
            const int64_t screenRow = row - terminal.firstVisibleRow();
            // Rows scrolled out of view give neither a rectangle nor text, and a link ending at
            // column 0 adds nothing for its last row.
            if (to <= from || screenRow < 0 || screenRow >= terminal.rows()) continue;
            hit.rectangles.push_back({metrics.cellWidth * from, metrics.topInset + metrics.cellHeight * double(screenRow),
                                      metrics.cellWidth * (to - from), metrics.cellHeight});
            const std::string text = rowText(terminal, int(screenRow), terminal.columns());
            shown += leadingScalars(text, size_t(to)).substr(leadingScalars(text, size_t(from)).size());
        }
        // The program chose both the text and the target: a text that
        // reads as an address or a file's name is what a click opens.
        hit.text = linkOpensTarget(link->uri, shown, true);
        return hit;
    }
    return std::nullopt;
}

// Returns a short text saying what was done or why nothing was sent.
std::string clickToMove(TerminalModel &terminal, int64_t row, int column)
{
    const TerminalEmulator &emulator = terminal.emulator();
    const ShellIntegrationState &integration = emulator.shellIntegration();
    if (integration.commandRunning) return "command running";
    if (!integration.inputStart) return "no prompt";
    const int64_t columns = terminal.columns();
    if (columns < 1) return "no columns";
    const TerminalPosition cursor = emulator.cursorPosition();
    // Positions become single offsets so that distances run across row ends: in 80 columns, from
    // row 10 column 78 to row 11 column 2 is 882 - 878, or "4 right".
    const int64_t input = integration.inputStart->row * columns + integration.inputStart->column;
    const int64_t cursorOffset = cursor.row * columns + cursor.column;
    const int64_t target = row * columns + column;
    if (target < input || cursorOffset < input) return "before the command line";
    const int64_t distance = target - cursorOffset;
    if (distance == 0) return "at the cursor";
    if (integration.acceptsClickEvents) {
        // Counted from the live screen's top, not the visible one, so a click in scrollback is
        // turned down here.
        const int64_t screenRow = row - emulator.screenTopRow();
        if (screenRow < 0 || screenRow >= terminal.rows()) return "off the screen";
        // Mouse reports count from 1. The final M is the press and m the release.
        const std::string cell = std::to_string(column + 1) + ";" + std::to_string(screenRow + 1);
        terminal.send("\x1b[<0;" + cell + "M\x1b[<0;" + cell + "m");
        return "click report";
    }
    // Bounds what one click can send: each step is a three-byte arrow key.
    if (std::llabs(distance) > 2000) return "too far";
    std::string arrows;
    for (int64_t i = 0; i < std::llabs(distance); ++i) arrows += distance < 0 ? "\x1b[D" : "\x1b[C";
    terminal.send(arrows);
    return std::to_string(std::llabs(distance)) + (distance < 0 ? " left" : " right");
}

// The end is exclusive and may equal the column count when the word fills its row to the edge.
std::optional<std::pair<TerminalPosition, TerminalPosition>> wordAt(const TerminalEmulator &emulator, TerminalPosition at)
{
    const auto word = wordColumnsAt(emulator.line(at.row), at.column);
    if (!word) return std::nullopt;
    const int columns = emulator.columns();
    TerminalPosition start{at.row, word->first}, end{at.row, word->second};
    while (start.column == 0 && emulator.continuesLineAbove(start.row)) {
        const auto before = wordColumnsAt(emulator.line(start.row - 1), columns - 1);
        // The word above belongs to this one only if it touches the row's right edge. Going round
        // again from its start follows a word over several rows.
        if (!before || before->second != columns) break;
        start = {start.row - 1, before->first};
    }
    while (end.column == columns && emulator.continuesLineAbove(end.row + 1)) {
        const auto after = wordColumnsAt(emulator.line(end.row + 1), 0);
        if (!after) break;
        end = {end.row + 1, after->second};
    }
    return std::pair{start, end};
}

// A word is any run without blanks, punctuation included: in "ls a/b.txt", column 5 gives 3 to 10.
std::optional<std::pair<int, int>> wordColumnsAt(const TerminalLineCells &line, int column)
{
    auto isWord = [&](int at) {
        if (at < 0 || at >= int(line.size())) return false;
        const TerminalCell &cell = line[size_t(at)];
        // A zero-width cell counts with the cell before it, so a wide character does not split a
        // word.
        if (cell.width == 0) return at > 0 && line[size_t(at - 1)].character != 0 && line[size_t(at - 1)].character != U' ';
        return cell.character != 0 && cell.character != U' ';
    };
    if (!isWord(column)) return std::nullopt;
    int start = column, end = column + 1;
    while (isWord(start - 1)) --start;
    while (isWord(end)) ++end;
    return std::pair{start, end};
}

} // namespace tamb::TerminalPointer
