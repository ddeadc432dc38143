/*
 * Maps places between the shown body and the working file's text, decides which edits the body
 * accepts, and patches the rows after such an edit. Rows and line ranges are parallel lists: a
 * row's range counts its line feed, and functions that take both refuse lists of different sizes.
 * `applyLocallyInPlace` gets the touched rows from `editSpan`, which finds them through
 * `rowIndex`; it needs the ranges from before the edit but the body text from after it.
 * `bodyRange` and `matchingRow` find a place again by line number instead of row index.
 */
#include "git/diff/DiffEdit.h"

#include "foundation/Utf8.h"

#include <algorithm>

namespace tamb::DiffEdit {

namespace {

bool isEditable(const DiffDocument::Row &row)
{
    return row.kind == DiffDocument::Row::Kind::Context || row.kind == DiffDocument::Row::Kind::Addition;
}

// Row text is UTF-8 while ranges count UTF-16 units: "é" is two bytes but has length 1. The row's
// line feed is not counted here.
std::ptrdiff_t textLength(const DiffDocument::Row &row) { return std::ptrdiff_t(utf16Length(row.text)); }

} // namespace

// A binary search, so the ranges must be in order and must not overlap. With {0, 3} and {3, 2},
// location 2 gives row 0 and 3 gives row 1, while 9 falls through to the last row. A location
// before the first range gives none.
std::optional<size_t> rowIndex(std::ptrdiff_t location, const LineRanges &lineRanges)
{
    if (lineRanges.empty()) return std::nullopt;
    std::ptrdiff_t lo = 0, hi = std::ptrdiff_t(lineRanges.size()) - 1;
    while (lo <= hi) {
        const std::ptrdiff_t mid = (lo + hi) / 2;
        const TextRange &range = lineRanges[size_t(mid)];
        // A range of length 0 would contain no location; counting it as one unit lets a caret on
        // an empty last row find it.
        const std::ptrdiff_t length = std::max<std::ptrdiff_t>(range.length, 1);
        if (location < range.location) hi = mid - 1;
        else if (location < range.location + length) return size_t(mid);
        else lo = mid + 1;
    }
    if (location >= lineRanges.back().location) return lineRanges.size() - 1;
    return std::nullopt;
}

std::pair<int, std::ptrdiff_t> lineAndColumn(std::ptrdiff_t location, std::u16string_view text)
{
    const size_t end = size_t(std::clamp<std::ptrdiff_t>(location, 0, std::ptrdiff_t(text.size())));
    int feeds = 0;
    size_t afterLast = 0;
    for (size_t index = 0; index < end; ++index) {
        if (text[index] == u'\n') {
            ++feeds;
            afterLast = index + 1;
        }
    }
    return {1 + feeds, std::ptrdiff_t(end - afterLast)};
}

std::optional<Span> editSpan(TextRange range, const Rows &rows, const LineRanges &lineRanges)
{
    if (rows.empty() || rows.size() != lineRanges.size()) return std::nullopt;
    const std::optional<size_t> first = rowIndex(range.location, lineRanges);
    if (!first) return std::nullopt;
    // The range's end is exclusive and may already be the next row's start, so the last character
    // decides the last row.
    const std::ptrdiff_t lastCharacter = range.length == 0 ? range.location : range.location + range.length - 1;
    const std::optional<size_t> last = rowIndex(lastCharacter, lineRanges);
    if (!last || *last < *first) return std::nullopt;
    for (size_t row = *first; row <= *last; ++row)
        if (!isEditable(rows[row])) return std::nullopt;
    // Removing a row's feed pulls up the next row's text, so that row must be editable too. With
    // rows at {0, 3} and {3, 2}, deleting {2, 1} touches row 0 alone but reaches its end at 3, so
    // it joins row 1.
    if (range.length > 0 && range.end() >= lineRanges[*last].end() && *last + 1 < rows.size()) {
        if (!isEditable(rows[*last + 1])) return std::nullopt;
        return Span{*first, *last, true};
    }
    return Span{*first, *last, false};
}

std::vector<TextRange> editableRanges(TextRange range, const Rows &rows, const LineRanges &lineRanges)
{
    std::vector<TextRange> parts;
    if (rows.size() != lineRanges.size() || range.length == 0) return parts;
    // A range that begins before the first row is scanned from row 0.
    for (size_t row = rowIndex(range.location, lineRanges).value_or(0); row < rows.size(); ++row) {
        const TextRange &line = lineRanges[row];
        if (line.location >= range.end()) break;
        if (!isEditable(rows[row])) continue;
        const std::ptrdiff_t start = std::max(range.location, line.location);
        const std::ptrdiff_t end = std::min(range.end(), line.end());
        if (end <= start) continue;
        if (!parts.empty() && parts.back().end() == start) parts.back().length += end - start;
        else parts.push_back(TextRange{start, end - start});
    }
    return parts;
}

std::optional<TextRange> bodyRange(TextRange bufferRange, std::u16string_view buffer, const Rows &rows,
                                   const LineRanges &lineRanges)
{
    if (rows.size() != lineRanges.size()) return std::nullopt;
    const auto locate = [&](std::ptrdiff_t location) -> std::optional<std::ptrdiff_t> {
        const auto [line, column] = lineAndColumn(location, buffer);
        // Rows without a new line number cannot match. The column is cut to the row's text, so the
        // result stays before the row's feed.
        for (size_t row = 0; row < rows.size(); ++row)
            if (rows[row].newLine == line) return lineRanges[row].location + std::min(column, textLength(rows[row]));
        return std::nullopt;
    };
    const std::optional<std::ptrdiff_t> start = locate(bufferRange.location);
    if (!start) return std::nullopt;
    if (bufferRange.length == 0) return TextRange{*start, 0};
    const std::optional<std::ptrdiff_t> end = locate(bufferRange.end());
    // When the end's line is not shown, the range shrinks to a caret at its start.
    if (end && *end >= *start) return TextRange{*start, *end - *start};
    return TextRange{*start, 0};
}

size_t matchingRow(const std::optional<DiffDocument::Row> &previous, const Rows &rows, size_t fallback)
{
    if (!previous) return fallback;
    if (previous->newLine) {
        for (size_t row = 0; row < rows.size(); ++row)
            if (rows[row].newLine == previous->newLine) return row;
    }
    if (previous->oldLine) {
        for (size_t row = 0; row < rows.size(); ++row)
            if (!rows[row].newLine && rows[row].oldLine == previous->oldLine) return row;
    }
    return fallback;
}

// The checks that can refuse the edit all come before the first change to `rows` or `lineRanges`.
std::optional<LocalChange> applyLocallyInPlace(Rows &rows, LineRanges &lineRanges, TextRange edited,
                                              std::u16string_view replacement, std::u16string_view bodyText)
{
    const std::optional<Span> span = editSpan(edited, rows, lineRanges);
    if (!span) return std::nullopt;
    const DiffDocument::Row firstRow = rows[span->first];
    if (!firstRow.newLine) return std::nullopt;
    const int base = *firstRow.newLine;
    const size_t endRow = span->joinsNext ? span->last + 1 : span->last;
    // Old ends plus `delta` are places in the text after the edit. Typing a feed at 1 into "ab" at
    // {0, 3} gives delta 1, so the affected text is [0, 4): "a\nb\n".
    const std::ptrdiff_t delta = std::ptrdiff_t(replacement.size()) - edited.length;
    const std::ptrdiff_t start = lineRanges[span->first].location;
    const std::ptrdiff_t end = lineRanges[endRow].end() + delta;
    if (start < 0 || end < start || std::ptrdiff_t(bodyText.size()) < end) return std::nullopt;

    std::vector<std::u16string_view> pieces;
    const std::u16string_view affected = bodyText.substr(size_t(start), size_t(end - start));
    for (size_t from = 0;;) {
        const size_t feed = affected.find(u'\n', from);
        if (feed == std::u16string_view::npos) {
            pieces.push_back(affected.substr(from));
            break;
        }
        pieces.push_back(affected.substr(from, feed - from));
        from = feed + 1;
    }
    // The edited rows' text ends with the line feed of their last row, when
    // that row had one; the text's last row has none, so a line feed typed
    // at its end begins a new, empty last row.
    bool endedWithFeed = false;
    const bool lastOfText = endRow + 1 == rows.size();
    if (pieces.size() > 1 && pieces.back().empty() && !lastOfText) {
        pieces.pop_back();
        endedWithFeed = true;
    }

    LocalChange change;
    change.firstNewLine = base;
    // In that example the empty third piece is dropped when another row follows, leaving 2 pieces
    // for 1 row: +1. Two rows joined into one give -1.
    change.lineCountChange = int(pieces.size()) - int(endRow - span->first + 1);
    // The edited rows are replaced where they stand; the rows after them
    // only move (their text is not copied).
    Rows made;
    LineRanges ranges;
    made.reserve(pieces.size());
    ranges.reserve(pieces.size());
    std::ptrdiff_t location = start;
    for (size_t k = 0; k < pieces.size(); ++k) {
        DiffDocument::Row row;
        row.kind = firstRow.kind;
        // The old number stays with the first piece; further pieces have no old line. All take the
        // first row's kind.
        if (k == 0) row.oldLine = firstRow.oldLine;
        row.newLine = base + int(k);
        row.text = utf8FromUtf16(pieces[k]);
        const bool lastPiece = k + 1 == pieces.size();
        const std::ptrdiff_t length = std::ptrdiff_t(pieces[k].size()) + (lastPiece && !endedWithFeed ? 0 : 1);
        made.push_back(std::move(row));
        ranges.push_back(TextRange{location, length});
        location += length;
    }
    const auto first = std::ptrdiff_t(span->first);
    const auto past = std::ptrdiff_t(endRow) + 1;
    // Both lists are replaced over the same indices with equally many entries, which keeps them
    // parallel.
    rows.erase(rows.begin() + first, rows.begin() + past);
    rows.insert(rows.begin() + first, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
    lineRanges.erase(lineRanges.begin() + first, lineRanges.begin() + past);
    lineRanges.insert(lineRanges.begin() + first, ranges.begin(), ranges.end());
    // Removal and hunk rows have no new number to move, but their place in the body still shifts.
    for (size_t row = size_t(first) + pieces.size(); row < rows.size(); ++row) {
        if (rows[row].newLine) *rows[row].newLine += change.lineCountChange;
        lineRanges[row].location += delta;
    }
    return change;
}

std::vector<std::pair<int, int>> shiftExpansions(const std::vector<std::pair<int, int>> &expansions, int change, int line)
{
    if (change == 0) return expansions;
    std::vector<std::pair<int, int>> shifted;
    for (const auto &[lower, upper] : expansions) {
        if (lower <= line) {
            shifted.emplace_back(lower, upper);
            continue;
        }
        const int newLower = lower + change, newUpper = upper + change;
        if (newLower <= 0 || newUpper < newLower) continue;
        shifted.emplace_back(newLower, newUpper);
    }
    return shifted;
}

} // namespace tamb::DiffEdit
