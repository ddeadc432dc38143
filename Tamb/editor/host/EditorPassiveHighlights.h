#pragma once

#include "foundation/TextRange.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Whether a place lies in a string or comment node of a tree (over UTF-16LE
// text), for places asked one after another near each other, as a bracket
// scan asks them: the test stays on the root's child it last went down and
// steps to that child's neighbours, so a flat module's tens of thousands of
// top-level children are gone through once, not once a place (asking for
// each child by index is quadratic); and within that child it goes up from
// the node it last reached only as far as the next place needs, so a nest
// thousands of levels deep is gone down once, not once a place. It holds a
// cursor into the tree: use it only while the tree lives. `steps`, when
// given, counts the nodes the test moves through.
std::function<bool(std::ptrdiff_t)> stringAndCommentTest(TSNode root, uint64_t *steps = nullptr);

} // namespace tamb
