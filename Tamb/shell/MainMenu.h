#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamb::shell {

// Modifier bits of a menu item's key equivalent. On Linux Command is Ctrl,
// Option is Alt and Control is Meta (the Super key), as Qt maps them.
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
} // namespace MenuKey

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
    std::string action;                  // the command's name; empty: none
    MenuTarget target = MenuTarget::none;
    std::string image;                   // symbol name; empty: none
    bool appSymbol = false;              // drawn through the application's own symbol set
    std::optional<int> tag;
    std::optional<std::string> representedObject;
    std::string toolTip;
    bool alternate = false;
    bool hasSubmenu = false;
    std::vector<MenuEntry> submenu;

    static MenuEntry separatorEntry();
};

// (id, display name) of the languages listed under Syntax Coloring.
using LanguageNames = std::vector<std::pair<std::string, std::string>>;

// The menu bar's top-level entries: the application menu ("Tamb"), File,
// Edit, View, Editor, Go, Window and Help. The Open Recent submenu is filled
// from `recentFolders` (see openRecentEntries).
std::vector<MenuEntry> buildMainMenu(const LanguageNames &languages, const std::vector<MenuEntry> &openRecent);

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

// A key press as the menu compares it: the characters without modifiers
// and the modifier bits.
struct KeyChord {
    std::u16string characters;
    unsigned modifiers = 0;
};

// The first item of the tree whose key equivalent `chord` presses; a
// submenu is searched before its parent's own key. An upper-case key
// equivalent implies Shift. Only Shift, Control, Option and Command count.
const MenuEntry *menuItemForKeyEvent(const std::vector<MenuEntry> &menu, const KeyChord &chord);

// Every entry with the given action, depth first.
std::vector<const MenuEntry *> entriesWithAction(const std::vector<MenuEntry> &menu, const std::string &action);
const MenuEntry *findSubmenu(const std::vector<MenuEntry> &menu, const std::string &title);

} // namespace tamb::shell
