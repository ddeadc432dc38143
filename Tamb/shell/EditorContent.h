#pragma once

#include "window/view/root/PaneContent.h"

namespace tamb {
struct EditorColumnSettings;
}

namespace tamb::shell {

// The window's content views with documents shown in the live editor: one
// editor per pane that takes typing, keeps the pane's text and undo, and
// swaps documents in place as the pane switches tabs. The other kinds are
// the window's standard views.
PaneContentFactories editingContentFactories();
// The pane's corner row: the window's warning pill and the language-server
// status pill of the pane's file.
PaneCornerPillsKind cornerPillsKind();
// Tabs showing a file draw the file's glyph in its tint, as the file lists
// do. Installed with the first window; once is enough.
void installTabFileIcons();
// A chat tab's icon in its chat's live style.
void installTabChatIcons();

} // namespace tamb::shell
