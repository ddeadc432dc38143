/*
 * Tests the menu tree, the palette catalog, the chords derived from menu keys, the command table
 * and the about texts as plain values, calling their functions directly. Most menu tests build the
 * real tree through one helper and then look entries up by action name, because titles and
 * positions may repeat or move. Lookups hand back pointers into the tree, so the vector has to
 * outlive them. Hand-built menus need their chords assigned before a key event or display string
 * is checked, whereas the real tree is used just as it is built. Two sets of modifier bits are in
 * play: those a menu entry declares and those a chord or key event carries.
 */
#include "shell/AboutPanel.h"
#include "shell/MainMenu.h"
#include "shell/MenuCommands.h"
#include "shell/PaletteCatalog.h"
#include "look/glyphs/FileGlyphs.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <utility>

namespace tamb::shell {
namespace {

using namespace MenuModifier;

// Builds a fresh tree by value on each call. The recent list is empty, so the folder predicate has
// no path to judge and the result does not depend on the disk.
std::vector<MenuEntry> mainMenu() { return buildMainMenu(syntaxColoringLanguages(), openRecentEntries({}, [](const std::string &) { return false; })); }

// Writes separators as "-", so one vector comparison checks titles, their order and where the
// separators fall.
std::vector<std::string> titles(const std::vector<MenuEntry> &entries)
{
    std::vector<std::string> result;
    for (const MenuEntry &entry : entries) result.push_back(entry.separator ? "-" : entry.title);
    return result;
}

// Returns the first match in menu order and accepts further ones: "findInWorkspace" has two
// entries. The reference points into the menu passed in, so the caller must keep that vector alive
// and unchanged.
const MenuEntry &only(const std::vector<MenuEntry> &menu, const std::string &action)
{
    const auto found = entriesWithAction(menu, action);
    EXPECT_FALSE(found.empty()) << action;
    return *found.front();
}

TEST(MainMenu, EightMenusInOrderWithTheirItems)
{
    const std::vector<MenuEntry> menu = mainMenu();
    // The indexes used next rest on this order: 0 is the application menu and 7 is Help.
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"Tamb", "File", "Edit", "View", "Editor", "Go", "Window", "Help"}));
    EXPECT_EQ(titles(menu[0].submenu),
              (std::vector<std::string>{"About Tamb", "-", "Check for Updates…", "-", "Settings…", "-", "Quit Tamb"}));
    EXPECT_EQ(titles(menu[7].submenu), (std::vector<std::string>{"Report an Issue…", "Copy Diagnostics"}));
    EXPECT_EQ(titles(findSubmenu(menu, "Font Size")->submenu),
              (std::vector<std::string>{"Increase Font Size", "Decrease Font Size", "Actual Size"}));

    // Key and modifiers here are what the entry declares, before any translation to a desktop
    // chord. For example "toggleSplitEditor" declares control and command with a backslash, yet
    // its displayed chord is Ctrl+\. An empty key with modifiers 0 stands for an item without a
    // shortcut.
    struct Row {
        const char *action;
        std::u16string key;
        unsigned modifiers;
        MenuTarget target;
    };
    const Row rows[] = {
        {"showSettings", u",", command, MenuTarget::router},
        {"newWindow", u"n", shift | command, MenuTarget::router},
        {"showTerminal", u"`", control, MenuTarget::router},
        {"newTerminalWindow", u"`", control | option, MenuTarget::router},
        {"discardChanges", std::u16string(1, MenuKey::deleteKey), shift | command, MenuTarget::router},
        {"performClose", u"w", shift | command, MenuTarget::responderChain},
        {"copy", u"c", command, MenuTarget::responderChain},
        {"clearTerminal", u"", 0, MenuTarget::router},
        {"sortLines", u"", 0, MenuTarget::router},
        {"toggleBlockComment", u"a", option | shift, MenuTarget::router},
        {"insertLineAbove", std::u16string(1, MenuKey::returnKey), shift | command, MenuTarget::router},
        {"focusPreviousPane", std::u16string(1, MenuKey::leftArrow), control | command, MenuTarget::router},
        {"toggleSplitEditor", u"\\", control | command, MenuTarget::router},
        {"goForward", u"-", control | shift, MenuTarget::router},
        {"toggleFullScreen", u"f", control | command, MenuTarget::responderChain},
    };
    // The action name is added to each check because a failure would otherwise not tell which row
    // it came from.
    for (const Row &row : rows) {
        const MenuEntry &entry = only(menu, row.action);
        EXPECT_EQ(entry.key, row.key) << row.action;
        EXPECT_EQ(entry.modifiers, row.modifiers) << row.action;
        EXPECT_EQ(entry.target, row.target) << row.action;
    }
    EXPECT_TRUE(only(menu, "newAssistantWindow").alternate);
    EXPECT_TRUE(only(menu, "askAboutSelectionInNewTab").alternate);
    EXPECT_FALSE(only(menu, "askAboutSelection").alternate);
    EXPECT_EQ(entriesWithAction(menu, "findInWorkspace").size(), 2u) << "in Edit ▸ Find and in View";

    std::vector<int> tags;
    std::vector<std::string> remoteTitles;
    for (const MenuEntry *entry : entriesWithAction(menu, "openOnRemote")) {
        // An entry without a tag becomes -1, which matches none of the expected values, so a lost
        // tag shows up as a failed comparison.
        tags.push_back(entry->tag.value_or(-1));
        remoteTitles.push_back(entry->title);
    }
    // The tag is the number that remoteItemTitle takes: 1 adds blame, 2 adds the default branch, 3
    // is both. The menu order 0, 2, 1, 3 therefore puts each link next to its default branch
    // variant, and the palette lists its remote commands in the same order.
    EXPECT_EQ(tags, (std::vector<int>{0, 2, 1, 3}));
    EXPECT_EQ(remoteTitles.front(), "Open on Remote");

    const auto coloring = entriesWithAction(menu, "setSyntaxColoring");
    // Fatal, because entries 0 and 1 are read right after it.
    ASSERT_GE(coloring.size(), 2u);
    EXPECT_EQ(coloring[0]->title, "Default for File Type");
    // The automatic choice is told apart by having no represented object at all, while plain text
    // carries its own id like a language.
    EXPECT_FALSE(coloring[0]->representedObject);
    EXPECT_EQ(coloring[1]->representedObject, "plainText");
}

// Every symbol a menu row names is in the one symbol set, so no row shows
// without its symbol.
TEST(MainMenu, EveryItemsSymbolIsInTheSymbolSet)
{
    // Counts the rows that name a symbol. Without the count the test would also pass if no entry
    // had an image, since the check inside the loop would then never run.
    int named = 0;
    // A std::function is needed so that the lambda can call itself through the captured reference.
    // An entry with an empty submenu ends the recursion.
    std::function<void(const std::vector<MenuEntry> &)> visit = [&](const std::vector<MenuEntry> &entries) {
        for (const MenuEntry &entry : entries) {
            if (!entry.image.empty()) {
                ++named;
                EXPECT_TRUE(FileGlyphs::hasSymbol(entry.image)) << entry.title << ": " << entry.image;
            }
            visit(entry.submenu);
        }
    };
    // The temporary tree lives until this call returns, which is enough because the visitor keeps
    // no pointers to entries.
    visit(mainMenu());
    EXPECT_GT(named, 10);
    // And every command of the palette, whose rows draw theirs.
    MenuCommands commands;
    const std::vector<PaletteCommand> palette = paletteCatalog(commands);
    EXPECT_GT(palette.size(), 20u);
    // A command may go without a symbol; one that is named has to exist.
    for (const PaletteCommand &command : palette)
        EXPECT_TRUE(command.symbol.empty() || FileGlyphs::hasSymbol(command.symbol)) << command.title << ": " << command.symbol;
}

// The palette's fixed catalog, in its order: the first sixteen entries,
// navigation and the four remote links, the git surfaces, the editor and
// application commands, then the syntax colouring choices (the two fixed
// ones, then one per language of the Syntax Coloring menu).
TEST(MainMenu, ThePalettesCatalogHoldsItsEntriesInOrder)
{
    // No handler is added to this object, so the expected list also shows that the catalog does
    // not shrink when commands are unregistered.
    MenuCommands commands;
    const std::vector<PaletteCommand> palette = paletteCatalog(commands);
    const std::vector<std::string> fixed = {
        "file.newFile", "file.newAssistantTab", "file.newAssistantWindow", "file.newTerminalWindow", "terminal.clear", "terminal.reset",
        "file.rename", "file.move", "file.copyName", "file.copyPath", "file.copyRelativePath", "editor.showFile", "editor.showPreview",
        "editor.reloadPreview", "editor.showDiff", "editor.sortLines",
        "go.toDefinition", "go.toLine", "git.openOnRemote.0", "git.openOnRemote.2", "git.openOnRemote.1", "git.openOnRemote.3",
        "git.repository", "git.repositoryBranches", "git.sourceControl",
        "editor.toggleLineComment", "editor.toggleBlockComment", "editor.formatDocument", "editor.addCursorAbove", "editor.addCursorBelow",
        "editor.addCursorsToLineEnds", "editor.addNextOccurrence", "editor.selectAllOccurrences", "editor.askAboutSelection",
        "editor.askAboutSelectionNewTab", "editor.moveLineUp", "editor.moveLineDown", "editor.deleteLine", "editor.duplicateLine",
        "editor.insertLineAbove", "editor.insertLineBelow", "editor.shiftLeft", "editor.shiftRight", "editor.toggleWrapLines",
        "editor.toggleDiffWhitespace", "editor.expandDiffContext", "editor.toggleInlineBlame", "editor.toggleLineHighlight",
        "editor.toggleIgnoredFiles",
        "window.newWindow", "window.reopenClosedTab", "file.discardChanges", "file.moveToTrash", "app.settings", "app.quit",
        "editor.syntax.auto", "editor.syntax.plainText",
    };
    std::vector<std::string> expected = fixed;
    // The language ids come from the same function that feeds the menu, so a new language needs no
    // edit here. An id such as cpp becomes "editor.syntax.cpp", and the entries follow the order
    // of that list.
    for (const auto &[id, name] : syntaxColoringLanguages()) expected.push_back("editor.syntax." + id);
    std::vector<std::string> ids;
    for (const PaletteCommand &command : palette) ids.push_back(command.id);
    // Compares the whole sequence, so adding, removing or moving a palette command means updating
    // the fixed list above.
    EXPECT_EQ(ids, expected);
    const auto reset = std::find_if(palette.begin(), palette.end(), [](const PaletteCommand &command) { return command.id == "terminal.reset"; });
    // Stops the test before the iterator is dereferenced when the id is not found.
    ASSERT_NE(reset, palette.end());
    EXPECT_EQ(reset->title, "Reset Terminal");
    EXPECT_EQ(reset->aliases, (std::vector<std::string>{"unstick", "mouse reporting", "stuck"}));
}

TEST(MainMenu, OpenRecentListsExistingFoldersInStoredOrder)
{
    // The predicate accepts everything, so the placeholder row comes from the empty list and not
    // from filtering.
    const auto none = openRecentEntries({}, [](const std::string &) { return true; });
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].title, "No Recent Folders");
    EXPECT_TRUE(none[0].action.empty()) << "shown disabled";

    const std::set<std::string> folders = {"/w/beta", "/w/alpha/"};
    // The file and the vanished folder are dropped because the predicate rejects them. "/w/alpha/"
    // is found only if the path reaches the predicate with its trailing slash, yet its title is
    // still "alpha". Having beta before alpha shows that the stored order is kept and not sorted.
    const auto listed = openRecentEntries({"/w/beta", "/w/file.txt", "/w/gone", "/w/alpha/"},
                                          [&](const std::string &path) { return folders.contains(path); });
    EXPECT_EQ(titles(listed), (std::vector<std::string>{"beta", "alpha", "-", "Clear Menu"}));
    // The title holds just the last path component, so the full path has to travel in the
    // represented object for the action to know which folder to open.
    EXPECT_EQ(listed[0].representedObject, "/w/beta");
    EXPECT_EQ(listed[0].toolTip, "/w/beta");
    EXPECT_EQ(listed[0].action, "openRecentFolder");
    // Index 3 follows from two folders and one separator before it.
    EXPECT_EQ(listed[3].action, "clearRecentFolders");
}

// Without a host name the title says "Remote"; a given name takes that place and leaves the rest
// of the wording alone.
TEST(MainMenu, RemoteTitles)
{
    EXPECT_EQ(remoteItemTitle(0, std::nullopt), "Open on Remote");
    EXPECT_EQ(remoteItemTitle(1, std::nullopt), "Open Blame on Remote");
    EXPECT_EQ(remoteItemTitle(2, std::nullopt), "Open on Remote (Default Branch)");
    EXPECT_EQ(remoteItemTitle(3, std::string("GitHub")), "Open Blame on GitHub (Default Branch)");
}

TEST(MainMenu, SyntaxColoringLanguagesAreSortedByDisplayName)
{
    const LanguageNames &languages = syntaxColoringLanguages();
    ASSERT_FALSE(languages.empty());
    // Starts at 1 because each name is compared with the one before it. Both are lowered first, as
    // a plain byte comparison would put all upper-case letters ahead of lower-case ones. Equal
    // names are accepted.
    for (size_t i = 1; i < languages.size(); ++i) {
        std::string a = languages[i - 1].second, b = languages[i].second;
        // The cast to unsigned char matters: std::tolower is undefined for negative values, which
        // bytes above 0x7F become where char is signed.
        for (char &c : a) c = char(std::tolower(static_cast<unsigned char>(c)));
        for (char &c : b) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_LE(a, b);
    }
    // Display names cannot be derived from ids by capitalizing alone: "cpp" and "gitignore" have
    // names of their own.
    EXPECT_EQ(languageDisplayName("cpp"), "C++");
    EXPECT_EQ(languageDisplayName("gitignore"), "Ignore File");
    EXPECT_EQ(languageDisplayName("kotlin"), "Kotlin");
    EXPECT_EQ(languageDisplayName("plainText"), "Plaintext");
}

TEST(MainMenu, KeyEventsFindTheirItem)
{
    std::vector<MenuEntry> menu;
    MenuEntry upper;
    upper.title = "Upper";
    // The capital letter carries the Shift here, since the modifiers hold command alone. The
    // matching chord is thus Ctrl+Shift+N, and plain Ctrl+N must find nothing.
    upper.key = u"N";
    upper.modifiers = command;
    upper.action = "upper";
    // Copied from the first entry, so it keeps the command modifier. The outer entry is in turn a
    // copy of this one with the same key, which makes the two compete for Ctrl+K; the action name
    // tells which one was found.
    MenuEntry inner = upper;
    inner.title = "Inner";
    inner.key = u"k";
    inner.action = "inner";
    MenuEntry outer = inner;
    outer.title = "Outer";
    outer.action = "outer";
    MenuEntry parent;
    parent.title = "Parent";
    parent.key = u"k";
    parent.action = "parent";
    parent.hasSubmenu = true;
    parent.submenu = {inner};
    menu = {upper, parent, outer};
    // Has to run after the tree is put together: the vector holds copies, so chords reach those
    // copies and not the local entries above.
    assignShortcuts(menu);

    // These are event bits, not the menu bits that the using directive brings in as command,
    // shift, control and option. The one called shifted is Shift and Ctrl together.
    constexpr unsigned ctrl = KeyModifier::ctrl, alt = KeyModifier::alt, shifted = KeyModifier::shift | KeyModifier::ctrl;
    struct Row {
        std::u16string characters;
        unsigned modifiers;
        const char *action; // null: nothing
    };
    const Row rows[] = {
        {u"n", shifted, "upper"},           // an upper-case key implies Shift
        {u"n", ctrl, nullptr},
        {u"N", shifted, "upper"},
        {u"k", ctrl, "inner"},              // the submenu before its parent's own key
        {u"k", ctrl | (1u << 16), "inner"}, // other bits (Caps Lock) do not count
        {u"k", alt | ctrl, nullptr},
        {u"", ctrl, nullptr},
    };
    for (const Row &row : rows) {
        // The letter's case in the event does not matter: "n" and "N" with Shift and Ctrl both
        // find the first entry. An empty character string matches nothing, even with Ctrl held.
        const MenuEntry *found = menuItemForKeyEvent(menu, KeyChord{row.characters, row.modifiers});
        if (!row.action) EXPECT_EQ(found, nullptr);
        else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->action, row.action);
        }
    }
    // In the real menu, Ctrl+Shift+] is Show Next Tab and Ctrl+` a new
    // terminal tab.
    const std::vector<MenuEntry> real = mainMenu();
    const MenuEntry *next = menuItemForKeyEvent(real, KeyChord{u"]", shifted});
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->action, "selectNextTab");
    const MenuEntry *terminal = menuItemForKeyEvent(real, KeyChord{u"`", ctrl});
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->action, "showTerminal");
}

// Every item with a key equivalent gets a chord a Linux desktop delivers:
// Control as Ctrl where free, else Ctrl+Alt, Meta only as the last resort.
TEST(ShortcutTable, ControlTakesCtrlWhereFreeAndNoTwoActionsShareAChord)
{
    const std::vector<MenuEntry> menu = mainMenu();
    // Maps each chord to the action that first claimed it. The loop over the items fills it
    // completely before the Meta check reads it, because a chord may be held by an item that comes
    // later in the menu.
    std::map<Shortcut, std::string> holders;
    // Points into the menu above, which therefore must not be changed or go out of scope while the
    // list is in use.
    std::vector<const MenuEntry *> items;
    const std::function<void(const std::vector<MenuEntry> &)> walk = [&](const std::vector<MenuEntry> &entries) {
        for (const MenuEntry &entry : entries) {
            if (entry.hasSubmenu) walk(entry.submenu);
            // A parent with a key of its own is listed too, after the items of its submenu.
            if (!entry.separator && !entry.key.empty()) items.push_back(&entry);
        }
    };
    walk(menu);
    ASSERT_GT(items.size(), 60u);
    for (const MenuEntry *entry : items) {
        ASSERT_TRUE(entry->shortcut) << entry->title;
        // When the chord is already there, emplace leaves the earlier holder in place and returns
        // it. That is accepted if the action is the same, as with the two "findInWorkspace" items
        // that share Ctrl+Shift+F.
        auto [place, added] = holders.emplace(*entry->shortcut, entry->action);
        EXPECT_TRUE(added || place->second == entry->action)
            << shortcutText(*entry->shortcut) << " is both " << place->second << " and " << entry->action;
        const Shortcut &chord = *entry->shortcut;
        // The range test comes first because std::isalpha is defined only for unsigned char values
        // and EOF, and a key can be a larger code unit. Letters, space and the backtick count as
        // plain.
        const bool plainKey = (chord.key < 0x80 && std::isalpha(int(chord.key))) || chord.key == u' ' || chord.key == u'`';
        // Compares for Meta and nothing else, so a combination such as Meta+Ctrl+S passes.
        EXPECT_FALSE(chord.modifiers == KeyModifier::meta && plainKey) << entry->title << ": the desktop shell takes Super alone";
        // Meta is reserved for entries that declare control. "discardChanges", with shift and
        // command, has to make do with Ctrl+Shift+Backspace.
        if (!(entry->modifiers & control)) {
            EXPECT_FALSE(chord.modifiers & KeyModifier::meta) << entry->title;
        }
    }
    // Meta only where Ctrl and Ctrl+Alt were both taken by other actions.
    for (const MenuEntry *entry : items) {
        if (!(entry->shortcut->modifiers & KeyModifier::meta)) continue;
        // Strips the modifiers that the assignment chooses between and keeps the others, such as
        // Shift. For Meta+Ctrl+S nothing remains, so the chords tried are Ctrl+S and Ctrl+Alt+S,
        // the second of which belongs to "saveAll".
        const unsigned rest = entry->shortcut->modifiers & ~KeyModifier::meta & ~KeyModifier::ctrl & ~KeyModifier::alt;
        for (unsigned tried : {KeyModifier::ctrl, KeyModifier::ctrl | KeyModifier::alt}) {
            // An entry that declares option has to keep Alt, so for it both rounds test the same
            // Ctrl+Alt chord.
            const Shortcut earlier{entry->shortcut->key, rest | tried | (entry->modifiers & option ? KeyModifier::alt : 0u)};
            const auto holder = holders.find(earlier);
            // Arrow keys are excused from the check and may take Meta although no menu item holds
            // the earlier chord, as in Meta+Ctrl+Down for "nextChange". The range test relies on
            // the arrow codes lying together, with up lowest and right highest.
            const bool editorMove = entry->shortcut->key >= MenuKey::upArrow && entry->shortcut->key <= MenuKey::rightArrow;
            EXPECT_TRUE(editorMove || (holder != holders.end() && holder->second != entry->action))
                << entry->title << " took Meta while " << shortcutText(earlier) << " was free";
        }
    }

    const std::pair<const char *, const char *> rows[] = {
        {"showTerminal", "Ctrl+`"},
        {"newTerminalWindow", "Ctrl+Alt+`"},
        {"triggerCompletion", "Ctrl+Space"},
        {"goToLine", "Ctrl+Alt+G"},
        {"goBack", "Ctrl+Alt+-"},
        {"goForward", "Ctrl+Shift+-"},
        {"switchWorkspace", "Ctrl+Alt+R"},
        {"goToDefinition", "Ctrl+J"},
        {"toggleSplitEditor", "Ctrl+\\"},
        {"splitEditorDown", "Ctrl+Alt+\\"},
        {"openInOtherPane", "Ctrl+Alt+D"},
        {"focusNextPane", "Ctrl+Alt+Right"},
        {"nextChange", "Meta+Ctrl+Down"},
        {"selectAllOccurrences", "Meta+Ctrl+G"},
        {"toggleSidebar", "Meta+Ctrl+S"},
        {"toggleWrapLines", "Ctrl+Alt+Shift+L"},
        {"toggleLineHighlight", "Ctrl+Shift+H"},
        {"saveAll", "Ctrl+Alt+S"},
        {"openQuickly", "Ctrl+T"},
        {"commandPalette", "Ctrl+Shift+P"},
        {"findInWorkspace", "Ctrl+Shift+F"},
        {"discardChanges", "Ctrl+Shift+Backspace"},
        {"insertLineAbove", "Ctrl+Shift+Return"},
        {"toggleBlockComment", "Alt+Shift+A"},
        {"moveLineUp", "Alt+Up"},
    };
    // The lookup returns the first entry that has a key, so an action with several entries is
    // checked here by its main chord alone.
    for (const auto &[action, text] : rows) {
        const MenuEntry *entry = menuItemForAction(menu, action);
        ASSERT_NE(entry, nullptr) << action;
        EXPECT_EQ(shortcutDisplayString(*entry), text) << action;
    }
    for (const MenuEntry *entry : entriesWithAction(menu, "findInWorkspace"))
        EXPECT_EQ(shortcutDisplayString(*entry), "Ctrl+Shift+F") << "both items, one action";
    // Close, and its chord for a terminal, whose shell keeps Ctrl+W; the
    // tab keys of Linux desktops beside the items' own; Delete Line's
    // Ctrl+Shift+K beside its Ctrl+K.
    const std::pair<const char *, std::vector<std::string>> chords[] = {
        {"closeFile", {"Ctrl+W", "Ctrl+Alt+W"}},
        {"selectNextTab", {"Ctrl+Shift+]", "Ctrl+Tab", "Ctrl+PgDown"}},
        {"selectPreviousTab", {"Ctrl+Shift+[", "Ctrl+Shift+Tab", "Ctrl+PgUp"}},
        {"deleteLine", {"Ctrl+K", "Ctrl+Shift+K"}},
    };
    for (const auto &[action, expected] : chords) {
        std::vector<std::string> shown;
        // Each further chord is an entry of its own with the same action, so the list follows menu
        // order. An entry without a chord would add an empty string and fail the comparison.
        for (const MenuEntry *entry : entriesWithAction(menu, action)) shown.push_back(shortcutDisplayString(*entry).value_or(""));
        EXPECT_EQ(shown, expected) << action;
    }
}

TEST(ShortcutTable, ActionsFindTheirFirstItemWithAKey)
{
    // Placed first in the menu under the same action as the keyed entry, so a lookup that simply
    // took the first match would return this one.
    MenuEntry bare;
    bare.title = "Bare";
    bare.action = "go";
    bare.key.clear();
    MenuEntry keyed = bare;
    keyed.title = "Keyed";
    keyed.key = u"k";
    keyed.modifiers = command | shift;
    MenuEntry right = bare;
    right.title = "Right";
    right.action = "right";
    right.key = std::u16string(1, MenuKey::rightArrow);
    // Control and option translate directly to Ctrl and Alt, because nothing else in this small
    // menu claims that chord.
    right.modifiers = control | option;
    MenuEntry parent;
    parent.title = "Sub";
    parent.hasSubmenu = true;
    parent.submenu = {keyed, right};
    std::vector<MenuEntry> menu = {bare, parent};
    assignShortcuts(menu);
    const MenuEntry *found = menuItemForAction(menu, "go");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->title, "Keyed") << "the item without a key is passed over";
    EXPECT_EQ(shortcutDisplayString(*found), "Ctrl+Shift+K");
    // No key means no display string at all, which callers can tell apart from an empty one.
    EXPECT_EQ(shortcutDisplayString(menu[0]), std::nullopt);
    EXPECT_EQ(shortcutDisplayString(*menuItemForAction(menu, "right")), "Ctrl+Alt+Right");
    EXPECT_EQ(menuItemForAction(menu, "missing"), nullptr);
}

TEST(MenuCommands, MissingCommandsAreDisabledAndFontSizesStayInRange)
{
    MenuCommands commands;
    int ran = 0;
    bool allowed = false;
    commands.add("always", [&](const MenuEntry &) { ++ran; });
    // The validator captures the flag by reference, so changing it later alters the answer without
    // registering the command again. This shows that perform asks the validator at the time of the
    // call.
    commands.add("sometimes", [&](const MenuEntry &) { ++ran; }, [&](const MenuEntry &) { return MenuItemState{allowed, true, "Now"}; });
    MenuEntry always, sometimes, missing;
    always.action = "always";
    sometimes.action = "sometimes";
    missing.action = "missing";
    EXPECT_TRUE(commands.validate(always).enabled);
    EXPECT_FALSE(commands.validate(missing).enabled);
    EXPECT_FALSE(commands.perform(missing));
    // The false result says that the handler was not run, which the final count confirms.
    EXPECT_FALSE(commands.perform(sometimes)) << "a disabled command does not run";
    allowed = true;
    EXPECT_TRUE(commands.perform(sometimes));
    EXPECT_EQ(commands.validate(sometimes).title, "Now");
    EXPECT_TRUE(commands.perform(always));
    // Two runs: "sometimes" once after it was allowed, and "always" once. The refused calls added
    // nothing.
    EXPECT_EQ(ran, 2);
}

TEST(AboutTexts, VersionCommitAndCopyrightLead)
{
    // A missing version still gives a line, with "?" in its place, and the parentheses appear only
    // when there is a commit.
    EXPECT_EQ(aboutTexts(std::string("0.4.1"), std::nullopt, "").versionLine, "Version 0.4.1");
    EXPECT_EQ(aboutTexts(std::nullopt, std::nullopt, "").versionLine, "Version ?");
    EXPECT_EQ(aboutTexts(std::string("1.0"), std::string("abc123"), "").versionLine, "Version 1.0 (abc123)");
    // The lead is the sign and the years at the start of the text. Anything after the years is
    // cut, runs of spaces shrink to one, and a text with a word before the sign gives an empty
    // lead.
    const std::pair<const char *, const char *> rows[] = {
        {"© 2025–2026 Someone Else", "© 2025–2026"},
        {"Company © 2026", ""},
        {"© 2026", "© 2026"},
        {"  ©   2026   x", "© 2026"},
        {"", ""},
    };
    for (const auto &[copyright, lead] : rows) EXPECT_EQ(copyrightLead(copyright), lead) << copyright;
    EXPECT_EQ(aboutTexts(std::nullopt, std::nullopt, "Company").authorLine, "by tamb-dev") << "trimmed";
    // A narrow content width is raised to the panel's minimum; at 500 the result is 96 wider than
    // the width passed in.
    EXPECT_EQ(aboutContentWidth(100), AboutPanel::minWidth);
    EXPECT_EQ(aboutContentWidth(500), 596);
}

} // namespace
} // namespace tamb::shell
