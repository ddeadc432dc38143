#pragma once

#include <memory>

namespace tamb {

class EditorCoordinator;

// Connects the editor to its pane's find bar: the coordinator's document
// find engine becomes the pane's, and the coordinator's find steps (shift
// matches on an edit, redraw after it, search again once edits settle)
// reach the engine.
void installEditorFindHooks(const std::shared_ptr<EditorCoordinator> &coordinator);

} // namespace tamb
