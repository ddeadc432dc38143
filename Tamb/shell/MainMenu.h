#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamb::shell {

// Modifier bits of a menu item's key equivalent, as the menu tables write
// them (Command, Option, Control, Shift). What the desktop presses for them
// is the item's `shortcut`, from the shortcut table (assignShortcuts).
namespace MenuModifier {
inline constexpr unsigned shift = 1u << 17;
inline constexpr unsigned control = 1u << 18;
inline constexpr unsigned option = 1u << 19;
inline constexpr unsigned command = 1u << 20;
inline constexpr unsigned all = shift | control | option | command;
} // namespace MenuModifier

// Special key equivalents, one character each.
namespace MenuKey {
inline constexpr char16_t upArrow = 0xF700;
inline constexpr char16_t downArrow = 0xF701;
inline constexpr char16_t leftArrow = 0xF702;
inline constexpr char16_t rightArrow = 0xF703;
inline constexpr char16_t returnKey = 0x000D;
inline constexpr char16_t deleteKey = 0x0008; // backspace
inline constexpr char16_t space = 0x0020;
inline constexpr char16_t backquote = 0x0060;
inline constexpr char16_t tab = 0x0009;
inline constexpr char16_t pageUp = 0xF72C;
inline constexpr char16_t pageDown = 0xF72D;
inline constexpr char16_t f10 = 0xF70D;
} // namespace MenuKey

// Modifier keys of a chord as the Linux desktop presses it.
namespace KeyModifier {
inline constexpr unsigned ctrl = 1u << 0;
inline constexpr unsigned alt = 1u << 1;
inline constexpr unsigned shift = 1u << 2;
inline constexpr unsigned meta = 1u << 3; // the Super key
inline constexpr unsigned all = ctrl | alt | shift | meta;
} // namespace KeyModifier

// One key chord: a key (a letter lower-cased, a punctuation character, or
// one of the MenuKey codes) and KeyModifier bits.
struct Shortcut {
    char16_t key = 0;
    unsigned modifiers = 0;
    friend auto operator<=>(const Shortcut &, const Shortcut &) = default;
};

// The chord as text, modifiers first in the order Meta, Ctrl, Alt, Shift
// ("Ctrl+Shift+K", "Ctrl+Alt+Up", "Ctrl+`"), as Qt names them.
std::string shortcutText(const Shortcut &shortcut);

// Who receives an item's action: the command router, or the focused
// widget (the standard editing and window commands).
enum class MenuTarget { none, router, responderChain };

// One entry of the menu tree: an item, a separator, or an item with a
// submenu. A plain value, so the whole main menu can be checked without a
// window system.
struct MenuEntry {
    bool separator = false;
    std::string title;
    std::u16string key;                  // one character; empty: no key equivalent
    unsigned modifiers = MenuModifier::command;
    // The chord that runs the item on this desktop; set by assignShortcuts
    // for every item with a key equivalent.
    std::optional<Shortcut> shortcut;
    std::string action;                  // the command's name; empty: none
    MenuTarget target = MenuTarget::none;
    std::string image;                   // symbol name; empty: none
    bool appSymbol = false;              // drawn through the application's own symbol set
    std::optional<int> tag;
    std::optional<std::string> representedObject;
    std::string toolTip;
    bool alternate = false;
    // No row of its own: its chord is one more for the item just before it,
    // which has the same action (the Close item's chord for a terminal,
    // whose shell keeps Ctrl+W; the desktop's own tab keys). That item shows
    // the first such chord while its command says so.
    bool extraChord = false;
    bool hasSubmenu = false;
    std::vector<MenuEntry> submenu;

    static MenuEntry separatorEntry();
};

// (id, display name) of the languages listed under Syntax Coloring.
using LanguageNames = std::vector<std::pair<std::string, std::string>>;

// The menu bar's top-level entries: the application menu ("Tamb"), File,
// Edit, View, Editor, Go, Window and Help, with their shortcuts assigned.
// The Open Recent submenu is filled from `recentFolders` (see
// openRecentEntries).
std::vector<MenuEntry> buildMainMenu(const LanguageNames &languages, const std::vector<MenuEntry> &openRecent);

// The application's main menu (Open Recent left empty, it is filled as it
// opens) with its shortcut table, built once on first use. Main thread.
const std::vector<MenuEntry> &applicationMainMenu();
// The chord of the application menu's first item with `action`; none when
// no item with a key has it.
std::optional<Shortcut> applicationShortcut(const std::string &action);

// The shortcut table: gives every item with a key equivalent the chord a
// Linux desktop delivers for it. Command becomes Ctrl, Option Alt, Shift
// Shift (an upper-case key implies it). Control is taken as Ctrl as well
// where that chord is still free once the items without Control have
// theirs; where it is taken, as Ctrl+Alt; Meta comes only as the last
// resort and never alone with a letter, Space or backquote, which desktop
// shells keep for themselves. Items with fewer modifiers choose first, then
// menu order. The text editor's word and document moves (Ctrl with the
// arrow keys, with or without Shift) count as taken. Items of one action
// may share a chord; no two actions do.
void assignShortcuts(std::vector<MenuEntry> &menu);

// The first item, in order and depth first, whose action is `action` and
// that has a key equivalent; none otherwise.
const MenuEntry *menuItemForAction(const std::vector<MenuEntry> &menu, const std::string &action);
// The text of an item's shortcut (shortcutText of its chord); none without
// a key equivalent.
std::optional<std::string> shortcutDisplayString(const MenuEntry &entry);

// The Open Recent submenu's items: one per stored folder that is still a
// folder (`isFolder`), in stored order, then "Clear Menu"; with none, the
// single disabled item "No Recent Folders".
std::vector<MenuEntry> openRecentEntries(const std::vector<std::string> &recentFolders,
                                         const std::function<bool(const std::string &)> &isFolder);

// The title of an open-on-remote command: bit 0 the blame page, bit 1 the
// default branch; `host` the remote host's display name.
std::string remoteItemTitle(int flags, const std::optional<std::string> &host);

// The languages with a grammar and file extensions, by display name
// (case-insensitive, stable). Computed once.
const LanguageNames &syntaxColoringLanguages();
// The display name of a language id (its own table, else capitalised).
std::string languageDisplayName(const std::string &id);

// A key press as the menu compares it: the key's character without
// modifiers (a MenuKey code for the special keys) and KeyModifier bits.
struct KeyChord {
    std::u16string characters;
    unsigned modifiers = 0;
};

// The first item of the tree whose shortcut `chord` presses; a submenu is
// searched before its parent's own key. Only Ctrl, Alt, Shift and Meta
// count; letters compare without case.
const MenuEntry *menuItemForKeyEvent(const std::vector<MenuEntry> &menu, const KeyChord &chord);

// Every entry with the given action, depth first.
std::vector<const MenuEntry *> entriesWithAction(const std::vector<MenuEntry> &menu, const std::string &action);
const MenuEntry *findSubmenu(const std::vector<MenuEntry> &menu, const std::string &title);

} // namespace tamb::shell
