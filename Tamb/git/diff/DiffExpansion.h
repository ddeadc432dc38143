#pragma once

#include "git/diff/DiffDocument.h"

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb {

// Revealing the unchanged lines a computed diff hides between its changes,
// and where they can be revealed. Pure functions of their arguments.
namespace DiffExpansion {

enum class Direction { Up, Down, All };

using LineSpan = std::pair<int, int>; // closed range of new-side lines

struct Expander {
    size_t row = 0; // the hunk row that carries it
    Direction direction = Direction::All;
    LineSpan hidden;
    friend bool operator==(const Expander &, const Expander &) = default;
};

// A run of rows between hunk rows, with old minus new line number of the
// unchanged lines before it.
struct Body {
    std::vector<DiffDocument::Row> rows;
    int deltaBefore = 0;
};
std::vector<Body> bodies(const DiffDocument &document);

// The document with those new-side lines shown as context, merged with its
// own hunks under new headers; documents that are not computed from both
// texts come back unchanged. Applies to an already expanded document too.
DiffDocument expanded(const DiffDocument &document, const std::vector<LineSpan> &ranges);

// Calls `handler` (row, direction, hidden lines) for each expander of
// `rows` (the document's, or rows shown in their place) in row order until
// it answers false.
void forEachExpander(const DiffDocument &document, const std::vector<DiffDocument::Row> &rows,
                     const std::function<bool(size_t row, Direction direction, LineSpan hidden)> &handler);
std::vector<Expander> expanders(const DiffDocument &document);
// The same for rows shown in place of the document's (edited locally).
std::vector<Expander> expanders(const DiffDocument &document, const std::vector<DiffDocument::Row> &rows);
bool hasHiddenContext(const DiffDocument &document);
// Whether 1-based row `number` is a blank separator row.
bool isGapRow(const std::vector<DiffDocument::Row> &rows, int number);

} // namespace DiffExpansion

} // namespace tamb
