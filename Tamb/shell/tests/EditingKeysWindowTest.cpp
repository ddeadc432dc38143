// Keys typed while another part of the window holds the keyboard reach
// that part, and the commands that edit text leave the document in the
// editor as it is: for each place the keyboard can be (the file tree, the
// changes list, the search field and its results, the editor's own find
// field, a chat's composer and a terminal beside the document, the
// Settings window) every chord of the
// Editor menu's line, comment and cursor commands and of the Edit menu's
// own items is pressed as the window system gives it. Chosen from the menu
// bar or the palette opened from the editor, the same commands act on it;
// opened from the tree, they are not offered.

#include "ApplicationKeysFilter.h"
#include "EditorWindowFixture.h"
#include "WindowTestGit.h"

#include "assistant/ui/composer/view/ComposerTextView.h"
#include "editor/completion/CompletionDriver.h"
#include "foundation/ChildSearch.h"
#include "foundation/Log.h"
#include "shell/MainMenu.h"
#include "shell/MenuBarView.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "terminal/view/LaunchTrimmedTerminalView.h"
#include "workspace-tools/quick-open/QuickOpenState.h"
#include "shell/tests/QuickOpenOf.h"
#include "workspace-tools/quick-open/view/QuickOpenView.h"
#include "workspace-tools/search/view/SearchResultsView.h"

#include "WordloomTextView/selection/TextSelectionManager.h"

#include <QtCore/QPointer>
#include <QtGui/QWindow>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <functional>
#include <sstream>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// What holds the keyboard, for a failure's message.
std::string named(const QWidget *widget)
{
    if (!widget) return "nothing";
    return widget->objectName().toStdString() + " (" + widget->metaObject()->className() + ")";
}

// The chords the main menu gives `action` (an item's own, then the extra
// ones of its entries).
std::vector<QKeySequence> chordsOf(const AppDelegate &delegate, const std::string &action)
{
    std::vector<QKeySequence> chords;
    for (const MenuEntry *entry : entriesWithAction(delegate.mainMenu(), action))
        if (const QKeySequence chord = keySequenceFor(*entry); !chord.isEmpty()) chords.push_back(chord);
    return chords;
}

// A chord as the window system gives it: to the window with the keyboard,
// which hands it to the widget that holds it.
void press(const QKeySequence &chord)
{
    QWindow *keyboard = QGuiApplication::focusWindow();
    ASSERT_TRUE(keyboard) << "no window has the keyboard";
    const QKeyCombination combination = chord[0];
    QTest::keyClick(keyboard, combination.key(), combination.keyboardModifiers());
}

void type(const std::string &text)
{
    for (char c : text) {
        QWindow *keyboard = QGuiApplication::focusWindow();
        ASSERT_TRUE(keyboard) << "no window has the keyboard";
        QTest::keyClick(keyboard, c);
    }
}

// The key presses that reached a widget, while it lives: one a shortcut took
// never does.
struct KeyPresses : QObject {
    struct Press {
        QPointer<QObject> receiver;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    std::vector<Press> presses;
    KeyPresses() { qApp->installEventFilter(this); }
    ~KeyPresses() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && receiver->isWidgetType()) {
            const auto *key = static_cast<QKeyEvent *>(event);
            presses.push_back({receiver, key->key(), key->modifiers() & ~Qt::KeypadModifier});
        }
        return false;
    }
    bool reached(const QWidget *widget, const QKeySequence &chord) const
    {
        const QKeyCombination combination = chord[0];
        for (const Press &each : presses)
            if (each.receiver == widget && each.key == combination.key() && each.modifiers == combination.keyboardModifiers())
                return true;
        return false;
    }
};

// Where the keyboard goes, and how a user puts it there from the editor.
struct Holder {
    const char *name;
    // Puts the keyboard there by keys; the widget that holds it then.
    std::function<QWidget *(struct EditingKeys &)> reach;
    // Its own keys select in the document (find goes to its matches).
    bool selectsInTheDocument = false;
};

void PrintTo(const Holder &holder, std::ostream *out) { *out << holder.name; }

struct EditingKeys : EditorWindowFixture, ::testing::WithParamInterface<std::tuple<Holder, const char *>> {
    EditingKeys() : EditorWindowFixture("editing-keys") { wireModel = true; }
    void TearDown() override
    {
        for (const auto &pane : window ? window->model()->panes() : std::vector<std::shared_ptr<EditorPane>>{})
            for (const auto &tab : pane->tabs())
                if (const auto session = terminalSessionOf(tab->terminalSession.get())) session->terminate();
    }

    // A repository of the project, committed with main.c as it is now and
    // one other file changed since.
    void makeRepository()
    {
        std::filesystem::create_directories(project());
        std::ofstream(project() + "/main.c") << documentText;
        std::ofstream(project() + "/plan.txt") << "plan\n";
        commitEverythingFirst(project());
        std::ofstream(project() + "/plan.txt") << "plan, changed\n";
    }
    void pressAction(const std::string &action)
    {
        const std::vector<QKeySequence> chords = chordsOf(delegate, action);
        ASSERT_FALSE(chords.empty()) << action << " has a chord";
        press(chords.front());
    }
    QWidget *focusOnceNamed(const char *name) const
    {
        runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == name; });
        QWidget *focus = QApplication::focusWidget();
        return focus && focus->objectName() == name ? focus : nullptr;
    }
    // The document beside: the editor split to the right, the keyboard in
    // the new pane's editor.
    bool splitRight()
    {
        pressAction("toggleSplitEditor");
        return runUntil([&] {
            return window->model()->panes().size() == 2 && window->model()->activePane() != pane &&
                   dynamic_cast<EditorTextView *>(QApplication::focusWidget());
        });
    }
    SearchResultsView *searchPanel() const
    {
        return dynamic_cast<SearchResultsView *>(window->findChild<QWidget *>(QStringLiteral("searchResults")));
    }
    // The search field with a query whose results show.
    QWidget *searchedFor(const std::string &query)
    {
        pressAction("findInWorkspace");
        if (!runUntil([&] { return searchPanel() && searchPanel()->queryField()->hasFocus(); })) return nullptr;
        type(query);
        press(QKeySequence(Qt::Key_Return));
        if (!runUntil([&] { return searchPanel()->list()->rows().size() > 1; })) return nullptr;
        return searchPanel()->queryField();
    }

    // The document's editor while its tab is in front (a key the tree took
    // may show another file in its place); null otherwise.
    wordloom::TextView *documentEditor(const std::shared_ptr<EditorTab> &document) const
    {
        const auto *shown = pane->activeTab() == document ? dynamic_cast<NativeEditorView *>(column->contentView()) : nullptr;
        return shown ? shown->textView() : nullptr;
    }
    // The document's text, as its editor shows it while in front.
    std::string textOf(const std::shared_ptr<EditorTab> &document) const
    {
        wordloom::TextView *view = documentEditor(document);
        return view ? utf8FromUtf16(view->textStorage()->string()) : document->text.str();
    }
    // Its carets and selections, while in front.
    std::string caretsOf(const std::shared_ptr<EditorTab> &document) const
    {
        wordloom::TextView *view = documentEditor(document);
        if (!view) return "not in front";
        std::ostringstream state;
        for (const auto &range : view->selectionManager()->selectedRanges()) state << range.location << "+" << range.length << " ";
        state << "in " << view->selectionManager()->textSelections().size() << " selections";
        return state.str();
    }

    static constexpr const char *documentText = "int a;\nint b;\nint c;\n";
};

// The Editor menu's commands that edit the text or place carets, and the
// Edit menu's own items (the focused view's), by their chords.
const char *const editingActions[] = {
    "toggleComment",     "toggleBlockComment",   "addCursorAbove", "addCursorBelow",     "addCursorsToLineEnds",
    "addNextOccurrence", "selectAllOccurrences", "moveLineUp",     "moveLineDown",       "deleteLine",
    "duplicateSelection", "insertLineAbove",     "insertLineBelow", "outdentLines",      "indentLines",
    "triggerCompletion", "undo",                 "redo",           "selectAll",
};

TEST_P(EditingKeys, ReachTheViewWithTheKeyboardAndLeaveTheDocumentAsItIs)
{
    const auto &[holding, action] = GetParam();
    makeRepository();
    openEditorWindow("main.c", documentText);
    ApplicationKeysAndMonitors keys{delegate};
    // An edit to undo, the caret in the second line's first word.
    press(QKeySequence(Qt::Key_Down));
    type("z");
    const std::shared_ptr<EditorTab> document = pane->activeTab();
    const std::string text = "int a;\nzint b;\nint c;\n";
    ASSERT_TRUE(runUntil([&] { return textOf(document) == text && caretsOf(document) == "8+0 in 1 selections"; }))
        << textOf(document) << caretsOf(document);

    QPointer<QWidget> holder = holding.reach(*this);
    ASSERT_TRUE(holder) << "the keyboard is in " << named(QApplication::focusWidget());
    ASSERT_EQ(textOf(document), text) << "reaching " << holding.name << " left the document alone";
    ASSERT_EQ(caretsOf(document), "8+0 in 1 selections");

    const std::vector<QKeySequence> chords = chordsOf(delegate, action);
    ASSERT_FALSE(chords.empty()) << action << " has a chord";
    KeyPresses presses;
    for (const QKeySequence &chord : chords) {
        SCOPED_TRACE(chord.toString().toStdString());
        ASSERT_TRUE(holder && QApplication::focusWidget() == holder) << "the keyboard is in " << named(QApplication::focusWidget());
        press(chord);
        for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
        EXPECT_TRUE(presses.reached(holder, chord)) << "the key went to " << holding.name;
        EXPECT_EQ(textOf(document), text) << "the document changed";
        // Its carets stay, unless the key showed another file in its place.
        if (documentEditor(document) && !holding.selectsInTheDocument) EXPECT_EQ(caretsOf(document), "8+0 in 1 selections") << "the document's carets moved";
    }
}

const Holder holders[] = {
        Holder{"FileTree",
               [](EditingKeys &test) -> QWidget * {
                   test.pressAction("revealInSidebar");
                   return test.focusOnceNamed("fileOutline");
               }},
        Holder{"ChangesList",
               [](EditingKeys &test) -> QWidget * {
                   // From the tree, as the sidebar's modes take the keyboard on.
                   test.pressAction("revealInSidebar");
                   if (!test.focusOnceNamed("fileOutline")) return nullptr;
                   test.pressAction("showSourceControl");
                   return test.focusOnceNamed("gitChangesList");
               }},
        Holder{"SearchField", [](EditingKeys &test) -> QWidget * { return test.searchedFor("int"); }},
        Holder{"SearchResults",
               [](EditingKeys &test) -> QWidget * {
                   if (!test.searchedFor("int")) return nullptr;
                   press(QKeySequence(Qt::Key_Tab));
                   QWidget *list = test.searchPanel()->list();
                   return runUntil([&] { return list->hasFocus(); }) ? list : nullptr;
               }},
        Holder{"FindField",
               [](EditingKeys &test) -> QWidget * {
                   test.pressAction("findInDocument");
                   const auto inFindBar = [] {
                       for (QWidget *view = QApplication::focusWidget(); view; view = view->parentWidget())
                           if (view->objectName() == "findBar") return true;
                       return false;
                   };
                   return runUntil(inFindBar) ? QApplication::focusWidget() : nullptr;
               },
               true},
        Holder{"ComposerBeside",
               [](EditingKeys &test) -> QWidget * {
                   if (!test.splitRight()) return nullptr;
                   test.pressAction("newAssistantTab");
                   runUntil([] { return dynamic_cast<ComposerTextView *>(QApplication::focusWidget()); });
                   return dynamic_cast<ComposerTextView *>(QApplication::focusWidget());
               }},
        Holder{"TerminalBeside",
               [](EditingKeys &test) -> QWidget * {
                   if (!test.splitRight()) return nullptr;
                   test.pressAction("showTerminal");
                   runUntil([] { return dynamic_cast<LaunchTrimmedTerminalView *>(QApplication::focusWidget()); });
                   auto *terminal = dynamic_cast<LaunchTrimmedTerminalView *>(QApplication::focusWidget());
                   // A program that reads none of the keys: the shell's own
                   // Ctrl+D would end it, and the terminal's tab with it.
                   if (terminal) {
                       type("sleep 600");
                       press(QKeySequence(Qt::Key_Return));
                   }
                   return terminal;
               }},
        Holder{"Settings",
               [](EditingKeys &test) -> QWidget * {
                   test.pressAction("showSettings");
                   runUntil([&] {
                       QWidget *focus = QApplication::focusWidget();
                       return focus && focus->window() != test.window && focus->window()->isActiveWindow();
                   });
                   QWidget *focus = QApplication::focusWidget();
                   return focus && focus->window() != test.window ? focus : nullptr;
               }},
};

INSTANTIATE_TEST_SUITE_P(Holders, EditingKeys, ::testing::Combine(::testing::ValuesIn(holders), ::testing::ValuesIn(editingActions)),
                         [](const ::testing::TestParamInfo<std::tuple<Holder, const char *>> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
                         });


// The same commands chosen in the menu bar or the palette: opened from the
// editor, they act on it; opened from the tree, they leave the document.
struct EditingFromChoosers : EditorWindowFixture {
    EditingFromChoosers() : EditorWindowFixture("editing-choosers") {}

    // The window has the keyboard again once the menu has gone (the
    // offscreen platform does not give a window its activation back when
    // a pop-up closes, as a desktop does); what holds it in the window
    // stays as it was.
    bool menuGone(QMenu *menu) const
    {
        if (!runUntil([&] { return !menu->isVisible(); })) return false;
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }
    std::u16string text() const { return editor->textView()->textStorage()->string(); }
    QWidget *treeHoldingTheKeyboard() const
    {
        for (const QKeySequence &chord : chordsOf(delegate, "revealInSidebar")) {
            press(chord);
            break;
        }
        runUntil([] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "fileOutline"; });
        QWidget *focus = QApplication::focusWidget();
        return focus && focus->objectName() == "fileOutline" ? focus : nullptr;
    }
    QuickOpenView *palette() const { return quickOpenOf(window); }
    bool offered(const std::string &id) const
    {
        for (const auto &command : window->model()->quickOpen().commandResults())
            if (command.id == id) return true;
        return false;
    }
};

TEST_F(EditingFromChoosers, TheEditorMenuActsOnTheEditorItWasOpenedFromAndIsDisabledOverTheTree)
{
    openEditorWindow("main.c", "int a;\nint b;\n");
    ApplicationKeysAndMonitors keys{delegate};
    QAction *comment = window->menuBarView()->actionFor("toggleComment");
    ASSERT_TRUE(comment);

    // Opened with the pointer while the editor has the keyboard.
    QMenu *menu = openMenu("Editor");
    ASSERT_TRUE(menu) << "a click on Editor opens its menu";
    ASSERT_TRUE(comment->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(comment).center());
    EXPECT_TRUE(runUntil([&] { return text() == u"// int a;\nint b;\n"; })) << utf8FromUtf16(text());
    ASSERT_TRUE(menuGone(menu));
    ASSERT_TRUE(runUntil([&] { return editor->textView()->hasFocus(); })) << "the editor kept the keyboard";

    // Over the tree: shown disabled, and a click on it changes nothing.
    QPointer<QWidget> tree = treeHoldingTheKeyboard();
    ASSERT_TRUE(tree) << "the keyboard is in " << named(QApplication::focusWidget());
    menu = openMenu("Editor");
    ASSERT_TRUE(menu);
    EXPECT_FALSE(comment->isEnabled()) << "Toggle Line Comment offered over the tree";
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(comment).center());
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    EXPECT_EQ(utf8FromUtf16(text()), "// int a;\nint b;\n");
    menu->close();
    ASSERT_TRUE(menuGone(menu));
    EXPECT_EQ(QApplication::focusWidget(), tree.data()) << "the tree kept the keyboard";
}

TEST_F(EditingFromChoosers, ThePaletteRunsAnEditingCommandOnTheEditorItWasOpenedFromAndOffersNoneOverTheTree)
{
    openEditorWindow("main.c", "int a;\nint b;\n");
    ApplicationKeysAndMonitors keys{delegate};
    const auto openPalette = [&] {
        press(chordsOf(delegate, "commandPalette").front());
        return runUntil([&] { return palette() && palette()->isVisible() && palette()->field()->hasFocus(); });
    };

    ASSERT_TRUE(openPalette());
    type("toggle line comment");
    ASSERT_TRUE(runUntil([&] { return offered("editor.toggleLineComment"); })) << "the palette offers it for the editor";
    ASSERT_EQ(window->model()->quickOpen().commandResults().front().id, "editor.toggleLineComment");
    press(QKeySequence(Qt::Key_Return));
    EXPECT_TRUE(runUntil([&] { return text() == u"// int a;\nint b;\n"; })) << utf8FromUtf16(text());
    EXPECT_TRUE(runUntil([&] { return editor->textView()->hasFocus(); })) << "the keyboard is back in the editor, not in "
                                                                          << named(QApplication::focusWidget());

    QPointer<QWidget> tree = treeHoldingTheKeyboard();
    ASSERT_TRUE(tree) << "the keyboard is in " << named(QApplication::focusWidget());
    ASSERT_TRUE(openPalette());
    type("toggle line");
    // Once the query is ranked: a command for any view is offered.
    ASSERT_TRUE(runUntil([&] { return offered("editor.toggleLineHighlight"); }));
    EXPECT_FALSE(offered("editor.toggleLineComment")) << "offered over the tree";
    press(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(runUntil([&] { return !palette()->isVisible(); }));
    EXPECT_EQ(utf8FromUtf16(text()), "// int a;\nint b;\n");
}

// Trigger Completion (Ctrl+Space) in an nginx file, whose directives
// complete without a language server: with the keyboard in the editor it
// lists them there; typed in the file tree it reaches the tree, and the
// editor lists nothing.
TEST_F(EditingFromChoosers, TriggerCompletionTypedInTheTreeListsNothingInTheEditor)
{
    openEditorWindow("nginx.conf", "http {\n    server {\n        \n    }\n}\n");
    ApplicationKeysAndMonitors keys{delegate};
    const auto listShown = [&] {
        const CompletionDriver *completion = editor->coordinator().existingCompletion();
        return completion && completion->completionPopup.isPanelVisible();
    };
    const std::vector<QKeySequence> chords = chordsOf(delegate, "triggerCompletion");
    ASSERT_FALSE(chords.empty());
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_End}) press(QKeySequence(key));
    press(chords.front());
    ASSERT_TRUE(runUntil(listShown)) << "the editor lists the directives";
    press(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(runUntil([&] { return !listShown(); }));
    ASSERT_TRUE(runUntil([&] { return editor->textView()->hasFocus(); }));

    QPointer<QWidget> tree = treeHoldingTheKeyboard();
    ASSERT_TRUE(tree) << "the keyboard is in " << named(QApplication::focusWidget());
    KeyPresses presses;
    press(chords.front());
    EXPECT_TRUE(presses.reached(tree, chords.front())) << "the key went to the tree";
    // The editor would list them on this turn or the next.
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    EXPECT_FALSE(listShown()) << "the editor behind the tree lists the directives";
    EXPECT_EQ(QApplication::focusWidget(), tree.data());
}

// With the breadcrumb switch on, New Terminal Tab, New Assistant Window and
// New Terminal Window, each by its keys, leave their label and call stack in
// the ring in the order they were chosen; with the switch off, nothing.
struct CommandBreadcrumbs : EditingFromChoosers {
    CommandBreadcrumbs() { wireModel = true; }
};

TEST_F(CommandBreadcrumbs, TheTerminalAndWindowCommandsLeaveBreadcrumbsWhileTheSwitchIsOn)
{
    openEditorWindow("notes.txt", "notes\n");
    ApplicationKeysAndMonitors keys{delegate};
    const std::vector<std::string> commands{"showTerminal", "newAssistantWindow", "newTerminalWindow"};
    const auto terminals = [&] {
        size_t count = 0;
        for (const auto &model : delegate.router().models())
            for (const auto &each : model->panes())
                for (const auto &tab : each->tabs()) count += tab->kind == TabKind::Terminal;
        return count;
    };
    clearActionBreadcrumbs();
    press(chordsOf(delegate, "showTerminal").front());

    ASSERT_TRUE(runUntil([&] { return terminals() == 1; })) << "Ctrl+` added a terminal";
    EXPECT_TRUE(actionBreadcrumbs().empty()) << "the switch starts off";
    setActionBreadcrumbsEnabled(true);
    for (const std::string &command : commands) {
        const std::vector<QKeySequence> chords = chordsOf(delegate, command);
        ASSERT_FALSE(chords.empty()) << command << " has keys";
        runUntil([] { return QGuiApplication::focusWindow() != nullptr; });
        press(chords.front());
        runUntil([&] {
            const auto ring = actionBreadcrumbs();
            return !ring.empty() && ring.back().label == command;
        });
    }
    setActionBreadcrumbsEnabled(false);
    const std::vector<ActionBreadcrumb> ring = actionBreadcrumbs();
    clearActionBreadcrumbs();
    std::vector<std::string> labels;
    for (const ActionBreadcrumb &crumb : ring) {
        labels.push_back(crumb.label);
        EXPECT_EQ(crumb.kind, "action");
        EXPECT_FALSE(crumb.stack.empty()) << crumb.label << " has its call stack";
    }
    EXPECT_EQ(labels, commands);
    for (const auto &model : delegate.router().models())
        for (const auto &each : model->panes())
            for (const auto &tab : each->tabs())
                if (const auto session = terminalSessionOf(tab->terminalSession.get())) session->terminate();
}

} // namespace
} // namespace tamb::shell
