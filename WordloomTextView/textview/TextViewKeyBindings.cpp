/*
 * Maps key chords to command names and command names to TextView methods. The two steps meet only
 * through strings: commandForKey turns a key press into a command name, and doCommandBySelector
 * looks up that name and calls the method on the view. A name that is bound to a chord but absent
 * from the command table does nothing when its key is pressed, so a new binding may need an entry
 * in both tables. Both tables are built on first use and are not changed afterwards.
 */
#include "WordloomTextView/textview/TextView.h"

#include <map>
#include <unordered_map>
#include <utility>

namespace wordloom {

namespace {

// The key bindings: the standard text bindings of the platform the engine
// came from, with Command as Ctrl, Option as Alt and Control as Meta, plus
// the keys Linux text editing expects (Home, End, Ctrl+Home, Ctrl+Insert).
// Where a mapped binding and a Linux convention meet on one chord, the
// Linux editing convention is kept: Ctrl+Left/Right move by word (not to the
// line's ends, which Home/End and Meta+Left/Right do), Ctrl+Backspace and
// Ctrl+Delete delete a word (not to the line's ends), Ctrl+Y redoes.
// A binding may name several commands, separated by commas.
struct Chord {
    int key;
    Qt::KeyboardModifiers modifiers;
    // Gives std::map its order: by key first, then by the modifier bits as an integer. Two chords
    // count as equal only when key and modifiers both match, so Left with Ctrl and Left with
    // Ctrl+Shift are separate entries.
    bool operator<(const Chord &other) const
    {
        return key != other.key ? key < other.key : modifiers.toInt() < other.modifiers.toInt();
    }
};

// Returns the chord table, built once by the lambda on the first call. The values are views of
// string literals, which live as long as the program, so a returned name stays valid without a
// copy.
const std::map<Chord, std::string_view> &bindings()
{
    using M = Qt::KeyboardModifier;
    static const std::map<Chord, std::string_view> table = [] {
        std::map<Chord, std::string_view> t;
        const Qt::KeyboardModifiers none;
        const Qt::KeyboardModifiers shift(M::ShiftModifier);
        const Qt::KeyboardModifiers ctrl(M::ControlModifier);
        const Qt::KeyboardModifiers alt(M::AltModifier);
        const Qt::KeyboardModifiers meta(M::MetaModifier);
        // Assigns through operator[], so adding a chord a second time replaces the earlier command
        // without any warning. The order of the calls below would decide which one wins.
        auto add = [&](int key, Qt::KeyboardModifiers modifiers, std::string_view command) { t[{key, modifiers}] = command; };
        // Registers a movement and its selecting form together. The second entry has Shift added
        // to the same modifiers, so Left with Alt also gives Left with Alt+Shift.
        auto addExtending = [&](int key, Qt::KeyboardModifiers modifiers, std::string_view move, std::string_view extend) {
            add(key, modifiers, move);
            add(key, modifiers | shift, extend);
        };

        addExtending(Qt::Key_Left, none, "moveLeft:", "moveLeftAndModifySelection:");
        addExtending(Qt::Key_Right, none, "moveRight:", "moveRightAndModifySelection:");
        addExtending(Qt::Key_Up, none, "moveUp:", "moveUpAndModifySelection:");
        addExtending(Qt::Key_Down, none, "moveDown:", "moveDownAndModifySelection:");
        // Alt and Ctrl with Left or Right lead to the same word movements; the lookup wants an
        // exact chord, so each modifier needs its own entry.
        addExtending(Qt::Key_Left, alt, "moveWordLeft:", "moveWordLeftAndModifySelection:");
        addExtending(Qt::Key_Right, alt, "moveWordRight:", "moveWordRightAndModifySelection:");
        addExtending(Qt::Key_Left, ctrl, "moveWordLeft:", "moveWordLeftAndModifySelection:");
        addExtending(Qt::Key_Right, ctrl, "moveWordRight:", "moveWordRightAndModifySelection:");
        addExtending(Qt::Key_Up, alt, "moveToBeginningOfParagraph:", "moveToBeginningOfParagraphAndModifySelection:");
        addExtending(Qt::Key_Down, alt, "moveToEndOfParagraph:", "moveToEndOfParagraphAndModifySelection:");
        addExtending(Qt::Key_Up, ctrl, "moveToBeginningOfDocument:", "moveToBeginningOfDocumentAndModifySelection:");
        addExtending(Qt::Key_Down, ctrl, "moveToEndOfDocument:", "moveToEndOfDocumentAndModifySelection:");
        // The left and right ends are those of the visual row, so in wrapped text this stops at
        // the wrap. Alt+Up and Alt+Down go to the ends of the whole line instead.
        addExtending(Qt::Key_Left, meta, "moveToLeftEndOfLine:", "moveToLeftEndOfLineAndModifySelection:");
        addExtending(Qt::Key_Right, meta, "moveToRightEndOfLine:", "moveToRightEndOfLineAndModifySelection:");
        // Added without a Shift form, so Shift+Meta+Up has no entry and commandForKey returns an
        // empty name for it.
        add(Qt::Key_Up, meta, "pageUp:");
        add(Qt::Key_Down, meta, "pageDown:");
        addExtending(Qt::Key_Home, none, "moveToLeftEndOfLine:", "moveToLeftEndOfLineAndModifySelection:");
        addExtending(Qt::Key_End, none, "moveToRightEndOfLine:", "moveToRightEndOfLineAndModifySelection:");
        addExtending(Qt::Key_Home, ctrl, "moveToBeginningOfDocument:", "moveToBeginningOfDocumentAndModifySelection:");
        addExtending(Qt::Key_End, ctrl, "moveToEndOfDocument:", "moveToEndOfDocumentAndModifySelection:");
        // The two halves differ in kind: pageUp scrolls and leaves the selection where it is,
        // while the Shift form moves the end of the selection by a page.
        addExtending(Qt::Key_PageUp, none, "pageUp:", "pageUpAndModifySelection:");
        addExtending(Qt::Key_PageDown, none, "pageDown:", "pageDownAndModifySelection:");
        add(Qt::Key_PageUp, alt, "pageUp:");
        add(Qt::Key_PageDown, alt, "pageDown:");

        add(Qt::Key_Backspace, none, "deleteBackward:");
        // Shift+Backspace needs its own entry because Shift is part of the chord and there is no
        // fallback to the plain key. Shift+Delete is not its counterpart: it is bound to cut
        // further down.
        add(Qt::Key_Backspace, shift, "deleteBackward:");
        add(Qt::Key_Backspace, alt, "deleteWordBackward:");
        add(Qt::Key_Backspace, ctrl, "deleteWordBackward:");
        add(Qt::Key_Backspace, meta, "deleteBackwardByDecomposingPreviousCharacter:");
        add(Qt::Key_Delete, none, "deleteForward:");
        add(Qt::Key_Delete, alt, "deleteWordForward:");
        add(Qt::Key_Delete, ctrl, "deleteWordForward:");
        add(Qt::Key_Return, none, "insertNewline:");
        // Qt reports the main key as Key_Return and the keypad key as Key_Enter, so both are
        // listed.
        add(Qt::Key_Enter, none, "insertNewline:");
        add(Qt::Key_Return, shift, "insertNewline:");
        add(Qt::Key_Enter, shift, "insertNewline:");
        add(Qt::Key_Return, alt, "insertNewlineIgnoringFieldEditor:");
        add(Qt::Key_Tab, none, "insertTab:");

        // Emacs bindings, on the Control key of the original (Meta here).
        addExtending(Qt::Key_A, meta, "moveToBeginningOfParagraph:", "moveToBeginningOfParagraphAndModifySelection:");
        addExtending(Qt::Key_E, meta, "moveToEndOfParagraph:", "moveToEndOfParagraphAndModifySelection:");
        addExtending(Qt::Key_F, meta, "moveForward:", "moveForwardAndModifySelection:");
        addExtending(Qt::Key_B, meta, "moveBackward:", "moveBackwardAndModifySelection:");
        addExtending(Qt::Key_N, meta, "moveDown:", "moveDownAndModifySelection:");
        addExtending(Qt::Key_P, meta, "moveUp:", "moveUpAndModifySelection:");
        add(Qt::Key_D, meta, "deleteForward:");
        add(Qt::Key_H, meta, "deleteBackward:");
        add(Qt::Key_K, meta, "deleteToEndOfParagraph:");
        add(Qt::Key_Y, meta, "yank:");
        add(Qt::Key_T, meta, "transpose:");
        // Two commands run in order: the newline is inserted, then the caret steps back over it,
        // which leaves the caret in front of the new line break.
        add(Qt::Key_O, meta, "insertNewlineIgnoringFieldEditor:,moveBackward:");
        add(Qt::Key_V, meta, "pageDown:");
        add(Qt::Key_L, meta, "centerSelectionInVisibleArea:");

        // The Edit menu's key equivalents, for a view used without a menu.
        add(Qt::Key_A, ctrl, "selectAll:");
        add(Qt::Key_C, ctrl, "copy:");
        add(Qt::Key_X, ctrl, "cut:");
        add(Qt::Key_V, ctrl, "paste:");
        add(Qt::Key_Z, ctrl, "undo:");
        // Undo and redo share the Z key and differ only by Shift, which works because the lookup
        // compares the full set of modifiers.
        add(Qt::Key_Z, ctrl | shift, "redo:");
        add(Qt::Key_Y, ctrl, "redo:");
        add(Qt::Key_Insert, ctrl, "copy:");
        add(Qt::Key_Insert, shift, "paste:");
        add(Qt::Key_Delete, shift, "cut:");
        return t;
    }();
    return table;
}

using Command = void (TextView::*)();

// Returns the table from command name to member function pointer. It also holds names that no
// chord uses, such as selectLine:, deleteToEndOfLine: and yankAndSelect:, which can be run by
// passing the name to doCommandBySelector. The trailing colon is part of each name and must be
// kept for a lookup to succeed.
const std::unordered_map<std::string_view, Command> &commands()
{
    static const std::unordered_map<std::string_view, Command> table = {
        {"moveUp:", &TextView::moveUp},
        {"moveUpAndModifySelection:", &TextView::moveUpAndModifySelection},
        {"moveDown:", &TextView::moveDown},
        {"moveDownAndModifySelection:", &TextView::moveDownAndModifySelection},
        {"moveLeft:", &TextView::moveLeft},
        {"moveLeftAndModifySelection:", &TextView::moveLeftAndModifySelection},
        {"moveRight:", &TextView::moveRight},
        {"moveRightAndModifySelection:", &TextView::moveRightAndModifySelection},
        {"moveForward:", &TextView::moveForward},
        {"moveForwardAndModifySelection:", &TextView::moveForwardAndModifySelection},
        {"moveBackward:", &TextView::moveBackward},
        {"moveBackwardAndModifySelection:", &TextView::moveBackwardAndModifySelection},
        {"moveWordLeft:", &TextView::moveWordLeft},
        {"moveWordLeftAndModifySelection:", &TextView::moveWordLeftAndModifySelection},
        {"moveWordRight:", &TextView::moveWordRight},
        {"moveWordRightAndModifySelection:", &TextView::moveWordRightAndModifySelection},
        {"moveToLeftEndOfLine:", &TextView::moveToLeftEndOfLine},
        {"moveToLeftEndOfLineAndModifySelection:", &TextView::moveToLeftEndOfLineAndModifySelection},
        {"moveToRightEndOfLine:", &TextView::moveToRightEndOfLine},
        {"moveToRightEndOfLineAndModifySelection:", &TextView::moveToRightEndOfLineAndModifySelection},
        {"moveToBeginningOfParagraph:", &TextView::moveToBeginningOfParagraph},
        {"moveToBeginningOfParagraphAndModifySelection:", &TextView::moveToBeginningOfParagraphAndModifySelection},
        {"moveToEndOfParagraph:", &TextView::moveToEndOfParagraph},
        {"moveToEndOfParagraphAndModifySelection:", &TextView::moveToEndOfParagraphAndModifySelection},
        {"moveToBeginningOfDocument:", &TextView::moveToBeginningOfDocument},
        {"moveToBeginningOfDocumentAndModifySelection:", &TextView::moveToBeginningOfDocumentAndModifySelection},
        {"moveToEndOfDocument:", &TextView::moveToEndOfDocument},
        {"moveToEndOfDocumentAndModifySelection:", &TextView::moveToEndOfDocumentAndModifySelection},
        {"pageUp:", &TextView::pageUp},
        {"pageDown:", &TextView::pageDown},
        {"pageUpAndModifySelection:", &TextView::pageUpAndModifySelection},
        {"pageDownAndModifySelection:", &TextView::pageDownAndModifySelection},
        {"selectAll:", &TextView::selectAll},
        {"selectLine:", &TextView::selectLine},
        {"selectWord:", &TextView::selectWord},
        {"centerSelectionInVisibleArea:", &TextView::centerSelectionInVisibleArea},
        {"insertNewline:", &TextView::insertNewline},
        {"insertNewlineIgnoringFieldEditor:", &TextView::insertNewlineIgnoringFieldEditor},
        {"insertTab:", &TextView::insertTab},
        {"deleteBackward:", &TextView::deleteBackward},
        {"deleteBackwardByDecomposingPreviousCharacter:", &TextView::deleteBackwardByDecomposingPreviousCharacter},
        {"deleteForward:", &TextView::deleteForward},
        {"deleteWordBackward:", &TextView::deleteWordBackward},
        {"deleteWordForward:", &TextView::deleteWordForward},
        {"deleteToBeginningOfLine:", &TextView::deleteToBeginningOfLine},
        {"deleteToBeginningOfParagraph:", &TextView::deleteToBeginningOfParagraph},
        {"deleteToEndOfLine:", &TextView::deleteToEndOfLine},
        {"deleteToEndOfParagraph:", &TextView::deleteToEndOfParagraph},
        {"delete:", &TextView::deleteCommand},
        {"copy:", &TextView::copy},
        {"cut:", &TextView::cut},
        {"paste:", &TextView::paste},
        {"yank:", &TextView::yank},
        {"yankAndSelect:", &TextView::yankAndSelect},
        {"transpose:", &TextView::transpose},
        {"undo:", &TextView::undo},
        {"redo:", &TextView::redo},
    };
    return table;
}

} // namespace

// Returns the command name or comma-separated list bound to a chord, or an empty view when nothing
// is bound. It only looks the name up; running it is left to doCommandBySelector.
std::string_view TextView::commandForKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Drops modifier flags the table does not use, such as Qt's keypad flag. Without this,
    // Key_Enter from the keypad would carry an extra bit and miss its entry, since chords are
    // compared exactly.
    const Qt::KeyboardModifiers relevant = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Backtab is Shift+Tab; it is not text.
    const auto found = bindings().find({key, relevant});
    return found == bindings().end() ? std::string_view() : found->second;
}

// Runs each command of a comma-separated list from left to right on this view. An unknown name
// makes the result false but does not stop the later ones, so false does not mean that nothing
// ran. An empty selector runs nothing and returns true.
bool TextView::doCommandBySelector(std::string_view selector)
{
    bool ranAll = true;
    while (!selector.empty()) {
        const std::size_t comma = selector.find(',');
        // When there is no comma, find gives npos and substr takes the whole remaining text, so a
        // single command needs no special case.
        const std::string_view name = selector.substr(0, comma);
        const auto found = commands().find(name);
        if (found == commands().end())
            ranAll = false;
        else
            (this->*(found->second))();
        if (comma == std::string_view::npos)
            break;
        // Skips the name and its comma. For "insertNewlineIgnoringFieldEditor:,moveBackward:" the
        // comma is at index 33, so 34 characters go and "moveBackward:" is left for the next
        // round. A trailing comma leaves an empty view, which ends the loop without counting as a
        // failure.
        selector.remove_prefix(comma + 1);
    }
    return ranAll;
}

} // namespace wordloom
