// The menu's item states in a real window, for each kind of active tab:
// one rule per action, shared by the menu, its keys and the palette.

#include "ApplicationKeysFilter.h"
#include "EditorWindowFixture.h"
#include "foundation/SettingsDefaults.h"

#include <algorithm>
#include <map>

#include "settings/view/SettingsWindowController.h"
#include "shell/MenuCommands.h"
#include "workspace-tools/quick-open/QuickOpenState.h"

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// Validates menu entries against a live editor window. Nothing is cached, so each query reflects
// the tab, focus and active window of that moment.
struct MenuStates : EditorWindowFixture {
    MenuStates() : EditorWindowFixture("menustates") {}
    // Takes the first entry with the action, or the first that also has the tag when one is given.
    // Where several items share an action, as with setSyntaxColoring, a call without a tag
    // therefore speaks for the first only.
    MenuItemState state(const std::string &action, std::optional<int> tag = std::nullopt) const
    {
        for (const MenuEntry *entry : entriesWithAction(delegate.mainMenu(), action))
            if (!tag || entry->tag == tag) return delegate.commands().validate(*entry);
        // A missing item fails the test but does not stop it: the default state is returned so
        // that the remaining rows are still checked.
        ADD_FAILURE() << "no item for " << action;
        return {};
    }
    bool enabled(const std::string &action) const { return state(action).enabled; }
    // Whether the palette offers the command `id` now.
    bool offered(const std::string &id) const
    {
        // Asks for the list anew on each call, because what it contains depends on the present
        // focus and tab.
        const auto commands = window->model()->quickActionCommands();
        return std::any_of(commands.begin(), commands.end(), [&](const PaletteCommand &command) { return command.id == id; });
    }
};

// Walks one window through four situations in order, each building on the last: a markdown
// document alone, a terminal added to its pane, a second pane, and quick open on top.
TEST_F(MenuStates, EachPaneKindEnablesItsCommands)
{
    openEditorWindow("notes.md", "# Title\n");
    AppModel &model = *window->model();
    struct Row {
        const char *action;
        bool document; // a markdown document in front
        bool terminal; // a terminal tab in front, in the document's pane
    };
    // Some values follow from counts and not from the kind of tab. selectNextTab is off with the
    // single document and on once the terminal makes two tabs; the two pane commands stay off in
    // both columns because there is still one pane.
    const Row rows[] = {
        {"saveDocument", true, false},
        {"goToLine", true, false},
        {"switchWorkspace", true, true}, // no live shell in this test: not a terminal session
        {"openQuickly", true, true},
        {"findInWorkspace", true, true},
        {"commandPalette", true, true},
        {"newFile", true, true},
        {"selectNextTab", false, true},
        {"closeEditorPane", false, false},
        {"focusNextPane", false, false},
        {"toggleSplitEditor", true, true},
        {"moveTabToOtherPane", true, true},
        {"showFileMode", true, false},
        {"showPreviewMode", true, false},
        {"reloadPreview", false, false}, // a markdown preview is no web page
        {"setSyntaxColoring", true, false},
        {"toggleShowIgnoredFiles", true, true},
        {"reportIssue", true, true},
    };
    for (const Row &row : rows) EXPECT_EQ(enabled(row.action), row.document) << "document: " << row.action;
    EXPECT_EQ(state("closeFile").title, "Close File");
    // The expected title follows the model, so the check holds whether the sidebar starts open or
    // collapsed.
    EXPECT_EQ(state("toggleSidebar").title, model.sidebarCollapsed() ? "Show Sidebar" : "Hide Sidebar");
    EXPECT_EQ(state("showFileMode").checked, true) << "the source is shown";
    EXPECT_EQ(state("showPreviewMode").checked, false);
    EXPECT_EQ(state("setSyntaxColoring").checked, true) << "the automatic item, with no override";

    // The new terminal joins the document's pane and becomes the active tab. The document stays
    // open behind it, so what switches off below does so because of the tab in front.
    model.panesAndTabs().addTerminalTab(model.activePane());
    ASSERT_EQ(model.panesAndTabs().activeTab()->kind, TabKind::Terminal);
    for (const Row &row : rows) EXPECT_EQ(enabled(row.action), row.terminal) << "terminal: " << row.action;
    EXPECT_EQ(state("closeFile").title, "Close Terminal");
    EXPECT_TRUE(enabled("closeFile"));

    // Two panes: the pane commands wake up.
    model.panesAndTabs().splitEditor(SplitOrientation::Horizontal);
    // The two commands are looked at only after the second pane exists, as both need another pane.
    ASSERT_TRUE(runUntil([&] { return model.panes().size() == 2; }));
    EXPECT_TRUE(enabled("closeEditorPane"));
    EXPECT_TRUE(enabled("focusNextPane"));

    // While quick open shows, Close leaves the tab alone.
    const size_t tabs = model.activePane()->tabs().size();
    model.toggleQuickOpen();
    ASSERT_TRUE(model.quickOpen().isPresented());
    // Performs the real command and not just its validation. An unchanged tab count shows that the
    // close did not reach the pane behind the panel.
    delegate.commands().perform(*entriesWithAction(delegate.mainMenu(), "closeFile").front());
    EXPECT_EQ(model.activePane()->tabs().size(), tabs);
    model.closeQuickOpen(false);
}

// The settings window stands in for any window without a workspace. Commands on a document or its
// font go off, those that can open something new stay on, and Close stays enabled but loses its
// tab-specific title.
TEST_F(MenuStates, AWindowNoWorkspaceOwnsKeepsOnlyTheApplicationsCommands)
{
    openEditorWindow("notes.txt", "x\n");
    SettingsWindowController::shared().show(std::nullopt);
    // Closed however the test ends: a window left showing takes the
    // pointer moves of later tests' windows beneath it.
    struct CloseSettings {
        // The controller is shared and outlives the test. As a local object's destructor, this
        // runs even when a failed ASSERT returns early.
        ~CloseSettings() { SettingsWindowController::shared().close(); }
    } closeSettings;
    // The states below depend on which window is active, and activation may arrive only with later
    // events.
    ASSERT_TRUE(runUntil([&] { return delegate.foreignWindowIsActive(); }));
    EXPECT_FALSE(enabled("saveDocument"));
    EXPECT_FALSE(enabled("increaseFontSize"));
    EXPECT_TRUE(enabled("newWindow"));
    EXPECT_TRUE(enabled("newFile"));
    EXPECT_EQ(state("closeFile").title, "Close");
    EXPECT_TRUE(enabled("closeFile"));
}

// Choosing plain text sets an override and moves the check mark from the first item, the automatic
// one, to it. Choosing the first item again removes the override, leaving nullopt and not another
// language name.
TEST_F(MenuStates, SyntaxColoringAndTheToggles)
{
    openEditorWindow("main.c", "int x;\n");
    AppModel &model = *window->model();
    const auto items = entriesWithAction(delegate.mainMenu(), "setSyntaxColoring");
    const MenuEntry *plain = nullptr;
    // The language is told apart by the represented object, because all these items share one
    // action.
    for (const MenuEntry *entry : items)
        if (entry->representedObject == "plainText") plain = entry;
    ASSERT_TRUE(plain);
    EXPECT_TRUE(delegate.commands().perform(*plain));
    EXPECT_EQ(model.activeLanguageOverride(), "plainText");
    EXPECT_EQ(delegate.commands().validate(*plain).checked, true);
    EXPECT_EQ(delegate.commands().validate(*items.front()).checked, false);
    EXPECT_TRUE(delegate.commands().perform(*items.front()));
    EXPECT_EQ(model.activeLanguageOverride(), std::nullopt);

    // Remembers the starting value and expects its opposite, so the check does not depend on the
    // default. The check mark must follow the same stored setting.
    const bool blame = boolDefault(defaults, "showInlineBlame", false);
    EXPECT_TRUE(delegate.commands().perform(*entriesWithAction(delegate.mainMenu(), "toggleInlineBlame").front()));
    EXPECT_EQ(boolDefault(defaults, "showInlineBlame", false), !blame);
    EXPECT_EQ(state("toggleInlineBlame").checked, !blame);
    EXPECT_TRUE(delegate.commands().perform(*entriesWithAction(delegate.mainMenu(), "toggleDiffWhitespace").front()));
    EXPECT_TRUE(boolDefault(defaults, "diffIgnoresWhitespace", false));
    // Asks for the item with tag 0.
    EXPECT_EQ(state("openOnRemote", 0).title, "Open on Remote") << "no remote for this file";
    EXPECT_FALSE(enabled("openOnRemote"));
}

// Compares the palette with the menu instead of listing expected values, so either side drifting
// from the other fails. The separate checks on go.toLine pin it on for the document and off for
// the terminal; without them the loop would also pass if both sides were stuck at one value.
TEST_F(MenuStates, ThePaletteOffersAMenuCommandOnlyWhileItsItemIsEnabled)
{
    openEditorWindow("main.c", "int x;\n");
    AppModel &model = *window->model();
    struct Row {
        const char *id;
        const char *action;
    };
    const Row rows[] = {{"go.toLine", "goToLine"}, {"editor.toggleLineComment", "toggleComment"},
                        {"window.reopenClosedTab", "reopenClosedTab"}, {"git.sourceControl", "showSourceControl"},
                        {"app.settings", "showSettings"}};
    for (const Row &row : rows) EXPECT_EQ(offered(row.id), enabled(row.action)) << row.id;
    EXPECT_TRUE(offered("go.toLine"));
    // A terminal in front takes the document's commands away, in the menu
    // and in the palette alike.
    model.panesAndTabs().addTerminalTab(model.activePane());
    for (const Row &row : rows) EXPECT_EQ(offered(row.id), enabled(row.action)) << "terminal: " << row.id;
    EXPECT_FALSE(offered("go.toLine"));
}

// The Editor menu's line, comment and cursor items, and the palette's
// entries for them, are enabled while the editor holds the keyboard and
// disabled once the file tree has it (Ctrl+Shift+E); the window's other
// commands stay as they were.
TEST_F(MenuStates, TheEditorsLineCommandsAreOfferedOnlyWhileItHoldsTheKeyboard)
{
    openEditorWindow("main.c", "int x;\n");
    // Must live until the key press below has been handled, so it is declared at the top of the
    // test.
    ApplicationKeysAndMonitors keys{delegate};
    struct Row {
        const char *action;
        const char *palette; // its palette entry, if any
    };
    // The two names of a command need not resemble each other: indentLines is editor.shiftRight in
    // the palette, and duplicateSelection is editor.duplicateLine.
    const Row editing[] = {{"toggleComment", "editor.toggleLineComment"},   {"toggleBlockComment", "editor.toggleBlockComment"},
                           {"sortLines", "editor.sortLines"},               {"deleteLine", "editor.deleteLine"},
                           {"duplicateSelection", "editor.duplicateLine"},  {"moveLineUp", "editor.moveLineUp"},
                           {"moveLineDown", "editor.moveLineDown"},         {"insertLineAbove", "editor.insertLineAbove"},
                           {"insertLineBelow", "editor.insertLineBelow"},   {"indentLines", "editor.shiftRight"},
                           {"outdentLines", "editor.shiftLeft"},            {"addCursorAbove", "editor.addCursorAbove"},
                           {"addCursorBelow", "editor.addCursorBelow"},     {"addCursorsToLineEnds", "editor.addCursorsToLineEnds"},
                           {"addNextOccurrence", "editor.addNextOccurrence"}, {"selectAllOccurrences", "editor.selectAllOccurrences"}};
    const char *const others[] = {"saveDocument", "formatDocument", "findInDocument", "findInWorkspace", "openQuickly", "goToLine"};
    for (const Row &row : editing) {
        EXPECT_TRUE(enabled(row.action)) << "the editor has the keyboard: " << row.action;
        EXPECT_TRUE(offered(row.palette)) << row.palette;
    }
    // A snapshot, not a claim that these are enabled: moving the keyboard must leave each as it
    // was, on or off.
    std::map<std::string, bool> before;
    for (const char *action : others) before[action] = enabled(action);

    QWindow *keyboard = QGuiApplication::focusWindow();
    ASSERT_TRUE(keyboard);
    // Sent to the window and not to a chosen widget, so Qt routes it from there as it would a real
    // press.
    QTest::keyClick(keyboard, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    // focusWidget() can be null while the keyboard is changing hands, so it is tested before its
    // name is read.
    ASSERT_TRUE(runUntil([] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "fileOutline"; }))
        << "Ctrl+Shift+E put the keyboard in the tree";
    for (const Row &row : editing) {
        EXPECT_FALSE(enabled(row.action)) << "the tree has the keyboard: " << row.action;
        EXPECT_FALSE(offered(row.palette)) << row.palette;
    }
    for (const char *action : others) EXPECT_EQ(enabled(action), before[action]) << action;
}

} // namespace
} // namespace tamb::shell
