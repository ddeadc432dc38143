#pragma once

#include "editor/view/RichTextCopy.h"
#include "WordloomTextView/base/TextRange.h"

#include <memory>

namespace tamb {

class EditorWorkspace;
class Clock;
class EditorCoordinator;
class EditorPane;
class EditorTextView;

namespace editor {
class EditorHighlighting;
}

// Fills the callbacks through which the editor's views report user actions
// and ask questions: the text view's (escape, following the caret after a
// delete or a paste, hover and definition jumps through the diagnostics
// presenter, the syntax questions of links and definitions, the settled
// selection, rich copy, drops on the pane's split zones), the selection
// manager's (floating caret, diff line backgrounds), the held-key
// repeater's end and the scroll smoother, which it creates. Every callback
// holds its targets weakly and does nothing (or answers false, nothing or
// an empty list) once one is gone.
void installEditorViewCallbacks(EditorTextView &view, const std::shared_ptr<EditorCoordinator> &coordinator,
                                const std::weak_ptr<EditorPane> &pane, const std::weak_ptr<EditorWorkspace> &model, Clock *clock);

// The highlighter's coloured text of a range as rich-copy runs (the text
// colour where it paints none); nothing without a tree for the text.
std::optional<RichText> highlightedRichText(editor::EditorHighlighting &highlighting, wordloom::TextRange range, const QColor &textColor);

} // namespace tamb
