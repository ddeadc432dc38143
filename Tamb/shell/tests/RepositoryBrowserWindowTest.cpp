// The repository browser in a real window on repositories made here: the
// navigator's folders, remotes, tags and detached head, its folds (kept
// for the next launch), its filter and menus, its details and its diff.

#include "RepositoryBrowserWindowFixture.h"
#include "EditorWindowFixture.h"
#include "shell/tests/AppearancePicks.h"
#include "foundation/testing/PixelsNear.h"

#include "ApplicationKeysFilter.h"
#include "WindowTestGit.h"
#include "foundation/Dispatch.h"
#include "foundation/Observable.h"
#include "foundation/find/FindState.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TabStopWalk.h"
#include "foundation/testing/ShownText.h"
#include "git/GitCommand.h"
#include "git/GitRepository.h"
#include "git/pane/GitPaneState.h"
#include "git/diff/view/DiffBodyView.h"
#include "git/diff/view/DiffGutterView.h"
#include "git/diff/view/DiffPaneView.h"
#include "git/pane/view/GitBranchNamingCell.h"
#include "git/pane/view/GitChangesListView.h"
#include "git/pane/view/GitHistoryListView.h"
#include "foundation/Clock.h"
#include "repository/view/ColumnResizeHandle.h"
#include "repository/view/RepositoryBackdropView.h"
#include "repository/view/RepositoryNavigatorOutlineView.h"
#include "look/lists/SidebarStyle.h"
#include "repository/view/RepositoryColumnsView.h"
#include "look/fades/FadingBandEffect.h"
#include "foundation/view/MiddleCutLabel.h"
#include "repository/view/RepositoryPanel.h"
#include "repository/view/RepositoryView.h"
#include "repository/view/RepositoryWindowController.h"
#include "shell/MainMenu.h"
#include "shell/MenuBarView.h"
#include "workspace/WindowFrame.h"
#include "look/palette/EditorPalette.h"
#include "settings/AppearancePreference.h"
#include "settings/SettingsModel.h"
#include "settings/appearance/Appearance.h"
#include "settings/view/SettingsPickers.h"
#include "settings/view/SettingsWindowController.h"

#include <algorithm>
#include <QtCore/QTimeZone>
#include <QtGui/QWindow>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QWheelEvent>
#include <QtGui/QTextDocument>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtGui/QPaintEngine>
#include <QtGui/QTextItem>

#include <climits>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <ctime>
#include <fstream>
#include <sstream>

namespace tamb::shell {
namespace {

using tamb::testing::colourDistance;

using tamb::testing::runUntil;
using tamb::testing::runPassesUntil;

std::vector<std::string> titlesOf(QMenu *menu)
{
    std::vector<std::string> titles;
    for (QAction *action : menu->actions()) titles.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return titles;
}

// The titles of the menu a right click on a list's row opens, which it
// then closes.
std::vector<std::string> rowMenuTitles(QAbstractItemView *list, int row)
{
    const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    QMenu *menu = nullptr;
    if (!runUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; })) return {};
    std::vector<std::string> titles = titlesOf(menu);
    menu->close();
    runUntil([&] { return !QApplication::activePopupWidget(); });
    // Offscreen, no window manager hands the activation back.
    list->window()->activateWindow();
    runUntil([&] { return QApplication::activeWindow() == list->window(); });
    return titles;
}

bool hasTitle(const std::vector<std::string> &titles, const std::string &title)
{
    return std::find(titles.begin(), titles.end(), title) != titles.end();
}

// Whether a row is in the tree and every folder above it is open.
bool navigatorItemIsShown(RepositoryView *view, const std::string &id)
{
    RepositoryView::NavigatorItem *item = view->navigatorItemWithID(id);
    if (!item || item->isHidden()) return false;
    for (RepositoryView::NavigatorItem *parent = item->parent(); parent; parent = parent->parent())
        if (!parent->isExpanded()) return false;
    return true;
}

// Whether activating `window` (asynchronous, as on a desktop) made it the
// focus window and then `panel` took the keyboard back.
bool activatesAndComesBack(QWidget *window, QWidget *panel)
{
    bool windowWasActive = false;
    const QMetaObject::Connection watch = QObject::connect(qApp, &QGuiApplication::focusWindowChanged, [&](QWindow *now) {
        if (now && now == window->windowHandle()) windowWasActive = true;
    });
    window->activateWindow();
    const bool back = runUntil([&] { return windowWasActive && QApplication::activeWindow() == panel; });
    QObject::disconnect(watch);
    return back;
}


// Rename… chosen from the menu of a navigator item: its naming field, once
// it has the keyboard; null (and a failure) when it never does.
QLineEdit *renameFromNavigator(RepositoryView *view, const std::string &id)
{
    std::unique_ptr<QMenu> menu(view->menuForItem(view->navigatorItemWithID(id)));
    QAction *rename = menu ? actionTitled(menu, QStringLiteral("Rename\u2026")) : nullptr;
    if (!rename) {
        ADD_FAILURE() << "no Rename\u2026 in the menu of " << id;
        return nullptr;
    }
    rename->trigger();
    if (!runUntil([&] { return view->namingCell() && view->namingCell()->field()->hasFocus(); })) {
        ADD_FAILURE() << "the naming field of " << id << " never took the keyboard";
        return nullptr;
    }
    return view->namingCell()->field();
}


// Every stop Tab reaches in the panel, a commit shown in its details,
// shows that it holds the keyboard: drawn differently while it holds it
// than once Tab moved on.
TEST_F(RepositoryBrowserWindow, EveryStopTabReachesShowsThatItHoldsTheKeyboard)
{
    const tamb::testing::SteadyCarets steady;
    ASSERT_NO_FATAL_FAILURE(openOnAHistoryOf(5));
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    RepositoryView *view = controller()->view();
    ASSERT_TRUE(runUntil([&] { return view->list()->commits().size() == 5 && QApplication::focusWidget() && QApplication::focusWidget()->window() == panel; }))
        << "the panel takes the keyboard";
    // The first commit, which made story.txt, chosen by the keys: its files
    // and its diff show beside the list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    ASSERT_TRUE(runUntil([&] { return window->model()->git().repository().detailTab() && view->detailDiff()->isVisible(); })) << "a commit's details show";
    const tamb::testing::TabStopWalk walk = tamb::testing::walkTabStops(panel);
    EXPECT_EQ(walk.unmarked, std::vector<std::string>{}) << "drawn the same holding the keyboard and not, of "
                                                         << ::testing::PrintToString(walk.walked);
    EXPECT_EQ(walk.unseen, std::vector<std::string>{}) << "holding the keyboard out of sight";
}

TEST_F(RepositoryBrowserWindow, TheNavigatorShowsFoldersRemotesAndTheDetachedHeadAndKeepsItsFolds)
{
    makeHistory(3);
    for (const std::string name : {"feature/login", "feature/logout", "topic"}) runWindowTestGit(project(), {"branch", name});
    runWindowTestGit(project(), {"update-ref", "refs/tags/-x", "HEAD~1"});
    // A remote fetched once: a bare copy that knows main and feature/login.
    runWindowTestGit(folder, {"clone", "-q", "--bare", project(), folder + "/origin.git"});
    runWindowTestGit(folder + "/origin.git", {"branch", "-D", "feature/logout", "topic"});
    runWindowTestGit(project(), {"remote", "add", "origin", folder + "/origin.git"});
    runWindowTestGit(project(), {"fetch", "-q", "origin"});
    RepositoryPanel *panel = presentOnMain();
    ASSERT_TRUE(panel);
    AppModel &model = *window->model();
    RepositoryView *view = controller()->view();
    RepositoryNavigatorOutlineView *navigator = view->navigator();
    ASSERT_TRUE(runUntil([&] {
        return view->navigatorItemWithID("remotes/origin") && view->navigatorItemWithID("branches/feature")
               && view->navigatorItemWithID("tags/-x");
    })) << [&] {
        std::string ids;
        for (RepositoryView::NavigatorItem *item : navigator->allItems()) ids += item->data(RepositoryView::idRole).toString().toStdString() + " ";
        return ids;
    }();

    // The default folds: sections and folders open, Tags and remotes closed.
    const struct {
        std::string id;
        bool open;
    } defaultFolds[] = {{"branches", true}, {"branches/feature", true}, {"tags", false}, {"remotes", true}, {"remotes/origin", false}};
    for (const auto &fold : defaultFolds) EXPECT_EQ(view->navigatorItemWithID(fold.id)->isExpanded(), fold.open) << fold.id;
    EXPECT_EQ(view->navigatorItemWithID("branches/main")->data(RepositoryView::trailingRole).toString(), QString());
    EXPECT_TRUE(view->navigatorItemWithID("branches/main")->font().bold() ||
                view->navigatorItemWithID("branches/main")->font().weight() >= QFont::DemiBold);

    // A click on a remote or folder folds it wherever it lands and selects
    // nothing; the folds go to the window's defaults for this repository.
    const auto click = [&](const std::string &id) {
        RepositoryView::NavigatorItem *item = view->navigatorItemWithID(id);
        QTest::mouseClick(navigator->viewport(), Qt::LeftButton, {}, navigator->visualItemRect(item).center());
    };
    RepositoryView::NavigatorItem *selectedBefore = navigator->currentItem();
    click("remotes/origin");
    EXPECT_TRUE(view->navigatorItemWithID("remotes/origin")->isExpanded());
    click("branches/feature");
    EXPECT_FALSE(view->navigatorItemWithID("branches/feature")->isExpanded());
    click("tags");
    EXPECT_TRUE(view->navigatorItemWithID("tags")->isExpanded());
    EXPECT_EQ(navigator->currentItem(), selectedBefore);
    const std::set<std::string> folds{"remotes/origin", "branches/feature", "tags"};
    EXPECT_EQ(model.git().repository().collapsedNodes(), folds);
    const std::string root = *model.git().repository().root();
    EXPECT_EQ(repoStringSet(root, kRepositoryNavigatorCollapsedKey, defaults), folds);
    EXPECT_TRUE(navigatorItemIsShown(view, "remotes/origin/feature/login"));

    // Menus by row kind.
    {
        std::unique_ptr<QMenu> menu(view->menuForItem(view->navigatorItemWithID("remotes/origin")));
        ASSERT_TRUE(menu);
        EXPECT_EQ(titlesOf(menu.get()), (std::vector<std::string>{"Fetch origin", "Expand All", "Collapse All", "-", "Copy Remote Name"}));
    }
    {
        std::unique_ptr<QMenu> menu(view->menuForItem(view->navigatorItemWithID("remotes/origin/feature/login")));
        ASSERT_TRUE(menu);
        EXPECT_EQ(titlesOf(menu.get()), (std::vector<std::string>{"Check Out as Local Branch", "Compare with Working Tree",
                                                                   "New Branch from Here\u2026", "-", "Copy Branch Name"}));
    }
    {
        std::unique_ptr<QMenu> menu(view->menuForItem(view->navigatorItemWithID("branches/feature")));
        ASSERT_TRUE(menu);
        EXPECT_EQ(titlesOf(menu.get()), (std::vector<std::string>{"Expand All", "Collapse All"}));
        menu->actions().front()->trigger();
        EXPECT_TRUE(view->navigatorItemWithID("branches/feature")->isExpanded());
        // Open is the folder's default: it leaves the set.
        EXPECT_EQ(model.git().repository().collapsedNodes(), (std::set<std::string>{"remotes/origin", "tags"}));
    }
    for (const std::string id : {"branches", "working-copy"}) EXPECT_FALSE(view->menuForItem(view->navigatorItemWithID(id))) << id;
    {
        std::unique_ptr<QMenu> menu(view->menuForItem(view->navigatorItemWithID("branches/main")));
        EXPECT_EQ(titlesOf(menu.get()), (std::vector<std::string>{"New Branch from Here\u2026", "Rename\u2026", "-", "Copy Branch Name"}));
    }

    // The filter narrows the tree as it is typed; Escape clears it.
    view->filterField()->setFocus();
    QTest::keyClicks(view->filterField(), QStringLiteral("LOG"));
    ASSERT_TRUE(runUntil([&] { return !view->navigatorItemWithID("branches/topic"); }));
    EXPECT_TRUE(view->navigatorItemWithID("branches/feature/login"));
    EXPECT_TRUE(view->navigatorItemWithID("branches/feature/logout"));
    EXPECT_FALSE(view->navigatorItemWithID("tags"));
    EXPECT_TRUE(view->navigatorItemWithID("working-copy"));
    QTest::keyClick(view->filterField(), Qt::Key_Escape);
    EXPECT_TRUE(runUntil([&] { return view->navigatorItemWithID("branches/topic") != nullptr; }));
    EXPECT_EQ(model.git().repository().filter(), "");

    // Keys: Right on a branch shows its log in the list, which takes the
    // keyboard; Return on another branch checks it out.
    navigator->setFocus();
    navigator->setCurrentItem(view->navigatorItemWithID("branches/topic"));
    EXPECT_EQ(model.git().repository().scope(), RepositoryState::Scope::ref("topic"));
    QTest::keyClick(navigator, Qt::Key_Right);
    EXPECT_TRUE(runUntil([&] { return view->list()->hasFocus(); }));
    // The tag named like an option shows its own log.
    navigator->setCurrentItem(view->navigatorItemWithID("tags/-x"));
    EXPECT_EQ(model.git().repository().scope(), RepositoryState::Scope::ref("-x"));
    ASSERT_TRUE(runUntil([&] { return view->list()->commits().size() == 2; }));
    EXPECT_EQ(view->list()->commits().front().summary, "change 1");

    // A detached head gets its own row after Working Copy.
    const std::string shortHash = runWindowTestGit(project(), {"rev-parse", "--short", "HEAD~1"});
    runWindowTestGit(project(), {"checkout", "-q", "--detach", "HEAD~1"});
    model.gitPane().refreshBranches();
    ASSERT_TRUE(runUntil([&] { return view->navigatorItemWithID("detached") != nullptr; }));
    EXPECT_EQ(navigator->indexOfTopLevelItem(view->navigatorItemWithID("detached")), 1);
    EXPECT_EQ(view->navigatorItemWithID("detached")->text().toStdString() + "\n", "detached at " + shortHash);

    // The next launch reads the same folds for this repository.
    RepositoryState relaunched;
    relaunched.defaults = &defaults;
    relaunched.setRoot(root);
    EXPECT_EQ(relaunched.collapsedNodes(), (std::set<std::string>{"remotes/origin", "tags"}));
}

// A branch renamed in the navigator is renamed in the history beside it:
// the chip of the commit it points at takes the new name.
TEST_F(RepositoryBrowserWindow, ARenamedBranchsChipInTheHistoryTakesTheNewName)
{
    makeHistory(2);
    runWindowTestGit(project(), {"branch", "topic"});
    RepositoryPanel *panel = presentOnMain();
    ASSERT_TRUE(panel);
    AppModel &model = *window->model();
    RepositoryView *view = controller()->view();
    panel->resize(1300, 800);
    ASSERT_TRUE(runUntil([&] { return model.git().repository().rung() == RepositoryState::Rung::Wide; }));
    const auto headRefs = [&] {
        const auto &commits = model.git().repository().commits();
        return commits.empty() ? std::vector<std::string>{} : commits.front().refs;
    };
    const auto holds = [](const std::vector<std::string> &refs, const std::string &name) {
        return std::find(refs.begin(), refs.end(), name) != refs.end();
    };
    ASSERT_TRUE(runUntil([&] { return holds(headRefs(), "topic") && view->navigatorItemWithID("branches/topic"); }))
        << ::testing::PrintToString(headRefs());
    QLineEdit *field = renameFromNavigator(view, "branches/topic");
    ASSERT_TRUE(field);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("renamed"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return view->navigatorItemWithID("branches/renamed") != nullptr; }, std::chrono::seconds(30)));
    EXPECT_TRUE(runUntil([&] { return holds(headRefs(), "renamed") && !holds(headRefs(), "topic"); }))
        << ::testing::PrintToString(headRefs());
}

// Renaming a branch onto one that exists: git refuses, and the window's
// alert names the rename (not a switch) and shows git's line, which names
// the branch, as typed.
TEST_F(RepositoryBrowserWindow, ARenameOntoAnExistingBranchAlertsUnderItsOwnTitleWithGitsLineAsTyped)
{
    makeHistory(2);
    for (const std::string name : {"topic", "<b>x</b>"}) runWindowTestGit(project(), {"branch", name});
    RepositoryPanel *panel = presentOnMain();
    ASSERT_TRUE(panel);
    AppModel &model = *window->model();
    RepositoryView *view = controller()->view();
    // Wide enough to show the navigator, where the branch is renamed.
    panel->resize(1300, 800);
    ASSERT_TRUE(runUntil([&] { return model.git().repository().rung() == RepositoryState::Rung::Wide; }));
    // The panel has taken the keyboard, as it has when the user clicks in it.
    ASSERT_TRUE(runUntil([&] {
        return view->navigatorItemWithID("branches/topic") && QApplication::activeWindow() == panel && panel->isAncestorOf(QApplication::focusWidget());
    }));
    QLineEdit *field = renameFromNavigator(view, "branches/topic");
    ASSERT_TRUE(field);
    QTest::keyClicks(field, QStringLiteral("<b>x</b>"));
    QTest::keyClick(field, Qt::Key_Return);

    QMessageBox *alert = nullptr;
    ASSERT_TRUE(runUntil([&] { return (alert = shownAlert()) != nullptr; }, std::chrono::seconds(30)));
    EXPECT_EQ(runWindowTestGit(project(), {"branch", "--list", "topic"}), "  topic\n") << "the branch keeps its name";
    auto *title = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    auto *message = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(title && message);
    EXPECT_EQ(testing::shownText(*title).toStdString(), "Couldn\u2019t rename branch");
    ASSERT_TRUE(model.prompts().gitRenameError);
    const QString gitLine = QString::fromStdString(*model.prompts().gitRenameError);
    EXPECT_TRUE(gitLine.contains(QStringLiteral("'<b>x</b>' already exists"))) << gitLine.toStdString();
    EXPECT_EQ(testing::shownText(*message).toStdString(), gitLine.toStdString());
    EXPECT_TRUE(testing::drawsAsTyped(*message, gitLine));
    EXPECT_FALSE(message->openExternalLinks());
    // The alert holds the keyboard on its OK; Return, typed to whatever
    // window has the keyboard, dismisses it, and the keyboard is back in the
    // browser's navigator, where the rename was typed.
    ASSERT_TRUE(runUntil([&] { return QGuiApplication::focusWindow() == alert->windowHandle(); }));
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    EXPECT_TRUE(runUntil([&] { return !model.prompts().gitRenameError && shownAlert() == nullptr; }));
    EXPECT_TRUE(runUntil([&] { return QGuiApplication::focusWindow() == panel->windowHandle() && view->navigator()->hasFocus(); }))
        << "the keyboard stays with " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
}

TEST_F(RepositoryBrowserWindow, TheColumnsFollowThePanelsWidthAndTheKeyboardMovesBetweenThem)
{
    makeHistory(120);
    for (int i = 0; i < 30; ++i) runWindowTestGit(project(), {"tag", "t" + std::to_string(100 + i)});
    runWindowTestGit(project(), {"branch", "topic"});
    ASSERT_NO_FATAL_FAILURE(openOnMain());
    AppModel &model = *window->model();
    RepositoryState &state = model.git().repository();
    appDefaults().remove("repositoryNavigatorWidth");
    appDefaults().remove("repositoryListFraction");
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    RepositoryView *view = controller()->view();
    panel->resize(1300, 700);
    ASSERT_TRUE(runUntil([&] { return state.rung() == RepositoryState::Rung::Wide && view->list()->commits().size() == 120; }));
    RepositoryNavigatorOutlineView *navigator = view->navigator();
    EXPECT_TRUE(navigator->isVisible());
    EXPECT_FALSE(view->scopeBar()->isVisible());
    // Keys typed ahead, as keys queued while the app was busy reach it in
    // one go: each to whatever holds the keyboard as it comes, before
    // anything a key left for the next turn runs.
    const auto typeAhead = [](int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    };
    const auto typeAheadLetters = [](const QString &letters) {
        for (const QChar letter : letters) QTest::keyClicks(QApplication::focusWidget(), QString(letter));
    };
    // Once the turns the keys left have run.
    const auto turnsRan = [&] {
        bool turned = false;
        QTimer::singleShot(0, view, [&] { turned = true; });
        return runUntil([&] { return turned; });
    };
    const auto holder = [] {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : std::string("nothing");
    };
    // A click on a branch gives the navigator the keyboard; → lists the
    // branch and hands the keyboard to the list, ← hands it back.
    RepositoryView::NavigatorItem *topic = view->navigatorItem(RepositoryView::NodeKind::Branch, "topic");
    ASSERT_TRUE(topic);
    QTest::mouseClick(navigator->viewport(), Qt::LeftButton, {}, navigator->visualItemRect(topic).center());
    EXPECT_TRUE(runUntil([&] { return navigator->hasFocus(); }));
    EXPECT_EQ(state.focusedColumn(), RepositoryState::Column::Navigator);
    {
        // Find (Ctrl+F, the application's menu key) in the navigator
        // hands the keyboard to the navigator's filter; Escape there, with
        // nothing to clear, gives it back.
        ApplicationKeysFilter keys{delegate};
        QTest::keyClick(navigator, Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(runUntil([&] { return view->filterField()->hasFocus(); })) << "Find in the navigator focused its filter";
        QTest::keyClick(view->filterField(), Qt::Key_Escape);
        EXPECT_TRUE(runUntil([&] { return navigator->hasFocus(); })) << "Escape in the empty filter gave the navigator the keys back";
    }
    {
        // Right, Ctrl+F and "zeb" typed ahead: Right lists topic and hands
        // the keyboard to the list, Find in the list to the commit search,
        // which takes the letters. Keys typed once those turns have run
        // still land there: "ra" and Return search topic's log for zebra;
        // Escape clears the search, and then gives the list the keys.
        ApplicationKeysFilter keys{delegate};
        typeAhead(Qt::Key_Right);
        typeAhead(Qt::Key_F, Qt::ControlModifier);
        typeAheadLetters(QStringLiteral("zeb"));
        ASSERT_TRUE(turnsRan());
        typeAheadLetters(QStringLiteral("ra"));
        typeAhead(Qt::Key_Return);
        EXPECT_EQ(controller()->searchField()->text(), QStringLiteral("zebra")) << "\"ra\" reached " << holder();
        EXPECT_TRUE(runUntil([&] {
            std::vector<std::string> shown;
            for (const GitCommit &commit : view->list()->commits()) shown.push_back(commit.summary);
            return shown == std::vector<std::string>{"change 100 zebra", "change 50 zebra", "change 0 zebra"};
        })) << view->list()->commits().size() << " listed";
        typeAhead(Qt::Key_Escape);
        ASSERT_TRUE(runUntil([&] { return view->list()->commits().size() == 120; }));
        typeAhead(Qt::Key_Escape);
    }
    EXPECT_TRUE(runUntil([&] { return view->list()->hasFocus(); }));
    EXPECT_EQ(state.scope(), RepositoryState::Scope::ref("topic"));
    EXPECT_EQ(state.focusedColumn(), RepositoryState::Column::List);
    ASSERT_TRUE(runUntil([&] { return view->list()->commits().size() == 120; }));
    QTest::keyClick(view->list(), Qt::Key_Down);
    // Wide, the navigator shows to name a ref: a commit offers both.
    const std::vector<std::string> wideMenu = rowMenuTitles(view->list(), 1);
    EXPECT_TRUE(hasTitle(wideMenu, "New Branch from Here\u2026") && hasTitle(wideMenu, "New Tag Here\u2026"))
        << ::testing::PrintToString(wideMenu);
    view->list()->setFocus();
    {
        // Left, Ctrl+F and "topx" typed ahead: Left hands the keyboard to
        // the navigator, Find in the navigator to its filter, which takes
        // the letters and lists no branch. A key typed once those turns
        // have run still lands in the filter: Backspace leaves "top", and
        // topic is listed again.
        ApplicationKeysFilter keys{delegate};
        typeAhead(Qt::Key_Left);
        typeAhead(Qt::Key_F, Qt::ControlModifier);
        typeAheadLetters(QStringLiteral("topx"));
        ASSERT_TRUE(turnsRan());
        EXPECT_TRUE(runUntil([&] { return !view->navigatorItemWithID("branches/topic") && !view->navigatorItemWithID("branches/main"); }))
            << "the filter took the letters typed ahead: \"" << view->filterField()->text().toStdString() << "\"";
        typeAhead(Qt::Key_Backspace);
        EXPECT_EQ(view->filterField()->text(), QStringLiteral("top")) << "Backspace reached " << holder();
        EXPECT_TRUE(runUntil([&] { return view->navigatorItemWithID("branches/topic") && !view->navigatorItemWithID("branches/main"); }))
            << "the rows of \"" << view->filterField()->text().toStdString() << "\"";
        // Escape clears the filter, and then gives the navigator the keys.
        typeAhead(Qt::Key_Escape);
        EXPECT_TRUE(runUntil([&] { return view->navigatorItemWithID("branches/main") != nullptr; }));
        typeAhead(Qt::Key_Escape);
    }
    EXPECT_TRUE(runUntil([&] { return navigator->hasFocus(); }));

    // A drag of the navigator's boundary by the mouse widens it and is kept.
    ColumnResizeHandle *handle = view->columns()->navigatorHandle();
    ASSERT_TRUE(handle->isVisible());
    const int before = navigator->parentWidget()->width();
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(3, 50));
    QTest::mouseMove(handle, QPoint(33, 50));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(33, 50));
    EXPECT_NEAR(navigator->parentWidget()->width(), before + 30, 1);
    EXPECT_NEAR(appDefaults().number("repositoryNavigatorWidth", 0), before + 29.5, 1);

    // Narrowed while the navigator has the keyboard: the navigator goes,
    // the list takes the keyboard, and the scope bar names the scope and
    // counts the list.
    panel->resize(900, 700);
    ASSERT_TRUE(runUntil([&] { return state.rung() == RepositoryState::Rung::Medium; }));
    EXPECT_FALSE(navigator->isVisible());
    EXPECT_TRUE(runUntil([&] { return view->list()->hasFocus(); }));
    ASSERT_TRUE(view->scopeBar()->isVisible());
    EXPECT_TRUE(view->scopeMenuButton()->text().startsWith(QStringLiteral("topic")));
    EXPECT_TRUE(runUntil([&] { return view->listCountLabel()->text() == QStringLiteral("120 commits"); }))
        << view->listCountLabel()->text().toStdString();
    // Without the navigator no new ref can be named: the commit's menu
    // keeps its copies only.
    const std::vector<std::string> mediumMenu = rowMenuTitles(view->list(), 1);
    EXPECT_TRUE(hasTitle(mediumMenu, "Copy Commit Hash")) << ::testing::PrintToString(mediumMenu);
    EXPECT_FALSE(hasTitle(mediumMenu, "New Branch from Here\u2026") || hasTitle(mediumMenu, "New Tag Here\u2026"))
        << ::testing::PrintToString(mediumMenu);
    view->list()->setFocus();
    // The menu: the working copy, the local branches, the first 20 tags.
    // The tags may still be on their way under load: filled again until
    // they are (the menu is filled at each opening).
    QMenu *menu = view->scopeMenuButton()->menu();
    std::vector<std::string> titles;
    ASSERT_TRUE(runUntil([&] {
        view->fillScopeMenu(menu);
        titles = titlesOf(menu);
        return titles.size() == 2u + 2u + 20u;
    })) << ::testing::PrintToString(titles);
    EXPECT_EQ(titles[0], "Working Copy");
    EXPECT_EQ(titles[1], "-");
    EXPECT_EQ(titles[2], "main");
    EXPECT_EQ(titles[3], "topic");
    menu->actions()[0]->trigger();
    EXPECT_EQ(state.scope(), RepositoryState::Scope::workingCopy());
    EXPECT_TRUE(runUntil([&] { return view->listCountLabel()->text() == QStringLiteral("0 changes"); }))
        << view->listCountLabel()->text().toStdString();

    // Find from the list searches commits; a search that finds nothing
    // says so. The main menu's Find, brought up to date as the application
    // does before a shortcut runs.
    ApplicationKeysFilter keys{delegate};
    state.showScope(RepositoryState::Scope::ref("main"));
    view->list()->setFocus();
    QTest::keyClick(view->list(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return controller()->searchField()->hasFocus(); }));
    QTest::keyClicks(controller()->searchField(), QStringLiteral("no such words"));
    QTest::keyClick(controller()->searchField(), Qt::Key_Return);
    EXPECT_TRUE(runUntil([&] {
        return view->commitsEmptyLabel()->isVisible() && view->commitsEmptyLabel()->text() == QStringLiteral("No matching commits");
    })) << view->commitsEmptyLabel()->text().toStdString();
    controller()->searchField()->clear();
    EXPECT_TRUE(runUntil([&] { return view->list()->isVisible() && view->list()->commits().size() == 120; }));

    // The panel goes no smaller than 720 x 480: the list keeps the detail
    // beside it (the stacked narrow rung is the columns view's own test).
    panel->resize(640, 400);
    EXPECT_EQ(panel->size(), QSize(RepositoryPanel::minimumWidth, RepositoryPanel::minimumHeight));
    ASSERT_TRUE(runUntil([&] { return view->columns()->width() == RepositoryPanel::minimumWidth; }));
    EXPECT_EQ(state.rung(), RepositoryState::Rung::Medium);
    EXPECT_FALSE(view->columns()->narrowSeparator()->isVisible());
    EXPECT_TRUE(view->columns()->listHandle()->isVisible());
    appDefaults().remove("repositoryNavigatorWidth");
}

TEST_F(RepositoryBrowserWindow, TheLogPagesByTwoHundredAndFoldsInCommitsAfterHeadMoves)
{
    makeHistory(257);
    ASSERT_NO_FATAL_FAILURE(openOnMain());
    AppModel &model = *window->model();
    RepositoryState &state = model.git().repository();
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    RepositoryView *view = controller()->view();
    ASSERT_TRUE(runUntil([&] { return state.commits().size() == 200 && !state.isLoadingCommits(); }));
    EXPECT_TRUE(state.commitsHaveMore());
    EXPECT_EQ(state.selectedCommit()->hash, state.commits().front().hash) << "the newest is selected";
    state.loadMoreCommits();
    ASSERT_TRUE(runUntil([&] { return state.commits().size() == 257 && !state.isLoadingCommits(); }));
    EXPECT_FALSE(state.commitsHaveMore());
    EXPECT_EQ(view->list()->commits().size(), 257u);

    // A new commit on the listed branch: one more at the top, the rest and
    // the selection kept.
    const GitCommit chosen = state.commits()[5];
    state.selectCommit(chosen);
    runWindowTestGit(project(), {"commit", "-q", "--allow-empty", "-m", "on top"});
    ASSERT_TRUE(runUntil([&] { return state.commits().size() == 258 && state.commits().front().summary == "on top"; }, std::chrono::seconds(20)))
        << state.commits().size();
    EXPECT_EQ(state.commits()[6].hash, chosen.hash);
    EXPECT_EQ(state.selectedCommit()->hash, chosen.hash);

    // History rewritten: the newest commit is gone, so the fresh page
    // replaces the list, and a selected commit that vanished is let go.
    state.selectCommit(state.commits().front());
    runWindowTestGit(project(), {"reset", "-q", "--hard", "HEAD~3"});
    runWindowTestGit(project(), {"commit", "-q", "--allow-empty", "-m", "rewritten"});
    ASSERT_TRUE(runUntil([&] { return !state.commits().empty() && state.commits().front().summary == "rewritten"; }, std::chrono::seconds(20)))
        << state.commits().size() << " " << (state.commits().empty() ? "" : state.commits().front().summary) << " head "
        << model.gitPane().headSignature().value_or("none");
    EXPECT_EQ(state.commits().size(), 200u);
    EXPECT_TRUE(state.commitsHaveMore());
    EXPECT_FALSE(state.selectedCommit()) << "the selected commit left the history";
}

TEST_F(RepositoryBrowserWindow, TheDetailSplitsACommitsFilesFromItsDiffAtADividerTheMouseMoves)
{
    makeHistory(3);
    ASSERT_NO_FATAL_FAILURE(openOnMain());
    AppModel &model = *window->model();
    RepositoryState &state = model.git().repository();
    appDefaults().remove("repositoryDetailTopFraction");
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    RepositoryView *view = controller()->view();
    panel->resize(1300, 800);
    ASSERT_TRUE(runUntil([&] { return view->list()->commits().size() == 3; }));
    // A commit that changes no file: no file rows, no divider.
    state.selectCommit(view->list()->commits().front());
    ASSERT_TRUE(runUntil([&] { return view->detailPlaceholderLabel()->text() == QStringLiteral("No changes"); }))
        << view->detailPlaceholderLabel()->text().toStdString();
    EXPECT_FALSE(view->filesList()->isVisible());
    EXPECT_FALSE(view->detailHandle()->isVisible());
    // The root commit adds story.txt: one row over the diff, and the
    // divider on their boundary.
    state.selectCommit(view->list()->commits().back());
    ASSERT_TRUE(runUntil([&] { return view->filesList()->isVisible() && view->filesList()->shownRowCount() == 1; }));
    ColumnResizeHandle *handle = view->detailHandle();
    ASSERT_TRUE(runUntil([&] { return handle->isVisible(); }));
    const int header = view->commitHeader()->height();
    const int rowsBefore = view->filesList()->height();
    EXPECT_EQ(rowsBefore, header + 10 + 24 + 8) << "natural sizing: the header, one whole row and the insets";
    EXPECT_EQ(view->filesList()->geometry().top(), view->commitHeader()->geometry().top()) << "the list reaches up behind the header";
    // A click anywhere on the Details row opens the grid and closes it.
    appDefaults().setBool("repositoryShowsCommitMetadata", false);
    const bool shownBefore = view->detailsToggle()->isChecked();
    const QPoint onRow(view->commitHeader()->width() - 30, view->detailsToggle()->geometry().center().y());
    ASSERT_GT(onRow.x(), view->detailsToggle()->geometry().right()) << "beside the label";
    QTest::mouseClick(view->commitHeader(), Qt::LeftButton, {}, onRow);
    EXPECT_NE(view->detailsToggle()->isChecked(), shownBefore);
    EXPECT_TRUE(runUntil([&] { return view->authorLabel() && view->authorLabel()->isVisible() == !shownBefore; }));
    QTest::mouseClick(view->commitHeader(), Qt::LeftButton, {}, onRow);
    EXPECT_EQ(view->detailsToggle()->isChecked(), shownBefore);
    ASSERT_TRUE(runUntil([&] { return view->filesList()->height() == rowsBefore; }));
    EXPECT_NEAR(handle->geometry().center().y(), view->filesList()->geometry().bottom(), 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(40, 3));
    QTest::mouseMove(handle, QPoint(40, 103));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(40, 103));
    EXPECT_GT(appDefaults().number("repositoryDetailTopFraction", 0), 0.12);
    EXPECT_TRUE(runUntil([&] { return std::abs(view->filesList()->height() - (rowsBefore + 100)) <= 2; }))
        << view->filesList()->height();
    QTest::mouseDClick(handle, Qt::LeftButton, {}, QPoint(40, 3));
    EXPECT_DOUBLE_EQ(appDefaults().number("repositoryDetailTopFraction", -1), 0);
    EXPECT_TRUE(runUntil([&] { return view->filesList()->height() == rowsBefore; }));
}

// The darkest ink in a part of a picture (its lightness, 0 to 255).
int darkestInk(const QImage &image, const QRect &area)
{
    int darkest = 255;
    for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), image.height() - 1); ++y)
        for (int x = std::max(area.left(), 0); x <= std::min(area.right(), image.width() - 1); ++x)
            darkest = std::min(darkest, image.pixelColor(x, y).lightness());
    return darkest;
}

TEST_F(RepositoryBrowserWindow, ACommitsFilesPassUnderItsHeaderFaintAndSoft)
{
    makeHistory(2);
    for (int i = 0; i < 30; ++i) std::ofstream(project() + "/file" + std::to_string(10 + i) + ".txt") << "text " << i << "\n";
    runWindowTestGit(project(), {"add", "-A"});
    runWindowTestGit(project(), {"commit", "-q", "-m", "thirty files"});
    ASSERT_NO_FATAL_FAILURE(openOnMain());
    AppModel &model = *window->model();
    RepositoryState &state = model.git().repository();
    appDefaults().setDouble("repositoryDetailTopFraction", 0.6);
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    RepositoryView *view = controller()->view();
    panel->resize(1300, 900);
    GitHistoryListView *list = view->list();
    ASSERT_TRUE(runUntil([&] { return list->commits().size() == 3 && state.rung() == RepositoryState::Rung::Wide; }));
    // A click on the newest commit lists its thirty files.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    GitChangesListView *files = view->filesList();
    ASSERT_TRUE(runUntil([&] { return files->isVisible() && files->shownRowCount() == 30 && !state.isLoadingFiles(); }));
    QWidget *header = view->commitHeader();
    ASSERT_TRUE(runUntil([&] { return header->isVisible() && header->height() > 0 && files->topRoom() == header->height() + 10; }));
    const int below = header->height();
    EXPECT_EQ(files->geometry().top(), header->geometry().top()) << "the list reaches up behind the header";
    EXPECT_GT(files->height(), below + 10 + 24 * 8);
    const auto rowTop = [&](int row) { return files->viewport()->mapTo(files, files->visualRect(files->model()->index(row, 0)).topLeft()).y(); };
    const int first = files->rowOfChange("file10.txt");
    ASSERT_GE(first, 0);
    EXPECT_EQ(rowTop(first), below + 10) << "at the top, the first row starts under the header";
    // The scroller starts 4 points above the room's foot, beside the
    // header's last points, and runs to the list's foot; a press low on
    // its track pages the rows on.
    QScrollBar *scroller = files->verticalScrollBar();
    ASSERT_TRUE(runUntil([&] { return scroller->isVisible() && scroller->maximum() > 0; }));
    EXPECT_EQ(scroller->mapTo(files, QPoint(0, 0)).y(), below + 10 - 4);
    EXPECT_EQ(scroller->mapTo(files, QPoint(0, scroller->height())).y(), files->height());
    QTest::mousePress(scroller, Qt::LeftButton, {}, QPoint(scroller->width() / 2, scroller->height() - 6));
    QTest::mouseRelease(scroller, Qt::LeftButton, {}, QPoint(scroller->width() / 2, scroller->height() - 6));
    EXPECT_TRUE(runUntil([&] { return scroller->value() > 0; }));
    scroller->setValue(0);
    // A window resized lays the list out again: the scroller stays.
    panel->resize(1280, 900);
    ASSERT_TRUE(runUntil([&] { return panel->width() == 1280 && files->width() > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(scroller->mapTo(files, QPoint(0, 0)).y(), files->topRoom() - 4);
    EXPECT_EQ(scroller->mapTo(files, QPoint(0, scroller->height())).y(), files->height());

    // How the rows under the header and 10 points below it are drawn.
    FadingBandEffect *fade = view->filesFade();
    ASSERT_TRUE(fade);
    const double hidden = -files->listMargins().top();
    EXPECT_DOUBLE_EQ(fade->height(), hidden + below + 10);
    ASSERT_EQ(fade->stops().size(), 4u);
    EXPECT_EQ(fade->stops()[1].opacity, 0.2);
    EXPECT_NEAR(fade->stops()[1].location * fade->height(), hidden, 1e-9) << "20 % at the list's top";
    EXPECT_EQ(fade->stops()[2].opacity, 0.5);
    EXPECT_NEAR(fade->stops()[2].location * fade->height(), hidden + below + 2, 1e-9) << "50 % 8 points above the band's foot";
    EXPECT_EQ(fade->stops()[3].opacity, 1);
    ASSERT_TRUE(fade->blur());
    EXPECT_EQ(fade->blur()->maxRadius, 1);
    EXPECT_FALSE(fade->blur()->flipped);

    // The wheel scrolls the rows up under the header.
    const QPoint at(files->viewport()->width() / 2, files->viewport()->height() - 20);
    ASSERT_TRUE(runUntil([&] {
        if (rowTop(first) < -24) return true;
        QWheelEvent wheel(at, files->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(files->viewport(), &wheel);
        return false;
    })) << rowTop(first);
    int under = -1;
    int plain = -1;
    for (int row = 0; row < files->model()->rowCount(); ++row) {
        if (!files->changeAt(row)) continue;
        const int top = rowTop(row);
        if (under < 0 && top >= 4 && top + 24 <= below - 4) under = row;
        if (plain < 0 && top >= below + 10 + 8 && top + 24 <= files->height()) plain = row;
    }
    ASSERT_TRUE(under >= 0 && plain >= 0) << "a row under the header and one below it";
    const QImage pixels = files->grab().toImage();
    const auto nameArea = [&](int row) { return QRect(40, rowTop(row) + 4, 80, 16); };
    const int plainInk = darkestInk(pixels, nameArea(plain));
    const int fadedInk = darkestInk(pixels, nameArea(under));
    EXPECT_LT(plainInk, 120) << "a row below the header drawn";
    EXPECT_GT(fadedInk, plainInk + 60) << "a row under the header faint";

    // The keyboard brings a row it moves to out from under the header,
    // and goes no further up than the first row.
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualRect(files->model()->index(plain, 0)).center());
    ASSERT_TRUE(runUntil([&] { return files->hasFocus() && files->selectedRow() == plain; }));
    for (int step = plain; step >= first; --step) QTest::keyClick(files, Qt::Key_Up);
    EXPECT_EQ(files->selectedRow(), first);
    EXPECT_TRUE(runUntil([&] { return !files->isGliding() && rowTop(first) >= below + 10; })) << rowTop(first);
    EXPECT_EQ(state.selectedFilePath(), std::optional<std::string>("file10.txt"));
    appDefaults().remove("repositoryDetailTopFraction");
}

TEST_F(RepositoryBrowserWindow, AMergeIsReadAgainstItsFirstParentAndARootCommitHasNoParent)
{
    makeHistory(2);
    runWindowTestGit(project(), {"checkout", "-q", "-b", "side"});
    std::ofstream(project() + "/side.txt") << "side\n";
    runWindowTestGit(project(), {"add", "side.txt"});
    runWindowTestGit(project(), {"commit", "-q", "-m", "side work"});
    runWindowTestGit(project(), {"checkout", "-q", "main"});
    std::ofstream(project() + "/main.txt") << "main\n";
    runWindowTestGit(project(), {"add", "main.txt"});
    runWindowTestGit(project(), {"commit", "-q", "-m", "main work"});
    const std::string longAuthor = "Maximiliane Longname-Example <maximiliane.longname@example.com>";
    runWindowTestGit(project(), {"merge", "-q", "--no-ff", "side", "-m", "merge side"},
                     {{"GIT_AUTHOR_NAME", "Maximiliane Longname-Example"},
                      {"GIT_AUTHOR_EMAIL", "maximiliane.longname@example.com"}});
    const std::string firstParent = runWindowTestGit(project(), {"rev-parse", "HEAD^1"}).substr(0, 40);
    ASSERT_NO_FATAL_FAILURE(openOnMain());
    AppModel &model = *window->model();
    RepositoryState &state = model.git().repository();
    appDefaults().setBool("repositoryShowsCommitMetadata", true);
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    RepositoryView *view = controller()->view();
    panel->resize(1300, 800);
    GitHistoryListView *list = view->list();
    ASSERT_TRUE(runUntil([&] { return list->commits().size() == 5; }));
    const auto rowOf = [&](const std::string &summary) {
        for (size_t row = 0; row < list->commits().size(); ++row)
            if (list->commits()[row].summary == summary) return int(row);
        return -1;
    };
    const auto click = [&](const std::string &summary) {
        const int row = rowOf(summary);
        ASSERT_GE(row, 0) << summary;
        list->scrollTo(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        ASSERT_TRUE(runUntil([&] { return state.selectedCommit() && state.selectedCommit()->summary == summary && !state.isLoadingFiles(); }));
    };
    const auto hasRow = [&](const std::string &prefix) {
        const std::vector<std::string> rows = view->metadataRows();
        return std::any_of(rows.begin(), rows.end(), [&](const std::string &row) { return row.starts_with(prefix); });
    };

    // The merge lists what it brought against its first parent, says so,
    // and names that parent alone.
    click("merge side");
    ASSERT_TRUE(runUntil([&] { return view->filesList()->shownRowCount() == 1; }));
    EXPECT_GE(view->filesList()->rowOfChange("side.txt"), 0);
    EXPECT_TRUE(view->notesLabel()->isVisible());
    QTextDocument note;
    note.setHtml(view->notesLabel()->text());
    EXPECT_EQ(note.toPlainText(), QString::fromStdString("merge \u00B7 vs first parent " + firstParent.substr(0, 7)));
    EXPECT_TRUE(hasRow("Parent Hash: " + firstParent)) << ::testing::PrintToString(view->metadataRows());
    const std::vector<std::string> mergeRows = view->metadataRows();
    EXPECT_EQ(std::count_if(mergeRows.begin(), mergeRows.end(), [](const std::string &row) { return row.starts_with("Parent Hash: "); }), 1);

    // The author and the dates give way in their middle as the window
    // narrows, and come back whole when it widens again.
    bool sawWhole = false, sawCut = false;
    for (const int width : {1300, 900, 760, 1300}) {
        SCOPED_TRACE(width);
        panel->resize(width, 800);
        ASSERT_TRUE(runUntil([&] { return panel->width() == width && view->authorLabel() && view->authorLabel()->isVisible(); }));
        QCoreApplication::processEvents();
        std::vector<MiddleCutLabel *> labels;
        for (QLabel *each : panel->findChildren<QLabel *>())
            if (auto *label = dynamic_cast<MiddleCutLabel *>(each)) labels.push_back(label);
        ASSERT_GE(labels.size(), 2) << "the author and the committer date";
        for (MiddleCutLabel *label : labels) {
            if (!label->isVisible()) continue;
            const QString whole = label->wholeText();
            const QString shown = label->text();
            if (label->fontMetrics().horizontalAdvance(whole) <= label->contentsRect().width()) {
                EXPECT_EQ(shown, whole);
                sawWhole |= label == view->authorLabel();
                continue;
            }
            const qsizetype cut = shown.indexOf(QChar(0x2026));
            ASSERT_GT(cut, 0) << shown.toStdString();
            EXPECT_LT(cut, shown.size() - 1) << "cut in the middle: " << shown.toStdString();
            EXPECT_TRUE(whole.startsWith(shown.left(cut)) && whole.endsWith(shown.mid(cut + 1))) << shown.toStdString();
            sawCut |= label == view->authorLabel();
        }
        EXPECT_EQ(view->metadataRows().front(), "Author: " + longAuthor) << "the rows read whole";
        if (width == 1300) {
            EXPECT_EQ(view->authorLabel()->text().toStdString(), longAuthor) << "whole in the wide window";
        }
    }
    EXPECT_TRUE(sawWhole);
    EXPECT_TRUE(sawCut) << "the narrow window cuts the author";
    panel->resize(1300, 800);

    // The root commit: its file added, no parent, no merge note; the file
    // followed from the merge is named as missing here.
    click("change 0 zebra");
    ASSERT_TRUE(runUntil([&] { return view->filesList()->shownRowCount() == 1 && view->filesList()->rowOfChange("story.txt") >= 0; }));
    note.setHtml(view->notesLabel()->text());
    EXPECT_EQ(note.toPlainText(), QStringLiteral("(side.txt not in this commit)"));
    EXPECT_TRUE(hasRow("Commit Hash: "));
    EXPECT_FALSE(hasRow("Parent Hash")) << ::testing::PrintToString(view->metadataRows());
    ASSERT_TRUE(state.detailTab()->diffSpec) << "the added file's diff shows";
    EXPECT_TRUE(state.detailTab()->diffSpec->url.ends_with("/story.txt"));
    appDefaults().remove("repositoryShowsCommitMetadata");
}

TEST(RepositoryViewTexts, DetailPlaceholders)
{
    using Kind = RepositoryScope::Kind;
    using Facts = RepositoryView::DetailFacts;
    const struct {
        Facts facts;
        std::string text;
    } rows[] = {
        {{Kind::WorkingCopy, true, false, false, false, true, false}, "Select a change"},
        {{Kind::Compare, false, false, false, false, true, false}, ""},
        {{Kind::Ref, false, true, true, false, true, false}, "Couldn\u2019t read this commit"},
        {{Kind::Ref, false, false, false, false, true, false}, ""},
        {{Kind::Ref, false, false, true, true, true, false}, ""},
        {{Kind::Ref, false, false, true, false, true, false}, "No changes"},
        {{Kind::Ref, false, false, true, false, false, true}, "Binary file \u2014 no text to diff"},
        {{Kind::Ref, false, false, true, false, false, false}, "Select a file"},
    };
    for (const auto &row : rows) EXPECT_EQ(RepositoryView::detailPlaceholder(row.facts), row.text) << row.text;
}

TEST(RepositoryViewTexts, CommitDates)
{
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(1798651800, QTimeZone::utc()); // 2026-12-30 17:30 UTC
    const struct {
        QLocale locale;
        int offset;
        QString text;
    } rows[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 0, QStringLiteral("December 30, 2026 5:30:00 PM GMT")},
        {QLocale(QLocale::English, QLocale::UnitedStates), 3600, QStringLiteral("December 30, 2026 6:30:00 PM GMT+1")},
        {QLocale(QLocale::English, QLocale::UnitedStates), -(5 * 3600), QStringLiteral("December 30, 2026 12:30:00 PM GMT-5")},
        {QLocale(QLocale::English, QLocale::UnitedStates), 19800, QStringLiteral("December 30, 2026 11:00:00 PM GMT+5:30")},
        {QLocale(QLocale::German, QLocale::Germany), 3600, QStringLiteral("30. Dezember 2026 18:30:00 GMT+1")},
    };
    for (const auto &row : rows) {
        const QDateTime when = utc.toTimeZone(QTimeZone(row.offset));
        EXPECT_EQ(RepositoryView::commitDateText(when, row.locale), row.text) << row.locale.name().toStdString() << " " << row.offset;
    }
}

TEST(RepositoryViewTexts, DeletePrompts)
{
    using RefDelete = RepositoryState::RefDelete;
    const struct {
        RefDelete pending;
        std::string title, message;
    } rows[] = {
        {RefDelete::tag("v1"), "Delete tag \u201Cv1\u201D?", "This deletes it here only. If it was pushed, the next fetch brings it back."},
        {RefDelete::branch("done", true), "Delete branch \u201Cdone\u201D?", "It's merged, so no commits are lost."},
        {RefDelete::branch("wip", false), "Delete branch \u201Cwip\u201D?",
         "Commits only on this branch will be reachable only through the reflog."},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(row.pending.prompt(), row.title);
        EXPECT_EQ(RepositoryView::deleteMessage(row.pending), row.message) << row.title;
    }
}

TEST(RepositoryViewTexts, CountsAndEmptyTexts)
{
    using Scope = RepositoryState::Scope;
    EXPECT_EQ(RepositoryView::listCountText(Scope::workingCopy(), 0, 0, false), "0 changes");
    EXPECT_EQ(RepositoryView::listCountText(Scope::compare("main"), 1, 0, false), "1 change");
    EXPECT_EQ(RepositoryView::listCountText(Scope::workingCopy(), 3, 0, false), "3 changes");
    EXPECT_EQ(RepositoryView::listCountText(Scope::ref("main"), 0, 0, false), "");
    EXPECT_EQ(RepositoryView::listCountText(Scope::ref("main"), 0, 120, true), "120 loaded");
    EXPECT_EQ(RepositoryView::listCountText(Scope::ref("main"), 0, 1, false), "1 commit");
    EXPECT_EQ(RepositoryView::commitListEmptyText(0, true, false, false), std::nullopt) << "loading: no text yet";
    EXPECT_EQ(RepositoryView::commitListEmptyText(0, false, true, true), "No matching commits");
    EXPECT_EQ(RepositoryView::commitListEmptyText(0, false, false, true), "No history");
    EXPECT_EQ(RepositoryView::commitListEmptyText(0, false, false, false), "No commits");
    EXPECT_EQ(RepositoryView::commitListEmptyText(4, false, true, false), std::nullopt);
}

TEST(RepositoryWindowFrame, TheFirstFrameSitsInsideTheWorkspaceWindow)
{
    const struct {
        double width, height;
        WindowRect frame;
    } rows[] = {
        {1600, 1000, {80, 75, 1440, 850}},
        {700, 450, {12, 12, 676, 426}},
        {3000, 2000, {780, 550, 1440, 900}},
        {20, 100, {10, 12, 0, 76}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(RepositoryWindowController::defaultFrame(row.width, row.height), row.frame) << row.width << " x " << row.height;
}


TEST_F(RepositoryBrowserWindow, TheNavigatorsRowsDrawTheirOwnMarksAMergedRowDimAndAMenusRowOutlined)
{
    makeHistory(3);
    runWindowTestGit(project(), {"branch", "done", "HEAD~1"});
    runWindowTestGit(project(), {"checkout", "-q", "-b", "topic"});
    runWindowTestGit(project(), {"commit", "-q", "--allow-empty", "-m", "ahead"});
    runWindowTestGit(project(), {"checkout", "-q", "main"});
    openEditorWindow("story.txt", "one\n");
    AppModel &model = *window->model();
    ManualClock clock;
    model.git().repository().clock = &clock;
    ASSERT_TRUE(runUntil([&] { return model.gitPane().currentBranch() == "main"; }));
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    RepositoryView *view = controller()->view();
    panel->resize(1300, 700);
    RepositoryNavigatorOutlineView *navigator = view->navigator();
    ASSERT_TRUE(runUntil([&] {
        RepositoryView::NavigatorItem *done = view->navigatorItemWithID("branches/done");
        const RepositoryNavigatorCell cell = done ? navigator->cellFor(done) : RepositoryNavigatorCell{};
        return navigator->isVisible() && cell.node && cell.node->isMerged() && view->navigatorItemWithID("branches/topic");
    }));
    RepositoryView::NavigatorItem *done = view->navigatorItemWithID("branches/done");
    RepositoryView::NavigatorItem *topic = view->navigatorItemWithID("branches/topic");
    RepositoryView::NavigatorItem *main = view->navigatorItemWithID("branches/main");
    // No platform triangles or indentation: every row spans the list.
    EXPECT_EQ(navigator->indentation(), 0);
    EXPECT_EQ(navigator->visualItemRect(done).left(), 0);
    EXPECT_EQ(navigator->visualItemRect(done).height(), RepositoryNavigatorCell::rowHeight);
    EXPECT_EQ(RepositoryNavigatorOutlineView::depthOf(done), 1);
    EXPECT_TRUE(navigator->cellFor(main).node->isCurrent);
    // The first row's baseline on the column titles' cap line.
    {
        const double baseline = RepositoryView::columnTitleCapTop(panel->font()) + QFontMetricsF(panel->font()).capHeight();
        const QFontMetricsF row(navigator->fonts().row);
        const QRect first = navigator->visualItemRect(navigator->topLevelItem(0));
        const double drawn = navigator->viewport()->mapTo(navigator, first.topLeft()).y() + row.ascent() +
                             (RepositoryNavigatorCell::rowHeight - std::ceil(row.ascent() + row.descent())) * 0.5;
        EXPECT_GT(navigator->topInset(), 0);
        EXPECT_NEAR(drawn, baseline, 0.5 + 0.5);
        EXPECT_EQ(RepositoryNavigatorOutlineView::topInsetFor(-100, navigator->fonts().row), 0) << "never below 0";
    }

    // The merged branch's name is drawn at half strength beside one that
    // is not merged.
    const auto nameArea = [&](RepositoryView::NavigatorItem *item) {
        const QRect row = navigator->visualItemRect(item);
        return QRect(33, row.top() + 4, 60, row.height() - 8);
    };
    // The rows as the window shows them, over the panel's background.
    const auto navigatorPixels = [&] {
        const QImage whole = controller()->backdrop()->grab().toImage();
        return whole.copy(QRect(navigator->viewport()->mapTo(controller()->backdrop(), QPoint(0, 0)), navigator->viewport()->size()));
    };
    QImage pixels = navigatorPixels();
    const int mergedInk = darkestInk(pixels, nameArea(done));
    const int plainInk = darkestInk(pixels, nameArea(topic));
    EXPECT_LT(plainInk, 90) << "the unmerged name in the label colour";
    EXPECT_GT(mergedInk, plainInk + 50) << "the merged name dimmed";

    // A context menu on a row outlines it in the accent while the menu is
    // open; the selection stays where it was.
    RepositoryView::NavigatorItem *selected = navigator->currentItem();
    const QRect topicRow = navigator->visualItemRect(topic);
    const QPoint onOutline(9, topicRow.center().y());
    const QColor accent = SidebarStyle::accent(navigator->palette());
    EXPECT_GT(colourDistance(pixels.pixelColor(onOutline), accent), 120) << "no outline before the menu";
    // The right button's press selects nothing (its context-menu event
    // below opens the menu).
    const RepositoryScope scopeBefore = model.git().repository().scope();
    QTest::mousePress(navigator->viewport(), Qt::RightButton, {}, topicRow.center());
    QTest::mouseRelease(navigator->viewport(), Qt::RightButton, {}, topicRow.center());
    EXPECT_EQ(navigator->currentItem(), selected);
    EXPECT_EQ(model.git().repository().scope(), scopeBefore);
    QContextMenuEvent request(QContextMenuEvent::Mouse, topicRow.center(), navigator->viewport()->mapToGlobal(topicRow.center()));
    QApplication::sendEvent(navigator->viewport(), &request);
    QWidget *menu = nullptr;
    ASSERT_TRUE(runUntil([&] { return (menu = QApplication::activePopupWidget()) != nullptr; }));
    EXPECT_EQ(navigator->contextID(), "branches/topic");
    pixels = navigatorPixels();
    EXPECT_LT(colourDistance(pixels.pixelColor(onOutline), accent), 120) << "the outline's stroke";
    EXPECT_EQ(navigator->currentItem(), selected);
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_EQ(navigator->contextID(), "");
    pixels = navigatorPixels();
    EXPECT_GT(colourDistance(pixels.pixelColor(onOutline), accent), 120) << "gone with the menu";

    // Folds animate; new rows asked for meanwhile wait for the fold, then
    // come in one reload.
    EXPECT_TRUE(navigator->isAnimated());
    const int reloads = view->navigatorReloads();
    QTest::mouseClick(navigator->viewport(), Qt::LeftButton, {}, navigator->visualItemRect(view->navigatorItemWithID("branches")).center());
    EXPECT_FALSE(view->navigatorItemWithID("branches")->isExpanded());
    model.git().repository().setFilter("do");
    EXPECT_EQ(view->navigatorReloads(), reloads) << "held during the fold";
    EXPECT_TRUE(view->navigatorItemWithID("branches/topic"));
    clock.advance(std::chrono::milliseconds(250));
    EXPECT_TRUE(runUntil([&] { return view->navigatorReloads() == reloads + 1; }));
    EXPECT_FALSE(view->navigatorItemWithID("branches/topic"));
    EXPECT_TRUE(view->navigatorItemWithID("branches/done"));
    model.git().repository().setFilter("");
    EXPECT_TRUE(runUntil([&] { return view->navigatorItemWithID("branches/topic") != nullptr; })) << "no fold: at once";
}

// The navigator is the sidebars' shared list: the arrows walk past the
// section titles, a row revealed in a folded folder opens on the next turn
// (once per scope), and the filter band lies over the last rows, which
// fade and soften under it and scroll clear of it.
TEST_F(RepositoryBrowserWindow, TheNavigatorWalksPastSectionsRevealsARowOnTheNextTurnAndFadesRowsUnderTheFilterBand)
{
    makeHistory(3);
    for (const std::string name : {"feature/a", "feature/b"}) runWindowTestGit(project(), {"branch", name});
    for (int i = 0; i < 30; ++i) runWindowTestGit(project(), {"branch", "branch-number-" + std::string(i < 10 ? "0" : "") + std::to_string(i)});
    RepositoryPanel *panel = presentOnMain();
    ASSERT_TRUE(panel);
    AppModel &model = *window->model();
    RepositoryView *view = controller()->view();
    panel->resize(1300, 700);
    RepositoryNavigatorOutlineView *navigator = view->navigator();
    // The rows as git has them, every branch known to be merged (at main):
    // the merged state comes after the branches, and makes the rows anew.
    ASSERT_TRUE(runUntil([&] {
        if (model.git().repository().rung() != RepositoryState::Rung::Wide || !navigator->isVisible()) return false;
        for (const char *id : {"branches/branch-number-29", "branches/feature/a"}) {
            RepositoryView::NavigatorItem *row = view->navigatorItemWithID(id);
            const RepositoryNode *node = row ? navigator->nodeOf(row) : nullptr;
            if (!node || !node->isMerged()) return false;
        }
        return true;
    }));
    const auto item = [&](const std::string &id) { return view->navigatorItemWithID(id); };
    const auto click = [&](const std::string &id) {
        QTest::mouseClick(navigator->viewport(), Qt::LeftButton, {}, navigator->visualItemRect(item(id)).center());
    };

    // ↓ from Working Copy passes over the Branches title to the first row
    // under it; ↑ comes back over it.
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == panel; }));
    click("working-copy");
    ASSERT_TRUE(runUntil([&] { return navigator->hasFocus(); }));
    ASSERT_EQ(navigator->currentItem(), item("working-copy"));
    QTest::keyClick(navigator, Qt::Key_Down);
    ASSERT_TRUE(navigator->currentItem());
    EXPECT_EQ(navigator->currentItem()->parent(), item("branches")) << "the section title is never selected";
    QTest::keyClick(navigator, Qt::Key_Up);
    EXPECT_EQ(navigator->currentItem(), item("working-copy"));

    // A branch in a folded folder: the folder opens on the next turn, not
    // at once, and the fold the reveal made is kept.
    click("branches/feature");
    ASSERT_FALSE(item("branches/feature")->isExpanded());
    EXPECT_TRUE(model.git().repository().collapsedNodes().contains("branches/feature"));
    model.git().repository().showScope(RepositoryState::Scope::ref("feature/a"));
    EXPECT_FALSE(item("branches/feature")->isExpanded()) << "not at once";
    ASSERT_TRUE(runUntil([&] { return item("branches/feature")->isExpanded() && navigator->currentItem() == item("branches/feature/a"); }));
    EXPECT_FALSE(model.git().repository().collapsedNodes().contains("branches/feature"));
    // Folded again by the user while it stays selected, the folder stays
    // folded when the rows are made anew.
    click("branches/feature");
    ASSERT_FALSE(item("branches/feature")->isExpanded());
    const int reloads = view->navigatorReloads();
    model.git().repository().setFilter("number");
    ASSERT_TRUE(runUntil([&] { return view->navigatorReloads() > reloads && !item("branches/feature/a"); }));
    const int filtered = view->navigatorReloads();
    model.git().repository().setFilter("");
    ASSERT_TRUE(runUntil([&] { return view->navigatorReloads() > filtered && item("branches/feature/a"); }));
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    EXPECT_FALSE(item("branches/feature")->isExpanded()) << "revealed once per scope";

    // The filter band lies over the navigator's foot.
    QWidget *band = view->filterBand();
    EXPECT_EQ(band->height(), RepositoryView::filterBandHeight);
    EXPECT_EQ(band->geometry().bottom(), navigator->geometry().bottom());
    EXPECT_EQ(band->geometry().left(), navigator->geometry().left());
    EXPECT_EQ(band->width(), navigator->width());
    FadingBandEffect *fade = view->navigatorFade();
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->height(), 0) << "nothing fades at the top";
    EXPECT_EQ(fade->bottomHeight(), 43);
    ASSERT_EQ(fade->bottomStops().size(), 2u);
    EXPECT_EQ(fade->bottomStops()[0].opacity, 0.12) << "at the foot";
    EXPECT_EQ(fade->bottomStops()[1].opacity, 0.3) << "at the band's top";
    ASSERT_TRUE(fade->bottomBlur());
    EXPECT_EQ(fade->bottomBlur()->maxRadius, 1);
    EXPECT_TRUE(fade->bottomBlur()->flipped);
    EXPECT_EQ(fade->bottomBlur()->radiusAt(20, 43), 1) << "the whole band at the full radius";

    // At the top, a row wholly under the band is faint beside one above it.
    QTest::keyClick(navigator, Qt::Key_Up, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return navigator->verticalScrollBar()->value() == 0; }));
    const int height = navigator->viewport()->height();
    RepositoryView::NavigatorItem *under = nullptr;
    RepositoryView::NavigatorItem *above = nullptr;
    for (RepositoryView::NavigatorItem *each : navigator->allItems()) {
        const QRect row = navigator->visualItemRect(each);
        const RepositoryNode *node = navigator->nodeOf(each);
        if (row.isEmpty() || !node || node->kind != RepositoryNode::Kind::Branch || each->isHidden()) continue;
        if (row.top() >= height - 43 && row.bottom() < height) under = each;
        if (row.bottom() < height - 60 && row.top() > 40) above = each;
    }
    ASSERT_TRUE(under && above);
    const auto nameArea = [&](RepositoryView::NavigatorItem *row) {
        const QRect rect = navigator->visualItemRect(row);
        return QRect(40, rect.top() + 4, 60, rect.height() - 8);
    };
    const QImage whole = controller()->backdrop()->grab().toImage();
    const QImage pixels = whole.copy(QRect(navigator->viewport()->mapTo(controller()->backdrop(), QPoint(0, 0)), navigator->viewport()->size()));
    const int plainInk = darkestInk(pixels, nameArea(above));
    const int fadedInk = darkestInk(pixels, nameArea(under));
    // Both branches are merged (at main), so both are drawn at half
    // strength; the one under the band fades further.
    EXPECT_LT(plainInk, 160) << "a row above the band drawn";
    EXPECT_GT(fadedInk, plainInk + 50) << "a row under the band faded";

    // At the end, the last row scrolls clear of the band.
    QTest::keyClick(navigator, Qt::Key_Down, Qt::ControlModifier);
    ASSERT_TRUE(navigator->currentItem() && navigator->nodeOf(navigator->currentItem()));
    // By its id: rows made anew meanwhile are new items.
    const std::string lastID = navigator->nodeOf(navigator->currentItem())->id;
    const auto lastBottom = [&] {
        RepositoryView::NavigatorItem *last = item(lastID);
        return last ? navigator->visualItemRect(last).bottom() : height;
    };
    ASSERT_TRUE(runUntil([&] { return lastBottom() < height - RepositoryView::filterBandHeight; })) << lastBottom() << " in " << height;
    EXPECT_NEAR(navigator->verticalScrollBar()->value(), navigator->verticalScrollBar()->maximum(), 2);
}

TEST_F(RepositoryBrowserWindow, TheTitleBandNamesTheFolderAndTheScopeOverARule)
{
    makeHistory(3);
    RepositoryPanel *panel = presentOnMain();
    ASSERT_TRUE(panel);
    AppModel &model = *window->model();
    EXPECT_EQ(RepositoryWindowController::titleFor(std::nullopt), "Repository");
    EXPECT_EQ(RepositoryWindowController::titleFor(std::string("/a/proj/")), "proj");
    ASSERT_TRUE(runUntil([&] { return controller()->subtitleLabel()->text() == QStringLiteral("main (3 commits)"); }))
        << controller()->subtitleLabel()->text().toStdString();
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Repository \u2014 project"));
    EXPECT_EQ(controller()->titleLabel()->text(), QStringLiteral("project"));
    EXPECT_EQ(controller()->searchField()->placeholderText(), QStringLiteral("Search commits"));
    EXPECT_EQ(controller()->searchField()->width(), 220);

    RepositoryBackdropView *backdrop = controller()->backdrop();
    const int inset = int(backdrop->titlebarInset());
    EXPECT_EQ(controller()->titleBand()->geometry(), QRect(0, 0, backdrop->width(), inset));
    EXPECT_EQ(backdrop->hosted()->geometry().top(), inset);
    const QImage whole = backdrop->grab().toImage();
    const QRect title(controller()->titleLabel()->mapTo(backdrop, QPoint(0, 0)), controller()->titleLabel()->size());
    const QRect subtitle(controller()->subtitleLabel()->mapTo(backdrop, QPoint(0, 0)), controller()->subtitleLabel()->size());
    EXPECT_LT(darkestInk(whole, title), 120) << "the title is drawn";
    EXPECT_LT(subtitle.top(), inset);
    EXPECT_GE(subtitle.top(), title.bottom()) << "the subtitle under the title";
    const bool dark = SidebarStyle::isDark(backdrop->palette());
    EXPECT_EQ(whole.pixelColor(backdrop->width() / 2, inset).rgb(), backdrop->palette().color(QPalette::Mid).rgb()) << "the rule";
    EXPECT_EQ(whole.pixelColor(4, inset / 2).rgb(), EditorPalette::background(dark).rgb()) << "the band on the editor background";
}

TEST_F(RepositoryBrowserWindow, AHeldDownArrowListsTheFilesOfTheCommitItStopsOnOnly)
{
    makeHistory(30);
    openEditorWindow("story.txt", "one\n");
    AppModel &model = *window->model();
    RepositoryState &state = model.git().repository();
    ManualClock clock;
    state.clock = &clock;
    ASSERT_TRUE(runUntil([&] { return model.gitPane().currentBranch() == "main"; }));
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    RepositoryView *view = controller()->view();
    GitHistoryListView *list = view->list();
    ASSERT_TRUE(runUntil([&] { return list->commits().size() == 30 && state.selectedCommit() && !state.isLoadingFiles(); }));
    EXPECT_EQ(RepositoryState::fileLoadDelay(0.02), std::chrono::milliseconds(60));
    EXPECT_EQ(RepositoryState::fileLoadDelay(0.1), std::chrono::milliseconds(130));
    EXPECT_EQ(RepositoryState::fileLoadDelay(0.5), std::chrono::milliseconds(250));
    const std::chrono::milliseconds delay = state.fileLoadDelay();
    list->setFocus();
    ASSERT_TRUE(runUntil([&] { return list->hasFocus(); }));
    clock.advance(std::chrono::seconds(1));
    const int started = state.fileScansStarted();

    // Eight steps of a held key, each well within the delay of the last.
    for (int step = 0; step < 8; ++step) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), step > 0);
        QApplication::sendEvent(list, &press);
        clock.advance(delay / 2);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(list, &release);
    EXPECT_EQ(state.selectedCommit()->hash, list->commits()[8].hash);
    EXPECT_EQ(state.fileScansStarted(), started + 1) << "the first step after a pause lists at once, the rest wait";
    EXPECT_TRUE(state.isLoadingFiles());
    clock.advance(delay);
    ASSERT_TRUE(runUntil([&] { return state.fileScansStarted() == started + 2 && !state.isLoadingFiles(); }));
    EXPECT_EQ(state.selectedCommit()->hash, list->commits()[8].hash);
    QTest::qWait(50);
    EXPECT_EQ(state.fileScansStarted(), started + 2) << "one listing for the commit it stopped on";
}

TEST_F(RepositoryBrowserWindow, ThePanelComesBackAtTheFrameTheUserLeft)
{
    makeHistory(2);
    openEditorWindow("story.txt", "one\n");
    appDefaults().setString(RepositoryWindowController::kFrameKey, WindowRect{40, 30, 760, 500}.toString());
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(runUntil([&] { return panel->geometry() == QRect(40, 30, 760, 500); }))
        << panel->geometry().x() << "," << panel->geometry().y() << " " << panel->width() << "x" << panel->height();
    panel->resize(800, 520);
    EXPECT_TRUE(runUntil([&] { return appDefaults().string(RepositoryWindowController::kFrameKey) == WindowRect{40, 30, 800, 520}.toString(); }))
        << appDefaults().string(RepositoryWindowController::kFrameKey).value_or("none");
    appDefaults().remove(RepositoryWindowController::kFrameKey);
}

// The panel takes the keyboard, yet the workspace window stays the main
// window: the front one, whose model the menus act on. Ctrl+Alt+Return and
// Ctrl+Return pressed on the panel's window with the keyboard in the
// detail's diff (whose text takes Return with any modifier) open that diff
// in the workspace window, the first keeping the browser open; neither
// runs the menu's Insert Line Below (Ctrl+Return) in the file behind,
// whose shortcut the workspace window keeps live under its tool window but
// which edits only an editor that holds the keyboard.
TEST_F(RepositoryBrowserWindow, CtrlReturnFromTheDetailsDiffOpensItAndTheWorkspaceStaysTheMainWindow)
{
    makeHistory(3);
    openEditorWindow("story.txt", "one\n");
    // The application's own key handling, held keys among it.
    ApplicationKeysFilter keys{delegate};
    AppModel &model = *window->model();
    RepositoryState &state = model.git().repository();
    ASSERT_TRUE(runUntil([&] { return model.gitPane().currentBranch() == "main"; }));
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    RepositoryView *view = controller()->view();
    panel->resize(1300, 800);
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == panel; }));
    EXPECT_EQ(delegate.windowsFrontFirst().front(), window) << "the workspace window stays in front of the others";
    EXPECT_EQ(delegate.router().model(), window->model()) << "the menus act on the workspace window's model";

    // The root commit adds story.txt: its diff in the detail.
    ASSERT_TRUE(runUntil([&] { return view->list()->commits().size() == 3; }));
    state.selectCommit(view->list()->commits().back());
    ASSERT_TRUE(runUntil([&] { return state.detailTab()->diffSpec && view->detailDiff()->body()->isVisible(); }));
    const DiffSpec shown = *state.detailTab()->diffSpec;
    const auto diffOpened = [&] {
        auto tab = pane->activeTab();
        return tab && tab->kind == TabKind::Diff && tab->diffSpec == shown;
    };
    const std::shared_ptr<EditorTab> story = pane->activeTab();
    ASSERT_TRUE(story);
    const auto fileUntouched = [&] { return pane->textForTab(*story) == "one\n" && !model.tabIsDirty(*story); };
    ASSERT_TRUE(fileUntouched());
    // The menu item of the same chord, as the application validates it
    // before a shortcut runs: the file behind does not hold the keyboard.
    QAction *insertLine = nullptr;
    for (QAction *action : window->findChildren<QAction *>())
        if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Return)) insertLine = action;
    ASSERT_TRUE(insertLine);
    ASSERT_TRUE(window->menuBarView());
    // `keptDown`: only pressed, the key held on (its repeats follow).
    const auto typeIntoDiff = [&](Qt::KeyboardModifiers held, bool keptDown = false) {
        view->detailDiff()->body()->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == view->detailDiff()->body(); }));
        window->menuBarView()->validateAll();
        ASSERT_FALSE(insertLine->isEnabled()) << "the file behind takes no Insert Line Below";
        if (keptDown) QTest::keyPress(panel->windowHandle(), Qt::Key_Return, held);
        else QTest::keyClick(panel->windowHandle(), Qt::Key_Return, held);
    };

    typeIntoDiff(Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil(diffOpened));
    EXPECT_EQ(state.host(), RepositoryState::Host::Window) << "Alt keeps the browser open";
    EXPECT_TRUE(fileUntouched());

    pane->setActiveTabID(story->id);
    ASSERT_FALSE(diffOpened());
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == panel; })) << "the browser kept the keyboard";
    typeIntoDiff(Qt::ControlModifier, true);
    ASSERT_TRUE(runUntil(diffOpened));
    EXPECT_EQ(state.host(), RepositoryState::Host::Absent) << "the browser closes";
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(fileUntouched()) << "no line inserted in the file behind";
    // The keyboard is the workspace window's again, where the diff opened.
    EXPECT_TRUE(runUntil([&] {
        QWidget *focused = QApplication::focusWidget();
        return QGuiApplication::focusWindow() == window->windowHandle() && focused && focused->window() == window;
    })) << "the closed browser left the keyboard nowhere";

    // Held on, the key repeats into the workspace window once the browser
    // has gone. Even with the file in front there, where the menu's Insert
    // Line Below is enabled, a key the browser took is not the file's to
    // repeat.
    model.selectTab(pane, story, true);
    // Once the file's editor has the keyboard.
    ASSERT_TRUE(runUntil([&] {
        window->menuBarView()->validateAll();
        return insertLine->isEnabled();
    }));
    ASSERT_TRUE(runUntil(fileUntouched)) << "the file shown again";
    for (int repeat = 0; repeat < 4; ++repeat) {
        QTest::simulateEvent(window->windowHandle(), false, Qt::Key_Return, Qt::ControlModifier, QString(), true);
        QTest::simulateEvent(window->windowHandle(), true, Qt::Key_Return, Qt::ControlModifier, QString(), true);
        QTest::qWait(30);
    }
    QTest::simulateEvent(window->windowHandle(), false, Qt::Key_Return, Qt::ControlModifier, QString(), false);
    QTest::qWait(30);
    EXPECT_TRUE(fileUntouched()) << "the held key's repeats inserted lines in the file behind";
}

// Hidden and shown again, the browser is the same panel with the same
// view, band and frame, and the workspace window activated from the
// keyboard hands it the keyboard back again.
TEST_F(RepositoryBrowserWindow, ShownAgainTheBrowserIsTheSamePanelAndTakesTheKeyboardBackAgain)
{
    makeHistory(2);
    openEditorWindow("story.txt", "one\n");
    AppModel &model = *window->model();
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    RepositoryView *view = controller()->view();
    QLineEdit *search = controller()->searchField();
    panel->resize(900, 560);
    ASSERT_TRUE(runUntil([&] { return panel->size() == QSize(900, 560); }));
    const QRect frame = panel->geometry();
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == panel; }));
    view->list()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(view->list(), Qt::Key_Escape);
    EXPECT_EQ(model.git().repository().host(), RepositoryState::Host::Absent);
    ASSERT_TRUE(runUntil([&] { return !panel->isVisible() && QApplication::activeWindow() == window; }));

    EXPECT_EQ(present(), panel);
    EXPECT_EQ(controller()->view(), view);
    EXPECT_EQ(controller()->searchField(), search);
    EXPECT_EQ(panel->geometry(), frame);
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == panel; }));
    // No mouse button held: the keyboard comes back to the panel.
    ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
    EXPECT_TRUE(activatesAndComesBack(window, panel));
}

// Opened while nothing in the workspace window held the keyboard (an empty
// mode, say), the panel still hands the window back its activation when
// Escape closes it, so the next shortcut reaches the window.
TEST_F(RepositoryBrowserWindow, EscapeGivesTheWorkspaceWindowBackItsKeyboardEvenWhenNothingInItWasFocused)
{
    makeHistory(2);
    openEditorWindow("story.txt", "one\n");
    if (QWidget *focused = QApplication::focusWidget()) focused->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == panel; }));
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : panel;
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_TRUE(runUntil([&] { return QApplication::activeWindow() == window; }))
        << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : std::string("no window"));
}

// Close (Ctrl+W), pressed in the panel, closes the panel as Escape does:
// the menu's item reads "Close Repository", the editor's tab behind stays
// open, and the keyboard goes back to the editor.
TEST_F(RepositoryBrowserWindow, CtrlWClosesThePanelAndLeavesTheTabBehindIt)
{
    makeHistory(2);
    openEditorWindow("story.txt", "one\n");
    ApplicationKeysFilter keys{delegate};
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == panel; }));
    const MenuEntry &close = *entriesWithAction(delegate.mainMenu(), "closeFile").front();
    EXPECT_EQ(delegate.commands().validate(close).title, "Close Repository");
    const size_t tabs = pane->tabs().size();
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return !panel->isVisible(); })) << "Ctrl+W closed the panel";
    EXPECT_EQ(window->model()->git().repository().host(), RepositoryState::Host::Absent);
    EXPECT_EQ(pane->tabs().size(), tabs) << "and no tab";
    EXPECT_TRUE(runUntil([&] { return QApplication::activeWindow() == window && editor->textView()->hasFocus(); }))
        << "the keyboard is back in the editor";
}

// The workspace window activated from the keyboard (no mouse button held)
// gives the keyboard back to the panel over it; activated by a click, it
// keeps it.
TEST_F(RepositoryBrowserWindow, TheWorkspaceWindowActivatedFromTheKeyboardHandsThePanelTheKeyboardBack)
{
    makeHistory(2);
    openEditorWindow("story.txt", "one\n");
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    RepositoryView *view = controller()->view();
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == panel; }));
    const auto settle = [] {
        for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
    };

    // A press held while the workspace window activates: it stays active.
    QWindow *workspace = window->windowHandle();
    ASSERT_TRUE(workspace);
    const QPoint inside(window->width() / 2, window->height() / 2);
    QTest::mousePress(workspace, Qt::LeftButton, {}, inside);
    ASSERT_NE(QGuiApplication::mouseButtons(), Qt::NoButton);
    window->activateWindow();
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == window; }));
    settle();
    EXPECT_EQ(QApplication::activeWindow(), window) << "a click keeps the keyboard in the workspace window";
    QTest::mouseRelease(workspace, Qt::LeftButton, {}, inside);
    settle();
    EXPECT_TRUE(panel->isVisible());

    // From the keyboard: the panel takes it back, its focus where it was.
    panel->activateWindow();
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == panel; }));
    // The list, which every rung shows (the navigator only the widest),
    // once the history is read: until then the column says what it has.
    ASSERT_TRUE(runUntil([&] { return view->list()->isVisible(); })) << "the history read and listed";
    view->list()->setFocus();
    ASSERT_TRUE(runUntil([&] { return view->list()->hasFocus(); }));
    EXPECT_TRUE(activatesAndComesBack(window, panel));
    EXPECT_TRUE(runUntil([&] { return QApplication::activeWindow() == panel && view->list()->hasFocus(); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : std::string("no focus"));

    // Once the panel is closed, the workspace window keeps the keyboard.
    QTest::keyClick(view->list(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == window; }));
    settle();
    EXPECT_EQ(QApplication::activeWindow(), window);
}

// The detail's diff is drawn as a diff tab is: a click on Dark in Settings
// turns it dark at once, and Ctrl+= in the panel sets its rows in the
// editor's larger type, with the panel open all along.
TEST_F(RepositoryBrowserWindow, TheDetailsDiffFollowsTheLookAndTheEditorsTypeAtOnce)
{
    ApplicationKeysFilter keyFilter{delegate};
    qApp->installEventFilter(&delegate);
    SettingsWindowController &settings = SettingsWindowController::shared();
    settings.defaults = &defaults;
    struct Restore {
        AppDelegate &delegate;
        SettingsWindowController &settings;
        ~Restore()
        {
            qApp->removeEventFilter(&delegate);
            settings.close();
            settings.defaults = nullptr;
            SettingsModel::shared().setAppearance(AppearancePreference::system);
        }
    } restore{delegate, settings};
    ASSERT_FALSE(applicationIsDark()) << "the tests' desktop is light";
    defaults.remove("editorFontSize");

    makeHistory(3);
    RepositoryPanel *panel = presentOnMain();
    ASSERT_TRUE(panel);
    AppModel &model = *window->model();
    panel->resize(1300, 800);
    RepositoryView *view = controller()->view();
    GitHistoryListView *list = view->list();
    ASSERT_TRUE(runUntil([&] { return list->commits().size() == 3 && list->hasFocus(); }));
    // Down to the first commit, which adds story.txt: its one row shows.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    DiffPaneView *diff = view->detailDiff();
    ASSERT_TRUE(runUntil([&] { return diff->isVisible() && diff->body()->isVisible() && !diff->body()->rows().empty(); }))
        << "selected " << (model.git().repository().selectedCommit() ? model.git().repository().selectedCommit()->summary : "none") << ", rows "
        << diff->body()->rows().size() << (diff->isVisible() ? "" : ", no diff shown");

    // What the screen shows of the diff's body: a point below its rows,
    // and the height of the ink of its row's text.
    const auto shownBody = [&] {
        QWidget *body = diff->body()->viewport();
        const QImage all = panel->screen()->grabWindow(panel->winId()).toImage();
        const double ratio = panel->devicePixelRatioF();
        return all.copy(QRect(body->mapTo(panel, QPoint(0, 0)) * ratio, body->size() * ratio));
    };
    const auto backgroundShown = [&] {
        const QImage image = shownBody();
        return image.pixelColor(image.width() / 2, image.height() - 4);
    };
    // How wide the row's text is drawn: from its first ink to its last,
    // against the row's own wash at its right end, inside the wash's rules.
    const auto rowInkWidth = [&] {
        const QImage image = shownBody();
        const std::optional<QRectF> row = diff->body()->rowRect(diff->body()->rows().size() - 1);
        if (!row) return 0;
        const int y0 = std::max(0, int(row->top()) + 3), y1 = std::min(image.height(), int(row->bottom()) - 2);
        if (y0 >= y1) return 0;
        const QColor wash = image.pixelColor(image.width() - 8, (y0 + y1) / 2);
        int left = -1, right = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < image.width() - 8; ++x)
                if (colourDistance(image.pixelColor(x, y), wash) > 100) {
                    if (left < 0 || x < left) left = x;
                    right = std::max(right, x);
                }
        return left < 0 ? 0 : right - left + 1;
    };
    EXPECT_TRUE(runUntil([&] { return backgroundShown().rgb() == EditorPalette::background(false).rgb(); }))
        << "light: " << backgroundShown().name().toStdString();
    // At once: within the few passes of the event loop that follow the
    // step, with nothing after them (a reload, a timer's turn), however
    // long a pass takes on a busy machine.
    const auto atOnce = [&](const std::function<bool()> &shown) {
        int passes = 0;
        runPassesUntil([&] { return shown() || ++passes > 4; });
        return shown();
    };

    AppearancePicker *picker = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAppearancePicker(settings, picker));
    ASSERT_NO_FATAL_FAILURE(clickLook(picker, AppearancePreference::dark));
    EXPECT_TRUE(atOnce([&] { return backgroundShown().rgb() == EditorPalette::background(true).rgb(); }))
        << "after Dark: " << backgroundShown().name().toStdString() << ", a diff tab's is "
        << EditorPalette::background(true).name().toStdString();
    settings.close();
    const int inkBefore = rowInkWidth();
    ASSERT_GT(inkBefore, 3) << "the row's text is drawn";
    // The numbers' column beside the text, as laid out: its width, and
    // where the text begins.
    QWidget *numbers = diff->gutter()->columnWidget();
    const int numbersBefore = numbers->width();
    ASSERT_GT(numbersBefore, 10) << "the numbers' column shows";

    // Ctrl+= where the keyboard is, in the panel: the editor's type grows,
    // and the diff's with it.
    panel->activateWindow();
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == panel && QApplication::focusWidget(); }));
    for (int step = 0; step < 4; ++step) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Equal, Qt::ControlModifier);
    ASSERT_EQ(defaults.number("editorFontSize", 0), 16) << "Ctrl+= made the editor's type larger";
    EXPECT_TRUE(atOnce([&] { return diff->body()->font().pointSizeF() == 16; }))
        << diff->body()->font().pointSizeF();
    EXPECT_TRUE(atOnce([&] { return rowInkWidth() > inkBefore * 1.15; }))
        << "the row's text is drawn " << rowInkWidth() << " pixels wide, as before: " << inkBefore;
    // The numbers' column grew with its font, and the text starts past it:
    // no number is cut or hidden under the text.
    EXPECT_TRUE(atOnce([&] { return numbers->width() > numbersBefore * 1.15; }))
        << "the numbers' column is " << numbers->width() << " pixels wide, as before: " << numbersBefore;
    EXPECT_GE(diff->body()->viewport()->mapTo(panel, QPoint(0, 0)).x(), numbers->mapTo(panel, QPoint(numbers->width(), 0)).x())
        << "the text starts past the numbers";
}

// A checkout made outside moves the browser that shows HEAD's branch to the
// branch checked out; a branch the user picked in the navigator stays.
TEST_F(RepositoryBrowserWindow, TheBrowserFollowsACheckoutMadeOutsideAndKeepsABranchTheUserPicked)
{
    makeHistory(3);
    runWindowTestGit(project(), {"branch", "topic"});
    runWindowTestGit(project(), {"checkout", "-q", "-b", "feature"});
    runWindowTestGit(project(), {"commit", "-q", "--allow-empty", "-m", "on feature"});
    runWindowTestGit(project(), {"checkout", "-q", "main"});
    RepositoryPanel *panel = presentOnMain();
    ASSERT_TRUE(panel);
    AppModel &model = *window->model();
    panel->resize(1300, 700);
    RepositoryView *view = controller()->view();
    QLabel *subtitle = controller()->subtitleLabel();
    const auto newest = [&] { return view->list()->commits().empty() ? std::string() : view->list()->commits().front().summary; };
    ASSERT_TRUE(runUntil([&] { return subtitle->text() == QStringLiteral("main (3 commits)") && newest() == "change 2"; }))
        << subtitle->text().toStdString();

    // Another program checks out feature: the browser shows feature's log.
    runWindowTestGit(project(), {"checkout", "-q", "feature"});
    EXPECT_TRUE(runUntil([&] { return subtitle->text() == QStringLiteral("feature (4 commits)") && newest() == "on feature"; }))
        << subtitle->text().toStdString() << ", newest " << newest();
    // And back: it follows again.
    runWindowTestGit(project(), {"checkout", "-q", "main"});
    EXPECT_TRUE(runUntil([&] { return subtitle->text() == QStringLiteral("main (3 commits)") && newest() == "change 2"; }))
        << subtitle->text().toStdString() << ", newest " << newest();

    // The user picks topic in the navigator; a checkout outside leaves it.
    RepositoryNavigatorOutlineView *navigator = view->navigator();
    RepositoryView::NavigatorItem *topic = nullptr;
    ASSERT_TRUE(runUntil([&] { return (topic = view->navigatorItem(RepositoryView::NodeKind::Branch, "topic")) != nullptr; }));
    QTest::mouseClick(navigator->viewport(), Qt::LeftButton, {}, navigator->visualItemRect(topic).center());
    ASSERT_TRUE(runUntil([&] { return subtitle->text() == QStringLiteral("topic (3 commits)"); })) << subtitle->text().toStdString();
    RepositoryState &state = model.git().repository();
    const int shownBefore = state.dataGeneration();
    runWindowTestGit(project(), {"checkout", "-q", "feature"});
    // The browser was brought up to date for the move of HEAD.
    ASSERT_TRUE(runUntil([&] {
        return model.gitPane().currentBranch() == "feature" && state.dataGeneration() > shownBefore && !state.isLoadingCommits() &&
               state.commitCount();
    }));
    EXPECT_EQ(subtitle->text(), QStringLiteral("topic (3 commits)"));
    EXPECT_EQ(newest(), "change 2");
}

// A paint device that keeps the text drawn on it, run by run, and
// nothing else: what a view's painting puts on the screen as text.
class DrawnTextRecorder final : public QPaintDevice {
public:
    QPaintEngine *paintEngine() const override { return &m_engine; }
    const QStringList &texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return 4000;
        case PdmHeight: return 4000;
        case PdmWidthMM: return 1000;
        case PdmHeightMM: return 1000;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    struct Engine final : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawRects(const QRectF *, int) override {}
        void drawLines(const QLineF *, int) override {}
        void drawEllipse(const QRectF &) override {}
        void drawTextItem(const QPointF &, const QTextItem &item) override { texts << item.text(); }
        Type type() const override { return QPaintEngine::User; }
        QStringList texts;
    };
    mutable Engine m_engine;
};

// Commit subjects, bodies, names and refs come from the repository: a
// right-to-left override in one would reorder what the history and the
// detail draw after it ("fix\u202Etxt.exe" reads "fixexe.txt"), so each
// is drawn with the control as a visible escape, nowhere as itself.
TEST_F(RepositoryBrowserWindow, BidirectionalControlsFromTheRepositoryAreDrawnAsEscapes)
{
    const std::string rlo = "\u202E";
    std::filesystem::create_directories(project());
    runWindowTestGit(project(), {"init", "-q"});
    std::ofstream(project() + "/story.txt") << "one\n";
    runWindowTestGit(project(), {"add", "-A"});
    runWindowTestGit(project(), {"commit", "-q", "-m", "first"});
    std::ofstream(project() + "/story.txt") << "two\n";
    runWindowTestGit(project(), {"add", "-A"});
    runWindowTestGit(project(), {"-c", "user.name=Eve" + rlo + "live", "-c", "user.email=eve@example.com", "commit", "-q", "-m",
                                 "fix" + rlo + "txt.exe\n\nbody" + rlo + "line"},
                     {{"GIT_COMMITTER_NAME", "Mal" + rlo + "lam"}});
    runWindowTestGit(project(), {"branch", "topic" + rlo + "cipot"});
    runWindowTestGit(project(), {"tag", "v1" + rlo + "1v"});
    openEditorWindow("story.txt", "two\n");
    AppModel &model = *window->model();
    ASSERT_TRUE(runUntil([&] { return model.gitPane().currentBranch() == "main"; }));
    RepositoryPanel *panel = present();
    ASSERT_TRUE(panel);
    // Wide enough for the navigator.
    panel->resize(1300, 800);
    ASSERT_TRUE(runUntil([&] { return model.git().repository().rung() == RepositoryState::Rung::Wide; }));
    RepositoryView *view = controller()->view();
    GitHistoryListView *list = view->list();
    ASSERT_TRUE(runUntil([&] { return list->commits().size() == 2; }));
    // The newest commit, picked by a click on its row: the detail shows it,
    // and a click on "Details" its people and refs.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_TRUE(runUntil([&] { return view->summaryLabel()->isVisible() && view->summaryLabel()->text().contains(QStringLiteral("fix")); }));
    if (!view->detailsToggle()->isChecked()) QTest::mouseClick(view->detailsToggle(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return view->detailsToggle()->isChecked() && !view->metadataRows().empty(); }));

    DrawnTextRecorder drawn;
    panel->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    const QString all = drawn.texts().join(QLatin1Char('\n'));
    for (const QChar control : {QChar(0x202A), QChar(0x202B), QChar(0x202C), QChar(0x202D), QChar(0x202E), QChar(0x2066), QChar(0x2067),
                                QChar(0x2068), QChar(0x2069)})
        EXPECT_FALSE(all.contains(control)) << "a control is drawn as itself:\n" << all.toStdString();
    // Each place draws the escape instead: the row's subject and authors,
    // the header's subject and body, the people, the chips and the
    // navigator's branch and tag.
    for (const char *shown : {"fix\\u{202E}txt.exe", "body\\u{202E}line", "Eve\\u{202E}live", "Mal\\u{202E}lam", "topic\\u{202E}cipot",
                              "v1\\u{202E}1v"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(shown))) << shown << " is not drawn:\n" << all.toStdString();
}

} // namespace
} // namespace tamb::shell

namespace tamb::shell {
namespace {

// A long commit message takes at most six lines of the header: the sixth
// ends in an ellipsis and the lines after it are not drawn, so the files
// and the diff below keep their room; a short one shows whole.
TEST_F(RepositoryBrowserWindow, ACommitsBodyShowsAtMostSixLines)
{
    commitStory("one\n", "short\n\nbody line A\nbody line B");
    std::string message = "long\n";
    for (int line = 1; line <= 17; ++line) message += "\nbody line " + std::to_string(line);
    commitStory("two\n", message);
    RepositoryView *view = openBrowserOnTheProject("two\n", 2);
    ASSERT_TRUE(view);
    RepositoryPanel *panel = controller()->panel();
    GitHistoryListView *list = view->list();

    struct Row {
        const char *name;
        int row;
        std::vector<std::string> drawn, notDrawn;
    };
    const std::vector<Row> rows{
        {"the long message", 0, {"body line 1", "body line 5", "body line 6\u2026"}, {"body line 7", "body line 17"}},
        {"the short message", 1, {"body line A", "body line B"}, {"body line B\u2026"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row.row, 0)).center());
        ASSERT_TRUE(runUntil([&] { return view->bodyLabel()->isVisible() && view->bodyLabel()->fullText().contains(QString::fromStdString(row.drawn.front())); }));
        QApplication::processEvents();
        DrawnTextRecorder drawn;
        panel->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        const QString all = drawn.texts().join(QLatin1Char('\n'));
        for (const std::string &text : row.drawn)
            EXPECT_TRUE(all.contains(QString::fromStdString(text))) << text << " is not drawn:\n" << all.toStdString();
        for (const std::string &text : row.notDrawn)
            EXPECT_FALSE(all.contains(QString::fromStdString(text))) << text << " is drawn:\n" << all.toStdString();
        const double line = QFontMetricsF(view->bodyLabel()->font()).lineSpacing();
        EXPECT_LE(view->bodyLabel()->height(), int(std::ceil(6 * line)) + 2) << "six lines at most";
    }
}

// The first time the details' diff shows after a launch, its pill holds
// its counts and its base whole: "+1 −1 vs" and the seven characters of
// the hash, none of them cut.
TEST_F(RepositoryBrowserWindow, TheDiffsPillHoldsItsCountsAndBaseTheFirstTime)
{
    commitStory("one\n", "first");
    commitStory("two\n", "second");
    const std::string parent = runWindowTestGit(project(), {"rev-parse", "--short=7", "HEAD~1"}).substr(0, 7);
    RepositoryView *view = openBrowserOnTheProject("two\n", 2);
    ASSERT_TRUE(view);
    DiffPaneView *diff = view->detailDiff();
    ASSERT_TRUE(diff);
    ASSERT_TRUE(runUntil([&] { return diff->pill()->isVisible() && diff->baseLabel()->text() == QString::fromStdString(parent); }))
        << diff->baseLabel()->text().toStdString() << " for " << parent;
    QApplication::processEvents();
    for (QLabel *label : {diff->countsLabel(), diff->versusLabel(), diff->baseLabel()}) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(label->width(), label->sizeHint().width()) << "the label has the room its text needs";
        const QRect shown = QRect(label->mapTo(diff->pill(), QPoint(0, 0)), label->size());
        EXPECT_TRUE(diff->pill()->rect().contains(shown)) << "inside the pill";
    }
}

} // namespace
} // namespace tamb::shell
