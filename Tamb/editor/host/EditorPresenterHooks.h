#pragma once

#include <memory>

namespace tamb {

class EditorCoordinator;

// Connects the editor and its diagnostics presenter: what the presenter
// asks of the editor to write an ignore directive (comments as the syntax
// tree sees them, whether comments at a place are HTML's, the configured
// line ending), and the nginx variable definitions the text view follows
// as links.
void installEditorPresenterHooks(const std::shared_ptr<EditorCoordinator> &coordinator);

} // namespace tamb
