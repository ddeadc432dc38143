#pragma once

#include "foundation/TextRange.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

struct TSNode;

namespace tamb {

class EditorCoordinator;
class OverviewMarksView;

// Gives the coordinator its passive highlights (the occurrences of the
// selected text, with their ruler ticks, and the bracket pair at the
// caret) and routes its selection, edit and undo handlers to them. The
// brackets inside strings and comments of a tree in step with the text do
// not pair. Call once the coordinator holds its text view.
void installPassiveHighlights(const std::shared_ptr<EditorCoordinator> &coordinator, OverviewMarksView *ruler);

// The (start, end) of every string or comment node of a tree (over UTF-16LE
// text) that overlaps `window`, in document order, without descending into
// them. The walk goes straight to the window: a flat module's root has tens
// of thousands of children, and asking for each by index is quadratic.
std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> stringAndCommentSpansInWindow(TSNode root, TextRange window);

} // namespace tamb
