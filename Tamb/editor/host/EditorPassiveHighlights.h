#pragma once

#include <memory>

namespace tamb {

class EditorCoordinator;
class OverviewMarksView;

// Gives the coordinator its passive highlights (the occurrences of the
// selected text, with their ruler ticks, and the bracket pair at the
// caret) and routes its selection, edit and undo handlers to them. The
// brackets inside strings and comments of a tree in step with the text do
// not pair. Call once the coordinator holds its text view.
void installPassiveHighlights(const std::shared_ptr<EditorCoordinator> &coordinator, OverviewMarksView *ruler);

} // namespace tamb
