#pragma once

#include "shell/MainMenu.h"

#include <span>
#include <string_view>

namespace tamb::shell {

// Who gets a chord pressed while a terminal has the keyboard: the terminal
// (which sends its shell the control character or key sequence, or copies
// and pastes), or the application (the main menu's command, a tab by
// number), exactly as from an editor; or the terminal only while a program
// that drew a screen of its own (the alternate screen: vim, less, tmux)
// runs there, and the application at the shell's prompt.
enum class TerminalChordOwner { terminal, application, fullScreenProgram };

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
// Settings, New Terminal Tab, the font size. Ctrl+Tab and Ctrl+Shift+Tab
// switch tabs (a terminal program cannot tell them from Tab); Ctrl+PgUp
// and Ctrl+PgDn switch tabs at the prompt, as desktop terminals do, and go
// to a full-screen program, which may have a use for them (vim's tabs).
// F10, the one plain key with a use of the application's, opens the menus
// at the prompt and goes to a full-screen program (mc and htop quit by it).
std::span<const TerminalChordRow> terminalChordTable();

// Whether a chord of `owner` goes to the terminal, which shows its
// program's own screen when `fullScreen` is true.
inline bool terminalTakes(TerminalChordOwner owner, bool fullScreen)
{
    return owner == TerminalChordOwner::terminal || (owner == TerminalChordOwner::fullScreenProgram && fullScreen);
}

// The owner of a chord pressed in a terminal: its row's; a chord no row
// names goes to the terminal when its only modifier is Ctrl (it types what
// the key gives: a control character, or the key itself), else to the
// application. `key` 0 is a key with no character (Home, F1, …).
TerminalChordOwner terminalChordOwner(char16_t key, unsigned modifiers);

// The row of the table that names a chord; none for a chord no row names.
const TerminalChordRow *terminalChordRow(char16_t key, unsigned modifiers);

} // namespace tamb::shell
