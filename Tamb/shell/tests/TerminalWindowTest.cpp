// A terminal tab of a real window, with the shell integration the
// application installs at launch and a real bash: prompt marks arrive, a
// paste cannot end its bracket, a program that asked for mouse reports
// (vim) gets the clicks, switching tabs leaves the screen and the shell's
// size alone, the shell's folder is known (a stock Debian .bashrc
// included, and a .bashrc with a PROMPT_COMMAND of its own), the shell's
// title reaches its tab and the window at once, the wheel moves a pager,
// and a Quit keeps the shell's own size.

#include "editor/model/TabContent.h"
#include "foundation/AtomicFile.h"
#include "foundation/ChildSearch.h"
#include "foundation/SettingsDefaults.h"
#include "EditorWindowFixture.h"
#include "TerminalScreenText.h"
#include "ApplicationKeysFilter.h"
#include "CollapsedPane.h"
#include "WindowDrag.h"

#include "shell/MenuBarView.h"
#include "sidebar/view/FileOutlineView.h"
#include "sidebar/view/FileTreeView.h"
#include "sidebar/view/SidebarPane.h"
#include "window/view/root/SidebarView.h"
#include "shell/WindowWiring.h"
#include "terminal/PseudoTerminal.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalScrollbackStore.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "terminal/view/LaunchTrimmedTerminalView.h"
#include "editor/fonts/EditorFonts.h"
#include "editor/find/view/FindBar.h"
#include "editor/find/view/PaneFindOverlay.h"
#include "foundation/find/FindState.h"
#include "foundation/panes/TabTransfer.h"
#include "foundation/testing/PixelsNear.h"
#include "foundation/testing/TestNames.h"
#include "look/palette/EditorPalette.h"
#include "settings/AppearancePreference.h"
#include "settings/SettingsModel.h"
#include "settings/appearance/Appearance.h"
#include "shell/tests/AppearancePicks.h"
#include "settings/view/SettingsPickers.h"
#include "settings/view/SettingsWindowController.h"
#include "window/view/tabs/TabBarView.h"
#include "workspace-tools/quick-open/QuickOpenState.h"

#include <QCheckBox>
#include <QMimeData>
#include <QUrl>
#include <QClipboard>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QInputMethodEvent>
#include <QWheelEvent>

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// The screen's rows from `from` on, as text.
std::vector<std::string> rowsFrom(const TerminalModel &terminal, int64_t from)
{
    std::vector<std::string> rows;
    const TerminalEmulator &emulator = terminal.emulator();
    for (int64_t row = from; row < emulator.firstRow() + emulator.bufferLineCount(); ++row) rows.push_back(emulator.lineText(row));
    return rows;
}

// The first row of the buffer whose text begins with `start`.
std::optional<int64_t> rowStartingWith(const TerminalModel &terminal, const std::string &start)
{
    const TerminalEmulator &emulator = terminal.emulator();
    for (int64_t row = emulator.firstRow(); row < emulator.firstRow() + emulator.bufferLineCount(); ++row)
        if (emulator.lineText(row).starts_with(start)) return row;
    return std::nullopt;
}

// A file's text; empty when it cannot be read (or is not there yet).
std::string textOfFile(const std::string &path)
{
    Result<std::string> text = readFile(path);
    return text ? *text : std::string();
}

struct TerminalWindowFixture : EditorWindowFixture {
    TerminalWindowFixture() : EditorWindowFixture("terminalWindow") {}

    std::shared_ptr<TerminalSession> session;
    std::shared_ptr<EditorTab> terminalTab;
    LaunchTrimmedTerminalView *view = nullptr;
    // The shells of further terminals a test made, ended with the first.
    std::vector<std::shared_ptr<TerminalSession>> others;
    std::optional<std::string> savedHome;

    // The terminal's view as the window shows it now; none while its tab
    // is not shown.
    LaunchTrimmedTerminalView *shownView() const
    {
        for (auto *candidate : findChildrenOfType<LaunchTrimmedTerminalView>(window))
            if (&candidate->model() == &session->terminal() && candidate->isVisible()) return candidate;
        return nullptr;
    }


    // Types a command line into the terminal and waits until the shell has
    // finished it and drawn its next prompt (on a busy machine the prompt
    // comes a while after the command's end).
    void run(const std::string &command)
    {
        const ShellIntegrationState &integration = session->terminal().emulator().shellIntegration();
        const int before = integration.finishedCount;
        const int ready = integration.inputReadyCount;
        QTest::keyClicks(view, QString::fromStdString(command));
        QTest::keyClick(view, Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] { return integration.finishedCount > before && integration.inputReadyCount > ready; },
                             std::chrono::seconds(15)))
            << command << "\n" << screenText(session->terminal());
    }

    // The shell starts with its own HOME holding `files` (name, contents);
    // the test's HOME comes back at the end.
    void useHome(const std::vector<std::pair<std::string, std::string>> &files)
    {
        const std::string home = folder + "/home";
        std::filesystem::create_directories(home);
        for (const auto &[name, contents] : files) std::ofstream(home + "/" + name) << contents;
        if (const char *current = std::getenv("HOME")) savedHome = current;
        ::setenv("HOME", home.c_str(), 1);
    }

    // A window with a terminal tab running bash, as a user's login shell,
    // with nothing but what the application gives it.
    void openBashTerminal()
    {
        ASSERT_NO_FATAL_FAILURE(openBashWindow());
        addBashTab();
    }

    // A window whose terminals run bash as the user's login shell, with
    // nothing but what the application gives it; no terminal open yet.
    void openBashWindow()
    {
        ASSERT_TRUE(std::filesystem::exists("/bin/bash")) << "the terminal tests need bash";
        ::setenv("SHELL", "/bin/bash", 1);
        ::unsetenv("PROMPT_COMMAND");
        TerminalSession::setIntegrationProvider({});
        installTerminalShellIntegration();
        openEditorWindow("notes.txt", "notes\n");
        // What the application gives each window, its terminal sessions
        // among them.
        wireWindowModel(window->model(), &defaults);
    }

    // A new terminal tab in the window, its bash at its first prompt.
    void addBashTab()
    {
        terminalTab = window->model()->panesAndTabs().addTerminalTab();
        session = terminalSessionOf(terminalTab->terminalSession.get());
        ASSERT_TRUE(session);
        ASSERT_TRUE(runUntil([&] { return session->started(); }));
        view = nullptr;
        for (auto *candidate : findChildrenOfType<LaunchTrimmedTerminalView>(window))
            if (&candidate->model() == &session->terminal()) view = candidate;
        ASSERT_TRUE(view);
        // The shell starts once its pane has given the grid its size.
        ASSERT_TRUE(runUntil([&] { return view->isVisible() && session->terminal().columns() == view->gridSizeFor(view->size()).first; }))
            << session->terminal().columns() << " columns in a view " << view->width() << " wide";
        ASSERT_TRUE(runUntil([&] { return session->terminal().emulator().shellIntegration().inputReadyCount > 0; },
                             std::chrono::seconds(15)))
            << screenText(session->terminal());
        ASSERT_TRUE(runUntil([&] {
            const TerminalModel &terminal = session->terminal();
            return terminal.driver().windowSize() == std::pair(terminal.columns(), terminal.rows());
        }));
        view->setFocus();
    }

    // Edit > Find > Find… chosen with the mouse (Ctrl+F is the shell's),
    // then a click into the query: the pane's find bar has the keyboard.
    void openFindBar(FindBar *&bar)
    {
        QMenuBar *menuBar = window->menuBarView()->menuBar();
        QMenu *edit = window->menuBarView()->menuTitled("Edit");
        ASSERT_TRUE(edit);
        QTest::mouseClick(menuBar, Qt::LeftButton, {}, menuBar->actionGeometry(edit->menuAction()).center());
        ASSERT_TRUE(runUntil([&] { return edit->isVisible(); }));
        QAction *findMenu = actionTitled(edit, QStringLiteral("Find"));
        ASSERT_TRUE(findMenu && findMenu->menu());
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(findMenu).center());
        ASSERT_TRUE(runUntil([&] { return findMenu->menu()->isVisible(); }));
        QAction *findItem = nullptr;
        for (QAction *action : findMenu->menu()->actions())
            if (action->text().startsWith(QStringLiteral("Find\u2026"))) findItem = action;
        ASSERT_TRUE(findItem);
        QTest::mouseClick(findMenu->menu(), Qt::LeftButton, {}, findMenu->menu()->actionGeometry(findItem).center());
        ASSERT_TRUE(runUntil([&] { return pane->find->isPresented(); })) << "Find… opened the pane's find bar";
        bar = column->findOverlay() ? column->findOverlay()->bar() : nullptr;
        ASSERT_TRUE(bar);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, bar->queryField()->mapTo(window, bar->queryField()->rect().center()));
        ASSERT_TRUE(runUntil([&] { return bar->queryField()->hasFocus() && QGuiApplication::focusWindow() == window->windowHandle(); }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing") << " has the keyboard";
    }

    // A key pressed in the window that has the keyboard, as the user's.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QWindow *keyboard = QGuiApplication::focusWindow();
        ASSERT_TRUE(keyboard) << "no window has the keyboard";
        QTest::keyClick(keyboard, key, modifiers);
    }

    void TearDown() override
    {
        if (session) session->terminate();
        for (const auto &other : others) other->terminate();
        TerminalSession::setIntegrationProvider({});
        if (savedHome) ::setenv("HOME", savedHome->c_str(), 1);
    }
};

TEST_F(TerminalWindowFixture, BashGetsPromptMarksFromTheApplicationsOwnEnvironment)
{
    openBashTerminal();
    const int ready = session->terminal().emulator().shellIntegration().inputReadyCount;
    QTest::keyClicks(view, "false");
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return session->terminal().emulator().shellIntegration().finishedCount > 0; }))
        << screenText(session->terminal());
    EXPECT_EQ(session->terminal().emulator().shellIntegration().lastExitCode, 1);
    EXPECT_TRUE(runUntil([&] { return session->terminal().emulator().shellIntegration().inputReadyCount > ready; }));
}

// A fresh shell nobody has used is a blank tab: a terminal moved into its
// pane with Move Tab to Next Editor Pane takes its place, and its shell ends.
TEST_F(TerminalWindowFixture, ATerminalMovedIntoAPaneTakesThePlaceOfItsFreshShell)
{
    // A prompt short enough to stay on its line when the pane narrows.
    useHome({{".bashrc", "PS1='$ '\n"}, {".profile", ". \"$HOME/.bashrc\"\n"}});
    openBashTerminal();
    run("true");
    const std::shared_ptr<EditorTab> usedTab = terminalTab;
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorPane> left = pane;
    const std::shared_ptr<EditorPane> right = model->panesAndTabs().splitPane(left, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(right);
    model->activatePane(right);
    const std::shared_ptr<TerminalSession> used = session;
    addBashTab();
    const std::shared_ptr<TerminalSession> fresh = session;
    const std::shared_ptr<EditorTab> freshTab = terminalTab;
    session = used;
    ASSERT_TRUE(runUntil([&] { return fresh->isIdle(); })) << "the other pane's shell waits at its first prompt\n"
                                                             << screenText(fresh->terminal());
    const pid_t freshShell = fresh->terminal().driver().shellPid();
    ASSERT_GT(freshShell, 0);
    clickTab(usedTab);

    window->menuBarView()->validateAll();
    QAction *move = window->menuBarView()->actionFor("moveTabToOtherPane");
    ASSERT_TRUE(move && move->isEnabled());
    move->trigger();

    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    ASSERT_TRUE(content);
    // What the right pane shows: the moved terminal's screen, and no tab of
    // the fresh shell in its bar.
    const auto rightShows = [&](const std::shared_ptr<TerminalSession> &terminal) {
        EditorColumn *rightColumn = content->detail()->column(right->id);
        if (!rightColumn) return false;
        for (auto *candidate : findChildrenOfType<LaunchTrimmedTerminalView>(rightColumn))
            if (&candidate->model() == &terminal->terminal() && candidate->isVisible()) return true;
        return false;
    };
    const auto rightBarHolds = [&](const std::shared_ptr<EditorTab> &tab) {
        EditorColumn *rightColumn = content->detail()->column(right->id);
        TabBarView *bar = rightColumn ? rightColumn->tabBar() : nullptr;
        return bar && bar->capsuleRect(tab->id).has_value();
    };
    EXPECT_TRUE(runUntil([&] { return rightShows(used) && !rightBarHolds(freshTab); }))
        << "the moved terminal stands where the fresh shell was: " << right->tabs().size() << " tabs";
    EXPECT_EQ(right->tabs().size(), 1u);
    EXPECT_TRUE(runUntil([&] { return ::kill(freshShell, 0) != 0; })) << "the fresh shell ended with its tab";
    EXPECT_FALSE(used->ended()) << "the moved terminal's shell goes on";
    fresh->terminate();
}

// A pane with a file in front of a terminal or a chat: the file goes to
// another pane (Move Tab to Next Editor Pane by its keys, into a new pane
// or the pane beside; a drag of its tab onto the other pane's bar or to the
// pane's right edge, which splits it), and the one left behind comes to the
// front of its pane. The keyboard goes with the file: a typed line lands in
// it, not at the prompt of the shell (where Return would run it) or in the
// chat's draft, which the user no longer looks at.
TEST_F(TerminalWindowFixture, AFileMovedToAnotherPaneTakesTheKeysFromTheTerminalOrChatLeftBehind)
{
    enum class Behind { terminal, chat };
    enum class Move { keysIntoANewPane, keysIntoThePaneBeside, dragOntoTheOtherBar, dragToTheRightEdge };
    const struct {
        const char *name;
        Behind behind;
        Move move;
    } rows[] = {
        {"a terminal behind, Ctrl+Alt+] into a new pane", Behind::terminal, Move::keysIntoANewPane},
        {"a terminal behind, Ctrl+Alt+] into the pane beside", Behind::terminal, Move::keysIntoThePaneBeside},
        {"a terminal behind, a drag onto the other bar", Behind::terminal, Move::dragOntoTheOtherBar},
        {"a terminal behind, a drag to the right edge", Behind::terminal, Move::dragToTheRightEdge},
        {"a chat behind, Ctrl+Alt+] into a new pane", Behind::chat, Move::keysIntoANewPane},
        {"a chat behind, a drag onto the other bar", Behind::chat, Move::dragOntoTheOtherBar},
    };
    openBashTerminal();
    // The application's key handling, which brings the menus up to date
    // before a chord runs.
    ApplicationKeysAndMonitors keys{delegate};
    // Room for a chat's pane beside another.
    window->resize(1400, 700);
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorPane> left = pane;
    std::shared_ptr<AssistantState> chat;
    ASSERT_TRUE(openChatTab(&chat));
    const std::shared_ptr<EditorTab> chatTab = left->activeTab();
    ASSERT_TRUE(chatTab && chatTab->kind == TabKind::Assistant);
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    ASSERT_TRUE(content);
    const auto editorOf = [&](const std::shared_ptr<EditorPane> &of) -> NativeEditorView * {
        EditorColumn *col = of ? content->detail()->column(of->id) : nullptr;
        return col ? dynamic_cast<NativeEditorView *>(col->contentView()) : nullptr;
    };
    const auto shownText = [&](const std::shared_ptr<EditorPane> &of) {
        NativeEditorView *shown = editorOf(of);
        return shown && shown->textView() ? utf8FromUtf16(shown->textView()->textStorage()->string()) : std::string("-");
    };
    int file = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        while (model->panes().size() > 1) model->panesAndTabs().closePane(model->panes().back());
        std::shared_ptr<EditorPane> right;
        if (row.move == Move::keysIntoThePaneBeside || row.move == Move::dragOntoTheOtherBar) {
            right = model->panesAndTabs().splitPane(left, SplitOrientation::Horizontal, false);
            ASSERT_TRUE(right);
            ASSERT_TRUE(openInNewTab("beside" + std::to_string(file) + ".txt", right));
            // Two tabs, so that its bar shows.
            ASSERT_TRUE(openInNewTab("also" + std::to_string(file) + ".txt", right));
        }
        // What stays behind comes to the front first, with a click on its
        // tab; then a file of its own opens in front of it, and a click in
        // its text gives it the keyboard.
        ASSERT_NO_FATAL_FAILURE(clickTab(left->tabs().front()));
        ASSERT_NO_FATAL_FAILURE(clickTab(row.behind == Behind::terminal ? terminalTab : chatTab));
        const std::string name = "moved" + std::to_string(++file) + ".txt";
        const std::shared_ptr<EditorTab> moved = openInNewTab(name, left, "moved\n");
        ASSERT_TRUE(moved);
        ASSERT_TRUE(runUntil([&] { return left->activeTab() == moved && shownText(left) == "moved\n"; }));
        QWidget *surface = editorOf(left)->textView()->viewport();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, surface->mapTo(window, QPoint(surface->width() / 2, 8)));
        ASSERT_TRUE(runUntil([&] { return editorOf(left)->textView()->hasFocus(); })) << keyboardHolder();

        switch (row.move) {
        case Move::keysIntoANewPane:
        case Move::keysIntoThePaneBeside: postKey(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier); break;
        case Move::dragOntoTheOtherBar: {
            TabBarView *bar = nullptr;
            ASSERT_TRUE(runUntil([&] {
                EditorColumn *rightColumn = content->detail()->column(right->id);
                bar = rightColumn ? rightColumn->tabBar() : nullptr;
                return bar && bar->isVisible() && bar->width() > 100;
            })) << "the other pane's bar shows";
            const QPoint at = bar->mapTo(window, QPoint(bar->width() - 20, bar->height() / 2));
            WindowDrag drag{window, nullptr};
            ASSERT_TRUE(drag.drag(*TabTransfer{moved->id, left->id, 90}.mimeData(), {at, at + QPoint(-4, 0)}, true));
            break;
        }
        case Move::dragToTheRightEdge: {
            EditorColumn *leftColumn = content->detail()->column(left->id);
            const QPoint at = leftColumn->mapTo(window, QPoint(leftColumn->width() - 30, leftColumn->height() / 2));
            WindowDrag drag{window, nullptr};
            ASSERT_TRUE(drag.drag(*TabTransfer{moved->id, left->id, 90}.mimeData(), {at - QPoint(40, 0), at, at + QPoint(4, 0)}, true));
            break;
        }
        }
        std::shared_ptr<EditorPane> to;
        ASSERT_TRUE(runUntil([&] { return (to = model->panesAndTabs().paneContaining(*moved)) && to != left && to->activeTab() == moved; }))
            << "the file went to another pane";
        const std::shared_ptr<EditorTab> behind = row.behind == Behind::terminal ? terminalTab : chatTab;
        ASSERT_TRUE(runUntil([&] {
            if (left->activeTab() != behind) return false;
            if (row.behind == Behind::terminal) return shownView() != nullptr;
            EditorColumn *leftColumn = content->detail()->column(left->id);
            return leftColumn && dynamic_cast<AssistantChatView *>(leftColumn->contentView()) != nullptr;
        })) << "what stayed behind shows in front of its pane, not " << (left->activeTab() ? left->tabTitle(*left->activeTab()) : "nothing");
        ASSERT_TRUE(runUntil([&] { return shownText(to) == "moved\n"; }));

        // Once the window has handed the keyboard to one of them, a line
        // typed as the user types it: into what holds the keys.
        const auto holder = [&]() -> QWidget * {
            QWidget *focus = QApplication::focusWidget();
            NativeEditorView *file = editorOf(to);
            if (file && file->textView() && focus == file->textView()) return focus;
            if (LaunchTrimmedTerminalView *terminal = shownView(); terminal && focus == terminal) return focus;
            EditorColumn *leftColumn = content->detail()->column(left->id);
            auto *screen = leftColumn ? dynamic_cast<AssistantChatView *>(leftColumn->contentView()) : nullptr;
            return screen && focus && screen->isAncestorOf(focus) ? focus : nullptr;
        };
        EXPECT_TRUE(runUntil([&] { return holder() != nullptr; })) << "the keyboard is in " << keyboardHolder();
        // A terminal's view tries for the keyboard for a fifth of a second
        // after it shows; the user's first key comes later than that.
        QTest::qWait(600);
        const std::string line = "echo typed-" + std::to_string(file);
        const std::string screenBefore = screenText(session->terminal());
        for (const char c : line) {
            QWidget *keys = QApplication::focusWidget();
            ASSERT_TRUE(keys) << "nothing holds the keyboard";
            QTest::keyClick(keys, c);
        }
        QWidget *keys = QApplication::focusWidget();
        ASSERT_TRUE(keys) << "nothing holds the keyboard";
        QTest::keyClick(keys, Qt::Key_Return);
        const auto landed = [&] {
            return shownText(to).find(line) != std::string::npos || screenText(session->terminal()).find("typed-" + std::to_string(file)) != std::string::npos ||
                   chat->draft().find("typed") != std::string::npos;
        };
        EXPECT_TRUE(runUntil(landed)) << "the line landed nowhere; the keyboard is in " << keyboardHolder();
        EXPECT_EQ(shownText(to), line + "\nmoved\n") << "the keyboard is in " << keyboardHolder();
        EXPECT_EQ(screenText(session->terminal()), screenBefore) << "the shell left behind got the line";
        EXPECT_EQ(chat->draft(), "") << "the chat left behind got the line";
        chat->setDraft("");
        // The file goes, so that what stays behind is the last tab shown
        // in its pane when the next row moves its own file.
        model->documents().closeTab(moved);
    }
}

// Ctrl+1 in a terminal shows the pane's first tab with the keyboard in its
// editor, so the next key lands in the file and not in the shell; Ctrl+9
// takes it back to the last tab, the terminal.
// F10 at the shell's prompt opens the menus, as on the desktop; under a
// program that drew a screen of its own (mc and htop quit by F10) the key
// is the program's: it reads the key's sequence, and no menu opens.
TEST_F(TerminalWindowFixture, FTenOpensTheMenusAtThePromptAndReachesAFullScreenProgram)
{
    openBashTerminal();
    ApplicationKeysAndMonitors keys{delegate};
    ASSERT_TRUE(view->hasFocus());
    QMenuBar *bar = window->menuBarView()->menuBar();
    const auto press = [](Qt::Key key) {
        QWindow *keyboard = QGuiApplication::focusWindow();
        ASSERT_TRUE(keyboard) << "no window has the keyboard";
        QTest::keyClick(keyboard, key);
    };
    press(Qt::Key_F10);
    EXPECT_TRUE(runUntil([&] { return bar->activeAction() != nullptr; })) << "F10 at the prompt opened no menu";
    press(Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return bar->activeAction() == nullptr && QApplication::activePopupWidget() == nullptr; }))
        << "Escape left the menus open";
    // The offscreen platform does not give the window its activation back
    // when a menu closes, as a desktop does; the terminal keeps the keyboard
    // within the window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(runUntil([&] { return view->hasFocus(); })) << "Escape gave the terminal the keyboard back";

    // A program on the alternate screen that shows each key it reads.
    QTest::keyClicks(view, "printf '\\033[?1049h'; cat -v");
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return session->terminal().emulator().alternateScreen(); }, std::chrono::seconds(15)))
        << screenText(session->terminal());
    press(Qt::Key_F10);
    EXPECT_TRUE(runUntil([&] { return screenText(session->terminal()).find("^[[21~") != std::string::npos; }))
        << "the program did not read F10:\n" << screenText(session->terminal());
    EXPECT_EQ(bar->activeAction(), nullptr) << "F10 opened the menus over the program";
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
}

TEST_F(TerminalWindowFixture, CtrlDigitGivesTheKeyboardToTheTabItShows)
{
    openBashTerminal();
    // The application's key monitors, which pick tabs by number.
    ApplicationKeysAndMonitors keys{delegate};
    ASSERT_TRUE(view->hasFocus());
    press(Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return pane->activeTabID() == pane->tabs().front()->id; }));
    wordloom::TextView *text = nullptr;
    EXPECT_TRUE(runUntil([&] {
        auto *shown = dynamic_cast<NativeEditorView *>(column->contentView());
        text = shown ? shown->textView() : nullptr;
        return text && text->hasFocus();
    })) << "the file's editor holds the keyboard, not " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    QWidget *keyboard = QApplication::focusWidget();
    ASSERT_TRUE(keyboard);
    QTest::keyClicks(keyboard, "x");
    EXPECT_TRUE(runUntil([&] { return text && text->textStorage()->string() == u"xnotes\n"; })) << "the key went into the file";

    press(Qt::Key_9, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return pane->activeTabID() == terminalTab->id; }));
    EXPECT_TRUE(runUntil([&] { return shownView() && shownView()->hasFocus(); })) << "the terminal holds the keyboard again";
}

// Ctrl+Tab and Ctrl+Shift+Tab in a terminal alone in its pane: there is no
// other tab to show, and nothing reaches the shell (its line editor took
// the keys' sequences for typing, ";5u" and "Z" before the next command).
TEST_F(TerminalWindowFixture, CtrlTabInATerminalAloneInItsPaneTypesNothingAtThePrompt)
{
    openBashTerminal();
    ApplicationKeysAndMonitors keys{delegate};
    ASSERT_TRUE(view->hasFocus());
    // The file's tab, shown by Ctrl+1, closed by Ctrl+W: the terminal is
    // the pane's only tab, and has the keyboard back.
    press(Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] {
        auto *shown = dynamic_cast<NativeEditorView *>(column->contentView());
        return shown && shown->textView() && shown->textView()->hasFocus();
    }));
    press(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return pane->tabs().size() == 1 && shownView() && shownView()->hasFocus(); }))
        << pane->tabs().size() << " tabs";
    view = shownView();

    press(Qt::Key_Tab, Qt::ControlModifier);
    press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(pane->activeTabID(), terminalTab->id);
    EXPECT_TRUE(view->hasFocus());
    ASSERT_NO_FATAL_FAILURE(run("echo line-$((40+2))"));
    EXPECT_TRUE(rowStartingWith(session->terminal(), "line-42")) << "the command line held more than was typed:\n"
                                                                << screenText(session->terminal());
}

// A terminal opened by Ctrl+` in a pane narrower than a terminal's first
// 80 columns: its shell starts at the pane's width, so its first prompt
// stands whole, wrapped at that width (a shell started at 80 columns prints
// it on one row, which the pane's grid then cuts).
TEST_F(TerminalWindowFixture, ATerminalOpenedInANarrowPaneShowsItsFirstPromptWhole)
{
    const std::string prompt = "a-prompt-longer-than-a-narrow-pane-is-wide-0123456789$ ";
    useHome({{".bashrc", "PS1='" + prompt + "'\n"}, {".profile", ". \"$HOME/.bashrc\"\n"}});
    ASSERT_NO_FATAL_FAILURE(openBashWindow());
    ApplicationKeysAndMonitors keys{delegate};
    const std::shared_ptr<AppModel> &model = window->model();
    window->resize(900, 700);
    const std::shared_ptr<EditorPane> middle = model->panesAndTabs().splitPane(pane, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(middle);
    const std::shared_ptr<EditorPane> right = model->panesAndTabs().splitPane(middle, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(right);
    model->activatePane(right);
    ASSERT_TRUE(runUntil([&] { return model->activePaneID() == right->id && QGuiApplication::focusWindow() == window->windowHandle(); }));

    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_QuoteLeft, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return right->activeTab() && right->activeTab()->kind == TabKind::Terminal; })) << "Ctrl+` made no terminal";
    terminalTab = right->activeTab();
    session = terminalSessionOf(terminalTab->terminalSession.get());
    ASSERT_TRUE(session);
    const TerminalModel &terminal = session->terminal();
    const ShellIntegrationState &integration = terminal.emulator().shellIntegration();
    ASSERT_TRUE(runUntil([&] { return integration.inputReadyCount > 0 && integration.promptMarkRow; }, std::chrono::seconds(15)))
        << screenText(terminal);
    // The grid at the pane's size, and the shell told of it.
    ASSERT_TRUE(runUntil([&] {
        view = shownView();
        return view && terminal.columns() == view->gridSizeFor(view->size()).first &&
               terminal.driver().windowSize() == std::pair(terminal.columns(), terminal.rows());
    })) << terminal.columns() << " columns";
    ASSERT_LT(size_t(terminal.columns()), prompt.size()) << "the prompt is wider than the pane";
    // The prompt's rows, one after the other, read as the prompt.
    std::string shown;
    for (int64_t row = *integration.promptMarkRow; row <= terminal.emulator().screenTopRow() + terminal.emulator().cursorRow(); ++row) {
        std::string text = terminal.emulator().lineText(row);
        text.resize(size_t(terminal.columns()), ' ');
        shown += text;
    }
    EXPECT_TRUE(shown.starts_with(prompt)) << "the first prompt, whole:\n" << screenText(terminal);
}

// Ctrl+` (New Terminal Tab) brings forward a terminal whose shell waits at
// its prompt, with the keyboard in it, and adds a terminal only when every
// shell runs a program: from the file in front of the terminal's pane;
// from a file in another pane while the terminal is in front of its own
// (that pane comes forward, and a line typed next runs in the shell, not
// in the file); pressed on a free terminal, to the next one and round.
TEST_F(TerminalWindowFixture, CtrlBackquoteBringsAFreeTerminalForwardWithTheKeysAndAddsOneOnlyWhenEveryShellIsBusy)
{
    openBashTerminal();
    ApplicationKeysAndMonitors keys{delegate};
    const std::shared_ptr<AppModel> &model = window->model();
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    ASSERT_TRUE(content);
    const std::shared_ptr<EditorPane> left = pane;
    const std::shared_ptr<EditorTab> notes = left->tabs().front();
    const std::shared_ptr<TerminalSession> first = session;
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWindow *keyboard = QGuiApplication::focusWindow();
        ASSERT_TRUE(keyboard) << "no window has the keyboard";
        QTest::keyClick(keyboard, key, modifiers);
    };
    const auto terminals = [&] {
        std::vector<std::shared_ptr<TerminalSession>> found;
        for (const auto &tab : model->panesAndTabs().allTabs())
            if (tab->kind == TabKind::Terminal) found.push_back(terminalSessionOf(tab->terminalSession.get()));
        return found;
    };
    const auto holdsKeys = [&](const std::shared_ptr<TerminalSession> &of) {
        for (auto *candidate : findChildrenOfType<LaunchTrimmedTerminalView>(window))
            if (&candidate->model() == &of->terminal() && candidate->isVisible() && candidate->hasFocus()) return true;
        return false;
    };
    const auto editorHoldsKeys = [&] {
        const auto holder = model->panesAndTabs().paneContaining(*notes);
        EditorColumn *notesColumn = holder && holder->activeTab() == notes ? content->detail()->column(holder->id) : nullptr;
        auto *editor = notesColumn ? dynamic_cast<NativeEditorView *>(notesColumn->contentView()) : nullptr;
        return editor && editor->textView() && editor->textView()->hasFocus();
    };
    const auto notesText = [&] {
        const auto holder = model->panesAndTabs().paneContaining(*notes);
        return holder ? holder->textForTab(*notes) : std::string("-");
    };
    // A line typed where the keyboard is: it runs in `of`'s shell (and
    // reaches no file). The output differs from the line typed.
    const auto runsIn = [&](const std::shared_ptr<TerminalSession> &of, const std::string &word) {
        const int before = of->terminal().emulator().shellIntegration().finishedCount;
        for (char c : "echo ran-$((40 + 2))-" + word) QTest::keyClick(QGuiApplication::focusWindow(), c);
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
        return runUntil([&] { return of->terminal().emulator().shellIntegration().finishedCount > before; }, std::chrono::seconds(15)) &&
               rowStartingWith(of->terminal(), "ran-42-" + word).has_value();
    };

    // From the file in front of the terminal's pane: the terminal, no new tab.
    ASSERT_NO_FATAL_FAILURE(clickTab(notes));
    ASSERT_TRUE(runUntil(editorHoldsKeys)) << keyboardHolder();
    press(Qt::Key_QuoteLeft, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return left->activeTab() == terminalTab && holdsKeys(first); })) << keyboardHolder();
    EXPECT_EQ(terminals().size(), 1u);
    EXPECT_TRUE(runsIn(first, "from-the-file-beside")) << screenText(first->terminal());

    // From the file moved to a pane of its own (Ctrl+Alt+]), the terminal
    // in front of the other pane: that pane comes forward with the keys.
    ASSERT_NO_FATAL_FAILURE(clickTab(notes));
    ASSERT_TRUE(runUntil(editorHoldsKeys)) << keyboardHolder();
    press(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return model->panes().size() == 2 && model->activePane() != left && editorHoldsKeys(); })) << keyboardHolder();
    ASSERT_EQ(left->activeTab(), terminalTab);
    // The terminal's view, shown again in front of its pane, tries for the
    // keyboard for a fifth of a second; the user's key comes later than that.
    QTest::qWait(600);
    ASSERT_TRUE(editorHoldsKeys()) << keyboardHolder();
    press(Qt::Key_QuoteLeft, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return model->activePane() == left && holdsKeys(first); }))
        << "the keyboard is in " << keyboardHolder();
    EXPECT_EQ(terminals().size(), 1u);
    EXPECT_TRUE(runsIn(first, "from-the-other-pane")) << screenText(first->terminal());
    EXPECT_EQ(notesText(), "notes\n") << "the line went into the file";

    // Its shell runs a program: a new terminal comes, in the active pane.
    for (char c : std::string("sleep 60")) QTest::keyClick(QGuiApplication::focusWindow(), c);
    press(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return first->foregroundProgram() == "sleep"; }, std::chrono::seconds(15))) << screenText(first->terminal());
    press(Qt::Key_QuoteLeft, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return terminals().size() == 2; })) << "every shell is busy: a terminal is added";
    const std::shared_ptr<TerminalSession> second = terminals().back();
    others.push_back(second);
    ASSERT_TRUE(left->activeTab() && terminalSessionOf(left->activeTab()->terminalSession.get()) == second);
    ASSERT_TRUE(runUntil([&] { return second->terminal().emulator().shellIntegration().inputReadyCount > 0 && holdsKeys(second); },
                         std::chrono::seconds(15))) << keyboardHolder();
    EXPECT_TRUE(runsIn(second, "in-the-added-one")) << screenText(second->terminal());

    // Pressed on the only free terminal, it stays there.
    press(Qt::Key_QuoteLeft, Qt::ControlModifier);
    EXPECT_TRUE(runsIn(second, "still-here")) << screenText(second->terminal());
    EXPECT_EQ(terminals().size(), 2u);
    EXPECT_TRUE(holdsKeys(second)) << keyboardHolder();

    // Both free again (Ctrl+C ends the sleep): from one to the other, and back.
    const int ready = first->terminal().emulator().shellIntegration().inputReadyCount;
    press(Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return holdsKeys(first); })) << keyboardHolder();
    press(Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return first->terminal().emulator().shellIntegration().inputReadyCount > ready && !first->foregroundBusy(); },
                         std::chrono::seconds(15))) << screenText(first->terminal());
    press(Qt::Key_QuoteLeft, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return holdsKeys(second); })) << keyboardHolder();
    press(Qt::Key_QuoteLeft, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return holdsKeys(first); })) << keyboardHolder();
    EXPECT_TRUE(runsIn(first, "round-again")) << screenText(first->terminal());
    EXPECT_EQ(terminals().size(), 2u);
}

// Where the keyboard was when Ctrl+` is pressed while the only terminal sits
// in a pane dragged down to its label.
enum class CollapsedTerminalFrom {
    TheEditorAbove,    // the file in the pane that still shows
    TheFileTree,       // the file tree, clicked before the drag: the collapsed pane stays the active one
};

struct CollapsedTerminalWindow : TerminalWindowFixture, ::testing::WithParamInterface<CollapsedTerminalFrom> {};

// Ctrl+` never gives the keyboard to a terminal the user cannot see: the
// terminal of a collapsed pane stays there, and the keys go to a terminal
// drawn in the pane that shows, where a line typed next runs.
TEST_P(CollapsedTerminalWindow, CtrlBackquoteGivesTheKeysToATerminalThatShows)
{
    ASSERT_NO_FATAL_FAILURE(openBashWindow());
    ApplicationKeysAndMonitors keys{delegate};
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorPane> above = pane;
    // Ctrl+Alt+\ splits the file's pane, the new one below with the keys;
    // Ctrl+` there gives it a terminal.
    press(Qt::Key_Backslash, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return model->panes().size() == 2 && model->activePaneID() != above->id; })) << "Ctrl+Alt+\\ made no pane";
    const std::shared_ptr<EditorPane> below = model->activePane();
    press(Qt::Key_QuoteLeft, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return below->activeTab() && below->activeTab()->kind == TabKind::Terminal; })) << "Ctrl+` made no terminal";
    terminalTab = below->activeTab();
    session = terminalSessionOf(terminalTab->terminalSession.get());
    ASSERT_TRUE(session);
    ASSERT_TRUE(runUntil([&] { return session->terminal().emulator().shellIntegration().inputReadyCount > 0; }, std::chrono::seconds(15)))
        << screenText(session->terminal());
    ASSERT_TRUE(runUntil([&] { return (view = shownView()) && view->hasFocus(); })) << "the terminal below has no keyboard";
    const std::shared_ptr<EditorTab> hidden = terminalTab;
    if (GetParam() == CollapsedTerminalFrom::TheFileTree) {
        // A click in the tree's empty space: the keyboard goes there, and
        // the terminal's pane stays the one commands act on.
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        auto *sidebarPane = content ? dynamic_cast<SidebarPane *>(content->sidebar()->modeView()) : nullptr;
        auto *files = sidebarPane ? dynamic_cast<FileTreeView *>(sidebarPane->content()) : nullptr;
        FileOutlineView *tree = files ? files->outline() : nullptr;
        ASSERT_TRUE(tree) << "no file tree";
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(20, tree->viewport()->height() - 10));
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == tree; })) << "the click gave the tree no keyboard";
    }
    TinyPaneView *tiny = collapseLowerPane(window, below);
    ASSERT_TRUE(tiny) << "the lower pane collapsed";
    if (GetParam() == CollapsedTerminalFrom::TheEditorAbove) {
        // The keyboard leaves the collapsed pane for the one above; a click
        // in its file gives the editor the keys.
        ASSERT_TRUE(runUntil([&] { return model->activePaneID() == above->id; })) << "the collapsed pane stayed the active one";
        QTest::mouseClick(editor->textView()->viewport(), Qt::LeftButton, {}, QPoint(200, 8));
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == editor->textView(); })) << "the click gave the editor no keyboard";
    } else {
        ASSERT_EQ(model->activePaneID(), below->id) << "the keyboard is in "
                                                    << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    }

    press(Qt::Key_QuoteLeft, Qt::ControlModifier);
    // A terminal in front of the pane that shows, drawn, with the keys.
    std::shared_ptr<TerminalSession> shown;
    LaunchTrimmedTerminalView *shownTerminal = nullptr;
    const auto holder = [&] {
        QWidget *focus = QApplication::focusWidget();
        return std::string(focus ? focus->metaObject()->className() : "nothing") + " in " +
               (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->title().toStdString() : "no window");
    };
    ASSERT_TRUE(runUntil([&] {
        const auto tab = above->activeTab();
        shown = tab && tab->kind == TabKind::Terminal ? terminalSessionOf(tab->terminalSession.get()) : nullptr;
        shownTerminal = nullptr;
        for (auto *candidate : findChildrenOfType<LaunchTrimmedTerminalView>(window))
            if (shown && &candidate->model() == &shown->terminal() && candidate->isVisible()) shownTerminal = candidate;
        return shownTerminal && shownTerminal->hasFocus() && QGuiApplication::focusWindow() == window->windowHandle();
    })) << "the keyboard is in " << holder() << "; the pane above shows "
        << (above->activeTab() ? std::string(rawName(above->activeTab()->kind)) : "nothing");
    if (shown != session) others.push_back(shown);
    ASSERT_TRUE(runUntil([&] { return shown->terminal().emulator().shellIntegration().inputReadyCount > 0; }, std::chrono::seconds(15)))
        << screenText(shown->terminal());
    const QRect onWindow(shownTerminal->mapTo(window, QPoint(0, 0)), shownTerminal->size());
    EXPECT_TRUE(window->rect().contains(onWindow)) << "the terminal lies outside the window";
    EXPECT_GE(onWindow.height(), int(shownTerminal->cellHeight() * 5)) << "the terminal is " << onWindow.height() << " high";
    EXPECT_TRUE(runUntil([&] {
        const QImage drawn = window->screen()->grabWindow(window->winId()).toImage();
        const double ratio = window->devicePixelRatioF();
        const QImage area = drawn.copy(QRect(onWindow.topLeft() * ratio, onWindow.size() * ratio));
        const QRgb ground = area.pixel(area.width() - 2, area.height() - 2);
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                if (area.pixel(x, y) != ground) return true;
        return false;
    })) << "the terminal's prompt is not drawn";
    EXPECT_TRUE(tiny->isVisible()) << "the collapsed pane was opened";
    EXPECT_EQ(below->activeTab(), hidden);

    // A line typed next runs in that shell.
    const int before = shown->terminal().emulator().shellIntegration().finishedCount;
    for (char c : std::string("echo ran-$((40 + 2))")) QTest::keyClick(QGuiApplication::focusWindow(), c);
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    EXPECT_TRUE(runUntil([&] { return shown->terminal().emulator().shellIntegration().finishedCount > before; }, std::chrono::seconds(15)) &&
                rowStartingWith(shown->terminal(), "ran-42").has_value())
        << screenText(shown->terminal());
}

INSTANTIATE_TEST_SUITE_P(From, CollapsedTerminalWindow,
                         ::testing::Values(CollapsedTerminalFrom::TheEditorAbove, CollapsedTerminalFrom::TheFileTree),
                         (tamb::testing::ByValueName<CollapsedTerminalFrom>{
                             {{CollapsedTerminalFrom::TheEditorAbove, "TheEditorAbove"},
                              {CollapsedTerminalFrom::TheFileTree, "TheFileTree"}}}));

TEST_F(TerminalWindowFixture, APasteHoldingTheBracketsEndMarkerRunsNothing)
{
    openBashTerminal();
    const std::string planted = folder + "/planted";
    QApplication::clipboard()->setText(QString::fromStdString("echo pasted\x1b[201~\ntouch " + planted + "\n"));
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // The pasted lines wait on the command line, unrun.
    ASSERT_TRUE(runUntil([&] { return screenText(session->terminal()).find("touch " + planted) != std::string::npos; }))
        << screenText(session->terminal());
    const int finished = session->terminal().emulator().shellIntegration().finishedCount;
    QTest::qWait(500);
    EXPECT_FALSE(std::filesystem::exists(planted));
    EXPECT_EQ(session->terminal().emulator().shellIntegration().finishedCount, finished);
}

// Bytes that would crash libvterm or hang it, printed by any program (here
// cat of a file, and printf), leave the window up and the text after them
// on the screen: a CSI sequence with more parameters than libvterm keeps, a
// repeat of a glyph without width, C1 controls in UTF-8 text.
TEST_F(TerminalWindowFixture, BytesThatWouldCrashOrHangTheTerminalLeaveTheTextAfterThem)
{
    openBashTerminal();
    auto repeated = [](const std::string &piece, int count) {
        std::string out;
        for (int n = 0; n < count; ++n) out += piece;
        return out;
    };
    struct Line {
        std::string bytes;
        std::string shown;
    };
    const std::vector<Line> lines = {
        {"\x1b[" + repeated(";", 15) + "mok1", "ok1"},
        {"\x1b[" + repeated(";", 16) + "mok2", "ok2"},
        {"\x1b[" + repeated(";", 17) + "mok3", "ok3"},
        {"\x1b[" + repeated(";", 64) + "mok4", "ok4"},
        {"\x1b[" + repeated(";", 1000) + "mok5", "ok5"},
        {"\x1b[" + repeated("1;", 100) + "mok6", "ok6"},
        // A combining mark alone, repeated: the repeat is dropped.
        {"ab\x1b[D\xcc\x81\x1b[bok7", "aok7"},
        // A C1 control, then a repeat: the 7 before it is repeated.
        {"\xc2\x85\x1b[bok8", "7ok8"},
        // C1 controls, then a tab stop set where the cursor stands.
        {repeated("\xc2\x85", 30) + "\x1bHok9", "ok9"},
    };
    std::string hostile;
    for (const Line &line : lines) hostile += line.bytes + "\n";
    const std::string file = folder + "/hostile.log";
    std::ofstream(file, std::ios::binary) << hostile;
    run("cat '" + file + "'");
    const std::optional<int64_t> first = rowStartingWith(session->terminal(), "ok1");
    ASSERT_TRUE(first) << screenText(session->terminal());
    const std::vector<std::string> shown = rowsFrom(session->terminal(), *first);
    ASSERT_GE(shown.size(), lines.size());
    for (size_t n = 0; n < lines.size(); ++n) EXPECT_EQ(shown[n], lines[n].shown);

    // The nineteen bytes, from printf.
    run("printf '\\033[;;;;;;;;;;;;;;;;m'; echo after-printf");
    EXPECT_TRUE(rowStartingWith(session->terminal(), "after-printf")) << screenText(session->terminal());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(session->terminal().emulator().shellIntegration().lastExitCode, 0);
}

TEST_F(TerminalWindowFixture, TextFromTheInputMethodReachesTheShell)
{
    openBashTerminal();
    EXPECT_TRUE(view->testAttribute(Qt::WA_InputMethodEnabled));
    QInputMethodEvent composing(QStringLiteral("zhong"), {});
    QApplication::sendEvent(view, &composing);
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("echo \u4E2D\u6587-$((2*3))"));
    QApplication::sendEvent(view, &committed);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return screenText(session->terminal()).find("\xE4\xB8\xAD\xE6\x96\x87-6") != std::string::npos; }))
        << screenText(session->terminal());
    EXPECT_EQ(screenText(session->terminal()).find("zhong"), std::string::npos);
}

TEST_F(TerminalWindowFixture, VimWithMouseReportsGetsAClickOnItsText)
{
    ASSERT_EQ(std::system("command -v vim >/dev/null 2>&1"), 0) << "the mouse test needs vim";
    openBashTerminal();
    const std::string file = folder + "/lines.txt";
    std::ofstream(file) << "first line\nsecond line\nthird line\n";
    QTest::keyClicks(view, QString::fromStdString("vim -u NONE -N -i NONE -c 'set mouse=a ttymouse=sgr' " + file));
    QTest::keyClick(view, Qt::Key_Return);
    TerminalModel &terminal = session->terminal();
    ASSERT_TRUE(runUntil([&] { return terminal.emulator().mouseReporting() && screenText(terminal).find("third line") != std::string::npos; },
                         std::chrono::seconds(10)))
        << screenText(terminal);
    // Vim draws the file from the top row; click on the "l" of "third line"
    // (reports in the SGR encoding, as vim asks of an xterm it knows).
    const TerminalCellMetrics metrics = view->metrics();
    const QPoint cell(int(metrics.cellWidth * 6.5), int(metrics.topInset + metrics.cellHeight * 2.5));
    QTest::qWait(500);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, cell);
    ASSERT_TRUE(runUntil([&] { return terminal.emulator().cursorRow() == 2 && terminal.emulator().cursorColumn() == 6; }, std::chrono::seconds(5)))
        << "vim's cursor stayed at " << terminal.emulator().cursorRow() << ":" << terminal.emulator().cursorColumn();
    QTest::keyClicks(view, "iX");
    QTest::keyClick(view, Qt::Key_Escape);
    QTest::keyClicks(view, ":wq");
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !terminal.emulator().alternateScreen() && !session->foregroundBusy(); }, std::chrono::seconds(10)))
        << screenText(terminal);
    std::ifstream in(file);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), "first line\nsecond line\nthird Xline\n");
}

// Away to the document and back, ten times: the terminal shows every line
// as it was, and its shell never hears of another size. Then a real
// narrowing: the shell hears of it, and widening again shows the lines whole.
TEST_F(TerminalWindowFixture, SwitchingTabsKeepsEveryLineAndTellsTheShellNoNewSize)
{
    openBashTerminal();
    TerminalModel &terminal = session->terminal();
    const std::string log = folder + "/winch.log";
    run("trap 'stty size >> " + log + "' WINCH");
    run("seq -s ' ' 100 130");
    const std::optional<int64_t> numbers = rowStartingWith(terminal, "100 101 102");
    ASSERT_TRUE(numbers) << screenText(terminal);
    const std::vector<std::string> before = rowsFrom(terminal, *numbers);
    ASSERT_NE(before.front().find("110 111"), std::string::npos) << before.front();
    const std::pair<int, int> grid(terminal.columns(), terminal.rows());
    ASSERT_EQ(terminal.driver().windowSize(), grid);

    const std::shared_ptr<EditorTab> document = pane->tabs().front();
    ASSERT_NE(document->id, terminalTab->id);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        clickTab(document);
        ASSERT_TRUE(runUntil([&] { return !shownView(); }));
        clickTab(terminalTab);
        ASSERT_TRUE(runUntil([&] { return shownView() != nullptr; }));
        // Past the resize throttle's tick.
        QTest::qWait(40);
        EXPECT_EQ(std::pair(terminal.columns(), terminal.rows()), grid);
        EXPECT_EQ(terminal.driver().windowSize(), grid);
    }
    // Past a program-first resize's longest wait too.
    QTest::qWait(400);
    EXPECT_EQ(rowsFrom(terminal, *numbers), before) << screenText(terminal);
    EXPECT_EQ(terminal.driver().windowSize(), grid);
    EXPECT_EQ(textOfFile(log), "") << "the shell heard of another size";

    // A real narrowing reaches the shell, and takes no text away. The
    // shell answers each new size with its prompt drawn again (marked) for
    // that width: each step waits until that redraw is in the grid and the
    // shell has the terminal back from its trap, as a user sees the prompt
    // settle. A redraw for the narrow width that lands once the grid is wide
    // again sends the next one up into the lines above it.
    const ShellIntegrationState &integration = terminal.emulator().shellIntegration();
    const auto shellAtItsPrompt = [&] { return terminal.driver().foregroundProcessGroup() == terminal.driver().shellPid(); };
    view = shownView();
    const QSize wide = window->size();
    int prompts = integration.inputReadyCount;
    window->resize(wide.width() - int(view->cellWidth() * (grid.first - 20)), wide.height());
    ASSERT_TRUE(runUntil([&] {
        return terminal.columns() < 30 && !textOfFile(log).empty() && integration.inputReadyCount > prompts && shellAtItsPrompt();
    })) << terminal.columns() << " columns, " << integration.inputReadyCount - prompts << " prompts drawn again\n" << screenText(terminal);
    prompts = integration.inputReadyCount;
    window->resize(wide);
    ASSERT_TRUE(runUntil([&] { return terminal.columns() == grid.first && integration.inputReadyCount > prompts && shellAtItsPrompt(); }))
        << terminal.columns() << " columns, " << integration.inputReadyCount - prompts << " prompts drawn again\n" << screenText(terminal);
    const std::optional<int64_t> after = rowStartingWith(terminal, "100 101 102");
    ASSERT_TRUE(after) << screenText(terminal);
    EXPECT_EQ(rowsFrom(terminal, *after).front(), before.front());
    EXPECT_EQ(rowsFrom(terminal, *after).at(1), before.at(1));
}

// Debian's stock .bashrc titles the terminal "user@host: folder"; the
// integration's own report (OSC 7) tells the terminal where the shell is,
// so a Ctrl+click on a file the shell listed opens it, and the terminal
// menu's folder entries name that folder.
TEST_F(TerminalWindowFixture, BashWithTheStockBashrcReportsItsFolderAndACtrlClickOpensAListedFile)
{
    ASSERT_TRUE(std::filesystem::exists("/etc/skel/.bashrc")) << "Debian's stock .bashrc";
    useHome({{".bashrc", textOfFile("/etc/skel/.bashrc")}, {".profile", "[ -f \"$HOME/.bashrc\" ] && . \"$HOME/.bashrc\"\n"}});
    const std::string project = folder + "/project";
    std::filesystem::create_directories(project + "/src");
    std::ofstream(project + "/src/util.py") << "print('util')\n";
    openBashTerminal();
    TerminalModel &terminal = session->terminal();
    ASSERT_TRUE(runUntil([&] { return session->title().find("@") != std::string::npos; })) << "the .bashrc's title: " << session->title();

    run("cd src; ls");
    // The report follows the prompt's mark.
    EXPECT_TRUE(runUntil([&] { return session->currentDirectory() == project + "/src"; }))
        << session->currentDirectory().value_or("no folder");
    const std::optional<int64_t> listed = rowStartingWith(terminal, "util.py");
    ASSERT_TRUE(listed) << screenText(terminal);
    const TerminalCellMetrics metrics = view->metrics();
    const QPoint onName(int(metrics.cellWidth * 2.5), int(metrics.topInset + metrics.cellHeight * (double(*listed - terminal.firstVisibleRow()) + 0.5)));
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, onName);
    EXPECT_TRUE(runUntil([&] { return window->model()->activePane()->openedURL() == project + "/src/util.py"; }))
        << window->model()->activePane()->openedURL().value_or("nothing opened");

    // The terminal menu's folder entries, Copy Working Directory among them.
    const std::vector<DocMenuEntry> entries = window->model()->panesAndTabs().terminalDirectoryMenuEntries(terminalTab);
    const auto copy = std::find_if(entries.begin(), entries.end(), [](const DocMenuEntry &entry) { return entry.title == "Copy Working Directory"; });
    ASSERT_NE(copy, entries.end());
    EXPECT_TRUE(copy->enabled);
    copy->action();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), project + "/src");
}

// A Ctrl+click on the name of a file already open in the terminal's own
// pane shows that file's tab, which takes the terminal's place in the pane:
// the window stays up and the keyboard is in the file, where a typed key
// lands. The name as `ls` lists it, and with a line, as a compiler names it.
TEST_F(TerminalWindowFixture, ACtrlClickOnAFileOpenInTheSamePaneShowsItsTabWithTheKeyboardInIt)
{
    struct Row {
        std::string name;
        std::string command;
        std::string listed;
    };
    const std::vector<Row> rows = {
        {"a listed name", "ls", "notes.txt"},
        {"a name with a line", "echo notes.txt:1", "notes.txt:1"},
    };
    openBashTerminal();
    const std::shared_ptr<EditorTab> notesTab = pane->tabs().front();
    ASSERT_EQ(notesTab->kind, TabKind::Document);
    ASSERT_EQ(window->model()->panesAndTabs().paneContaining(*terminalTab), pane) << "the terminal shares the file's pane";
    for (size_t index = 0; index < rows.size(); ++index) {
        const Row &row = rows[index];
        SCOPED_TRACE(row.name);
        if (index > 0) {
            clickTab(terminalTab);
            ASSERT_TRUE(runUntil([&] { return (view = shownView()) != nullptr; }));
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, view->mapTo(window, view->rect().center()));
            ASSERT_TRUE(runUntil([&] { return view->hasFocus(); }));
        }
        TerminalModel &terminal = session->terminal();
        run(row.command);
        std::optional<int64_t> listed;
        for (int64_t at = terminal.emulator().firstRow(); at < terminal.emulator().firstRow() + terminal.emulator().bufferLineCount(); ++at)
            if (terminal.emulator().lineText(at) == row.listed) listed = at;
        ASSERT_TRUE(listed) << screenText(terminal);
        const TerminalCellMetrics metrics = view->metrics();
        const QPoint onName(int(metrics.cellWidth * 2.5), int(metrics.topInset + metrics.cellHeight * (double(*listed - terminal.firstVisibleRow()) + 0.5)));
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::ControlModifier, view->mapTo(window, onName));
        ASSERT_TRUE(runUntil([&] { return pane->activeTabID() == notesTab->id; })) << "the file's tab is shown";
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(pane->tabs().size(), 2u) << "no second tab of the file";
        NativeEditorView *shown = nullptr;
        ASSERT_TRUE(runUntil([&] {
            shown = dynamic_cast<NativeEditorView *>(column->contentView());
            return shown && shown->textView() && shown->textView()->hasFocus();
        })) << "the keyboard is in the file; it is in "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        const std::u16string before = shown->textView()->textStorage()->string();
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Z, {});
        EXPECT_TRUE(runUntil([&] { return shown->textView()->textStorage()->string().size() == before.size() + 1; }))
            << "a typed key lands in the file";
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return shown->textView()->textStorage()->string() == before; }));
    }
}

// A Ctrl+click opens a file `ls` listed on the row below a command line
// that exactly fills the terminal's width (the row follows a full one, but
// after a line feed: it is a line of its own), and a name so long that the
// terminal wrapped it over two rows, from a click on either of them; Ctrl
// over the name shows the hand first, and a double click selects the name
// to copy, whole. The file's tab shows, with the keyboard in it.
TEST_F(TerminalWindowFixture, ACtrlClickOpensANameListedBelowAFullCommandLineOrWrappedOverTwoRows)
{
    openBashTerminal();
    TerminalModel &terminal = session->terminal();
    const TerminalEmulator &emulator = terminal.emulator();
    ASSERT_TRUE(runUntil([&] { return session->currentDirectory().has_value(); })) << "the shell reports its folder";
    const std::string here = *session->currentDirectory();
    // A short prompt, as the user may set; it ends where the shell's input
    // starts.
    run("PS1='po# '");
    const int columns = terminal.columns();
    const int prompt = emulator.shellIntegration().inputStart->column;
    ASSERT_GE(columns - prompt - 3, 15) << "room for a name after the prompt and `ls `";
    ASSERT_LT(columns + 20, 250) << "a name longer than the width is a name a file can have";
    // A name of `length` characters, ending ".txt".
    const auto nameOf = [](const char *stem, int length) { return std::string(stem) + std::string(size_t(length) - std::strlen(stem) - 4, 'x') + ".txt"; };
    struct Row {
        const char *name;
        std::string file;
        int clickedPart; // 0: the name's first row, 1: its second
    };
    const std::vector<Row> rows = {
        {"a name below a command line exactly as wide as the terminal", nameOf("full-line-", columns - prompt - 3), 0},
        {"a wrapped name, clicked on its first row", nameOf("wrapped-", columns + 20), 0},
        {"a wrapped name, clicked on its second row", nameOf("wrapped-", columns + 20), 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = here + "/" + row.file;
        std::ofstream(path) << "listed\n";
        if (pane->activeTabID() != terminalTab->id) {
            clickTab(terminalTab);
            ASSERT_TRUE(runUntil([&] { return (view = shownView()) != nullptr; }));
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, view->mapTo(window, view->rect().center()));
            ASSERT_TRUE(runUntil([&] { return view->hasFocus(); }));
        }
        run("ls " + row.file);
        // The rows `ls` wrote the name in: the last ones that hold it.
        const int parts = int(row.file.size() + size_t(columns) - 1) / columns;
        std::optional<int64_t> listed;
        for (int64_t at = emulator.firstRow(); at + parts <= emulator.firstRow() + emulator.bufferLineCount(); ++at) {
            std::string text;
            for (int part = 0; part < parts; ++part) text += emulator.lineText(at + part);
            if (text == row.file && (parts == 1 || emulator.lineText(at).size() == size_t(columns))) listed = at;
        }
        ASSERT_TRUE(listed) << screenText(terminal);
        if (parts == 1) {
            ASSERT_EQ(emulator.lineText(*listed - 1).size(), size_t(columns)) << "the command line fills the row above:\n"
                                                                           << screenText(terminal);
        }
        const TerminalCellMetrics metrics = view->metrics();
        const double onRow = double(*listed + row.clickedPart - terminal.firstVisibleRow()) + 0.5;
        const QPoint onName(int(metrics.cellWidth * 3.5), int(metrics.topInset + metrics.cellHeight * onRow));
        const QPoint inWindow = view->mapTo(window, onName);
        // A double click selects the whole name and Ctrl+Shift+C copies it,
        // as one line.
        QApplication::clipboard()->clear();
        QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, inWindow);
        press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(runUntil([&] { return QApplication::clipboard()->text().toStdString() == row.file; }))
            << "copied: " << QApplication::clipboard()->text().toStdString();
        // With Ctrl held over the name, the pointer turns into the hand and
        // the whole name is underlined, on each of its rows.
        QMouseEvent hover(QEvent::MouseMove, QPointF(inWindow), QPointF(window->mapToGlobal(inWindow)), Qt::NoButton, Qt::NoButton,
                          Qt::ControlModifier);
        QApplication::sendEvent(window->windowHandle(), &hover);
        EXPECT_TRUE(runUntil([&] { return view->cursor().shape() == Qt::PointingHandCursor; })) << "the hand over the name";
        EXPECT_EQ(view->linkCursorRects().size(), size_t(parts)) << "the name underlined on its rows";
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::ControlModifier, inWindow);
        ASSERT_TRUE(runUntil([&] { return window->model()->activePane()->openedURL() == path; }))
            << window->model()->activePane()->openedURL().value_or("nothing opened") << "\n" << screenText(terminal);
        NativeEditorView *shown = nullptr;
        EXPECT_TRUE(runUntil([&] {
            shown = dynamic_cast<NativeEditorView *>(activeColumnOf(*window)->contentView());
            return shown && shown->textView() && shown->textView()->hasFocus();
        })) << "the keyboard is in the file; it is in "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    }
}

// A Ctrl+click on a file URL opens the file only when the URL names this
// machine: one naming another host opens nothing here, though this machine
// has a file at its path, and the shell keeps the keyboard.
TEST_F(TerminalWindowFixture, ACtrlClickOnAFileURLOfAnotherHostOpensNothing)
{
    openBashTerminal();
    const std::string project = folder + "/project";
    std::ofstream(project + "/other.txt") << "other\n";
    std::ofstream(project + "/local.txt") << "local\n";
    TerminalModel &terminal = session->terminal();
    run("printf '%s\\n' file://otherhost" + project + "/other.txt file://localhost" + project + "/local.txt");
    const auto clickRowStartingWith = [&](const std::string &start) {
        const std::optional<int64_t> row = rowStartingWith(terminal, start);
        ASSERT_TRUE(row) << screenText(terminal);
        const TerminalCellMetrics metrics = view->metrics();
        const QPoint on(int(metrics.cellWidth * 3.5), int(metrics.topInset + metrics.cellHeight * (double(*row - terminal.firstVisibleRow()) + 0.5)));
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::ControlModifier, view->mapTo(window, on));
    };
    clickRowStartingWith("file://otherhost");
    // A command typed after the click still reaches the shell: nothing
    // opened over the terminal.
    const int finished = terminal.emulator().shellIntegration().finishedCount;
    for (const char c : std::string("true")) QTest::keyClick(QGuiApplication::focusWindow(), c);
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return terminal.emulator().shellIntegration().finishedCount > finished; }))
        << "the keys went to " << window->model()->activePane()->openedURL().value_or("no file") << "\n" << screenText(terminal);
    EXPECT_EQ(pane->activeTabID(), terminalTab->id);
    for (const auto &tab : pane->tabs()) EXPECT_NE(tab->url, project + "/other.txt") << "another host's file opened here";

    clickRowStartingWith("file://localhost");
    EXPECT_TRUE(runUntil([&] { return window->model()->activePane()->openedURL() == project + "/local.txt"; }))
        << "this machine's file opens: " << window->model()->activePane()->openedURL().value_or("nothing opened");
}

// A .bashrc that sets a PROMPT_COMMAND of its own, in each form bash
// knows, keeps the integration: the prompts are marked and the status of a
// command reported, the shell's folder is known (so a Ctrl+click opens a
// file it listed), and the user's own commands still run at each prompt,
// seeing the status of the command before.
TEST_F(TerminalWindowFixture, ABashrcsOwnPromptCommandKeepsTheMarksAndTheFolderReports)
{
    struct Row {
        std::string name;
        std::string bashrc;
        bool readsStatus;
    };
    const std::vector<Row> rows = {
        {"a string", "PROMPT_COMMAND='history -a'\n", false},
        {"a string that reads the status and ends in a semicolon", "PROMPT_COMMAND='echo \"$?\" >> ~/statuses; history -a;'\n", true},
        {"an array", "PROMPT_COMMAND=('echo \"$?\" >> ~/statuses' 'history -a')\n", true},
        {"exported", "export PROMPT_COMMAND='history -a'\n", false},
        {"added to whatever came before", "PROMPT_COMMAND=\"${PROMPT_COMMAND:+$PROMPT_COMMAND; }history -a\"\n", false},
        {"a theme that builds its prompt each time", "PROMPT_COMMAND='history -a; PS1=\"\\w\\$ \"'\n", false},
    };
    const std::string project = folder + "/project";
    // The test's HOME comes back at the end.
    if (const char *current = std::getenv("HOME")) savedHome = current;
    for (size_t index = 0; index < rows.size(); ++index) {
        const Row &row = rows[index];
        SCOPED_TRACE(row.name);
        const std::string home = folder + "/home-" + std::to_string(index);
        std::filesystem::create_directories(home);
        std::ofstream(home + "/.bashrc") << row.bashrc;
        std::ofstream(home + "/.profile") << "[ -f \"$HOME/.bashrc\" ] && . \"$HOME/.bashrc\"\n";
        ::setenv("HOME", home.c_str(), 1);
        const std::string place = "place" + std::to_string(index);
        const std::string listedFile = "listed" + std::to_string(index) + ".py";
        std::filesystem::create_directories(project + "/" + place);
        std::ofstream(project + "/" + place + "/" + listedFile) << "print('listed')\n";
        if (index == 0) openBashTerminal();
        else addBashTab();
        if (::testing::Test::HasFatalFailure()) break;
        TerminalModel &terminal = session->terminal();
        const ShellIntegrationState &marks = terminal.emulator().shellIntegration();

        run("false");
        EXPECT_EQ(marks.lastExitCode, 1);
        run("cd " + place + "; ls");
        EXPECT_EQ(marks.lastExitCode, 0);
        EXPECT_TRUE(runUntil([&] { return session->currentDirectory() == project + "/" + place; }))
            << session->currentDirectory().value_or("no folder");
        const std::optional<int64_t> listed = rowStartingWith(terminal, listedFile);
        ASSERT_TRUE(listed) << screenText(terminal);
        const TerminalCellMetrics metrics = view->metrics();
        const QPoint onName(int(metrics.cellWidth * 2.5),
                            int(metrics.topInset + metrics.cellHeight * (double(*listed - terminal.firstVisibleRow()) + 0.5)));
        QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, onName);
        EXPECT_TRUE(runUntil([&] { return window->model()->activePane()->openedURL() == project + "/" + place + "/" + listedFile; }))
            << window->model()->activePane()->openedURL().value_or("nothing opened");

        // The user's own commands ran at every prompt.
        EXPECT_NE(textOfFile(home + "/.bash_history").find("cd " + place + "; ls\n"), std::string::npos)
            << textOfFile(home + "/.bash_history");
        if (row.readsStatus) {
            EXPECT_NE(textOfFile(home + "/statuses").find("0\n1\n0\n"), std::string::npos) << textOfFile(home + "/statuses");
        }
        session->terminate();
    }
}

// A shell that titles its terminal with its folder's name, as many prompts
// do: the tab and the window take each title as it comes, a new tab's
// first one included, with no tab switch.
TEST_F(TerminalWindowFixture, AShellsTitleReachesItsTabAndTheWindowAtOnce)
{
    useHome({{".bashrc", "PS1='\\[\\e]0;\\W\\a\\]\\$ '\n"}, {".profile", ". \"$HOME/.bashrc\"\n"}});
    std::filesystem::create_directories(folder + "/project/src");
    openBashTerminal();
    TabBarView *bar = column->tabBar();
    ASSERT_TRUE(bar && bar->isVisible());
    const auto drawn = [&] { return bar->rowSignature() + "\nwindow: " + window->windowTitle().toStdString(); };
    const auto shows = [&](const std::string &title) {
        return bar->rowSignature().find(terminalTab->id.toString() + "|" + title + "|") != std::string::npos &&
               window->windowTitle().toStdString() == "project \u2013 " + title;
    };
    ASSERT_TRUE(runUntil([&] { return session->title() == "project"; })) << session->title();
    EXPECT_TRUE(runUntil([&] { return shows("project"); })) << drawn();
    const QImage before = bar->grab().toImage();

    run("cd src");
    ASSERT_TRUE(runUntil([&] { return session->title() == "src"; })) << session->title();
    EXPECT_TRUE(runUntil([&] { return shows("src"); })) << drawn();
    EXPECT_NE(bar->grab().toImage(), before) << "the bar draws the new title";
}

// A program can title its terminal with any length of text; the session
// (whose title the tab stores), the tab and the window keep what a title
// can show, cut where a character ends (an emoji with its skin tone, a
// letter with its accent).
TEST_F(TerminalWindowFixture, ATitleLongerThanATitleCanShowIsCutWhereACharacterEnds)
{
    struct Row {
        std::string name;
        std::string characters; // the printf of the title's text, one character
        std::string character;  // that character's bytes
        int count;
    };
    const std::vector<Row> rows = {
        {"70,000 letters", "", "x", 70000},
        {"an emoji with its skin tone", "\\360\\237\\221\\215\\360\\237\\217\\275", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 400},
        {"a letter and a combining accent", "e\\314\\201", "e\xcc\x81", 400},
    };
    useHome({{".bashrc", "PS1='$ '\n"}, {".profile", ". \"$HOME/.bashrc\"\n"}});
    openBashTerminal();
    TabBarView *bar = column->tabBar();
    ASSERT_TRUE(bar && bar->isVisible());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = row.characters.empty()
                                     ? "\"$(head -c " + std::to_string(row.count) + " /dev/zero | tr '\\0' " + row.character + ")\""
                                     : "\"$(for i in $(seq " + std::to_string(row.count) + "); do printf '" + row.characters + "'; done)\"";
        run("printf '\\033]0;%s\\007' " + text);
        std::string expected;
        for (int n = 0; n < TerminalSession::maximumTitleCharacters; ++n) expected += row.character;
        ASSERT_TRUE(runUntil([&] { return session->title().starts_with(row.character + row.character); }))
            << "the title arrived: " << session->title().substr(0, 40);
        EXPECT_EQ(session->title(), expected) << session->title().size() << " bytes";
        EXPECT_TRUE(runUntil([&] {
            return bar->rowSignature().find(terminalTab->id.toString() + "|" + expected + "|") != std::string::npos &&
                   window->windowTitle().toStdString() == "project \u2013 " + expected;
        })) << "window: " << window->windowTitle().size() << " characters";
        run("printf '\\033]0;short\\007'");
        ASSERT_TRUE(runUntil([&] { return session->title() == "short"; })) << session->title().substr(0, 40);
    }
}

// less asks for no mouse reports: a notch of the wheel moves it three
// lines with the cursor keys, and back.
TEST_F(TerminalWindowFixture, TheWheelMovesAPagerThatAskedForNoMouseReports)
{
    ASSERT_EQ(std::system("command -v less >/dev/null 2>&1"), 0) << "the wheel test needs less";
    openBashTerminal();
    TerminalModel &terminal = session->terminal();
    const std::string file = folder + "/long.txt";
    {
        std::ofstream out(file);
        for (int line = 1; line <= 300; ++line) out << "line " << line << "\n";
    }
    QTest::keyClicks(view, QString::fromStdString("LESS= less " + file));
    QTest::keyClick(view, Qt::Key_Return);
    const auto top = [&] { return terminal.emulator().lineText(terminal.emulator().screenTopRow()); };
    ASSERT_TRUE(runUntil([&] { return terminal.emulator().alternateScreen() && top() == "line 1"; }, std::chrono::seconds(10)))
        << screenText(terminal);
    ASSERT_FALSE(terminal.emulator().mouseReporting());
    const QPointF over(view->width() / 2.0, view->height() / 2.0);
    const auto notch = [&](int angle) {
        QWheelEvent wheel(over, view->mapToGlobal(over), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
    };
    notch(-120);
    EXPECT_TRUE(runUntil([&] { return top() == "line 4"; }, std::chrono::seconds(5))) << screenText(terminal);
    notch(-120);
    EXPECT_TRUE(runUntil([&] { return top() == "line 7"; }, std::chrono::seconds(5))) << screenText(terminal);
    notch(120);
    EXPECT_TRUE(runUntil([&] { return top() == "line 4"; }, std::chrono::seconds(5))) << screenText(terminal);
    EXPECT_EQ(terminal.scrollOffset(), 0);
    QTest::keyClick(view, Qt::Key_Q);
    ASSERT_TRUE(runUntil([&] { return !terminal.emulator().alternateScreen(); }, std::chrono::seconds(10)));
}

// A program that keeps printing holds the terminal while the window gets
// narrower: the shell has its new size at once, the grid waits for the
// program's redraw. A Quit then keeps the shell's own size: the tab
// stores it and the screen is dumped at it, so the next launch replays
// what the shell drew, whole.
TEST_F(TerminalWindowFixture, AQuitWhileTheGridWaitsForAProgramKeepsTheShellsOwnSize)
{
    openBashTerminal();
    TerminalModel &terminal = session->terminal();
    run("echo a-line-before-the-program-ran");
    QTest::keyClicks(view, "while sleep 0.01; do printf .; done");
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return screenText(terminal).find("....") != std::string::npos; })) << screenText(terminal);
    const int wide = terminal.columns();
    window->resize(window->width() - int(view->cellWidth() * 15), window->height());
    ASSERT_TRUE(runUntil([&] {
        const auto size = terminal.driver().windowSize();
        return size && size->first < wide - 10;
    }));
    const std::pair<int, int> shellSize = *terminal.driver().windowSize();
    ASSERT_EQ(terminal.columns(), wide) << "the grid waits while the program prints";

    delegate.terminationWork(30);
    EXPECT_EQ(std::pair(terminalTab->terminalSession->columns(), terminalTab->terminalSession->rows()), shellSize)
        << "the tab stores the shell's own size";
    const JSONValue stored = JSONValue::object({{"states", defaults.value("workspaceStates").value_or(JSONValue())}});
    EXPECT_NE(stored.serialize().find("\"terminalCols\":" + std::to_string(shellSize.first)), std::string::npos) << stored.serialize();
    EXPECT_EQ(std::pair(terminal.columns(), terminal.rows()), shellSize) << "the dump is taken at it";
    const std::optional<std::string> dump = TerminalScrollbackStore::take(session->id());
    ASSERT_TRUE(dump);
    TerminalEmulator replayed(shellSize.second, shellSize.first);
    replayed.feed(*dump);
    for (int row = 0; row < shellSize.second; ++row)
        EXPECT_EQ(replayed.lineText(replayed.screenTopRow() + row), terminal.emulator().lineText(terminal.emulator().screenTopRow() + row))
            << "row " << row;
    terminal.send("\x03");
}

// Both halves of the terminal chord table with bash in the terminal, each
// key given to the window that has the keyboard: the shell's control keys
// reach it (Ctrl+W erases a word, Ctrl+C interrupts, Ctrl+Z suspends,
// Ctrl+R searches back, Ctrl+S forward, with no flow control to freeze the
// screen), the terminal keeps Ctrl+Shift+C for its Copy, and the
// application's chords act as from an editor (Ctrl+, opens Settings and
// types nothing, Ctrl+N adds a new file, Ctrl+1 and Ctrl+2 pick tabs,
// Ctrl+= and Ctrl+0 set the font size).
TEST_F(TerminalWindowFixture, TheShellKeepsItsControlKeysAndTheApplicationsChordsWorkFromTheTerminal)
{
    openBashTerminal();
    // The application's key monitors too (tabs by number, Ctrl+=).
    ApplicationKeysAndMonitors keys{delegate};
    const std::shared_ptr<AppModel> &model = window->model();
    const TerminalModel &terminal = session->terminal();
    const auto integration = [&] { return terminal.emulator().shellIntegration(); };
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWindow *keyboard = QGuiApplication::focusWindow();
        ASSERT_TRUE(keyboard) << "no window has the keyboard";
        QTest::keyClick(keyboard, key, modifiers);
    };
    const auto type = [](const std::string &text) {
        for (char c : text) QTest::keyClick(QGuiApplication::focusWindow(), c);
    };
    const auto runs = [&](const std::string &command, int exitCode) {
        const int before = integration().finishedCount;
        type(command);
        press(Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] { return integration().finishedCount > before; }, std::chrono::seconds(15)))
            << command << "\n" << screenText(terminal);
        EXPECT_EQ(integration().lastExitCode, exitCode) << command;
    };
    ASSERT_EQ(QGuiApplication::focusWindow(), window->windowHandle());

    // The shell's half.
    type("echo one two");
    press(Qt::Key_W, Qt::ControlModifier);
    runs("three", 0);
    EXPECT_TRUE(rowStartingWith(terminal, "one three")) << "Ctrl+W erased a word\n" << screenText(terminal);
    EXPECT_EQ(pane->tabs().size(), 2u) << "and closed no tab";
    for (const auto &[key, exitCode] : {std::pair{Qt::Key_C, 130}, std::pair{Qt::Key_Z, 148}}) {
        const int before = integration().finishedCount;
        type("sleep 30");
        press(Qt::Key_Return);
        // The key goes to the sleep once it holds the terminal: sent while
        // bash still does, it would reach bash, which ignores it.
        ASSERT_TRUE(runUntil([&] { return integration().commandRunning && session->foregroundProgram() == "sleep"; }, std::chrono::seconds(15)))
            << screenText(terminal);
        press(key, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return integration().finishedCount > before; }, std::chrono::seconds(15))) << screenText(terminal);
        EXPECT_EQ(integration().lastExitCode, exitCode) << "Ctrl+" << char(key) << " reached the program";
    }
    runs("kill -9 %1", 0);
    for (const auto &[key, prompt] : {std::pair{Qt::Key_R, "(reverse-i-search)`thr'"}, std::pair{Qt::Key_S, "i-search)`thr'"}}) {
        press(key, Qt::ControlModifier);
        type("thr");
        EXPECT_TRUE(runUntil([&] { return screenText(terminal).find(prompt) != std::string::npos; }))
            << "Ctrl+" << char(key) << " searches the history\n" << screenText(terminal);
        press(Qt::Key_G, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return screenText(terminal).find(prompt) == std::string::npos; })) << screenText(terminal);
    }
    QApplication::clipboard()->setText(QStringLiteral("before"));
    const std::optional<int64_t> row = rowStartingWith(terminal, "one three");
    ASSERT_TRUE(row);
    const double y = view->topInset() + double(*row - terminal.firstVisibleRow()) * view->cellHeight() + view->cellHeight() / 2;
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, view->mapTo(window, QPoint(int(view->cellWidth() * 1.5), int(y))));
    press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "one") << "Ctrl+Shift+C copied the terminal's selection";
    EXPECT_EQ(model->sidebarMode(), SidebarMode::Files) << "and opened no Source Control";

    // The application's half.
    type("echo x");
    press(Qt::Key_Comma, Qt::ControlModifier);
    SettingsWindowController &settings = SettingsWindowController::shared();
    EXPECT_TRUE(runUntil([&] { return settings.isOpen(); })) << "Ctrl+, opens Settings";
    settings.close();
    ASSERT_TRUE(runUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }));
    runs("y", 0);
    EXPECT_TRUE(rowStartingWith(terminal, "xy")) << "Ctrl+, typed nothing into the shell\n" << screenText(terminal);
    defaults.setDouble("editorFontSize", 12);
    press(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(defaults.number("editorFontSize", 0), 13) << "Ctrl+= makes the font larger";
    press(Qt::Key_0, Qt::ControlModifier);
    EXPECT_FALSE(defaults.hasStoredValue("editorFontSize")) << "Ctrl+0 sets it back";
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return pane->tabs().size() == 3u; })) << "Ctrl+N adds a new file";
    EXPECT_EQ(pane->activeTab()->kind, TabKind::Document);
    press(Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return pane->activeTabID() == terminalTab->id; })) << "Ctrl+2 shows the terminal";
    ASSERT_TRUE(runUntil([&] { return shownView() && shownView()->hasFocus(); }));
    press(Qt::Key_1, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return pane->activeTabID() == pane->tabs().front()->id; })) << "Ctrl+1, from the terminal, shows the first tab";
}

// Ctrl+Alt+W closes the terminal from the terminal (Ctrl+W stays the
// shell's), and File shows it on "Close Terminal": an idle shell's tab
// closes at once and the file beside it takes the keyboard; a shell running
// `sleep 300` asks first, naming the program, with Cancel on Return, which
// leaves the sleep running and the keyboard in the shell; "Close Terminal"
// in the question closes the tab and ends the sleep.
TEST_F(TerminalWindowFixture, CtrlAltWClosesATerminalAndAsksFirstWhenItsShellRunsAProgram)
{
    openBashTerminal();
    ApplicationKeysFilter keys{delegate};
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWindow *keyboard = QGuiApplication::focusWindow();
        ASSERT_TRUE(keyboard) << "no window has the keyboard";
        QTest::keyClick(keyboard, key, modifiers);
    };
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    ASSERT_EQ(QGuiApplication::focusWindow(), window->windowHandle());
    ASSERT_TRUE(view->hasFocus());

    // A program in front: the question names it, and Return keeps it.
    const TerminalModel &terminal = session->terminal();
    for (const char c : std::string("sleep 300")) QTest::keyClick(QGuiApplication::focusWindow(), c);
    press(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return session->foregroundProgram() == "sleep"; }, std::chrono::seconds(15))) << screenText(terminal);
    const pid_t sleeper = terminal.driver().foregroundProcessGroup();
    press(Qt::Key_W, ctrlAlt);
    ASSERT_TRUE(runUntil([&] { return shownAlert() != nullptr; })) << "Ctrl+Alt+W asks first";
    EXPECT_NE(shownAlert()->informativeText().toStdString().find("\u201csleep\u201d is still running"), std::string::npos)
        << shownAlert()->informativeText().toStdString();
    ASSERT_TRUE(alertButton("Cancel"));
    EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() == alertButton("Cancel"); })) << "Cancel holds the keyboard";
    press(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !shownAlert(); }));
    EXPECT_EQ(pane->tabs().size(), 2u) << "Return closed nothing";
    EXPECT_EQ(::kill(sleeper, 0), 0) << "the sleep runs on";
    EXPECT_TRUE(runUntil([&] { return view->hasFocus(); })) << "the keyboard is back in the shell";

    // Closed from the question: the tab goes, and the sleep with it.
    press(Qt::Key_W, ctrlAlt);
    ASSERT_TRUE(runUntil([&] { return alertButton("Close Terminal") != nullptr; }));
    QAbstractButton *closeButton = alertButton("Close Terminal");
    QTest::mouseClick(closeButton, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return pane->tabs().size() == 1u; })) << "the terminal tab closed";
    EXPECT_TRUE(runUntil([&] { return ::kill(sleeper, 0) != 0; }, std::chrono::seconds(10))) << "the sleep ended with it";

    // An idle shell closes at once, and the file beside it takes the keyboard.
    addBashTab();
    ASSERT_TRUE(runUntil([&] { return shownView() == view && view->hasFocus(); }));
    press(Qt::Key_W, ctrlAlt);
    ASSERT_TRUE(runUntil([&] { return pane->tabs().size() == 1u; })) << "the idle terminal closed";
    EXPECT_FALSE(shownAlert()) << "without a question";
    ASSERT_TRUE(runUntil([&] {
        editor = dynamic_cast<NativeEditorView *>(column->contentView());
        return editor && editor->textView() && editor->textView()->hasFocus();
    })) << "the file holds the keyboard";
    press(Qt::Key_Z);
    EXPECT_TRUE(runUntil([&] { return editor->textView()->textStorage()->string() == u"znotes\n"; })) << "a typed key lands in it";

    // File's Close item shows the key that reaches it: Ctrl+Alt+W with a
    // terminal in front, Ctrl+W with the file.
    addBashTab();
    // File's Close item, as its menu shows it.
    QMenu *file = window->menuBarView()->menuTitled("File");
    ASSERT_TRUE(file);
    const auto closeItem = [&]() -> QAction * {
        for (QAction *action : file->actions())
            if (const MenuEntry *entry = menuEntryOf(action); entry && entry->action == "closeFile") return action;
        return nullptr;
    };
    // Opened with a click on its title, read, and closed with Escape.
    const auto shownItem = [&] {
        QMenuBar *bar = window->menuBarView()->menuBar();
        const QPoint title = bar->actionGeometry(file->menuAction()).center();
        QTest::mouseClick(bar, Qt::LeftButton, {}, title);
        EXPECT_TRUE(runUntil([&] { return file->isVisible(); })) << "File opened";
        QAction *close = closeItem();
        const std::string shown = close ? close->text().toStdString() + " " + close->shortcut().toString().toStdString() : std::string("none");
        QTest::keyClick(file, Qt::Key_Escape);
        EXPECT_TRUE(runUntil([&] { return !file->isVisible(); }));
        return shown;
    };
    EXPECT_EQ(shownItem(), "Close Terminal Ctrl+Alt+W");
    clickTab(pane->tabs().front());
    EXPECT_EQ(shownItem(), "Close File Ctrl+W");
}

// Dark, then Light, picked in Settings: the terminal's text is drawn in the
// editor theme's text colour of the new look, on its background, and the
// caret in the look's accent, as the window's other carets are.
TEST_F(TerminalWindowFixture, TheTerminalsTextAndCaretFollowALightDarkFlip)
{
    useHome({{".bashrc", "PS1='$ '\n"}, {".profile", ". \"$HOME/.bashrc\"\n"}});
    openBashTerminal();
    ASSERT_FALSE(applicationIsDark()) << "the tests' desktop is light";
    SettingsWindowController &settings = SettingsWindowController::shared();
    settings.defaults = &defaults;
    struct Restore {
        ~Restore()
        {
            SettingsWindowController::shared().close();
            SettingsWindowController::shared().defaults = nullptr;
            SettingsModel::shared().setAppearance(AppearancePreference::system);
        }
    } restore;
    TerminalModel &terminal = session->terminal();
    // Three full blocks: cells wholly in the text colour.
    run("printf '\\342\\226\\210\\342\\226\\210\\342\\226\\210\\n'");
    const std::optional<int64_t> blocks = rowStartingWith(terminal, "\u2588\u2588\u2588");
    ASSERT_TRUE(blocks) << screenText(terminal);
    const auto pixelOf = [&](int64_t row, double column) {
        const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
        const double ratio = window->devicePixelRatioF();
        const QPoint at = view->mapTo(window, QPoint(int(view->cellWidth() * column),
                                                      int(view->topInset() + view->cellHeight() * (double(row - terminal.firstVisibleRow()) + 0.5))));
        return shown.pixelColor(at * ratio).rgb();
    };
    // The caret waits on the prompt's row, after "$ ": its cell's top edge.
    const auto caretPixel = [&] {
        const TerminalEmulator &emulator = terminal.emulator();
        const int64_t row = emulator.screenTopRow() + emulator.cursorRow();
        const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
        const double ratio = window->devicePixelRatioF();
        const QPoint at = view->mapTo(window, QPoint(int(view->cellWidth() * (emulator.cursorColumn() + 0.5)),
                                                      int(view->topInset() + view->cellHeight() * double(row - terminal.firstVisibleRow()))));
        return shown.pixelColor(at * ratio).rgb();
    };
    AppearancePicker *picker = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAppearancePicker(settings, picker));
    inDarkThenLight(picker, "dark", "light", [&](bool dark) {
        const QRgb text = EditorPalette::foreground(dark).rgb(), background = EditorPalette::background(dark).rgb(),
                   caret = EditorPalette::accentColor(dark).rgb();
        EXPECT_TRUE(runUntil([&] { return pixelOf(*blocks, 1.5) == text; }))
            << "text " << QColor(pixelOf(*blocks, 1.5)).name().toStdString() << ", the theme's " << QColor(text).name().toStdString();
        EXPECT_TRUE(runUntil([&] { return pixelOf(*blocks, 10.5) == background; }))
            << "background " << QColor(pixelOf(*blocks, 10.5)).name().toStdString() << ", the theme's " << QColor(background).name().toStdString();
        // The caret shows while the terminal holds the keyboard: Settings
        // closed, the window has it back.
        settings.close();
        ASSERT_TRUE(runUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle() && view->hasFocus(); }));
        EXPECT_TRUE(runUntil([&] { return caretPixel() == caret; }))
            << "caret " << QColor(caretPixel()).name().toStdString() << ", the accent " << QColor(caret).name().toStdString();
        ASSERT_NO_FATAL_FAILURE(openAppearancePicker(settings, picker));
    });
}

// Edit › Find › Find… on the terminal opens the pane's find bar, which
// marks the terminal's matches; a click into the terminal hides them, as a
// click into a file does, and leaves the bar open.
// A file dragged from the tree onto a terminal while a document in the
// pane beside holds the keys (the press in the tree opened it there): its
// path is typed at the prompt, and the keyboard and the active pane follow
// it to the terminal, so the next chord (Ctrl+W, say) acts where the user
// looks, not on the document.
TEST_F(TerminalWindowFixture, AFileDroppedOnATerminalTypesItsPathThereAndItsPaneTakesTheKeys)
{
    openBashTerminal();
    ApplicationKeysAndMonitors keys{delegate};
    window->resize(1200, 700);
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorPane> right = model->panesAndTabs().splitPane(pane, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(right);
    ASSERT_TRUE(openInNewTab("dropped.txt", right));
    model->activatePane(right);
    right->focusActiveTab();
    ASSERT_TRUE(runUntil([&] {
        QWidget *keys = QApplication::focusWidget();
        return model->activePaneID() == right->id && keys && !dynamic_cast<LaunchTrimmedTerminalView *>(keys);
    })) << "the document beside holds the keys; they are in " << keyboardHolder();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(project() + "/dropped.txt"))});
    WindowDrag drag{window, nullptr};
    // The split laid out: the terminal's middle is the terminal's.
    QPoint middle;
    QWidget *target = nullptr;
    ASSERT_TRUE(runUntil([&] {
        view = shownView();
        if (!view) return false;
        middle = view->mapTo(window, view->rect().center());
        target = drag.dropTargetAt(middle);
        return target == view || (target && view->isAncestorOf(target));
    })) << "the drop would land on " << (target ? target->metaObject()->className() : "nothing");
    ASSERT_FALSE(view->hasFocus());
    ASSERT_TRUE(drag.drag(data, {middle + QPoint(-20, 0), middle}, true)) << "the terminal refused the drop";
    ASSERT_TRUE(runUntil([&] { return screenText(session->terminal()).find("dropped.txt") != std::string::npos; }))
        << screenText(session->terminal());
    EXPECT_TRUE(runUntil([&] { return view->hasFocus() && model->activePaneID() == pane->id; }))
        << "the keyboard is in " << keyboardHolder() << ", the active pane is " << (model->activePaneID() == right->id ? "the document's" : "another");
}

TEST_F(TerminalWindowFixture, AClickIntoTheTerminalHidesThePanesFindHighlights)
{
    openBashTerminal();
    ApplicationKeysFilter keys{delegate};
    TerminalModel &terminal = session->terminal();
    run("echo needle-one; echo needle-two");
    const std::optional<int64_t> first = rowStartingWith(terminal, "needle-one");
    ASSERT_TRUE(first) << screenText(terminal);
    // The needle's cells as drawn, marked and not.
    const auto needleCells = [&] {
        const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
        const double ratio = window->devicePixelRatioF();
        const QPoint topLeft = view->mapTo(window, QPoint(0, int(view->topInset() + view->cellHeight() * double(*first - terminal.firstVisibleRow()))));
        return shown.copy(QRect(topLeft * ratio, QSize(int(view->cellWidth() * 6), int(view->cellHeight())) * ratio));
    };
    const QImage plain = needleCells();
    FindBar *bar = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFindBar(bar));
    // The view's paints with the four marks in its model: the marks reach
    // the screen with the first (a picture before it may differ from the
    // plain one for other reasons, and then show no marks).
    struct MarksPainted : QObject {
        const TerminalModel *model = nullptr;
        bool painted = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            painted = painted || (event->type() == QEvent::Paint && model->searchHighlights().size() == 4);
            return false;
        }
    } marksPainted;
    marksPainted.model = &terminal;
    view->installEventFilter(&marksPainted);
    for (const char c : std::string("needle")) QTest::keyClick(QGuiApplication::focusWindow(), c);
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return terminal.searchHighlights().size() == 4; }, std::chrono::seconds(10)))
        << terminal.searchHighlights().size() << " marks in the terminal (two on the command line, two below it)";
    ASSERT_TRUE(runUntil([&] { return marksPainted.painted; })) << "the view paints its marks";
    view->removeEventFilter(&marksPainted);
    QImage marked;
    ASSERT_TRUE(runUntil([&] {
        marked = needleCells();
        return tamb::testing::pixelsApart(marked, plain) > 0;
    })) << "the marks are drawn";
    // A click on the terminal's last row, away from the matches.
    const QPoint away = view->mapTo(window, QPoint(view->width() / 2, int(view->topInset() + view->cellHeight() * (terminal.rows() - 0.5))));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, away);
    EXPECT_TRUE(runUntil([&] { return terminal.searchHighlights().empty(); })) << "the marks are hidden";
    EXPECT_TRUE(runUntil([&] { return tamb::testing::pixelsApart(needleCells(), marked) > 0; })) << "and drawn no more";
    EXPECT_TRUE(pane->find->isPresented()) << "the bar stays";
}

// A word the terminal wrapped at its right edge is found by the pane's
// find: counted, marked on both rows it is drawn on, and selected whole
// when the find steps to it.
TEST_F(TerminalWindowFixture, FindReachesAWordTheTerminalWrappedOverTwoRows)
{
    openBashTerminal();
    ApplicationKeysFilter keys{delegate};
    TerminalModel &terminal = session->terminal();
    // "needle" from the third column before the right edge on, and once
    // more on a line of its own; the command line spells it apart.
    const int pad = terminal.columns() - 3;
    run("printf -v pad '%" + std::to_string(pad) + "s' ''; echo \"${pad// /x}nee\"\"dle\"; echo \"nee\"\"dle\"");
    const std::optional<int64_t> row = rowStartingWith(terminal, std::string(size_t(pad), 'x') + "nee");
    ASSERT_TRUE(row) << screenText(terminal);
    ASSERT_EQ(terminal.emulator().lineText(*row + 1), "dle") << screenText(terminal);
    ASSERT_EQ(terminal.emulator().lineText(*row + 2), "needle") << screenText(terminal);
    // The wrapped part's cells as drawn.
    const auto tailCells = [&] {
        const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
        const double ratio = window->devicePixelRatioF();
        const QPoint topLeft = view->mapTo(window, QPoint(0, int(view->topInset() + view->cellHeight() * double(*row + 1 - terminal.firstVisibleRow()))));
        return shown.copy(QRect(topLeft * ratio, QSize(int(view->cellWidth() * 3), int(view->cellHeight())) * ratio));
    };
    const QImage plainTail = tailCells();
    FindBar *bar = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFindBar(bar));
    for (const char c : std::string("needle")) QTest::keyClick(QGuiApplication::focusWindow(), c);
    ASSERT_TRUE(runUntil([&] { return pane->find->matchCount() == 2 && !pane->find->countPending(); }, std::chrono::seconds(10)))
        << pane->find->matchCount() << " matches counted; the bar shows " << bar->countLabel()->text().toStdString();
    EXPECT_EQ(terminal.searchHighlights(), (std::vector<TerminalSearchMatch>{{*row, pad, 6}, {*row + 2, 0, 6}}));
    // Refined letter by letter from the first "n" found, the search ends on
    // the wrapped word, selected whole.
    EXPECT_TRUE(runUntil([&] { return bar->countLabel()->text() == QLatin1String("1 of 2"); })) << bar->countLabel()->text().toStdString();
    EXPECT_EQ(terminal.selectedText(), "needle");
    // Return steps on to the line of its own: the wrapped word keeps its
    // mark, drawn on both its rows.
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    EXPECT_TRUE(runUntil([&] { return bar->countLabel()->text() == QLatin1String("2 of 2"); })) << bar->countLabel()->text().toStdString();
    EXPECT_EQ(terminal.selection()->first, (TerminalPosition{*row + 2, 0}));
    EXPECT_TRUE(runUntil([&] { return tamb::testing::pixelsApart(tailCells(), plainTail) > 0; }))
        << "the mark goes on into the row below";
}

// The palette (Ctrl+Shift+P from the terminal) offers the window's run
// task and the folder's skill by name, and "Reset Terminal" chosen there
// gives back a terminal a program left reporting the mouse: its screen
// cleared to a fresh prompt, a double click selects again. The task chosen
// there runs in the terminal.
TEST_F(TerminalWindowFixture, ThePaletteOffersTheWindowsTaskAndSkillAndResetsTheTerminal)
{
    const std::string project = folder + "/project";
    std::filesystem::create_directories(project + "/.claude/skills/tidy-up");
    std::ofstream(project + "/.claude/skills/tidy-up/SKILL.md") << "---\nname: tidy-up\ndescription: Tidies the folder\n---\nTidy up.\n";
    useHome({{".bashrc", "PS1='$ '\n"}, {".profile", ". \"$HOME/.bashrc\"\n"}});
    openBashTerminal();
    ApplicationKeysAndMonitors keys{delegate};
    const std::shared_ptr<AppModel> &model = window->model();
    model->tools().addRunTask("echo from-the-$((6 * 7))-task", std::string("Greet"), true);
    QuickOpenState &palette = model->quickOpen();
    const auto titles = [&] {
        std::vector<std::string> shown;
        for (const auto &row : palette.commandResults()) shown.push_back(row.title);
        return shown;
    };
    const auto shows = [&](const std::string &title) {
        const std::vector<std::string> shown = titles();
        return std::find(shown.begin(), shown.end(), title) != shown.end();
    };
    const auto type = [](const std::string &text) {
        for (const char c : text) QTest::keyClick(QGuiApplication::focusWindow(), c);
    };
    const auto openPalette = [&] {
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(runUntil([&] { return palette.isPresented() && palette.isCommandMode(); })) << "Ctrl+Shift+P opens the palette";
    };
    TerminalModel &terminal = session->terminal();
    run("printf '\\033[?1000h'; echo stuck-marker");
    ASSERT_TRUE(terminal.emulator().mouseReporting());

    openPalette();
    type("task");
    EXPECT_TRUE(runUntil([&] { return shows("Task: Greet"); })) << ::testing::PrintToString(titles());
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_A, Qt::ControlModifier);
    type("skill");
    EXPECT_TRUE(runUntil([&] { return shows("Skill: tidy-up"); }, std::chrono::seconds(10))) << ::testing::PrintToString(titles());
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_A, Qt::ControlModifier);
    type("reset terminal");
    ASSERT_TRUE(runUntil([&] { return !titles().empty() && titles().front() == "Reset Terminal"; })) << ::testing::PrintToString(titles());
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !palette.isPresented(); }));
    EXPECT_TRUE(runUntil([&] { return screenText(terminal).find("stuck-marker") == std::string::npos && screenText(terminal).starts_with("$"); }))
        << "a fresh prompt on a cleared screen:\n" << screenText(terminal);
    ASSERT_TRUE(runUntil([&] { return view->hasFocus(); })) << "the terminal has the keyboard back";
    run("echo selectable");
    const std::optional<int64_t> word = rowStartingWith(terminal, "selectable");
    ASSERT_TRUE(word) << screenText(terminal);
    const QPoint onWord = view->mapTo(window, QPoint(int(view->cellWidth() * 2.5),
                                                     int(view->topInset() + view->cellHeight() * (double(*word - terminal.firstVisibleRow()) + 0.5))));
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, onWord);
    EXPECT_TRUE(runUntil([&] { return terminal.selectedText() == "selectable"; })) << "a double click selects again, reported to no program";

    // The task, chosen in the palette, runs in the terminal.
    openPalette();
    type("greet");
    ASSERT_TRUE(runUntil([&] { return !titles().empty() && titles().front() == "Task: Greet"; })) << ::testing::PrintToString(titles());
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    EXPECT_TRUE(runUntil([&] { return rowStartingWith(terminal, "from-the-42-task").has_value(); }, std::chrono::seconds(15)))
        << screenText(terminal);
}

// The terminal's menu as a right click opens it: "Clear", with "Reset"
// in its place only while Alt is held in the open menu.
TEST_F(TerminalWindowFixture, TheTerminalsMenuOffersResetInClearsPlaceWithAlt)
{
    openBashTerminal();
    QStringList shown, withAlt;
    bool inspected = false;
    const auto visibleTitles = [](QMenu *menu) {
        QStringList titles;
        for (QAction *action : menu->actions())
            if (action->isVisible() && !action->isSeparator()) titles << action->text();
        return titles;
    };
    // The menu runs its own loop: it is read, and closed, from inside it.
    QTimer::singleShot(300, window, [&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *menu = qobject_cast<QMenu *>(top); menu && menu->isVisible()) {
                shown = visibleTitles(menu);
                QTest::keyPress(menu, Qt::Key_Alt, Qt::AltModifier);
                withAlt = visibleTitles(menu);
                QTest::keyRelease(menu, Qt::Key_Alt);
                menu->close();
            }
        inspected = true;
    });
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, view->mapTo(window, view->rect().center()));
    ASSERT_TRUE(runUntil([&] { return inspected; }));
    EXPECT_TRUE(shown.contains("Clear")) << shown.join(", ").toStdString();
    EXPECT_FALSE(shown.contains("Reset")) << "Reset is not a row of its own under Clear: " << shown.join(", ").toStdString();
    EXPECT_TRUE(withAlt.contains("Reset")) << withAlt.join(", ").toStdString();
    EXPECT_FALSE(withAlt.contains("Clear")) << withAlt.join(", ").toStdString();
}

// Settings › Terminal reaches the terminal on screen at once, both ways,
// its tab never shown again: a font picked there draws the rows and sizes
// the grid (the shell hears of the new width), and the system font brings
// the first picture back; with "Use Alt as Meta Key" on, Alt+D deletes the
// word after the caret, and off it types a "d".
TEST_F(TerminalWindowFixture, TheTerminalSettingsReachTheOpenTerminalAtOnce)
{
    openBashTerminal();
    TerminalModel &terminal = session->terminal();
    MonospacedFamilies &families = MonospacedFamilies::shared();
    SettingsWindowController &settings = SettingsWindowController::shared();
    // The store the window reads, as the application's one store is.
    settings.defaults = &defaults;
    struct Restore {
        MonospacedFamilies &families;
        std::set<std::string> installed;
        ~Restore()
        {
            SettingsWindowController::shared().close();
            SettingsWindowController::shared().defaults = nullptr;
            families.setFamilies(installed);
        }
    } restore{families, MonospacedFamilies::thoroughScan()};
    settings.show(SettingsSection::terminal);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings.window()));
    // A second family to pick beside the desktop's monospaced one, once
    // the scan has answered: the tests' fonts hold one monospaced family.
    families.rescan();
    ASSERT_TRUE(runUntil([&] { return families.families() == restore.installed; }));
    families.setFamilies({"DejaVu Sans Mono", "DejaVu Sans"});
    auto *font = settings.window()->findChild<QComboBox *>(QStringLiteral("terminalFontName"));
    auto *meta = settings.window()->findChild<QCheckBox *>(QStringLiteral("terminalOptionAsMeta"));
    ASSERT_TRUE(font && meta);
    ASSERT_TRUE(runUntil([&] { return font->findText(QStringLiteral("DejaVu Sans")) >= 0; }));

    // A line of output, and its first cells as the window shows them (the
    // caret lies on the prompt below).
    run("PS1='$ '");
    run("echo terminal-font-sample");
    const auto sampleInk = [&] {
        const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
        const double ratio = window->devicePixelRatioF();
        const std::optional<int64_t> row = rowStartingWith(terminal, "terminal-font-sample");
        EXPECT_TRUE(row) << screenText(terminal);
        const double top = view->topInset() + double(row.value_or(0) - terminal.firstVisibleRow()) * view->cellHeight();
        const QRect cells(view->mapTo(window, QPoint(0, int(top))), QSize(int(8 * view->cellWidth()), int(view->cellHeight())));
        return shown.copy(QRect(cells.topLeft() * ratio, cells.size() * ratio));
    };
    const auto shellSees = [&] { return terminal.driver().windowSize() == std::pair(terminal.columns(), terminal.rows()); };
    QApplication::processEvents();
    const QImage systemInk = sampleInk();
    const int systemColumns = terminal.columns();
    const double systemCell = view->cellWidth();

    font->setFocus();
    QTest::keyClick(font, Qt::Key_Down);
    ASSERT_EQ(defaults.string("terminalFontName"), "DejaVu Sans");
    QFont picked(QStringLiteral("DejaVu Sans"));
    picked.setPointSizeF(defaults.number("editorFontSize", 12.0));
    const double pickedCell = QFontMetricsF(picked).horizontalAdvance(QLatin1Char('M'));
    ASSERT_NE(pickedCell, systemCell);
    EXPECT_TRUE(runUntil([&] { return view->cellWidth() == pickedCell && terminal.columns() != systemColumns && shellSees(); }))
        << view->cellWidth() << " wide cells, " << terminal.columns() << " columns";
    EXPECT_TRUE(runUntil([&] { return sampleInk() != systemInk; })) << "the rows are drawn in the font";
    EXPECT_TRUE(shownView() == view) << "the terminal was not made again";
    QTest::keyClick(font, Qt::Key_Up);
    ASSERT_EQ(defaults.string("terminalFontName"), "system");
    EXPECT_TRUE(runUntil([&] { return view->cellWidth() == systemCell && terminal.columns() == systemColumns && shellSees(); }));
    EXPECT_TRUE(runUntil([&] { return sampleInk() == systemInk; })) << "in the system font again";

    // Alt+D with the caret at the start of "one two".
    const auto altD = [&] {
        QTest::keyClicks(view, "one two");
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_D, Qt::AltModifier);
        QTest::keyClick(view, Qt::Key_E, Qt::ControlModifier);
    };
    const auto line = [&] { return terminal.emulator().lineText(terminal.emulator().screenTopRow() + terminal.emulator().cursorRow()); };
    const auto endsWith = [&](const std::string &tail) { return runUntil([&] { return line().ends_with(tail); }); };
    const auto clearLine = [&] {
        QTest::keyClick(view, Qt::Key_U, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return !line().ends_with("two"); })) << line();
    };
    ASSERT_FALSE(meta->isChecked());
    QTest::mouseClick(meta, Qt::LeftButton, {}, QPoint(8, meta->height() / 2));
    ASSERT_TRUE(boolDefault(defaults, "terminalOptionAsMeta", false));
    altD();
    EXPECT_TRUE(endsWith("$  two")) << "Alt+D deleted the word: " << line();
    clearLine();
    QTest::mouseClick(meta, Qt::LeftButton, {}, QPoint(8, meta->height() / 2));
    ASSERT_FALSE(boolDefault(defaults, "terminalOptionAsMeta", true));
    altD();
    EXPECT_TRUE(endsWith("$ done two")) << "Alt+D typed a d: " << line();
    clearLine();
}

} // namespace
} // namespace tamb::shell
