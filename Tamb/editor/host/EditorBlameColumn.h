#pragma once

#include <memory>

namespace tamb {

class BlameGutterView;
class BlameWorkspace;
class EditorTab;
class EditorCoordinator;
class EditorPane;
struct BlameCommit;

// The editor's side of the inline blame column: building it for a text
// view, its look, showing and hiding it as the setting and the active tab's
// blame say, and opening a clicked commit. Main thread only.
namespace editorblame {

// The column's colours from the editor's foreground and background.
void applyColors(BlameGutterView &column, bool dark);
// Creates the column over the coordinator's text view, hidden, in the
// editor font's size and the appearance's colours; its width changes keep
// the text clear of it and a click opens the commit.
void build(const std::shared_ptr<EditorCoordinator> &coordinator, const std::weak_ptr<EditorPane> &pane,
           const std::weak_ptr<BlameWorkspace> &model, bool showInlineBlame, double fontSize, bool dark);
// The update pass's step: colours, the active tab's blame while the setting
// is on, and the column shown or hidden when that changed.
void update(EditorCoordinator &coordinator, const EditorPane &pane, bool showInlineBlame, bool dark);
// A new editor font size.
void fontChanged(EditorCoordinator &coordinator, double fontSize);
// Shows `commit` of the repository holding the pane's file (nothing for a
// pane without a file).
void openCommit(BlameWorkspace &model, const std::shared_ptr<EditorPane> &pane, const BlameCommit &commit);
// The column's font for an editor font size.
double columnFontSize(double editorFontSize);

} // namespace editorblame

} // namespace tamb
