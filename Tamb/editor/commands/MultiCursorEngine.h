#pragma once

namespace tamb::editor {

// How the menus and the command palette reach a pane's live editor for its
// line, comment and multi-cursor commands. The editor's coordinator
// implements it; the pane holds it weakly. Main thread only. Every command
// does nothing when the editor has no text view or no selection.
class MultiCursorEngine {
public:
    virtual ~MultiCursorEngine() = default;

    virtual void addCursor(bool below) = 0;
    virtual void addCursorsToLineEnds() = 0;
    virtual void addNextOccurrence() = 0;
    virtual void selectAllOccurrences() = 0;
    virtual void deleteLine() = 0;
    virtual void sortLines() = 0;
    virtual void duplicateSelection() = 0;
    virtual void insertLineAbove() = 0;
    virtual void insertLineBelow() = 0;
    virtual void moveLine(bool up) = 0;
    virtual void indentLines() = 0;
    virtual void outdentLines() = 0;
    virtual void toggleComment() = 0;
    virtual void toggleBlockComment() = 0;
    virtual bool canToggleBlockComment() const = 0;
};

} // namespace tamb::editor
