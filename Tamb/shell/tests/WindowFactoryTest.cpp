/*
 * Drives real windows made by the application delegate, from opening a folder to closing the last
 * window. The fixture queues a folder with the router, has the delegate make a window that takes
 * it up, and waits for the restore to end before a test touches panes or tabs. Tests then act as a
 * user would, with clicks and keys, or through the window's model, and check views, files on disk
 * and shell processes. Much of the work finishes in later turns of the event loop, so results are
 * polled with runUntil where they may arrive late.
 */
#include "shell/AppDelegate.h"
#include "shell/MenuBarView.h"
#include "shell/WorkspaceWindow.h"
#include "shell/tests/DelegateOnFolder.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/DetailView.h"
#include "window/view/root/EditorColumn.h"
#include "window/view/root/EditorSplit.h"
#include "window/view/root/PaneHostView.h"
#include "terminal/TerminalTab.h"
#include "look/palette/EditorPalette.h"
#include "look/palette/WindowCanvas.h"
#include "editor/host/NativeEditorView.h"
#include "editor/view/EditorTextView.h"

#include "editor/model/EditorTab.h"
#include "foundation/DefaultsStore.h"
#include "foundation/testing/TestEnvironment.h"
#include "terminal/PseudoTerminal.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"
#include "workspace-tools/FileNode.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"
#include "foundation/testing/EventLoop.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// Signal 0 delivers nothing and just asks whether the process exists. The check for a positive pid
// matters because kill reads 0 and negative values as process groups. A process that has exited
// but has not been reaped still counts as alive here.
bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Joins the test base with a delegate on a temporary folder, and replaces the delegate's way out
// so that a test can watch it.
struct FactoryFixture : ::testing::Test, DelegateOnFolder {
    int quits = 0;

    FactoryFixture() : DelegateOnFolder("factory")
    {
        // A request for a new window is met by this same delegate, so the window appears inside
        // the test.
        delegate.router().openNewWindow = [this] { delegate.makeMainWindow(); };
        // Quitting is counted and not carried out, so the test process lives on to check what the
        // last close left behind.
        delegate.quit = [this] { ++quits; };
    }

    // Makes a project with one source file, src/main.c, under the fixture's folder and returns the
    // project's path.
    std::string makeFolder(const std::string &name)
    {
        std::filesystem::create_directories(folder + "/" + name + "/src");
        std::ofstream(folder + "/" + name + "/src/main.c") << "int main(void) { return 0; }\n";
        return folder + "/" + name;
    }
    // A window on the folder, once its remembered tabs are back (the
    // restore lays out the window's panes anew).
    WorkspaceWindow *windowOn(const std::string &path)
    {
        // Queued before the window is made, since the new window takes its folder from the queue.
        // A window made with nothing queued has no folder, which the test on closing tabs relies
        // on.
        delegate.router().enqueueOpen({PendingOpen::Folder{path}});
        WorkspaceWindow *window = delegate.makeMainWindow();
        EXPECT_TRUE(runUntil([&] { return !window->model()->restoring(); }));
        return window;
    }
};

// Follows a folder from the request to the window, its root view, its model and the stored last
// path, then adds a second window to show that the two share no model.
TEST_F(FactoryFixture, AWindowOpensARealFolderInItsRootView)
{
    const std::string project = makeFolder("project");
    WorkspaceWindow *window = windowOn(project);
    ASSERT_TRUE(window->isVisible());
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    ASSERT_TRUE(content) << "the window shows the root view";
    EXPECT_EQ(content->model(), window->model()) << "the view owns the window's model";
    ASSERT_TRUE(window->model()->root());
    EXPECT_EQ(window->model()->root()->url, project);
    EXPECT_EQ(defaults.string("lastRootPath"), project);
    EXPECT_EQ(window->minimumSize(), QSize(440, 280));
    EXPECT_EQ(window->palette().color(QPalette::Window), EditorPalette::background(false)) << "the editor canvas behind everything";
    EXPECT_EQ(delegate.router().model(), window->model()) << "the window's model is the current one";
    ASSERT_EQ(delegate.router().models().size(), 1u);

    // Its pane is hosted in the detail column, and opening a file shows it.
    const Uuid pane = window->model()->activePaneID();
    // The pane's id is read after the restore has ended, since the restore lays out new panes and
    // an earlier id might have no host.
    ASSERT_TRUE(content->detail()->host(pane));
    window->model()->openFile(project + "/src/main.c");
    ASSERT_TRUE(runUntil([&] { return window->model()->activePane()->hasDocument(); }));
    EditorColumn *column = content->detail()->column(pane);
    ASSERT_TRUE(column);
    // The whole list is compared, so the document must be the one layer shown, with nothing left
    // over from the empty pane.
    EXPECT_EQ(column->layers(), std::vector<EditorColumn::Layer>{EditorColumn::Layer::Document});
    // Settled once the document is presented, which may be a turn after
    // the pane holds it.
    EXPECT_TRUE(runUntil([&] { return window->model()->launchOpenSettled(); })) << "the first document ends the launch phase";

    // A second window: its own model, its own request.
    WorkspaceWindow *second = windowOn(makeFolder("other"));
    EXPECT_NE(second->model(), window->model());
    EXPECT_EQ(delegate.router().models().size(), 2u);
    // Closing takes the window's model out of the router, so the count goes from 2 back to 1 while
    // the first window stays open.
    second->close();
    EXPECT_EQ(delegate.router().models().size(), 1u);
}

// Three folder windows: the Window menu of each lists them all by their
// titles, the window it is in checked; choosing another brings that window
// forward with the keyboard where it was in it, and a key typed then lands
// there.
TEST_F(FactoryFixture, TheWindowMenuListsTheOpenWindowsAndBringsTheChosenOneForwardWithItsKeyboard)
{
    std::vector<WorkspaceWindow *> windows;
    // Guarded pointers: a focus holder destroyed in the meantime reads as null and fails an
    // assertion, where a plain pointer would dangle.
    std::vector<QPointer<QWidget>> holders;
    for (const char *name : {"alpha", "beta", "gamma"}) {
        WorkspaceWindow *window = windowOn(makeFolder(name));
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << name;
        // The focus widget belongs to the whole application. Without waiting until it lies in this
        // window, the holder recorded below could still be the previous window's.
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == window; }))
            << name << " takes the keyboard";
        windows.push_back(window);
        holders.emplace_back(QApplication::focusWidget());
    }
    // Reads the window entries as pairs of title and checked mark. The list is emptied at each
    // separator, so what remains is the last group. A doubled ampersand is how menu text writes a
    // literal one, so "a&&b" is read as "a&b".
    const auto listed = [](QMenu *menu) {
        // The items after the menu's last separator.
        std::vector<std::pair<std::string, bool>> items;
        for (QAction *item : menu->actions()) {
            if (item->isSeparator()) items.clear();
            else items.emplace_back(item->text().replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString(), item->isCheckable() && item->isChecked());
        }
        return items;
    };
    // Opens the menu with a click in the middle of its title in the menu bar. The answer is null
    // when there is no such menu or it does not become visible in time.
    const auto openWindowMenu = [](WorkspaceWindow *window) -> QMenu * {
        QMenu *menu = window->menuBarView()->menuTitled("Window");
        if (!menu) return nullptr;
        QMenuBar *bar = window->menuBarView()->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
        return runUntil([&] { return menu->isVisible(); }) ? menu : nullptr;
    };
    // Gamma was opened last and is the active window, so its entry is the one expected to be
    // checked.
    QMenu *menu = openWindowMenu(windows[2]);
    ASSERT_TRUE(menu) << "a click on Window opens its menu";
    const std::vector<std::pair<std::string, bool>> expected = {
        {windows[0]->windowTitle().toStdString(), false}, {windows[1]->windowTitle().toStdString(), false}, {windows[2]->windowTitle().toStdString(), true}};
    EXPECT_EQ(listed(menu), expected) << "each window by its title, the current one checked";

    // Alpha chosen: it comes forward with the keyboard in its own holder.
    QAction *alpha = nullptr;
    for (QAction *item : menu->actions())
        if (item->isCheckable() && item->text().toStdString() == windows[0]->windowTitle().toStdString()) alpha = item;
    ASSERT_TRUE(alpha);
    // The click goes to the item's place in the open menu, so the menu closes and the action fires
    // as they do for a user.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(alpha).center());
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == windows[0]; })) << "alpha is the active window";
    ASSERT_TRUE(holders[0]);
    EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() == holders[0].data(); }))
        << "the keyboard is where it was in alpha, not in " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    QWidget *received = nullptr;
    // Notes the first widget it sees get a key press. It writes through a reference to the
    // variable outside, and returns false so that the key carries on to the widget.
    struct KeyWitness : QObject {
        QWidget *&received;
        explicit KeyWitness(QWidget *&received) : received(received) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress && !received) received = qobject_cast<QWidget *>(watched);
            return false;
        }
    } witness{received};
    holders[0]->installEventFilter(&witness);
    // Sent to the focused window and not to the widget, so Qt chooses the receiver; sending it
    // straight to the holder would prove nothing about the focus.
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Down);
    holders[0]->removeEventFilter(&witness);
    EXPECT_EQ(received, holders[0].data()) << "the typed key lands in alpha's holder";

    // Alpha's own menu checks alpha now.
    menu = openWindowMenu(windows[0]);
    ASSERT_TRUE(menu);
    const std::vector<std::pair<std::string, bool>> fromAlpha = {
        {windows[0]->windowTitle().toStdString(), true}, {windows[1]->windowTitle().toStdString(), false}, {windows[2]->windowTitle().toStdString(), false}};
    EXPECT_EQ(listed(menu), fromAlpha);
    menu->close();
}

// Reads the file afresh on every call, so a poll sees the latest bytes on disk. A file that cannot
// be opened gives an empty string.
std::string fileText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file opened in a window is edited in its pane's live editor and saved
// to disk; a second file in the same pane takes the same editor, and each
// save writes only its own file.
TEST_F(FactoryFixture, AFileOpenedInAWindowTakesTypingAndSaves)
{
    const std::string project = makeFolder("edited");
    std::ofstream(project + "/notes.txt") << "first line\n";
    std::ofstream(project + "/todo.txt") << "later\n";
    WorkspaceWindow *window = windowOn(project);
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    ASSERT_TRUE(content);
    const auto &model = window->model();
    const Uuid paneID = model->activePaneID();

    // One file's round: what is typed at its start and what the file must then hold. "Hello "
    // before "first line" gives "Hello first line".
    struct Row {
        std::string file;
        std::string typed;
        std::string saved;
    };
    const Row rows[] = {
        {"notes.txt", "Hello ", "Hello first line\n"},
        {"todo.txt", "do it ", "do it later\n"},
    };
    NativeEditorView *firstEditor = nullptr;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = project + "/" + row.file;
        model->openFile(path);
        ASSERT_TRUE(runUntil([&] {
            const auto pane = model->activePane();
            return pane && pane->hasDocument() && pane->openedURL() == AppModel::canonicalURL(path) && pane->text() == fileText(path);
        }));
        EditorColumn *column = content->detail()->column(paneID);
        ASSERT_TRUE(column);
        auto *editor = dynamic_cast<NativeEditorView *>(column->contentView());
        ASSERT_TRUE(editor) << "documents are shown in the live editor";
        if (!firstEditor) firstEditor = editor;
        EXPECT_EQ(editor, firstEditor) << "one editor serves every document tab of the pane";
        ASSERT_TRUE(runUntil([&] {
            // The view is brought up to date on each try before its text is compared with the
            // file, so typing does not start on the previous document's text.
            editor->updateNow();
            return editor->textView() && editor->textView()->string().toStdString() == fileText(path);
        })) << "the editor shows the file's text";

        EditorTextView *view = editor->textView();
        view->setFocus();
        // An empty selection at offset 0 puts the caret before the first character, so the typed
        // text goes in front of the old.
        view->selectionManager()->setSelectedRanges({{0, 0}});
        QTest::keyClicks(view, QString::fromStdString(row.typed));
        ASSERT_TRUE(runUntil([&] { return model->activePane()->text() == row.saved; })) << "the pane follows the typing";
        // The pane already has the new text, but the disk must still hold the original until the
        // save below.
        EXPECT_EQ(fileText(path), row.file == "notes.txt" ? "first line\n" : "later\n") << "nothing is written before a save";

        model->saveActiveDocument();
        // The write and the clearing of the dirty mark are awaited separately, since one may be
        // seen before the other.
        EXPECT_TRUE(runUntil([&] { return fileText(path) == row.saved; })) << fileText(path);
        EXPECT_TRUE(runUntil([&] { return !model->activePane()->isDirty(); }));
    }
    EXPECT_EQ(fileText(project + "/notes.txt"), "Hello first line\n") << "the second save leaves the first file alone";
}

// A window with no folder closes with its last tab; a window on a folder
// stays, showing an empty pane.
TEST_F(FactoryFixture, ClosingTheLastTabClosesAWindowOnlyWhenNoFolderIsOpen)
{
    const std::string project = makeFolder("closing");
    WorkspaceWindow *onFolder = windowOn(project);
    onFolder->show();
    const auto &folderModel = onFolder->model();
    folderModel->openFile(project + "/src/main.c");
    ASSERT_TRUE(runUntil([&] { return folderModel->activePane()->hasDocument(); }));
    // Walks a copy of the tab list, because closing a tab changes the pane's own list and would
    // upset a loop running over it.
    for (const auto &tab : std::vector(folderModel->activePane()->tabs())) folderModel->documents().closeTab(tab);
    QPointer<WorkspaceWindow> kept(onFolder);
    // There is nothing to wait for when a window should stay, so two passes of the event loop give
    // a queued close the chance to run before the check.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->isVisible()) << "a window on a folder stays with an empty pane";

    WorkspaceWindow *untitled = delegate.makeMainWindow();
    ASSERT_TRUE(runUntil([&] { return !untitled->model()->restoring(); }));
    untitled->show();
    const auto &model = untitled->model();
    ASSERT_FALSE(model->workspaceRoot());
    // A window without a folder may or may not start with a tab. One is added if there is none,
    // since closing the last tab is what sets off the close.
    if (model->activePane()->tabs().empty()) model->newUntitledTab();
    ASSERT_FALSE(model->activePane()->tabs().empty());
    QPointer<WorkspaceWindow> closing(untitled);
    for (const auto &tab : std::vector(model->activePane()->tabs())) model->documents().closeTab(tab);
    // Either outcome counts as closed: the window object is gone, which clears the guarded
    // pointer, or it still exists but is hidden.
    EXPECT_TRUE(runUntil([&] { return !closing || !closing->isVisible(); })) << "the window without a folder stayed";
}

// Two windows with a shell each: closing one while the other is open ends its shell, while closing
// the last one ends the application and leaves the shell running.
TEST_F(FactoryFixture, ClosingAWindowEndsItsShellQuittingLeavesItToTheKeeper)
{
    if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP();
    // Set before the terminals start, so the test does not depend on the shell of whoever runs it.
    setenv("SHELL", "/bin/bash", 1);
    WorkspaceWindow *first = windowOn(makeFolder("first"));
    WorkspaceWindow *second = windowOn(makeFolder("second"));
    const auto kept = startTerminal(first->model());
    const auto ended = startTerminal(second->model());
    ASSERT_TRUE(kept && kept->started() && ended && ended->started());
    // Both process ids are taken while the shells run, so they can still be checked after the
    // windows have closed.
    const pid_t keptShell = kept->terminal().driver().shellPid();
    const pid_t endedShell = ended->terminal().driver().shellPid();
    ASSERT_TRUE(alive(keptShell) && alive(endedShell));

    second->close();
    // Either sign will do: the process is gone, or the session reports its end, which covers a
    // shell that has exited but still answers to its pid.
    EXPECT_TRUE(runUntil([&] { return !alive(endedShell) || ended->ended(); })) << "a closed window's shell ends";

    // The last window closing is the application's end: the shell stays
    // for the session keeper, and the end saved the session.
    first->close();
    // Two windows have closed by now and one quit is counted, so the closes did not each ask for
    // one.
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(delegate.terminated());
    EXPECT_TRUE(alive(keptShell));
    EXPECT_FALSE(kept->ended());
    // The shell outlived its window on purpose, so the test ends it here and does not leave it
    // running.
    kept->terminate();
}

} // namespace
} // namespace tamb::shell
