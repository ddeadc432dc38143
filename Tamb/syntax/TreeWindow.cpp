/*
 * Tracks which stretch of a text a tree-sitter tree covers, together with the ascending offsets
 * where top-level nodes start. The starts serve to pick a window that begins and ends on node
 * boundaries, and a range can then be tested against the window in force. Both must be shifted for
 * each edit, or they describe text that has since moved. Having no window stands for the whole
 * text.
 */
#include "syntax/TreeWindow.h"

#include "syntax/TextPositions.h"

#include <algorithm>
#include <iterator>

namespace tamb::syntax {

// Widens the span by the margin, then outward to the nearest starts. With starts 0, 100, 200, 300,
// 400, length 500, margin 50 and span 210 to 220, it looks up 160 and 270 and returns 100 to 300.
// Nullopt means the result would cover everything.
std::optional<TextRange> TreeWindow::snapped(const std::vector<int64_t> &starts, int64_t from, int64_t to, int64_t margin,
                                             int64_t length)
{
    auto above = std::upper_bound(starts.begin(), starts.end(), from - margin);
    const int64_t start = above == starts.begin() ? 0 : *std::prev(above);
    auto below = std::lower_bound(starts.begin(), starts.end(), to + margin);
    const int64_t end = below == starts.end() ? length : std::min(*below, length);
    if (start <= 0 && end >= length) return std::nullopt;
    return TextRange{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end - start)};
}

std::optional<TextRange> TreeWindow::span() const
{
    if (!m_window) return std::nullopt;
    const int64_t start = unitOffset(m_window->start_byte);
    return TextRange{static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(unitOffset(m_window->end_byte) - start)};
}

bool TreeWindow::holds(TextRange range, bool inner, int64_t length) const
{
    if (!m_window) return true;
    int64_t start = unitOffset(m_window->start_byte);
    int64_t end = unitOffset(m_window->end_byte);
    // The inner test keeps half a margin clear of each edge, except where the window already
    // reaches the end of the text.
    if (inner) {
        if (start > 0) start += margin / 2;
        if (end < length) end -= margin / 2;
    }
    return range.location >= start && range.end() <= end;
}

void TreeWindow::shiftForEdit(const TSInputEdit &edit)
{
    if (!m_window) return;
    TSRange &window = *m_window;
    // A point after the edit's old end, moved as the text after it moves.
    const auto moved = [&](TSPoint point) {
        if (point.row == edit.old_end_point.row) {
            return TSPoint{edit.new_end_point.row, edit.new_end_point.column + point.column - edit.old_end_point.column};
        }
        return TSPoint{edit.new_end_point.row + point.row - edit.old_end_point.row, point.column};
    };
    // The end first, while the start is still as it was.
    if (window.end_byte >= edit.old_end_byte) {
        window.end_point = moved(window.end_point);
        window.end_byte = edit.new_end_byte + (window.end_byte - edit.old_end_byte);
    } else if (window.end_byte > edit.start_byte) {
        window.end_byte = edit.new_end_byte;
        window.end_point = edit.new_end_point;
    }
    // Text inserted exactly at the window's start belongs inside it, so the start stays put while
    // the end grows.
    const bool insertsAtStart = edit.start_byte == window.start_byte && edit.old_end_byte == edit.start_byte;
    if (window.start_byte >= edit.old_end_byte && !insertsAtStart) {
        window.start_point = moved(window.start_point);
        window.start_byte = edit.new_end_byte + (window.start_byte - edit.old_end_byte);
    } else if (window.start_byte > edit.start_byte) {
        window.start_byte = edit.start_byte;
        window.start_point = edit.start_point;
    }
}

void TreeWindow::setTopLevelStarts(std::vector<int64_t> starts, bool editedSinceWholeParse)
{
    m_topLevelStarts = std::move(starts);
    m_editedSinceWholeParse = editedSinceWholeParse;
}

std::optional<TextRange> TreeWindow::around(int64_t from, int64_t to, int64_t length) const
{
    if (m_topLevelStarts.empty()) return std::nullopt;
    return snapped(m_topLevelStarts, from, to, margin, length);
}

void TreeWindow::shiftStartsForEdit(int64_t a, int64_t b, int64_t n)
{
    if (m_topLevelStarts.empty()) return;
    m_editedSinceWholeParse = true;
    auto first = std::upper_bound(m_topLevelStarts.begin(), m_topLevelStarts.end(), a);
    // Searching from first keeps the erased range valid for a pure insertion, where b is 0. Only
    // starts strictly inside the removed text go; one at a stays, and one at a + b moves.
    auto last = std::lower_bound(first, m_topLevelStarts.end(), a + b);
    first = m_topLevelStarts.erase(first, last);
    for (auto at = first; at != m_topLevelStarts.end(); ++at) *at += n - b;
}

} // namespace tamb::syntax
