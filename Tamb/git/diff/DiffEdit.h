#pragma once

#include "foundation/MinimalEdit.h"
#include "foundation/TextRange.h"
#include "git/diff/DiffDocument.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb {

// The editing rules of an editable diff: the body (the rows as one text,
// each row's line range in UTF-16 units) is shown, the buffer (the working
// file's text) is what really changes. Pure functions; a refused or
// impossible request gives none or an empty list. Context and addition rows
// are editable; removal and hunk rows never are.
namespace DiffEdit {

// Where a caret lands when it is moved off a row that cannot be edited.
enum class Lane { SameColumn, NearEdge };
// Where the caret stood before an edit, relative to the replaced range.
enum class CaretOrigin { AtStart, AtEnd, Selection };

using Rows = std::vector<DiffDocument::Row>;
using LineRanges = std::vector<TextRange>;

// The row under a body location; a location past the end belongs to the
// last row, and an empty row still owns its start.
std::optional<size_t> rowIndex(std::ptrdiff_t location, const LineRanges &lineRanges);
// 1-based buffer line (line feeds before the location, plus 1) and the
// column in UTF-16 units from the line's start.
std::pair<int, std::ptrdiff_t> lineAndColumn(std::ptrdiff_t location, std::u16string_view text);

struct Span {
    size_t first = 0;
    size_t last = 0;
    bool joinsNext = false; // the edit removes row `last`'s line feed
    friend bool operator==(const Span &, const Span &) = default;
};
// The rows an edit of `range` touches, or none when it may not happen.
std::optional<Span> editSpan(TextRange range, const Rows &rows, const LineRanges &lineRanges);
// The parts of `range` that lie on editable rows, adjacent parts joined.
std::vector<TextRange> editableRanges(TextRange range, const Rows &rows, const LineRanges &lineRanges);
// The body range showing a buffer range measured on `buffer`; none when
// the body does not show its first line.
std::optional<TextRange> bodyRange(TextRange bufferRange, std::u16string_view buffer, const Rows &rows,
                                   const LineRanges &lineRanges);
// The new row that stands for a row of the previous list.
size_t matchingRow(const std::optional<DiffDocument::Row> &previous, const Rows &rows, size_t fallback);

inline std::optional<MinimalEdit> minimalEdit(std::u16string_view oldText, std::u16string_view newText)
{
    return tamb::minimalEdit(oldText, newText);
}

struct LocalChange {
    int lineCountChange = 0;
    int firstNewLine = 0;
};
// The rows rebuilt around an accepted edit without a diff, on the rows and
// line ranges themselves (a long diff's rows are not copied for one key):
// `bodyText` is the body after the edit of `edited` with `replacement`.
// None, and nothing changed, when the edit may not happen there.
std::optional<LocalChange> applyLocallyInPlace(Rows &rows, LineRanges &lineRanges, TextRange edited,
                                              std::u16string_view replacement, std::u16string_view bodyText);

// Expanded new-side line ranges (closed) moved by an edit at `line` that
// changed the line count.
std::vector<std::pair<int, int>> shiftExpansions(const std::vector<std::pair<int, int>> &expansions, int change,
                                                 int line);

} // namespace DiffEdit

} // namespace tamb
