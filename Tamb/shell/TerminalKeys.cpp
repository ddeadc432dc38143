/*
 * Decides who gets a key chord pressed in a terminal by looking it up in one constant table.
 * terminalChordRow finds the row, and terminalChordOwner adds the rule for chords that have none.
 */
#include "shell/TerminalKeys.h"

namespace tamb::shell {

namespace {

using Owner = TerminalChordOwner;
constexpr unsigned ctrl = KeyModifier::ctrl;
constexpr unsigned ctrlShift = KeyModifier::ctrl | KeyModifier::shift;
constexpr unsigned ctrlAlt = KeyModifier::ctrl | KeyModifier::alt;

// The closing 0 ends each of these arrays when it becomes a u16string_view, so it is not itself a
// key of the row.
constexpr char16_t returnAndBackspace[] = {MenuKey::returnKey, MenuKey::deleteKey, 0};
constexpr char16_t tab[] = {MenuKey::tab, 0};
constexpr char16_t pages[] = {MenuKey::pageUp, MenuKey::pageDown, 0};
constexpr char16_t f10[] = {MenuKey::f10, 0};

// The first row leaves out n and q, which have application rows below. The first match wins, so a
// key should stand in one row per modifier set.
constexpr TerminalChordRow table[] = {
    {u"abcdefghijklmoprstuvwxyz", ctrl, Owner::terminal, "the shell's control characters: line editing, signals, history search"},
    {u" []\\/", ctrl, Owner::terminal, "NUL (set mark), Escape, GS, the quit signal and the undo character"},
    {returnAndBackspace, ctrl, Owner::terminal, "the terminal's own Ctrl+Return and Ctrl+Backspace"},
    {u"cv", ctrlShift, Owner::terminal, "the terminal's Copy and Paste"},
    {u"q", ctrl, Owner::application, "Quit"},
    {u"w", ctrlAlt, Owner::application, "Close Terminal, as Ctrl+W is the shell's"},
    {u"n", ctrl, Owner::application, "New File"},
    {u",", ctrl, Owner::application, "Settings"},
    {u"`", ctrl, Owner::application, "New Terminal Tab, which moves on to the next free terminal"},
    {u"123456789", ctrl, Owner::application, "the tab of that number"},
    {u"+=-0", ctrl, Owner::application, "the font size"},
    {tab, ctrl, Owner::application, "Show Next Tab"},
    {tab, ctrlShift, Owner::application, "Show Previous Tab"},
    {pages, ctrl, Owner::fullScreenProgram, "Show Previous and Next Tab at the prompt; a full-screen program's own keys"},
    {f10, 0, Owner::fullScreenProgram, "the menus at the prompt; a full-screen program's own key (mc and htop quit by it)"},
};

} // namespace

std::span<const TerminalChordRow> terminalChordTable() { return table; }

const TerminalChordRow *terminalChordRow(char16_t key, unsigned modifiers)
{
    // Bits outside the known modifiers are dropped, then the rest must match exactly: Ctrl+Shift+C
    // finds the "cv" row, never the letters' row.
    modifiers &= KeyModifier::all;
    if (key != 0)
        for (const TerminalChordRow &row : table)
            if (row.modifiers == modifiers && row.keys.find(key) != std::u16string_view::npos) return &row;
    return nullptr;
}

TerminalChordOwner terminalChordOwner(char16_t key, unsigned modifiers)
{
    if (const TerminalChordRow *row = terminalChordRow(key, modifiers)) return row->owner;
    // Ctrl+; has no row and goes to the terminal, Ctrl+Shift+N to the application.
    return (modifiers & KeyModifier::all) == ctrl ? Owner::terminal : Owner::application;
}

} // namespace tamb::shell
