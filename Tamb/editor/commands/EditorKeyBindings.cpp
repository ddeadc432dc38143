/*
 * Turns a key press into an editor command by scanning a fixed table, and runs a command by
 * calling the matching method of the multi-cursor engine. The two steps are separate: the lookup
 * changes nothing, and the runner accepts a command from any source, not just a key. A new command
 * needs an enumerator, a case in the switch and, if it has a key, a row in the table.
 */
#include "editor/commands/EditorKeyBindings.h"

#include "editor/commands/MultiCursorEngine.h"

#include <QKeyEvent>

#include <array>

namespace tamb::editor {

namespace {

struct KeyBinding {
    int key;
    Qt::KeyboardModifiers modifiers;
    EditorKeyCommand command;
};

// Command is Ctrl, Option is Alt and Control is Meta, as in the menus.
constexpr Qt::KeyboardModifiers kCommand = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kOption = Qt::AltModifier;
constexpr Qt::KeyboardModifiers kControl = Qt::MetaModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;

const std::array<KeyBinding, 16> &keyBindings()
{
    // The count must equal the number of rows. Too small does not compile; too large leaves zeroed
    // rows, which would match key 0 without modifiers and give toggleComment, the first
    // enumerator. No two rows share both key and modifiers, so their order does not matter; of two
    // equal rows only the first would be found.
    static const std::array<KeyBinding, 16> bindings{{
        {Qt::Key_Slash, kCommand, EditorKeyCommand::toggleComment},
        {Qt::Key_A, kOption | kShift, EditorKeyCommand::toggleBlockComment},
        {Qt::Key_Up, kOption | kCommand, EditorKeyCommand::addCursorAbove},
        {Qt::Key_Down, kOption | kCommand, EditorKeyCommand::addCursorBelow},
        {Qt::Key_L, kShift | kCommand, EditorKeyCommand::addCursorsToLineEnds},
        {Qt::Key_D, kCommand, EditorKeyCommand::addNextOccurrence},
        {Qt::Key_G, kControl | kCommand, EditorKeyCommand::selectAllOccurrences},
        {Qt::Key_Up, kOption, EditorKeyCommand::moveLineUp},
        {Qt::Key_Down, kOption, EditorKeyCommand::moveLineDown},
        {Qt::Key_K, kCommand, EditorKeyCommand::deleteLine},
        {Qt::Key_D, kShift | kCommand, EditorKeyCommand::duplicateLine},
        {Qt::Key_Return, kShift | kCommand, EditorKeyCommand::insertLineAbove},
        {Qt::Key_Return, kCommand, EditorKeyCommand::insertLineBelow},
        {Qt::Key_Enter, kCommand, EditorKeyCommand::insertLineBelow},
        {Qt::Key_BracketLeft, kCommand, EditorKeyCommand::outdentLines},
        {Qt::Key_BracketRight, kCommand, EditorKeyCommand::indentLines},
    }};
    return bindings;
}

} // namespace

std::optional<EditorKeyCommand> editorKeyCommand(const QKeyEvent &event)
{
    // Key releases and shortcut overrides are QKeyEvents too; without this test one stroke could
    // yield its command more than once.
    if (event.type() != QEvent::KeyPress) return std::nullopt;
    // The keypad flag says where a key sits, not which command it means.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & (kCommand | kOption | kControl | kShift);
    for (const KeyBinding &binding : keyBindings()) {
        // Modifiers must match exactly, not just be included: Command+D gives addNextOccurrence,
        // Shift+Command+D gives duplicateLine, and Option+Command+D gives nothing.
        if (binding.key == event.key() && binding.modifiers == modifiers) return binding.command;
    }
    return std::nullopt;
}

void runEditorKeyCommand(MultiCursorEngine &engine, EditorKeyCommand command)
{
    switch (command) {
    case EditorKeyCommand::toggleComment: engine.toggleComment(); return;
    case EditorKeyCommand::toggleBlockComment: engine.toggleBlockComment(); return;
    // The flag means "below" here, while for moveLine it means "up", so the two pairs of calls
    // pass opposite values for the same direction.
    case EditorKeyCommand::addCursorAbove: engine.addCursor(false); return;
    case EditorKeyCommand::addCursorBelow: engine.addCursor(true); return;
    case EditorKeyCommand::addCursorsToLineEnds: engine.addCursorsToLineEnds(); return;
    case EditorKeyCommand::addNextOccurrence: engine.addNextOccurrence(); return;
    case EditorKeyCommand::selectAllOccurrences: engine.selectAllOccurrences(); return;
    case EditorKeyCommand::moveLineUp: engine.moveLine(true); return;
    case EditorKeyCommand::moveLineDown: engine.moveLine(false); return;
    case EditorKeyCommand::deleteLine: engine.deleteLine(); return;
    case EditorKeyCommand::duplicateLine: engine.duplicateSelection(); return;
    case EditorKeyCommand::insertLineAbove: engine.insertLineAbove(); return;
    case EditorKeyCommand::insertLineBelow: engine.insertLineBelow(); return;
    case EditorKeyCommand::outdentLines: engine.outdentLines(); return;
    case EditorKeyCommand::indentLines: engine.indentLines(); return;
    }
}

} // namespace tamb::editor
