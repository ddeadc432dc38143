#pragma once

#include "editor/commands/CommentSyntax.h"

#include <cstddef>
#include <optional>

namespace tamb {

class EditorCoordinator;

// How the code at an offset of the editor's document is commented. With a
// highlighter that knows the document's language, the innermost embedded
// language around the offset that has comments wins (the script of an
// HTML page, the fenced code of a Markdown file), else the document's own;
// without one, the file's language by its name alone. Main thread.
std::optional<editor::CommentSyntax> editorCommentSyntax(EditorCoordinator &coordinator, std::ptrdiff_t offset);

} // namespace tamb
