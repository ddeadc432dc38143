/*
 * Drives real windows of an application delegate through their folder menu, their close and quit
 * questions, their keys and the choice of the current model. Each fixture test makes windows on
 * temporary folders, acts as a user would, lets the event loop run, and then reads the outcome
 * from the router's models, the stored defaults or the widgets on screen. The delegate and its
 * defaults are shared by all windows of one test, so the order in which windows are made or
 * brought to front matters. Questions and panels that block are answered from a timer, because the
 * code after the call does not run until they close.
 */
#include "shell/AppDelegate.h"
#include "shell/WorkspaceMenu.h"
#include "shell/MenuBarView.h"
#include "shell/WorkspaceWindow.h"
#include "shell/tests/DelegateOnFolder.h"

#include "foundation/DefaultsStore.h"
#include "foundation/testing/TestEnvironment.h"
#include "workspace-tools/FileNode.h"
#include "workspace/AppModel.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace/WorkspaceStore.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtCore/QTimer>
#include "ApplicationLoop.h"
#include <QtTest/QTest>
#include "foundation/testing/EventLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tamb::shell {
namespace {

// `folder`, `defaults` and `delegate` come from DelegateOnFolder, which is built anew for every
// test, so no window or recent folder carries over from one test to the next.
struct MenuFixture : ::testing::Test, DelegateOnFolder {

    MenuFixture() : DelegateOnFolder("menu")
    {
        // The router only asks for a window; this hook is what makes one. The tests that count
        // models after a modifier pick or a key rely on it.
        delegate.router().openNewWindow = [this] { delegate.makeMainWindow(); };
    }

    // Closes `window`, whose close waits for an answer: the question it
    // asks, once the events of the close are in.
    QMessageBox *closeAsking(WorkspaceWindow *window)
    {
        // Becomes null if the window is destroyed while its events run. Without it, a close that
        // wrongly went through would leave findChild() working on a deleted window instead of
        // failing the expectation.
        QPointer<WorkspaceWindow> guarded(window);
        window->close();
        settle();
        EXPECT_TRUE(guarded) << "the close waits for the answer";
        return guarded ? window->findChild<QMessageBox *>() : nullptr;
    }
    // The folder may exist already; the path comes back either way.
    std::string makeFolder(const std::string &name)
    {
        std::filesystem::create_directories(folder + "/" + name);
        return folder + "/" + name;
    }
    // With nullopt the window is left without opening a folder, which is how the tests get an
    // empty one. The window made last is also the one later menu commands act on, so callers
    // choose the order of their calls with care.
    WorkspaceWindow *windowOn(const std::optional<std::string> &path)
    {
        WorkspaceWindow *window = delegate.makeMainWindow();
        if (path) {
            EXPECT_TRUE(window->model()->openFolder(*path));
        }
        return window;
    }
    static void settle()
    {
        // Handling an event can post others, which a single pass may leave behind, so several are
        // made. This does not wait for work that needs time; such results are awaited with
        // runUntil().
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

TEST_F(MenuFixture, EntriesListTheRecentFoldersThatStillExistMarkedByWhereTheyAreShown)
{
    std::vector<std::string> stored;
    for (int i = 0; i < 10; ++i) stored.push_back(makeFolder("f" + std::to_string(i)));
    // Folder 3 is gone and 7 becomes a plain file, so 8 of the 10 stored paths remain, and f4
    // moves up to index 3.
    std::filesystem::remove(stored[3]);
    std::filesystem::remove(stored[7]);
    std::ofstream(stored[7]) << "now a file";
    // The stored list now names the link while the open folders name f1 itself, so the two match
    // only once the link is resolved.
    std::filesystem::create_directory_symlink(stored[1], folder + "/link");
    stored[1] = folder + "/link";
    defaults.setStringArray("recentFolders", stored);
    // The first argument is this window's own folder and the second the folders that windows show.
    // f0 is in both, and being this window's own wins: it is marked as current, not as open
    // elsewhere.
    const std::vector<WorkspaceMenu::Entry> entries =
        WorkspaceMenu::entries(stored[0], std::vector<std::string>{folder + "/f1", stored[0]}, delegate.router(), defaults);
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[0], (WorkspaceMenu::Entry{folder + "/f0", true, false}));
    EXPECT_EQ(entries[1], (WorkspaceMenu::Entry{folder + "/f1", false, true})) << "matched through the link";
    EXPECT_EQ(entries[2], (WorkspaceMenu::Entry{folder + "/f2", false, false}));
    EXPECT_EQ(entries[3].url, folder + "/f4");
}

TEST_F(MenuFixture, TheMenuMarksThisWindowsFolderAndOtherWindowsFolders)
{
    const std::string a = makeFolder("alpha"), b = makeFolder("beta"), c = makeFolder("gamma");
    WorkspaceWindow *here = windowOn(a);
    windowOn(b);
    defaults.setStringArray("recentFolders", {a, b, c});
    // The caller owns the menu that makeMenu() returns, and here it is read without ever being
    // shown.
    std::unique_ptr<QMenu> menu(here->workspaceMenu().makeMenu(*here->model()));
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 5); // three folders, a separator, Open…
    EXPECT_TRUE(actions[0]->isChecked());
    // Qt draws what follows a tab character in the shortcut column, so the mark stands at the
    // right of the row. The row of gamma, which no window shows, has no tab and no second part.
    EXPECT_TRUE(actions[0]->text().startsWith("alpha\t"));
    EXPECT_FALSE(actions[1]->isChecked());
    EXPECT_EQ(actions[1]->toolTip().toStdString(), b + std::string(WorkspaceMenu::openElsewhereSuffix));
    EXPECT_EQ(actions[2]->text(), "gamma");
    EXPECT_TRUE(actions[3]->isSeparator());
    EXPECT_EQ(actions[4]->text(), "Open\u2026");

    // With nothing stored, a row that cannot be chosen takes the place of the folders, so the menu
    // is never without a first action.
    defaults.setStringArray("recentFolders", {});
    std::unique_ptr<QMenu> empty(here->workspaceMenu().makeMenu(*here->model()));
    EXPECT_EQ(empty->actions().front()->text(), "No Recent Folders");
    EXPECT_FALSE(empty->actions().front()->isEnabled());
}

TEST_F(MenuFixture, PickingAFolder)
{
    const std::string a = makeFolder("alpha"), b = makeFolder("beta"), c = makeFolder("gamma");
    WorkspaceWindow *here = windowOn(a), *other = windowOn(b);
    WorkspaceMenuController &menu = here->workspaceMenu();

    // The router still has 2 models afterwards: a folder that another window shows neither
    // replaces this window's folder nor gets a second window.
    menu.openRecent(b, *here->model(), Qt::NoModifier);
    EXPECT_EQ(here->model()->root()->url, AppModel::canonicalURL(a)) << "the other window shows it: this one keeps its folder";
    EXPECT_EQ(delegate.router().models().size(), 2u);

    menu.openRecent(c, *here->model(), Qt::NoModifier);
    EXPECT_EQ(here->model()->root()->url, AppModel::canonicalURL(c)) << "this window switches";

    // By now no window shows alpha, since this one has moved on to gamma. The count going from 2
    // to 3 is therefore due to the modifier alone.
    menu.openRecent(a, *here->model(), Qt::AltModifier);
    settle();
    EXPECT_EQ(delegate.router().models().size(), 3u) << "a modifier opens a new window";

    WorkspaceWindow *empty = windowOn(std::nullopt);
    empty->model()->persistence().restoreLastWorkspace("");
    // Taken after the empty window exists, so an equal count later means the folder went into that
    // window and no further one was made.
    const size_t before = delegate.router().models().size();
    const std::string d = makeFolder("delta");
    menu.openRecent(d, *empty->model(), Qt::NoModifier);
    settle();
    EXPECT_EQ(empty->model()->root()->url, AppModel::canonicalURL(d)) << "an empty window takes the folder";
    EXPECT_EQ(delegate.router().models().size(), before);
    (void)other;
}

TEST_F(MenuFixture, ToggleOpensAFreshMenuAndClosesIt)
{
    WorkspaceWindow *window = windowOn(makeFolder("alpha"));
    window->show();
    settle();
    window->workspaceMenu().toggle();
    ASSERT_NE(window->workspaceMenu().openMenu(), nullptr);
    // Valid only until the next toggle(), which closes the menu. After that the test asks
    // openMenu() again instead of using this pointer.
    QMenu *first = window->workspaceMenu().openMenu();
    EXPECT_TRUE(first->isVisible());
    window->workspaceMenu().toggle();
    settle();
    EXPECT_EQ(window->workspaceMenu().openMenu(), nullptr);
    window->workspaceMenu().toggle();
    EXPECT_NE(window->workspaceMenu().openMenu(), nullptr);
    // Closes the popup again, so that none is open when the fixture takes its windows down.
    window->workspaceMenu().toggle();
    settle();
}

// Switch Workspace's dropdown marks the folders that windows show with a
// drawn window glyph: a frame and a solid title bar at the right end of
// the row, there whatever the fonts hold (a character stood for it before,
// which fonts without it drew as a hollow box).
TEST_F(MenuFixture, TheDropdownDrawsAWindowGlyphOnTheFoldersThatWindowsShow)
{
    const std::string a = makeFolder("alpha"), b = makeFolder("beta"), c = makeFolder("gamma");
    windowOn(b);
    WorkspaceWindow *here = windowOn(a); // made last: the window the menu commands act on
    defaults.setStringArray("recentFolders", {a, b, c});
    here->show();
    settle();
    QAction *switcher = here->menuBarView()->actionFor("switchWorkspace");
    ASSERT_TRUE(switcher);
    // Brings the menu bar's actions up to date with the current window. A disabled action would
    // not run on trigger(), hence the check before it.
    here->menuBarView()->validateAll();
    ASSERT_TRUE(switcher->isEnabled());
    switcher->trigger();
    QMenu *menu = here->workspaceMenu().openMenu();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(tamb::testing::runUntil([&] { return menu->isVisible(); }));
    settle();
    const QImage drawn = menu->grab().toImage();
    // The image counts device pixels and the menu's geometry logical ones, so every coordinate and
    // length is multiplied by this. At a scale of 2, a run of 8 becomes 16 pixels.
    const qreal scale = drawn.devicePixelRatio();
    // Rows of the right end of `row` in which at least 8 pixels in a run
    // stand out from the row's background, as a title bar does.
    const auto solidRows = [&](QAction *action) {
        const QRect row = menu->actionGeometry(action);
        // Sampled in the row itself, near its right edge and at half its height, so that a
        // highlighted row is measured against its own colour. The glyph must not reach this spot,
        // or the comparison turns around.
        const QColor background = drawn.pixelColor(int((row.right() - 2) * scale), int(row.center().y() * scale));
        int solid = 0, longest = 0;
        for (int y = int(row.top() * scale); y <= int(row.bottom() * scale); ++y) {
            int run = 0, best = 0;
            // Covers the strip from 44 to 2 logical pixels before the right edge, where the glyph
            // is drawn; a folder name that reached into it would be measured as well.
            for (int x = int((row.right() - 44) * scale); x <= int((row.right() - 2) * scale); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                // Lightness runs from 0 to 255. The absolute difference serves light and dark
                // themes alike, and the threshold of 60 leaves out faint smoothed edges.
                const int distance = std::abs(pixel.lightness() - background.lightness());
                run = distance > 60 ? run + 1 : 0;
                best = std::max(best, run);
            }
            // Counts rows that follow one another and starts again at zero when one falls short.
            // At scale 1 a frame's line one pixel high gives 1, below the 2 that is asked for, so
            // only a filled bar passes.
            solid = best >= int(8 * scale) ? solid + 1 : 0;
            longest = std::max(longest, solid);
        }
        return longest;
    };
    const QList<QAction *> actions = menu->actions();
    ASSERT_GE(actions.size(), 3);
    EXPECT_GE(solidRows(actions[0]), int(2 * scale)) << "this window's folder";
    EXPECT_GE(solidRows(actions[1]), int(2 * scale)) << "the other window's folder";
    EXPECT_EQ(solidRows(actions[2]), 0) << "a folder no window shows";
    here->workspaceMenu().toggle();
    settle();
}

} // namespace
} // namespace tamb::shell

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/model/TabContent.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace tamb::shell {
namespace {

// The flag picks the wording for a quit (true) or for closing one window (false). Up to three
// names are written out; with five chats the first two are named and the rest counted, 5 - 2 = "3
// more".
TEST(WorkingChatsAlert, TextsForOneAndSeveralChats)
{
    const WorkingChatsAlert one = workingChatsAlert({"Fix the parser"}, false);
    EXPECT_EQ(one.message, "A chat is still working");
    EXPECT_EQ(one.informative,
              "\u201cFix the parser\u201d is working. Closing this window stops that work. The conversation stays in Recent.");
    EXPECT_EQ(one.confirm, "Close Window");
    const WorkingChatsAlert two = workingChatsAlert({"a", "b"}, true);
    EXPECT_EQ(two.message, "2 chats are still working");
    EXPECT_EQ(two.informative, "\u201ca\u201d and \u201cb\u201d are working. Quitting stops that work. The conversations stay in Recent.");
    EXPECT_EQ(two.confirm, "Quit");
    EXPECT_EQ(workingChatsAlert({"a", "b", "c"}, false).informative,
              "\u201ca\u201d, \u201cb\u201d and \u201cc\u201d are working. Closing this window stops that work. The conversations stay in Recent.");
    EXPECT_EQ(workingChatsAlert({"a", "b", "c", "d", "e"}, false).message, "5 chats are still working");
    EXPECT_EQ(workingChatsAlert({"a", "b", "c", "d", "e"}, false).informative,
              "\u201ca\u201d, \u201cb\u201d and 3 more are working. Closing this window stops that work. The conversations stay in Recent.");
}

// A chat of the test's own; the engine's real chats come with it.
struct StubChat final : AssistantTabChat {
    // This title is what the alerts quote, so the tests below look for "chat" in their texts.
    std::string title() const override { return "chat"; }
    std::string persistedSessionID() override { return ""; }
    void endForWorkspaceSwitch() override {}
};

// Adds `count` tabs of one chat to the window's active pane, and makes
// that chat the one that works; the chat is returned to be kept alive.
std::shared_ptr<StubChat> addWorkingChatTabs(AppDelegate &delegate, WorkspaceWindow &window, int count)
{
    auto working = std::make_shared<StubChat>();
    // Only addresses are compared, so the raw pointer is never followed. Keeping the returned chat
    // alive also keeps its address from being taken by another chat.
    delegate.isChatWorking = [chat = working.get()](const AssistantTabChat &each) { return &each == chat; };
    auto pane = window.model()->activePane();
    // A copy of the pane's list, extended and then set as a whole, so the tabs that were there
    // stay in front of the new ones.
    auto tabs = pane->tabs();
    for (int i = 0; i < count; ++i) {
        auto tab = std::make_shared<EditorTab>(TabKind::Assistant);
        // All the new tabs share one chat, yet the question counts tabs: with `count` 2 it speaks
        // of 2 chats.
        tab->assistantState = working;
        tabs.push_back(tab);
    }
    pane->setTabs(tabs);
    return working;
}

TEST_F(MenuFixture, ClosingTheLastWindowWithAWorkingChatAsksAsAQuit)
{
    // Closing the last window ends the application, so it asks as a quit.
    WorkspaceWindow *window = windowOn(makeFolder("alpha"));
    window->show();
    const auto working = addWorkingChatTabs(delegate, *window, 1);
    QPointer<WorkspaceWindow> guarded(window);
    QMessageBox *alert = closeAsking(window);
    ASSERT_NE(alert, nullptr);
    // Built with the quit flag set and the delegate's own number of held seconds, so the
    // comparison follows the text a quit would show at this moment.
    EXPECT_EQ(alert->informativeText().toStdString(), workingChatsAlert({"chat"}, true, delegate.heldSecondsOnQuit()).informative);
    QAbstractButton *cancel = nullptr;
    for (QAbstractButton *button : alert->buttons()) {
        // This label belongs to closing a single window. Its absence shows that the question is
        // the quit's.
        EXPECT_NE(button->text(), "Close Window");
        // Found by its role, so the test does not depend on the wording of the button.
        if (alert->buttonRole(button) == QMessageBox::RejectRole) cancel = button;
    }
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    settle();
    EXPECT_TRUE(guarded) << "Cancel keeps the window";
    EXPECT_EQ(delegate.router().models().size(), 1u);
}

TEST_F(MenuFixture, ClosingAWindowWithAWorkingChatAsksFirst)
{
    // Another window stays open: this close stops the chat's work.
    WorkspaceWindow *other = windowOn(makeFolder("beta"));
    other->show();
    WorkspaceWindow *window = windowOn(makeFolder("alpha"));
    window->show();
    const auto working = addWorkingChatTabs(delegate, *window, 1);
    EXPECT_EQ(delegate.workingChatsAcrossWindows().size(), 1u);

    QPointer<WorkspaceWindow> guarded(window);
    QMessageBox *alert = closeAsking(window);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "A chat is still working");
    QPushButton *confirm = nullptr;
    for (QAbstractButton *button : alert->buttons())
        if (button->text() == "Close Window") confirm = qobject_cast<QPushButton *>(button);
    // Stays null when no button carries the label, which would mean that the close was treated as
    // a quit although another window is open.
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    settle();
    // The pointer is cleared only when the window is destroyed, so this checks more than that it
    // was hidden.
    EXPECT_FALSE(guarded) << "confirmed, it closes without a second question";
    EXPECT_EQ(delegate.router().models().size(), 1u) << "the other window stays";
}

TEST_F(MenuFixture, ApplicationWideKeys)
{
    // Launching provides the first window, and the keys below are sent to the window of the
    // current model.
    delegate.applicationDidFinishLaunching();
    settle();
    ASSERT_FALSE(delegate.router().models().empty());
    auto model = delegate.router().model();
    model->newUntitledTab();
    model->newUntitledTab();
    auto pane = model->activePane();
    ASSERT_GE(pane->tabs().size(), 2u);
    QWidget *target = delegate.windowOf(*model);
    // The event is delivered within the call and straight to the window's widget, so no input
    // focus is needed and the effect can be checked on the next line.
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    };
    press(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(pane->activeTabID(), pane->tabs().front()->id);
    // 9 stands for the last tab however many there are; here the pane may hold as few as two.
    press(Qt::Key_9, Qt::ControlModifier);
    EXPECT_EQ(pane->activeTabID(), pane->tabs().back()->id);

    // One step below the upper limit: the first press reaches 28 and the second has to leave it
    // there.
    defaults.setDouble("editorFontSize", 27);
    press(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(defaults.number("editorFontSize"), 28);
    press(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(defaults.number("editorFontSize"), 28) << "never above 28";

    const size_t windows = delegate.router().models().size();
    press(Qt::Key_QuoteLeft, Qt::ControlModifier | Qt::AltModifier);
    settle();
    ASSERT_EQ(delegate.router().models().size(), windows + 1);
    const auto &opened = delegate.router().models().back();
    // Exactly one tab, so the terminal does not come in addition to an untitled one.
    ASSERT_EQ(opened->panesAndTabs().allTabs().size(), 1u);
    EXPECT_EQ(opened->panesAndTabs().allTabs().front()->kind, TabKind::Terminal) << "a window with a terminal tab";
}

} // namespace
} // namespace tamb::shell

namespace tamb::shell {
namespace {

TEST_F(MenuFixture, QuittingWithAWorkingChatAsksOnItsWindow)
{
    int quits = 0;
    // Counts instead of ending the application, so that the test can go on after a quit and ask
    // for another.
    delegate.quit = [&] { ++quits; };
    windowOn(makeFolder("idle"))->show();
    WorkspaceWindow *busy = windowOn(makeFolder("busy"));
    busy->show();
    // Asked before any chat works, as the baseline: later counts of 1 and 2 are read against this
    // first quit.
    delegate.requestQuit();
    EXPECT_EQ(quits, 1) << "no chat works: at once";

    const auto working = addWorkingChatTabs(delegate, *busy, 2);
    // An ASSERT in here leaves only the lambda, not the test. The counts checked after each call
    // are what show whether the answer took effect.
    const auto answer = [&](const QString &button) {
        delegate.requestQuit();
        settle();
        auto *alert = busy->findChild<QMessageBox *>();
        ASSERT_NE(alert, nullptr) << "asked on the window with the working chats";
        EXPECT_EQ(alert->text(), "2 chats are still working");
        for (QAbstractButton *each : alert->buttons())
            if (each->text() == button) each->click();
        settle();
    };
    answer("Cancel");
    EXPECT_EQ(quits, 1);
    // The cancelled request leaves nothing behind that would answer for this one: the question is
    // asked anew, and only now does the count go up.
    answer("Quit");
    EXPECT_EQ(quits, 2);
}

// Confirming the quit ends the application there and then: no window is
// closed on its own, so the working chat's window does not ask again and
// cannot stop the quit halfway.
TEST_F(MenuFixture, AConfirmedQuitAsksOnceAndEndsTheApplication)
{
    windowOn(makeFolder("idle"))->show();
    WorkspaceWindow *busy = windowOn(makeFolder("busy"));
    busy->show();
    const auto working = addWorkingChatTabs(delegate, *busy, 1);

    // Every question is answered as it comes: the quit's with Quit, any
    // other with Cancel, which would keep its window and the application.
    std::vector<std::string> asked;
    // The application loop below does not return until it ends, so the answers have to come from a
    // timer that fires inside it.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            // Boxes that are not visible are passed over, so a question already answered but not
            // yet deleted is not recorded twice.
            if (!box || !box->isVisible()) continue;
            asked.push_back(box->informativeText().toStdString());
            QAbstractButton *quitButton = nullptr;
            for (QAbstractButton *button : box->buttons())
                if (button->text() == "Quit") quitButton = button;
            // A box without a Quit button is rejected. A window that asked on its own would thus
            // add a second text to `asked` and keep itself open, and both show in the checks
            // below.
            if (quitButton) quitButton->click();
            else box->reject();
        }
    });
    answerer.start(20);
    const std::optional<int> ended = runApplicationLoop([&] { delegate.requestQuit(); });
    answerer.stop();
    EXPECT_EQ(ended, std::optional<int>(0)) << "the application ended";
    ASSERT_EQ(asked.size(), 1u) << "asked once";
    EXPECT_TRUE(asked.front().starts_with("\u201cchat\u201d is working. Quitting stops that work.")) << asked.front();
    EXPECT_TRUE(delegate.terminated());
    // Both windows still being listed shows that the quit did not go through the closing of each
    // one, which is also why both folders are still stored to be reopened.
    EXPECT_EQ(delegate.windowsFrontFirst().size(), 2u) << "no window was closed";
    EXPECT_EQ(defaults.stringArray("openWorkspaces")->size(), 2u) << "both windows come back";
}

} // namespace
} // namespace tamb::shell

#include <QtWidgets/QDialog>

namespace tamb::shell {
namespace {

TEST_F(MenuFixture, ADialogMakesItsOwnersModelCurrentAndAForeignWindowLeavesItAlone)
{
    delegate.applicationDidFinishLaunching();
    settle();
    WorkspaceWindow *first = windowOn(makeFolder("alpha"));
    WorkspaceWindow *second = windowOn(makeFolder("beta"));
    // The second window was made last, so the first has to be brought forward for the dialog to
    // have a change of model to cause.
    first->bringToFront();
    settle();
    ASSERT_EQ(delegate.router().model(), first->model());

    // The parent is what ties the dialog to the second window's model. Being a local, the dialog
    // is destroyed before the fixture's windows are.
    QDialog dialog(second);
    dialog.show();
    dialog.activateWindow();
    settle();
    // Without real activation the delegate gets nothing to react to, so the rest, the foreign
    // window included, is skipped and not failed.
    if (QApplication::activeWindow() != &dialog) GTEST_SKIP() << "this platform does not activate the dialog";
    EXPECT_EQ(delegate.router().model(), second->model());

    // Has no parent and so belongs to no workspace window. The router keeps the last model, but
    // shortcutModel() is null, so shortcuts find no model to act on while this window is active.
    QWidget foreign;
    foreign.show();
    foreign.activateWindow();
    settle();
    EXPECT_EQ(delegate.router().model(), second->model());
    EXPECT_TRUE(delegate.foreignWindowIsActive());
    EXPECT_EQ(delegate.shortcutModel(), nullptr);
}

// The dropdown's "Open…" runs the open panel once the menu is done with
// the key that chose it: the closed menu is deleted meanwhile, and the
// key's handling must not return into it.
TEST_F(MenuFixture, TheDropdownsOpenRunsThePanelAfterTheMenuIsDone)
{
    delegate.applicationDidFinishLaunching();
    settle();
    const std::string chosen = makeFolder("chosen");
    WorkspaceWindow *window = windowOn(std::nullopt);
    window->show();
    settle();
    window->workspaceMenu().toggle();
    // The menu is deleted after it closes, and this pointer then becomes null instead of dangling.
    QPointer<QMenu> menu = window->workspaceMenu().openMenu();
    ASSERT_TRUE(menu);
    // Together these record the order of events: `menuDoneFirst` copies `keyReturned` at the
    // moment the panel is first seen.
    bool keyReturned = false, panelShown = false, menuDoneFirst = false;
    QTimer poll;
    // The panel is modal, so it is found and answered from a timer that also fires while the panel
    // holds the event loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // The timer may fire again while the panel is still closing; the flag makes sure it is
        // answered once.
        if (!panel || panelShown) return;
        panelShown = true;
        menuDoneFirst = keyReturned;
        // The folder, as a user types it into the panel's field; the
        // panel's own listing loads later and has no say in it.
        panel->setDirectory(QString::fromStdString(chosen));
        if (auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) name->setText(QString::fromStdString(chosen));
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // panel's own version still runs.
        static_cast<QDialog *>(panel)->accept();
    });
    poll.start(10);
    // With no row selected, Up goes to the last one, which is "Open…".
    QTest::keyClick(menu, Qt::Key_Up);
    QTest::keyClick(menu, Qt::Key_Return);
    // Reached only when the Return key has been handled completely. Had the panel run inside that
    // handling, the timer would have seen this still false.
    keyReturned = true;
    ASSERT_TRUE(testing::runUntil([&] { return window->model()->root() != nullptr; })) << "the chosen folder opened";
    EXPECT_TRUE(panelShown);
    EXPECT_TRUE(menuDoneFirst) << "the panel ran inside the menu's key handling";
    // Compared without canonicalURL(), so the fixture's folder has to be a canonical path already.
    EXPECT_EQ(window->model()->root()->url, chosen);
}

} // namespace
} // namespace tamb::shell
