/*
 * Builds the menu bar as a tree of plain values and gives each item with a key the chord it
 * answers to on a Linux desktop. One function per menu writes a table with Command, Option,
 * Control and Shift bits; `buildMainMenu` joins the tables and runs `assignShortcuts` over the
 * whole tree, because a chord used in one menu must not go to another action elsewhere. The
 * lookups then walk the finished tree depth first, by action, chord or title, and return pointers
 * into it, which hold only while that tree is neither changed nor destroyed.
 */
#include "shell/MainMenu.h"

#include "WordloomLanguages/CodeLanguage.h"
#include "WordloomLanguages/TreeSitterLanguage.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <map>
#include <mutex>

namespace tamb::shell {

namespace {

using namespace MenuModifier;

// Widens each byte to one character, through unsigned char so that a byte above 0x7F does not turn
// negative first. An empty text gives an empty key, which means no key equivalent; special keys
// are passed as MenuKey codes instead.
std::u16string keyOf(const char *text)
{
    std::u16string key;
    for (const char *c = text; *c; ++c) key.push_back(char16_t(static_cast<unsigned char>(*c)));
    return key;
}

MenuEntry item(std::string title, std::u16string key, unsigned modifiers, std::string action,
               MenuTarget target = MenuTarget::router, std::string image = {})
{
    MenuEntry entry;
    entry.title = std::move(title);
    entry.key = std::move(key);
    entry.modifiers = modifiers;
    entry.action = std::move(action);
    // Without an action there is nothing to send, so the target given, or its default, is dropped.
    // "No Recent Folders" relies on this.
    entry.target = entry.action.empty() ? MenuTarget::none : target;
    entry.image = std::move(image);
    return entry;
}

MenuEntry item(std::string title, const char *key, unsigned modifiers, std::string action,
               MenuTarget target = MenuTarget::router, std::string image = {})
{
    return item(std::move(title), keyOf(key), modifiers, std::move(action), target, std::move(image));
}

// Only sets a flag: an alternate still gets a chord of its own from its own modifiers. New
// Terminal Tab becomes Ctrl+` and its alternate, with Option added, Ctrl+Alt+`.
MenuEntry alternateOf(MenuEntry entry)
{
    entry.alternate = true;
    return entry;
}

// Put the result straight after the item it adds a chord to, with the same action. Searches by
// action then meet the main item first, so Delete Line is reported as Ctrl+K and not as its extra
// Ctrl+Shift+K.
MenuEntry extraChordOf(MenuEntry entry)
{
    entry.extraChord = true;
    return entry;
}

// The entry has neither key nor action, so it gets no chord and only serves as a parent.
// `hasSubmenu` is set even when `items` is empty, which keeps an empty Open Recent findable.
MenuEntry submenuItem(std::string title, std::vector<MenuEntry> items, std::string image = {})
{
    MenuEntry entry;
    entry.title = std::move(title);
    entry.key.clear();
    entry.hasSubmenu = true;
    entry.submenu = std::move(items);
    entry.image = std::move(image);
    return entry;
}

// Copied into the tables below. It is made during static initialisation, so no other file's static
// initialiser may build a menu, as it could run first.
const MenuEntry separator = MenuEntry::separatorEntry();
// Marks the commands that go to the focused widget instead of the command router.
constexpr MenuTarget chain = MenuTarget::responderChain;

std::vector<MenuEntry> applicationMenu()
{
    return {
        item("About Tamb", "", command, "showAbout"),
        separator,
        item("Check for Updates…", "", command, "checkForUpdates"),
        separator,
        item("Settings…", ",", command, "showSettings"),
        separator,
        // No Services menu, no hiding or showing of applications: a Linux
        // desktop has none of them.
        item("Quit Tamb", "q", command, "terminate", chain),
    };
}

std::vector<MenuEntry> fileMenu(const std::vector<MenuEntry> &openRecent)
{
    // The count-and-character form makes a one-character key from a MenuKey code;
    // `assignShortcuts` passes over keys of any other length.
    const std::u16string backquote(1, MenuKey::backquote);
    return {
        item("New File", "n", command, "newFile"),
        item("New Window", "n", shift | command, "newWindow"),
        item("New Assistant Tab", "c", option | command, "newAssistantTab", MenuTarget::router, "sparkles"),
        alternateOf(item("New Assistant Window", "c", option | shift | command, "newAssistantWindow", MenuTarget::router,
                         "macwindow.badge.plus")),
        item("New Terminal Tab", backquote, control, "showTerminal", MenuTarget::router, "apple.terminal"),
        alternateOf(item("New Terminal Window", backquote, control | option, "newTerminalWindow", MenuTarget::router,
                         "macwindow.badge.plus")),
        item("Reopen Closed Tab", "t", shift | command, "reopenClosedTab"),
        separator,
        item("Open…", "o", command, "openFolder"),
        submenuItem("Open Recent", openRecent),
        item("Switch Workspace…", "r", control, "switchWorkspace"),
        separator,
        item("Open Quickly…", "t", command, "openQuickly"),
        item("Quick Action…", "p", shift | command, "commandPalette", MenuTarget::router, "line.horizontal.3"),
        separator,
        item("Save", "s", command, "saveDocument"),
        item("Save As…", "s", shift | command, "saveDocumentAs"),
        item("Save All", "s", option | command, "saveAll"),
        item("Save Without Formatting", "s", option | shift | command, "saveWithoutFormatting"),
        separator,
        item("Rename", "", command, "renameSelection"),
        item("Move…", "", command, "moveSelection"),
        item("Move to Trash", "", command, "moveToTrash"),
        item("Discard Changes", std::u16string(1, MenuKey::deleteKey), shift | command, "discardChanges"),
        separator,
        item("Close File", "w", command, "closeFile", MenuTarget::router, "xmark"),
        // Ctrl+W is the shell's in a terminal (it erases a word).
        extraChordOf(item("Close Terminal", "w", option | command, "closeFile", MenuTarget::router, "xmark")),
        item("Close Window", "w", shift | command, "performClose", chain, "rectangle.badge.xmark"),
    };
}

std::vector<MenuEntry> editMenu()
{
    // Select All holds Ctrl+A, so this item, with Control and Command, ends up on Ctrl+Alt+A. Its
    // alternate below has three modifiers, chooses later, finds that taken too and gets
    // Meta+Ctrl+Alt+A.
    MenuEntry ask = item("Ask Assistant", "a", control | command, "askAboutSelection", MenuTarget::router, "sparkles");
    ask.alternate = false;
    return {
        item("Undo", "z", command, "undo", chain),
        item("Redo", "z", shift | command, "redo", chain),
        separator,
        item("Cut", "x", command, "cut", chain),
        item("Copy", "c", command, "copy", chain),
        item("Paste", "v", command, "paste", chain),
        item("Select All", "a", command, "selectAll", chain),
        separator,
        ask,
        alternateOf(item("Ask Assistant in New Tab", "a", control | option | command, "askAboutSelectionInNewTab",
                         MenuTarget::router, "plus.bubble")),
        item("Trigger Completion", std::u16string(1, MenuKey::space), control, "triggerCompletion"),
        item("Clear Terminal", "", 0, "clearTerminal"),
        separator,
        submenuItem("Find",
                    {
                        item("Find…", "f", command, "findInDocument"),
                        item("Find and Replace…", "f", option | command, "replaceInDocument"),
                        item("Find Next", "g", command, "findNext"),
                        item("Find Previous", "g", shift | command, "findPrevious"),
                        item("Use Selection for Find", "e", command, "useSelectionForFind"),
                        item("Find in Workspace", "f", shift | command, "findInWorkspace"),
                    }),
    };
}

// Find in Workspace stands here as well as under Edit, Find. Both entries carry the same action,
// which is what allows them to share Ctrl+Shift+F; renaming the action in one place would make
// them rivals for the chord.
std::vector<MenuEntry> viewMenu()
{
    MenuEntry ignored = item("Show Ignored Files", "i", control | shift | command, "toggleShowIgnoredFiles",
                             MenuTarget::router, "eye");
    // The image is to be drawn from the application's own symbols, which `item` has no parameter
    // for; hence the named entries here, placed in the table further down.
    ignored.appSymbol = true;
    MenuEntry whitespace = item("Hide Whitespace in Diffs", "", command, "toggleDiffWhitespace", MenuTarget::router,
                                "tamb.hideWhitespace");
    whitespace.appSymbol = true;
    return {
        item("Hide Sidebar", "s", control | command, "toggleSidebar"),
        separator,
        item("Files", "", command, "showFilesPane", MenuTarget::router, "folder"),
        item("Find in Workspace", "f", shift | command, "findInWorkspace", MenuTarget::router, "magnifyingglass"),
        item("Source Control", "c", shift | command, "showSourceControl", MenuTarget::router, "arrow.trianglehead.pull"),
        item("Repository", "y", shift | command, "showRepository", MenuTarget::router, "shippingbox"),
        item("Assistant", "a", shift | command, "showAssistantPane", MenuTarget::router, "sparkles"),
        item("Tasks", "r", shift | command, "showRunTasks", MenuTarget::router, "play.fill"),
        separator,
        item("Reveal in Sidebar", "e", shift | command, "revealInSidebar"),
        item("Reload Preview", "r", command, "reloadPreview", MenuTarget::router, "arrow.clockwise"),
        separator,
        item("Problems", "m", shift | command, "showProblems", MenuTarget::router, "exclamationmark.triangle"),
        item("Show Frame Rate", "", command, "toggleFrameMeter"),
        separator,
        item("File", "", command, "showFileMode", MenuTarget::router, "doc.plaintext"),
        item("Preview", "p", option | command, "showPreviewMode", MenuTarget::router, "doc.richtext"),
        item("Diff", "", command, "showDiffMode", MenuTarget::router, "plusminus"),
        separator,
        ignored,
        whitespace,
        submenuItem("Font Size",
                    {
                        item("Increase Font Size", "+", command, "increaseFontSize"),
                        item("Decrease Font Size", "-", command, "decreaseFontSize"),
                        item("Actual Size", "0", command, "resetFontSize"),
                    },
                    "textformat.size"),
        separator,
        item("Enter Full Screen", "f", control | command, "toggleFullScreen", chain),
    };
}

// Every choice sends the same action, and `representedObject` tells them apart: unset for the
// default, "plainText" for no colouring, otherwise the language id. The id, not the display name,
// is what identifies the language.
std::vector<MenuEntry> syntaxColoringMenu(const LanguageNames &languages)
{
    std::vector<MenuEntry> items;
    items.push_back(item("Default for File Type", "", command, "setSyntaxColoring"));
    items.push_back(separator);
    MenuEntry plain = item("Plain Text", "", command, "setSyntaxColoring");
    plain.representedObject = "plainText";
    items.push_back(plain);
    items.push_back(separator);
    for (const auto &[id, name] : languages) {
        MenuEntry language = item(name, "", command, "setSyntaxColoring");
        language.representedObject = id;
        items.push_back(std::move(language));
    }
    return items;
}

std::vector<MenuEntry> editorMenu(const LanguageNames &languages)
{
    // Arrow and Return keys have no character to write in the tables, so they are made into
    // one-character keys here.
    const std::u16string up(1, MenuKey::upArrow), down(1, MenuKey::downArrow), enter(1, MenuKey::returnKey);
    return {
        item("Toggle Line Comment", "/", command, "toggleComment"),
        item("Toggle Block Comment", "a", option | shift, "toggleBlockComment"),
        item("Sort Lines", "", 0, "sortLines"),
        item("Format Document", "f", option | shift, "formatDocument"),
        separator,
        submenuItem("Selection",
                    {
                        item("Add Cursor Above", up, option | command, "addCursorAbove"),
                        item("Add Cursor Below", down, option | command, "addCursorBelow"),
                        item("Add Cursors to Line Ends", "l", shift | command, "addCursorsToLineEnds"),
                        item("Add Next Occurrence", "d", command, "addNextOccurrence"),
                        item("Select All Occurrences", "g", control | command, "selectAllOccurrences"),
                    },
                    "character.textbox"),
        submenuItem("Structure",
                    {
                        item("Move Line Up", up, option, "moveLineUp"),
                        item("Move Line Down", down, option, "moveLineDown"),
                        item("Delete Line", "k", command, "deleteLine"),
                        // Ctrl+Shift+K as well, as Linux editors bind it.
                        extraChordOf(item("Delete Line", "k", control | shift, "deleteLine")),
                        item("Duplicate Line", "d", shift | command, "duplicateSelection"),
                        item("Insert Line Above", enter, shift | command, "insertLineAbove"),
                        item("Insert Line Below", enter, command, "insertLineBelow"),
                        item("Shift Left", "[", command, "outdentLines"),
                        item("Shift Right", "]", command, "indentLines"),
                    },
                    "list.bullet.indent"),
        submenuItem("Syntax Coloring", syntaxColoringMenu(languages), "curlybraces"),
        separator,
        item("Wrap Lines", "l", control | shift | command, "toggleWrapLines"),
        item("Line Numbers", "", command, "toggleLineNumbers"),
        item("Inline Git Blame", "b", option | command, "toggleInlineBlame"),
        item("Highlight Current Line", "h", control | shift | command, "toggleLineHighlight"),
    };
}

// Change navigation shows the chord search at its longest. Previous Change asks for Control and
// Command with Up: Ctrl+Up belongs to the text editor and Ctrl+Alt+Up to Add Cursor Above, so it
// gets Meta+Ctrl+Up.
std::vector<MenuEntry> goMenu()
{
    const std::u16string up(1, MenuKey::upArrow), down(1, MenuKey::downArrow);
    std::vector<MenuEntry> items = {
        item("Go Back", "-", control, "goBack"),
        item("Go Forward", "-", control | shift, "goForward"),
        item("Go to Definition", "j", control | command, "goToDefinition"),
        item("Go to Line…", "g", control, "goToLine"),
        separator,
        item("Next Change", down, control | command, "nextChange"),
        item("Previous Change", up, control | command, "previousChange"),
        separator,
    };
    // The tag holds the flags `remoteItemTitle` reads, and the order keeps each page beside its
    // default-branch form: 0 "Open on Remote", 2 the same with "(Default Branch)", 1 "Open Blame
    // on Remote", 3 that with "(Default Branch)". All four share one action, so the tag is what
    // tells them apart.
    for (int tag : {0, 2, 1, 3}) {
        MenuEntry remote = item(remoteItemTitle(tag, std::nullopt), "", 0, "openOnRemote");
        remote.tag = tag;
        items.push_back(std::move(remote));
    }
    return items;
}

std::vector<MenuEntry> windowMenu()
{
    const std::u16string left(1, MenuKey::leftArrow), right(1, MenuKey::rightArrow);
    const std::u16string tab(1, MenuKey::tab), pageUp(1, MenuKey::pageUp), pageDown(1, MenuKey::pageDown);
    return {
        item("Minimize", "m", command, "performMiniaturize", chain),
        item("Zoom", "", command, "performZoom", chain),
        separator,
        // Beside their own keys, the ones Linux editors, browsers and
        // terminals switch tabs with.
        item("Show Previous Tab", "[", shift | command, "selectPreviousTab"),
        extraChordOf(item("Show Previous Tab", tab, shift | command, "selectPreviousTab")),
        extraChordOf(item("Show Previous Tab", pageUp, command, "selectPreviousTab")),
        item("Show Next Tab", "]", shift | command, "selectNextTab"),
        extraChordOf(item("Show Next Tab", tab, command, "selectNextTab")),
        extraChordOf(item("Show Next Tab", pageDown, command, "selectNextTab")),
        separator,
        submenuItem("Editor Layout",
                    {
                        item("Split Editor Right", "\\", control | command, "toggleSplitEditor"),
                        item("Split Editor Down", "\\", control | option, "splitEditorDown"),
                        item("Close Editor Pane", "\\", control | shift, "closeEditorPane"),
                        separator,
                        item("Move Tab to Next Editor Pane", "]", control | command, "moveTabToOtherPane"),
                        item("Open in Other Editor Pane", "d", control | command, "openInOtherPane"),
                        separator,
                        item("Move Focus to Next Editor Pane", right, control | command, "focusNextPane"),
                        item("Move Focus to Previous Editor Pane", left, control | command, "focusPreviousPane"),
                    },
                    "rectangle.split.2x1"),
        separator,
        item("Bring All to Front", "", command, "arrangeInFront", chain),
    };
}

std::vector<MenuEntry> helpMenu()
{
    return {
        item("Report an Issue…", "", command, "reportIssue"),
        item("Copy Diagnostics", "", command, "copyDiagnostics"),
    };
}

// Lower-cases ASCII letters only. The limit also keeps MenuKey codes such as 0xF700 away from
// `std::tolower`, which is defined just for values that fit an unsigned char.
std::u16string lowered(std::u16string text)
{
    for (char16_t &c : text)
        if (c < 128) c = char16_t(std::tolower(int(c)));
    return text;
}

} // namespace

MenuEntry MenuEntry::separatorEntry()
{
    MenuEntry entry;
    entry.separator = true;
    // A new entry starts with Command set, which has no meaning on a separator.
    entry.modifiers = 0;
    return entry;
}

// Entries in `openRecent` and `languages` get no key through the helpers here, so the chords come
// out the same however many folders or languages are listed.
std::vector<MenuEntry> buildMainMenu(const LanguageNames &languages, const std::vector<MenuEntry> &openRecent)
{
    std::vector<MenuEntry> menu = {
        submenuItem("Tamb", applicationMenu()),
        submenuItem("File", fileMenu(openRecent)),
        submenuItem("Edit", editMenu()),
        submenuItem("View", viewMenu()),
        submenuItem("Editor", editorMenu(languages)),
        submenuItem("Go", goMenu()),
        submenuItem("Window", windowMenu()),
        submenuItem("Help", helpMenu()),
    };
    // Runs last, on the complete tree: it compares the items of all menus with one another and
    // keeps pointers into the vectors while it works.
    assignShortcuts(menu);
    return menu;
}

// The tree lives until the program ends and is const, so pointers found in it by the lookups can
// be kept.
const std::vector<MenuEntry> &applicationMainMenu()
{
    static const std::vector<MenuEntry> menu = buildMainMenu(syntaxColoringLanguages(), {});
    return menu;
}

std::optional<Shortcut> applicationShortcut(const std::string &action)
{
    const MenuEntry *entry = menuItemForAction(applicationMainMenu(), action);
    // Empty in two cases: no item with a key has the action, or the item found was left without a
    // chord.
    return entry ? entry->shortcut : std::nullopt;
}

std::string shortcutText(const Shortcut &shortcut)
{
    std::string text;
    if (shortcut.modifiers & KeyModifier::meta) text += "Meta+";
    if (shortcut.modifiers & KeyModifier::ctrl) text += "Ctrl+";
    if (shortcut.modifiers & KeyModifier::alt) text += "Alt+";
    if (shortcut.modifiers & KeyModifier::shift) text += "Shift+";
    // Named keys come before the plain character below, since Space, Tab, Return and Backspace are
    // under 0x80 as well and would otherwise be added as raw, unreadable characters.
    switch (shortcut.key) {
    case MenuKey::upArrow: return text + "Up";
    case MenuKey::downArrow: return text + "Down";
    case MenuKey::leftArrow: return text + "Left";
    case MenuKey::rightArrow: return text + "Right";
    case MenuKey::returnKey: return text + "Return";
    case MenuKey::deleteKey: return text + "Backspace";
    case MenuKey::space: return text + "Space";
    case MenuKey::tab: return text + "Tab";
    case MenuKey::pageUp: return text + "PgUp";
    case MenuKey::pageDown: return text + "PgDown";
    default: break;
    }
    // Chords store letters in lower case and show them in upper case: key k with Ctrl and Shift
    // reads "Ctrl+Shift+K". Digits and punctuation pass through `std::toupper` unchanged.
    if (shortcut.key < 0x80) text += char(std::toupper(int(shortcut.key)));
    return text;
}

// Works in two passes over the items with a key. Those without Control take their direct
// translation; those with Control then look for a free chord round them, because Command and
// Control both want to become Ctrl. The order of the passes decides who keeps a contested chord:
// Find Next has Ctrl+G, and Go to Line, written as Control+G, moves to Ctrl+Alt+G.
void assignShortcuts(std::vector<MenuEntry> &menu)
{
    std::vector<MenuEntry *> items;
    // A `std::function`, so that it can call itself for submenus. It gathers pointers to the
    // entries, so no vector of the tree may grow or shrink until the function returns.
    const std::function<void(std::vector<MenuEntry> &)> collect = [&](std::vector<MenuEntry> &entries) {
        for (MenuEntry &entry : entries) {
            if (entry.separator) continue;
            if (entry.hasSubmenu) collect(entry.submenu);
            // Clears what an earlier run left, so that running it again on the same tree starts
            // afresh and an item that finds no chord ends with none.
            entry.shortcut.reset();
            if (entry.key.size() == 1) items.push_back(&entry);
        }
    };
    collect(menu);

    // Who holds each chord; the editor's own moves hold theirs.
    std::map<Shortcut, std::string> taken;
    // Not the name of any action in the menus, so `isFree` refuses these chords to all their
    // items.
    static const std::string editorMoves = "(text editor)";
    for (char16_t arrow : {MenuKey::upArrow, MenuKey::downArrow, MenuKey::leftArrow, MenuKey::rightArrow}) {
        taken[Shortcut{arrow, KeyModifier::ctrl}] = editorMoves;
        taken[Shortcut{arrow, KeyModifier::ctrl | KeyModifier::shift}] = editorMoves;
    }
    // A chord is also free to the action that already holds it. This lets repeated entries of one
    // command, such as the two for Find in Workspace, keep the same chord.
    const auto isFree = [&](const Shortcut &chord, const std::string &action) {
        auto found = taken.find(chord);
        return found == taken.end() || found->second == action;
    };
    // Translates everything but Control, which the second pass deals with. Z with Shift and
    // Command becomes z with Ctrl and Shift; a key written as upper-case Z would bring the Shift
    // by itself. The unqualified names are the menu's bits and the KeyModifier ones the desktop's;
    // their values differ, so the two must not be mixed.
    const auto baseChord = [](const MenuEntry &entry) {
        Shortcut chord;
        char16_t key = entry.key.front();
        if (key < 0x80 && std::isupper(int(key))) {
            chord.modifiers |= KeyModifier::shift;
            key = char16_t(std::tolower(int(key)));
        }
        chord.key = key;
        if (entry.modifiers & command) chord.modifiers |= KeyModifier::ctrl;
        if (entry.modifiers & option) chord.modifiers |= KeyModifier::alt;
        if (entry.modifiers & shift) chord.modifiers |= KeyModifier::shift;
        return chord;
    };

    std::vector<MenuEntry *> withControl;
    for (MenuEntry *entry : items) {
        if (entry->modifiers & control) {
            withControl.push_back(entry);
            continue;
        }
        entry->shortcut = baseChord(*entry);
        // The first item to claim a chord is recorded as its holder; later ones do not replace it.
        if (isFree(*entry->shortcut, entry->action)) taken[*entry->shortcut] = entry->action;
    }
    // Fewer modifiers choose first, so the simplest wishes get the simplest chords. The sort has
    // to be stable, as items with equally many modifiers choose in menu order and would otherwise
    // swap chords.
    std::stable_sort(withControl.begin(), withControl.end(), [](const MenuEntry *a, const MenuEntry *b) {
        return std::popcount(a->modifiers & MenuModifier::all) < std::popcount(b->modifiers & MenuModifier::all);
    });
    for (MenuEntry *entry : withControl) {
        const Shortcut base = baseChord(*entry);
        const char16_t key = base.key;
        // A desktop shell takes Super with a letter, Space or backquote.
        const bool metaAloneIsTaken = (key < 0x80 && std::isalpha(int(key))) || key == MenuKey::space || key == MenuKey::backquote;
        // From most to least wanted. Where Command is present the base already contains Ctrl, so
        // the first candidate is the base itself and some later ones repeat; a repeat is merely
        // refused again.
        std::vector<Shortcut> candidates = {
            {key, base.modifiers | KeyModifier::ctrl},
            {key, base.modifiers | KeyModifier::ctrl | KeyModifier::alt},
        };
        // Super alone with the key is offered only if the desktop is unlikely to hold it. With any
        // base modifier the chord is not Super alone: Select All Occurrences finds Ctrl+G and
        // Ctrl+Alt+G taken and gets Meta+Ctrl+G.
        if (base.modifiers != 0 || !metaAloneIsTaken) candidates.push_back({key, base.modifiers | KeyModifier::meta});
        candidates.push_back({key, base.modifiers | KeyModifier::ctrl | KeyModifier::meta});
        candidates.push_back({key, base.modifiers | KeyModifier::ctrl | KeyModifier::alt | KeyModifier::meta});
        // Takes the first free candidate and records it at once, so that the next item sees it. If
        // all are taken, the item keeps no chord and is reached only through the menu.
        for (const Shortcut &candidate : candidates) {
            if (!isFree(candidate, entry->action)) continue;
            entry->shortcut = candidate;
            taken[candidate] = entry->action;
            break;
        }
    }
}

// Tests an entry before going into its submenu. Items without a key are passed over even if the
// action matches, so an action whose items all lack one, such as "openOnRemote", gives null;
// `entriesWithAction` finds those.
const MenuEntry *menuItemForAction(const std::vector<MenuEntry> &menu, const std::string &action)
{
    for (const MenuEntry &entry : menu) {
        if (entry.separator) continue;
        if (entry.action == action && !entry.key.empty()) return &entry;
        if (entry.hasSubmenu)
            if (const MenuEntry *found = menuItemForAction(entry.submenu, action)) return found;
    }
    return nullptr;
}

std::optional<std::string> shortcutDisplayString(const MenuEntry &entry)
{
    // A key alone is not enough: the chord is missing before `assignShortcuts` has run, or when it
    // found nothing free.
    if (entry.key.empty() || !entry.shortcut) return std::nullopt;
    return shortcutText(*entry.shortcut);
}

std::vector<MenuEntry> openRecentEntries(const std::vector<std::string> &recentFolders,
                                         const std::function<bool(const std::string &)> &isFolder)
{
    std::vector<MenuEntry> items;
    for (const std::string &folder : recentFolders) {
        // Asked anew for each folder on every call, so a folder that has gone is left out of the
        // menu but stays in the caller's list.
        if (!isFolder(folder)) continue;
        // The title is the last part of the path, with trailing slashes dropped first:
        // "/work/site/" gives "site". The length tests keep the root folder as "/" instead of
        // cutting it to nothing.
        std::string name = folder;
        while (name.size() > 1 && name.back() == '/') name.pop_back();
        if (const size_t slash = name.rfind('/'); slash != std::string::npos && name.size() > 1) name = name.substr(slash + 1);
        MenuEntry entry = item(name, "", command, "openRecentFolder");
        // The command gets the path exactly as stored, since titles can be the same for two
        // folders; the tool tip shows the user which is which.
        entry.representedObject = folder;
        entry.toolTip = folder;
        entry.image = "folder";
        items.push_back(std::move(entry));
    }
    if (items.empty()) {
        // The empty action gives it no target, and returning here leaves out Clear Menu, which
        // would have nothing to clear.
        items.push_back(item("No Recent Folders", "", command, ""));
        return items;
    }
    items.push_back(separator);
    items.push_back(item("Clear Menu", "", command, "clearRecentFolders"));
    return items;
}

// The two bits act independently. Flags 3 without a host gives "Open Blame on Remote (Default
// Branch)"; flags 0 with a host gives "Open on" and its name.
std::string remoteItemTitle(int flags, const std::optional<std::string> &host)
{
    std::string title = (flags & 1) ? "Open Blame on" : "Open on";
    title += " ";
    title += host ? *host : "Remote";
    if (flags & 2) title += " (Default Branch)";
    return title;
}

std::string languageDisplayName(const std::string &id)
{
    // Holds the names that capitalising the id would get wrong, such as "cpp" for C++ or "goMod"
    // for Go Module, along with plain ones. An id that is not listed still gets a usable name
    // below.
    static const std::map<std::string, std::string> names = {
        {"bash", "Bash"}, {"c", "C"}, {"cpp", "C++"}, {"css", "CSS"}, {"dart", "Dart"},
        {"dockerfile", "Dockerfile"}, {"elixir", "Elixir"}, {"embeddedTemplate", "ERB"},
        {"gitignore", "Ignore File"}, {"glimmer", "Handlebars"}, {"glimmerJavascript", "Glimmer JS"},
        {"glimmerTypescript", "Glimmer TS"}, {"go", "Go"}, {"goMod", "Go Module"}, {"ini", "INI"},
        {"html", "HTML"}, {"java", "Java"}, {"javascript", "JavaScript"}, {"json", "JSON"}, {"jsx", "JSX"},
        {"lua", "Lua"}, {"make", "Makefile"}, {"nginx", "nginx"}, {"markdown", "Markdown"},
        {"objc", "Objective-C"}, {"php", "PHP"}, {"python", "Python"}, {"ruby", "Ruby"}, {"rust", "Rust"},
        {"scss", "SCSS"}, {"sql", "SQL"}, {"swift", "Swift"}, {"toml", "TOML"}, {"tsx", "TSX"},
        {"typescript", "TypeScript"}, {"yaml", "YAML"},
    };
    if (auto found = names.find(id); found != names.end()) return found->second;
    std::string name = id;
    bool wordStart = true;
    for (char &c : name) {
        const bool letter = std::isalpha(static_cast<unsigned char>(c));
        c = char(wordStart ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
        // A new word starts after anything that is neither letter nor digit, so "foo-bar2x"
        // becomes "Foo-Bar2x". Capitals inside a word are lowered: "fooBar" becomes "Foobar",
        // which is why ids of that form need a table entry.
        wordStart = !letter && !std::isdigit(static_cast<unsigned char>(c));
    }
    return name;
}

const LanguageNames &syntaxColoringLanguages()
{
    static const LanguageNames languages = [] {
        LanguageNames list;
        for (const wordloom::CodeLanguage &language : wordloom::CodeLanguage::knownLanguages()) {
            // Without a grammar there is nothing to colour with, and a language without file
            // extensions is not offered in the menu.
            if (!language.grammar() || language.extensions.empty()) continue;
            const std::string id(wordloom::rawValue(language.id));
            list.emplace_back(id, languageDisplayName(id));
        }
        // Folds only for the comparison, the names shown keep their case. Without it "nginx" would
        // sort behind all names that begin with a capital, instead of between Markdown and
        // Objective-C.
        const auto folded = [](const std::string &text) {
            std::string lower = text;
            for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
            return lower;
        };
        std::stable_sort(list.begin(), list.end(),
                         [&](const auto &a, const auto &b) { return folded(a.second) < folded(b.second); });
        return list;
    }();
    return languages;
}

// Matches the chord exactly, modifiers included: Ctrl+Shift+F never runs the item for Ctrl+F.
// Entries marked `extraChord` are found like any other, so the result may be an entry that has no
// row of its own; its action is the one to run.
const MenuEntry *menuItemForKeyEvent(const std::vector<MenuEntry> &menu, const KeyChord &chord)
{
    // No character, or more than one, cannot be a menu chord, and `front` below needs at least
    // one.
    if (chord.characters.size() != 1) return nullptr;
    // Stored chords have lower-case keys, so an upper-case letter from the event has to be lowered
    // to match. The mask drops bits outside the four modifiers, which would otherwise make the
    // comparison fail.
    const Shortcut pressed{lowered(chord.characters).front(), chord.modifiers & KeyModifier::all};
    for (const MenuEntry &entry : menu) {
        if (entry.separator) continue;
        if (entry.hasSubmenu)
            if (const MenuEntry *found = menuItemForKeyEvent(entry.submenu, chord)) return found;
        if (entry.shortcut && *entry.shortcut == pressed) return &entry;
    }
    return nullptr;
}

// Unlike `menuItemForAction` it includes items without a key and goes on after the first match, as
// needed for commands with several entries, such as the four that open the remote. Entries of a
// submenu come before their parent.
std::vector<const MenuEntry *> entriesWithAction(const std::vector<MenuEntry> &menu, const std::string &action)
{
    std::vector<const MenuEntry *> found;
    for (const MenuEntry &entry : menu) {
        if (entry.hasSubmenu) {
            auto more = entriesWithAction(entry.submenu, action);
            // The pointers lead into the menu tree and not into `more`, so they stay good when it
            // goes out of scope.
            found.insert(found.end(), more.begin(), more.end());
        }
        if (!entry.separator && entry.action == action) found.push_back(&entry);
    }
    return found;
}

// Compares the exact title and tests a submenu before the ones inside it, so the outermost of two
// equal titles on one path wins. Ordinary items with that title are ignored. The result is the
// parent entry, with its items in `submenu`, or null.
const MenuEntry *findSubmenu(const std::vector<MenuEntry> &menu, const std::string &title)
{
    for (const MenuEntry &entry : menu) {
        if (!entry.hasSubmenu) continue;
        if (entry.title == title) return &entry;
        if (const MenuEntry *found = findSubmenu(entry.submenu, title)) return found;
    }
    return nullptr;
}

} // namespace tamb::shell
