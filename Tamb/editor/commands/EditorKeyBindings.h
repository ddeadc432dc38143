#pragma once

#include <optional>

class QKeyEvent;

namespace tamb::editor {

class MultiCursorEngine;

// The editor's line, comment and multi-cursor commands as the keys the
// Editor menu shows for them, so that they work wherever the editor has
// the keyboard, menu bar or not.
enum class EditorKeyCommand {
    toggleComment,
    toggleBlockComment,
    addCursorAbove,
    addCursorBelow,
    addCursorsToLineEnds,
    addNextOccurrence,
    selectAllOccurrences,
    moveLineUp,
    moveLineDown,
    deleteLine,
    duplicateLine,
    insertLineAbove,
    insertLineBelow,
    outdentLines,
    indentLines,
};

// The command a key press is bound to; none for every other key.
std::optional<EditorKeyCommand> editorKeyCommand(const QKeyEvent &event);
// Runs a command on the editor's commands.
void runEditorKeyCommand(MultiCursorEngine &engine, EditorKeyCommand command);

} // namespace tamb::editor
