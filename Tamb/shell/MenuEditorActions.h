#pragma once

namespace tamb::shell {

class AppDelegate;
class MenuCommands;

// The Go, Editor and Window menu commands that act on the editor: back and
// forward through the window's history, Next and Previous Change in a
// patch document, Go to Definition, the line,
// comment and multi-cursor commands of the active document's editor, the
// active document opened in another pane, and the two "Ask Assistant"
// verbs over the active pane's selection. Each acts on the router's current window model and is
// disabled when it has nothing to act on; the ones that edit text or place
// carets act on the editor (or editable diff) only while it holds the
// keyboard, so their chords typed anywhere else are that view's.
void addMenuEditorActions(MenuCommands &commands, AppDelegate &delegate);

} // namespace tamb::shell
