#pragma once

#include <memory>

namespace tamb {

class EditorCoordinator;

// What the diagnostics presenter asks of the editor to write an ignore
// directive: comments as the syntax tree sees them, whether comments at a
// place are HTML's, and the document's configured line ending.
void installEditorIgnoreHooks(const std::shared_ptr<EditorCoordinator> &coordinator);

} // namespace tamb
