#pragma once

#include "shell/MainMenu.h"

#include <span>
#include <string_view>

namespace tamb::shell {

// Who gets a chord pressed while a terminal has the keyboard: the terminal
// (which sends its shell the control character or key sequence, or copies
// and pastes), or the application (the main menu's command, a tab by
// number), exactly as from an editor.
enum class TerminalChordOwner { terminal, application };

// One row of the table: the keys (as KeyChord characters: lower-case
// letters, punctuation, MenuKey codes) that, with exactly `modifiers`
// (KeyModifier bits), go to `owner`.
struct TerminalChordRow {
    std::u16string_view keys;
    unsigned modifiers = 0;
    TerminalChordOwner owner = TerminalChordOwner::terminal;
    std::string_view why;
};

// The one table of the chords both a shell and the application have a use
// for. Ctrl with a letter is the shell's control character (Ctrl+C
// interrupts, Ctrl+D ends the input, Ctrl+R searches the history, Ctrl+W
// erases a word, Ctrl+Z suspends, …), except Ctrl+Q and Ctrl+N, which a
// shell does without (flow control is off in our terminals; ↓ walks the
// history), so they quit and open a new file. Ctrl with a digit, comma,
// backquote, plus, equals or minus is the application's: tabs by number,
// Settings, New Terminal Tab, the font size.
std::span<const TerminalChordRow> terminalChordTable();

// The owner of a chord pressed in a terminal: its row's; a chord no row
// names goes to the terminal when its only modifier is Ctrl (it types what
// the key gives: a control character, or the key itself), else to the
// application. `key` 0 is a key with no character (Home, F1, …).
TerminalChordOwner terminalChordOwner(char16_t key, unsigned modifiers);

} // namespace tamb::shell
