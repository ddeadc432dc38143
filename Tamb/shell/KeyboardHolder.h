#pragma once

class QWidget;

namespace tamb {
class AppModel;
class EditorPane;
}

namespace tamb::shell {

class AppDelegate;
class WorkspaceWindow;

// The view of `window` whose keys its menus' commands act for: the widget
// with the keyboard, or, while the keyboard is only lent to a chooser of
// commands or places (the menu bar and its menus, quick open), the view it
// was lent by. Null when nothing in the window holds it (another window
// does, or none). Main thread only.
QWidget *keyboardHolder(const WorkspaceWindow &window);

// Whether the live editor of `pane` in `window` holds the keyboard (its
// text does): a command that edits text acts on that editor only then.
bool editorHoldsKeyboard(const WorkspaceWindow &window, const EditorPane &pane);
// The same for the editable diff in front of `pane`: its body holds it.
bool diffHoldsKeyboard(const WorkspaceWindow &window, const EditorPane &pane);

// The two for the window of `model`: its active document pane's editor,
// and the editable diff in front of its active pane.
bool documentEditorHoldsKeyboard(const AppDelegate &delegate, const AppModel &model);
bool frontDiffHoldsKeyboard(const AppDelegate &delegate, const AppModel &model);

} // namespace tamb::shell
