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
    if (metrics.cellWidth <= 1 || metrics.cellHeight <= 1) return std::nullopt;
    const double columnValue = x / metrics.cellWidth;
    const double rowValue = (y - metrics.topInset) / metrics.cellHeight;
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

std::optional<LinkHit> linkAt(const TerminalModel &terminal, const TerminalCellMetrics &metrics, double x, double y)
{
    const auto cell = screenCellAt(terminal, metrics, x, y);
    if (!cell) return std::nullopt;
    const int columns = terminal.columns();
    const auto [clicked, column] = *cell;
    int first = clicked;
    std::vector<std::string> above;
    for (int row = clicked - 1; row >= 0 && row >= clicked - 3; --row) {
        std::string text = rowText(terminal, row, columns);
        if (codePointCount(text) != size_t(columns)) break;
        above.insert(above.begin(), std::move(text));
        first = row;
    }
    std::string joined;
    size_t offset = 0;
    for (const auto &text : above) {
        joined += text;
        offset += codePointCount(text);
    }
    std::string last = rowText(terminal, clicked, columns);
    joined += last;
    for (int row = clicked + 1; row < terminal.rows() && row <= clicked + 3 && codePointCount(last) == size_t(columns); ++row) {
        last = rowText(terminal, row, columns);
        joined += last;
    }
    const auto found = TerminalLink::token(joined, int(offset) + column);
    if (!found) return std::nullopt;
    return LinkHit{found->text, rangeRects(found->start, found->end, first, columns, metrics)};
}

std::optional<LinkHit> hyperlinkAt(const TerminalModel &terminal, const TerminalCellMetrics &metrics, double x, double y)
{
    const auto at = cellAt(terminal, metrics, x, y);
    if (!at) return std::nullopt;
    const TerminalEmulator &emulator = terminal.emulator();
    const std::vector<TerminalHyperlink> &links = emulator.hyperlinks();
    for (auto link = links.rbegin(); link != links.rend(); ++link) {
        if (!(link->start <= *at && *at < link->end)) continue;
        LinkHit hit{link->uri, {}};
        std::string shown;
        for (int64_t row = link->start.row; row <= link->end.row; ++row) {
            const int from = row == link->start.row ? link->start.column : 0;
            const int to = row == link->end.row ? link->end.column : terminal.columns();
            const int64_t screenRow = row - terminal.firstVisibleRow();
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

std::string clickToMove(TerminalModel &terminal, int64_t row, int column)
{
    const TerminalEmulator &emulator = terminal.emulator();
    const ShellIntegrationState &integration = emulator.shellIntegration();
    if (integration.commandRunning) return "command running";
    if (!integration.inputStart) return "no prompt";
    const int64_t columns = terminal.columns();
    if (columns < 1) return "no columns";
    const TerminalPosition cursor = emulator.cursorPosition();
    const int64_t input = integration.inputStart->row * columns + integration.inputStart->column;
    const int64_t cursorOffset = cursor.row * columns + cursor.column;
    const int64_t target = row * columns + column;
    if (target < input || cursorOffset < input) return "before the command line";
    const int64_t distance = target - cursorOffset;
    if (distance == 0) return "at the cursor";
    if (integration.acceptsClickEvents) {
        const int64_t screenRow = row - emulator.screenTopRow();
        if (screenRow < 0 || screenRow >= terminal.rows()) return "off the screen";
        const std::string cell = std::to_string(column + 1) + ";" + std::to_string(screenRow + 1);
        terminal.send("\x1b[<0;" + cell + "M\x1b[<0;" + cell + "m");
        return "click report";
    }
    if (std::llabs(distance) > 2000) return "too far";
    std::string arrows;
    for (int64_t i = 0; i < std::llabs(distance); ++i) arrows += distance < 0 ? "\x1b[D" : "\x1b[C";
    terminal.send(arrows);
    return std::to_string(std::llabs(distance)) + (distance < 0 ? " left" : " right");
}

std::optional<std::pair<int, int>> wordColumnsAt(const TerminalLineCells &line, int column)
{
    auto isWord = [&](int at) {
        if (at < 0 || at >= int(line.size())) return false;
        const TerminalCell &cell = line[size_t(at)];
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
