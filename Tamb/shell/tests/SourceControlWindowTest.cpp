// The sidebar's source-control mode in a real window on a repository made
// here: the changes list, its staged-state boxes acting on the real index,
// the heading menu, a row opening its diff, and the commit box committing
// with Ctrl+Return.

#include "EditorWindowFixture.h"
#include "WidgetPixelsNear.h"
#include "shell/tests/RowMenuFixture.h"
#include "window/view/chrome/WindowServices.h"
#include <QtGui/QPainter>
#include <map>
#include <QtGui/QWheelEvent>
#include "window/view/tabs/TabCapsule.h"

#include "WindowTestGit.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/EventLoop.h"
#include "git/pane/GitPaneState.h"
#include "git/pane/view/CommitTextField.h"
#include "git/pane/view/GitCommitBox.h"
#include "git/diff/GitChangeDrag.h"
#include "window/EditorModeDrag.h"
#include "git/pane/view/GitPaneView.h"
#include "git/pane/view/GitChip.h"
#include "git/pane/view/GitHistoryListView.h"
#include "repository/view/RepositoryPanel.h"
#include "repository/view/RepositoryView.h"
#include "repository/view/RepositoryWindowController.h"
#include "repository/view/RepositoryNavigatorOutlineView.h"
#include "git/diff/DiffLoadCache.h"
#include "git/GitCommand.h"
#include "git/diff/DiffDocument.h"
#include <sys/stat.h>
#include "git/diff/view/DiffBodyView.h"
#include "git/diff/view/DiffPaneView.h"
#include "git/pane/view/GitBranchNamingCell.h"
#include "foundation/view/AppFont.h"
#include "git/view/AvatarView.h"
#include <QtGui/QFontMetricsF>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include "editor/model/TabContent.h"
#include "shell/MainMenu.h"
#include "sidebar/view/FileOutlineView.h"
#include "sidebar/view/FileTreeView.h"
#include "sidebar/view/SidebarPane.h"
#include "look/lists/SidebarStyle.h"
#include "window/view/root/SidebarView.h"
#include "window/view/tabs/TabBarView.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include "look/glyphs/SymbolImages.h"
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSplitter>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// git run where a failed exit is what the test wants (a merge that stops
// on a conflict).
void runGitThatStops(const std::string &folder, const std::vector<std::string> &arguments)
{
    SpawnRequest request;
    request.executable = "git";
    request.arguments = {"-C", folder, "-c", "user.name=t", "-c", "user.email=t@t"};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.environment = currentEnvironment();
    auto run = runAndCaptureBlocking(std::move(request));
    ASSERT_TRUE(run && run->status.exited && run->status.code != 0) << "git " << arguments.front() << " did not stop";
}

// How many pixels of the window inside `widget` carry the banners' orange
// wash or icon: red well above blue, which the grey sidebar never has.
int warmPixels(QWidget *window, const QRect &area)
{
    const QImage picture = window->grab(area).toImage();
    int warm = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            warm += pixel.red() - pixel.blue() > 25;
        }
    return warm;
}
int warmPixels(QWidget *window, QWidget *widget) { return warmPixels(window, QRect(widget->mapTo(window, QPoint()), widget->size())); }

// How many pixels of the window's picture inside `area` (in the window's
// coordinates) are ink: darker than the light sidebar ever is.
int inkPixels(QWidget *window, const QRect &area)
{
    const QImage picture = window->grab(area).toImage();
    int ink = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) ink += qGray(picture.pixel(x, y)) < 200;
    return ink;
}
// The area of `widget` in `window`'s coordinates, or of a part of it.
QRect areaIn(QWidget *window, QWidget *widget, const QRect &part = QRect())
{
    const QRect local = part.isNull() ? widget->rect() : part;
    return local.translated(widget->mapTo(window, QPoint()));
}

struct SourceControlWindow : WiredWindowFixture {
    SourceControlWindow() : WiredWindowFixture("source-control-window") {}

    // The pane the sidebar shows now (the sidebar may make its mode's
    // view anew, so it is looked up each time).
    GitPaneView *shownPane() const
    {
        // The views have no meta-object of their own: told apart by type.
        for (QWidget *each : window->findChildren<QWidget *>())
            if (auto *pane = dynamic_cast<GitPaneView *>(each); pane && pane->isVisible()) return pane;
        return nullptr;
    }
    void makeRepository()
    {
        std::filesystem::create_directories(project() + "/docs");
        std::ofstream(project() + "/story.txt") << "one\n";
        std::ofstream(project() + "/docs/plan.txt") << "plan\n";
        runWindowTestGit(project(), {"init", "-q"});
        runWindowTestGit(project(), {"config", "user.name", "t"});
        runWindowTestGit(project(), {"config", "user.email", "t@t"});
        runWindowTestGit(project(), {"add", "-A"});
        runWindowTestGit(project(), {"commit", "-q", "-m", "first"});
    }
    bool listed(size_t count)
    {
        return runUntil([&] {
            GitPaneView *shown = shownPane();
            return shown && shown->list()->inputs().changes.size() == count && shown->list()->isVisible();
        });
    }
    // The commit box of a repository with one commit and nothing changed.
    GitCommitBox *composerWithNoChanges()
    {
        makeRepository();
        openEditorWindow("story.txt", "one\n");
        if (!showPane() || !runUntil([&] { return shownPane()->emptyLabel()->isVisible(); })) return nullptr;
        return shownPane()->commitBox();
    }
    // The repository with `added` appended to `relative`, a window on
    // story.txt holding `text`, and the pane listing that one change.
    void showOneChange(const std::string &relative, const std::string &added, const std::string &text, GitChangesListView *&list)
    {
        makeRepository();
        std::ofstream(project() + "/" + relative, std::ios::app) << added;
        openEditorWindow("story.txt", text);
        ASSERT_NO_FATAL_FAILURE(showListing(1, list));
    }
    // story.txt and docs/plan.txt changed, a window on a new notes.txt,
    // and the pane listing the three.
    void showThreeChanges(GitChangesListView *&list)
    {
        makeRepository();
        std::ofstream(project() + "/story.txt", std::ios::app) << "two\n";
        std::ofstream(project() + "/docs/plan.txt", std::ios::app) << "more\n";
        openEditorWindow("notes.txt", "notes\n");
        ASSERT_NO_FATAL_FAILURE(showListing(3, list));
    }
    // The pane shown, listing `count` changes; its list.
    void showListing(size_t count, GitChangesListView *&list)
    {
        ASSERT_TRUE(showPane());
        ASSERT_TRUE(listed(count));
        list = shownPane()->list();
    }
    GitPaneView *showPane()
    {
        window->model()->sidebar().showSourceControl();
        EXPECT_TRUE(runUntil([&] { return shownPane() != nullptr; }));
        return shownPane();
    }
};

// A changed file named with a right-to-left override, which would make
// "rlo\u202Etxt.exe" read "rloexe.txt": its row in the changes list draws
// the control as a visible escape, exactly as the row of a file named with
// the escape itself.
TEST_F(SourceControlWindow, AChangeNamedWithABidirectionalOverrideShowsItAsAnEscape)
{
    makeRepository();
    const std::string named = "docs/rlo\u202Etxt.exe";
    const std::string escape = "docs/rlo\\u{202E}txt.exe";
    std::ofstream(project() + "/" + named) << "one\n";
    std::ofstream(project() + "/" + escape) << "one\n";
    openEditorWindow("story.txt", "one\n");
    GitChangesListView *list = nullptr;
    ASSERT_NO_FATAL_FAILURE(showListing(2, list));
    const auto rowImage = [&](const std::string &relative) {
        const int row = list->rowOfChange(relative);
        EXPECT_GE(row, 0) << relative;
        return list->viewport()->grab(list->visualRect(list->model()->index(row, 0))).toImage();
    };
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    const QImage shown = rowImage(named);
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(shown == rowImage(escape)) << "the row draws the override as its escape";
}

// A file named with the bytes FF FE and another named with two U+FFFD read
// apart wherever a file's name is shown: the bytes that are not UTF-8 show
// as visible escapes, exactly as a file literally named with those escapes
// reads, never as the look-alike's U+FFFD. Each surface is read as drawn
// (a row's pixels) or as said (a title, a question): the tree, the changes
// list, a tab's title, the window's title, the discard question. (Quick
// open and the search results list no name that is not UTF-8 at all.)
TEST_F(SourceControlWindow, NamesThatAreNotUTF8ReadApartFromTheirLookAlikesOnEverySurface)
{
    makeRepository();
    const std::string bytes = "\xFF\xFE.txt";
    const std::string lookalike = "\xEF\xBF\xBD\xEF\xBF\xBD.txt";
    const std::string escaped = "\\x{FF}\\x{FE}.txt";
    for (const std::string &name : {bytes, lookalike, escaped}) std::ofstream(project() + "/" + name) << "same\n";
    openEditorWindow("story.txt", "one\n");
    const std::shared_ptr<AppModel> model = window->model();
    const std::string root = project() + "/";
    struct Shown {
        QString text;
        QImage picture;
        bool operator==(const Shown &) const = default;
    };
    // Each surface: what it shows of each of the three files.
    std::map<std::string, std::function<Shown(const std::string &)>> surfaces;

    // The tree's rows, with no pointer over them.
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    const auto outline = [&] {
        auto *sidebarPane = dynamic_cast<SidebarPane *>(content->sidebar()->modeView());
        auto *tree = sidebarPane ? dynamic_cast<FileTreeView *>(sidebarPane->content()) : nullptr;
        return tree ? tree->outline() : nullptr;
    };
    ASSERT_TRUE(runUntil([&] { return outline() && outline()->rowFor(root + bytes, false).isValid(); }));
    QTest::mouseMove(window, QPoint(window->width() - 5, window->height() - 5));
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    std::map<std::string, Shown> tree;
    for (const std::string &name : {bytes, lookalike, escaped}) {
        const QModelIndex index = outline()->rowFor(root + name, false);
        tree[name] = {QString::fromStdString(outline()->cellState(index).name), outline()->viewport()->grab(outline()->visualRect(index)).toImage()};
    }
    surfaces["tree row"] = [&](const std::string &name) { return tree[name]; };

    // The changes list's rows.
    ASSERT_TRUE(showPane());
    ASSERT_TRUE(listed(3));
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    GitChangesListView *list = shownPane()->list();
    std::map<std::string, Shown> changes;
    for (const std::string &name : {bytes, lookalike, escaped}) {
        const int row = list->rowOfChange(name);
        changes[name] = {{}, list->viewport()->grab(list->visualRect(list->model()->index(row, 0))).toImage()};
    }
    surfaces["source control row"] = [&](const std::string &name) { return changes[name]; };

    // The discard question, asked by Delete on the file's selected row.
    std::map<std::string, Shown> questions;
    for (const std::string &name : {bytes, lookalike, escaped}) {
        const int row = list->rowOfChange(name);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        ASSERT_TRUE(runUntil([&] { return list->selectedRow() == row && list->hasFocus(); }));
        QTest::keyClick(window->windowHandle(), Qt::Key_Delete);
        ASSERT_TRUE(runUntil([&] { return shownAlert() != nullptr; })) << "Delete asks first";
        questions[name] = {shownAlert()->text(), {}};
        QTest::keyClick(shownAlert(), Qt::Key_Escape);
        ASSERT_TRUE(runUntil([&] { return shownAlert() == nullptr; }));
    }
    surfaces["discard question"] = [&](const std::string &name) { return questions[name]; };

    // Each file in a tab of its own: the tab's title, and the window's while
    // it is the active tab.
    std::map<std::string, Shown> tabs, titles;
    for (const std::string &name : {bytes, lookalike, escaped}) {
        const std::shared_ptr<EditorTab> tab = openInNewTab(name, pane, std::string("same\n"));
        ASSERT_TRUE(tab);
        tabs[name] = {TabCapsule::lookOf(*model, *pane, *tab).title, {}};
        // The window names the tab it shows as the tab does.
        EXPECT_TRUE(runUntil([&] { return window->windowTitle() == QStringLiteral("project \u2013 ") + tabs[name].text; }))
            << window->windowTitle().toStdString() << " for the tab " << tabs[name].text.toStdString();
        titles[name] = {window->windowTitle(), {}};
    }
    surfaces["tab title"] = [&](const std::string &name) { return tabs[name]; };
    surfaces["window title"] = [&](const std::string &name) { return titles[name]; };

    for (const auto &[surface, shown] : surfaces) {
        SCOPED_TRACE(surface);
        const Shown ofBytes = shown(bytes), ofLookalike = shown(lookalike), ofEscaped = shown(escaped);
        EXPECT_TRUE(ofBytes == ofEscaped) << "the bytes show as their escapes: " << ofBytes.text.toStdString() << " against "
                                          << ofEscaped.text.toStdString();
        EXPECT_FALSE(ofBytes == ofLookalike) << "the bytes read apart from the look-alike: " << ofBytes.text.toStdString();
        EXPECT_FALSE(ofBytes.picture.isNull() && ofBytes.text.isEmpty()) << "the surface showed something";
    }
}

// A notch of the mouse wheel over the changes list scrolls it, as the
// window system delivers the wheel (through the application's own wheel
// handling) to the row under the pointer.
TEST_F(SourceControlWindow, AWheelNotchOverTheChangesScrollsThem)
{
    installWheelMonitor();
    makeRepository();
    for (int index = 0; index < 80; ++index) std::ofstream(project() + "/new-" + std::to_string(index) + ".txt") << "new\n";
    openEditorWindow("story.txt", "one\n");
    GitChangesListView *list = nullptr;
    ASSERT_NO_FATAL_FAILURE(showListing(80, list));
    QScrollBar *bar = list->verticalScrollBar();
    ASSERT_TRUE(runUntil([&] { return bar->maximum() > 0; })) << "more changes than the list shows";
    const int before = bar->value();
    wheelNotchDown(list->viewport());
    EXPECT_TRUE(runUntil([&] { return bar->value() > before; })) << "the notch scrolled the changes: " << bar->value();
}

TEST_F(SourceControlWindow, ListsChangesStagesThemAndCommitsFromTheCommitBox)
{
    makeRepository();
    std::ofstream(project() + "/docs/plan.txt", std::ios::app) << "more\n";
    openEditorWindow("story.txt", "one\ntwo\n");
    ASSERT_TRUE(showPane());
    ASSERT_TRUE(runUntil([&] {
        GitPaneView *shown = shownPane();
        return shown && shown->list()->inputs().changes.size() == 2 && shown->list()->isVisible();
    })) << (shownPane() ? shownPane()->list()->inputs().changes.size() : 99);
    EXPECT_EQ(shownPane()->list()->inputs().betweenRows.at(0), (std::vector<GitPaneRow>{{"Changes", true}}));
    EXPECT_TRUE(shownPane()->branchBar()->isVisible());
    EXPECT_TRUE(runUntil([&] { return shownPane()->branchChip()->text() == QStringLiteral("main"); }));
    EXPECT_FALSE(shownPane()->emptyLabel()->isVisible());
    EXPECT_FALSE(shownPane()->commitBox()->commitButton()->isEnabled());
    EXPECT_EQ(shownPane()->commitBox()->commitButton()->toolTip(), QStringLiteral("Nothing staged to commit"));

    // A click on the staged-state box of story.txt stages it in the real
    // index and selects nothing; the box turns the accent colour.
    const int storyRow = shownPane()->list()->rowOfChange("story.txt");
    ASSERT_GE(storyRow, 0);
    const QRect box = shownPane()->list()->checkboxRect(storyRow);
    const QColor accent = SidebarStyle::accent(shownPane()->list()->palette());
    const int accentBefore = pixelsNear(shownPane()->list()->viewport(), box, accent);
    QTest::mouseClick(shownPane()->list()->viewport(), Qt::LeftButton, {}, box.center());
    ASSERT_TRUE(runUntil([&] { return runWindowTestGit(project(), {"diff", "--cached", "--name-only"}) == "story.txt\n"; }));
    ASSERT_TRUE(runUntil([&] {
        const auto change = shownPane()->list()->changeAt(shownPane()->list()->rowOfChange("story.txt"));
        return change && change->staged == StagedState::Staged;
    }));
    EXPECT_EQ(shownPane()->list()->selectedRow(), -1);
    EXPECT_TRUE(runUntil([&] { return pixelsNear(shownPane()->list()->viewport(), shownPane()->list()->checkboxRect(shownPane()->list()->rowOfChange("story.txt")), accent) > accentBefore + 20; }));
    EXPECT_EQ(shownPane()->commitBox()->commitButton()->toolTip(), QStringLiteral("Commit 1 staged file (Ctrl+\u23CE)"));

    // The heading menu offers Stage All for what is not staged yet, then
    // Unstage All once everything is.
    {
        QMenu *menu = shownPane()->headingMenu();
        ASSERT_TRUE(menu);
        ASSERT_FALSE(menu->actions().isEmpty());
        EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Stage All"));
        menu->actions().front()->trigger();
        delete menu;
    }
    ASSERT_TRUE(runUntil([&] {
        return runWindowTestGit(project(), {"diff", "--cached", "--name-only"}) == "docs/plan.txt\nstory.txt\n";
    }));
    ASSERT_TRUE(runUntil([&] {
        QMenu *menu = shownPane()->headingMenu();
        const bool unstage = menu->actions().front()->text() == QStringLiteral("Unstage All");
        delete menu;
        return unstage;
    }));

    // A click on the docs/plan.txt row opens its diff in the editor pane.
    const int planRow = shownPane()->list()->rowOfChange("docs/plan.txt");
    QTest::mouseClick(shownPane()->list()->viewport(), Qt::LeftButton, {}, shownPane()->list()->visualRect(shownPane()->list()->model()->index(planRow, 0)).center());
    ASSERT_TRUE(runUntil([&] {
        auto tab = pane->activeTab();
        return tab && tab->kind == TabKind::Diff && tab->diffSpec && tab->diffSpec->url == project() + "/docs/plan.txt";
    })) << "selected row " << shownPane()->list()->selectedRow() << " of " << planRow << [&] {
               std::string all;
               for (const auto &each : window->model()->panes())
                   for (const auto &tab : each->tabs())
                       all += " [" + std::to_string(int(tab->kind)) + " " + tab->url.value_or("-") + "]";
               return all;
           }();
    EXPECT_EQ(window->model()->gitPane().selectedChange()->relPath, "docs/plan.txt");

    // Typing a summary and Ctrl+Return commits and empties the composer.
    QTest::mouseClick(shownPane()->commitBox()->summary()->viewport(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return shownPane()->commitBox()->summary()->hasFocus(); }));
    EXPECT_EQ(window->model()->gitPane().composerFocus(), GitPaneState::ComposerField::Summary);
    EXPECT_TRUE(shownPane()->commitBox()->descriptionGroup()->isVisible());
    QTest::keyClicks(shownPane()->commitBox()->summary(), "Grow the story");
    EXPECT_EQ(window->model()->gitPane().commitMessage(), "Grow the story");
    EXPECT_TRUE(shownPane()->commitBox()->commitButton()->isEnabled());
    EXPECT_TRUE(shownPane()->commitBox()->summary()->hasFocus())
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    QTest::keyClick(shownPane()->commitBox()->summary(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return runWindowTestGit(project(), {"log", "-1", "--format=%s"}) == "Grow the story\n"; }))
        << "message " << window->model()->gitPane().commitMessage() << " committing " << window->model()->gitPane().isCommitting()
        << " warning " << (window->model()->warning() ? window->model()->warning()->message : "none") << " focus "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    EXPECT_TRUE(runUntil([&] { return shownPane()->commitBox()->summary()->toPlainText().isEmpty(); }));
    // With nothing left to list, the keyboard goes on in the emptied
    // message rather than nowhere.
    EXPECT_TRUE(runUntil([&] {
        return window->model()->gitPane().composerFocus() == GitPaneState::ComposerField::Summary &&
               shownPane()->commitBox()->summary()->hasFocus();
    }));

    // Nothing left: the list gives way to its message.
    ASSERT_TRUE(runUntil([&] { return shownPane()->emptyLabel()->isVisible(); }));
    EXPECT_EQ(shownPane()->emptyLabel()->text(), QStringLiteral("No changes"));
    EXPECT_FALSE(shownPane()->list()->isVisible());
    EXPECT_TRUE(shownPane()->commitBox()->isVisible());
}

TEST_F(SourceControlWindow, AFolderOutsideAnyRepositorySaysSoWithoutACommitBox)
{
    openEditorWindow("notes.txt", "plain\n");
    ASSERT_TRUE(showPane());
    ASSERT_TRUE(runUntil([&] { return shownPane() && shownPane()->emptyLabel()->isVisible(); }));
    GitPaneView *shown = shownPane();
    EXPECT_EQ(shown->emptyLabel()->text(), QStringLiteral("Not a git repository"));
    EXPECT_FALSE(shown->commitBox()->isVisible());
    EXPECT_FALSE(shown->branchBar()->isVisible());
    EXPECT_EQ(shown->list()->bottomInset(), 10);
    // On screen: the message near the top, nothing at the foot where the
    // commit box would stand.
    const QRect top = areaIn(window, shown->emptyLabel(), QRect(0, 0, shown->emptyLabel()->width(), 60));
    EXPECT_GT(inkPixels(window, top), 60) << "the message is drawn";
    const QRect foot = areaIn(window, shown, QRect(0, shown->height() - 80, shown->width(), 80));
    EXPECT_EQ(inkPixels(window, foot), 0) << "no commit box";
}

TEST_F(SourceControlWindow, ThePaneDrawsItsStatesFromNotLoadedToChanges)
{
    makeRepository();
    openEditorWindow("story.txt", "one\n");
    // Another process holds the index: the first scan waits for it, so the
    // pane shows as not loaded yet.
    const std::string lock = project() + "/.git/index.lock";
    std::ofstream(lock) << "";
    ASSERT_TRUE(showPane());
    GitPaneView *shown = shownPane();
    ASSERT_FALSE(window->model()->gitPane().hasLoaded());
    QApplication::processEvents();
    ASSERT_FALSE(window->model()->gitPane().hasLoaded()) << "the scan still waits for the lock";
    EXPECT_FALSE(shown->branchBar()->isVisible());
    EXPECT_FALSE(shown->emptyLabel()->isVisible());
    EXPECT_TRUE(shown->list()->inputs().betweenRows.empty()) << "no headings before the first scan";
    EXPECT_TRUE(shown->commitBox()->isVisible());
    const auto chipArea = [&] { return QRect(shown->mapTo(window, QPoint()), QSize(shown->width(), 30)); };
    EXPECT_EQ(inkPixels(window, chipArea()), 0) << "no branch bar";
    const auto boxArea = [&] { return areaIn(window, shown->commitBox()); };
    EXPECT_GT(inkPixels(window, boxArea()), 40) << "the commit box and its placeholder";
    const auto listTop = [&] { return areaIn(window, shown->list(), QRect(0, 0, shown->list()->width(), 72)); };
    EXPECT_EQ(inkPixels(window, listTop()), 0) << "an empty list, no heading, no message";

    // Loaded, with nothing changed: the branch bar and "No changes".
    std::filesystem::remove(lock);
    ASSERT_TRUE(runUntil([&] { return shown->emptyLabel()->isVisible() && shown->branchBar()->isVisible(); }));
    EXPECT_EQ(shown->emptyLabel()->text(), QStringLiteral("No changes"));
    EXPECT_GT(inkPixels(window, areaIn(window, shown->branchBar())), 60) << "the chip and Browse";
    EXPECT_GT(inkPixels(window, areaIn(window, shown->emptyLabel(), QRect(0, 0, shown->emptyLabel()->width(), 60))), 40);
    EXPECT_GT(inkPixels(window, boxArea()), 40);

    // A change: the "Changes" heading over its row, the message gone.
    std::ofstream(project() + "/story.txt", std::ios::app) << "two\n";
    window->model()->git().refreshGitState();
    ASSERT_TRUE(listed(1));
    GitChangesListView *list = shown->list();
    const QRect heading = list->visualRect(list->model()->index(0, 0)).translated(list->viewport()->mapTo(window, QPoint()));
    const QRect row = list->visualRect(list->model()->index(1, 0)).translated(list->viewport()->mapTo(window, QPoint()));
    EXPECT_GT(inkPixels(window, heading), 30) << "the heading";
    EXPECT_GT(inkPixels(window, row), 60) << "the row: glyph, name and box";
    EXPECT_FALSE(shown->emptyLabel()->isVisible());
    // The rows stop short of the box: its whole height, and 10 more.
    EXPECT_EQ(list->bottomInset(), std::max(shown->commitBox()->height(), 34) + 10);
}

TEST_F(SourceControlWindow, RenameFromARowRunsInTheListAndKeepsTheSourceControlMode)
{
    GitChangesListView *list = nullptr;
    ASSERT_NO_FATAL_FAILURE(showThreeChanges(list));
    QMenu *menu = list->menuForRow(list->rowOfChange("story.txt"));
    ASSERT_TRUE(menu);
    QAction *rename = actionTitled(menu, QStringLiteral("Rename…"));
    ASSERT_TRUE(rename);
    rename->trigger();
    delete menu;
    ASSERT_TRUE(runUntil([&] { return list->renameField() && list->renameField()->hasFocus(); }))
        << "renaming " << window->model()->fileRows().renamingURL().value_or("none") << " editing " << list->editingURL().value_or("none")
        << " mode " << int(window->model()->sidebarMode()) << " same list " << (shownPane() && shownPane()->list() == list)
        << " focus " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    EXPECT_EQ(window->model()->sidebarMode(), SidebarMode::Git);
    EXPECT_EQ(shownPane()->list(), list) << "the pane stays as it was";
    EXPECT_EQ(list->renameField()->selectedText(), QStringLiteral("story"));

    QTest::keyClicks(list->renameField(), "tale");
    QTest::keyClick(list->renameField(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(project() + "/tale.txt"); }));
    EXPECT_FALSE(std::filesystem::exists(project() + "/story.txt"));
    EXPECT_FALSE(window->model()->fileRows().renamingURL());
    EXPECT_TRUE(list->hasFocus());
    EXPECT_TRUE(runUntil([&] { return shownPane()->list()->rowOfChange("tale.txt") >= 0; }));

    // Escape leaves the file as it was.
    window->model()->fileRows().beginRename(project() + "/docs/plan.txt");
    ASSERT_TRUE(runUntil([&] { return shownPane()->list()->renameField() != nullptr; }));
    QTest::keyClicks(shownPane()->list()->renameField(), "gone");
    QTest::keyClick(shownPane()->list()->renameField(), Qt::Key_Escape);
    EXPECT_FALSE(window->model()->fileRows().renamingURL());
    EXPECT_TRUE(std::filesystem::exists(project() + "/docs/plan.txt"));
}

// A change's menu, opened by a right click on its row, gives the list the
// keyboard back as it closes: closed by Escape, and closed by a click on
// its Stage.
TEST_F(SourceControlWindow, AChangesMenuGivesTheListTheKeyboardBackAsItCloses)
{
    GitChangesListView *list = nullptr;
    ASSERT_NO_FATAL_FAILURE(showThreeChanges(list));
    const auto rowCentre = [&](const std::string &path) { return list->visualRect(list->model()->index(list->rowOfChange(path), 0)).center(); };

    QMenu *menu = openRowMenu(list, rowCentre("story.txt"));
    ASSERT_TRUE(menu);
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(runUntil([&] { return !QApplication::activePopupWidget() && QApplication::focusWidget() == list; }))
        << "the keyboard is in " << keyboardHolder() << " after Escape";

    menu = openRowMenu(list, rowCentre("story.txt"));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(clickMenuItem(menu, QStringLiteral("Stage")));
    ASSERT_TRUE(runUntil([&] { return runWindowTestGit(project(), {"diff", "--cached", "--name-only"}) == "story.txt\n"; }));
    EXPECT_TRUE(runUntil([&] { return !QApplication::activePopupWidget() && QApplication::focusWidget() == list; }))
        << "the keyboard is in " << keyboardHolder() << " after Stage";
}

TEST_F(SourceControlWindow, ARowsFileManagerAndTerminalActionsTakeItsPathAsItIs)
{
    makeRepository();
    // A name a shell would read as commands.
    const std::string odd = project() + "/docs/a b;$(touch x)'.txt";
    std::ofstream(odd) << "odd\n";
    openEditorWindow("story.txt", "one\n");
    std::vector<std::string> shown;
    window->model()->hooks.showInFileManager = [&](const std::string &path) { shown.push_back(path); };
    GitChangesListView *list = nullptr;
    ASSERT_NO_FATAL_FAILURE(showListing(1, list));
    const std::string relPath = "docs/a b;$(touch x)'.txt";
    const auto trigger = [&](const QString &title) {
        std::unique_ptr<QMenu> menu(list->menuForRow(list->rowOfChange(relPath)));
        for (QAction *action : menu->actions())
            if (action->text() == title) {
                action->trigger();
                return true;
            }
        return false;
    };
    // Through the window's file manager hook, which asks the desktop's file
    // manager over D-Bus with the file's URL and falls back to its folder.
    ASSERT_TRUE(trigger(QStringLiteral("Show in File Manager")));
    EXPECT_EQ(shown, std::vector<std::string>{list->changeAt(list->rowOfChange(relPath))->url});
    // A terminal tab starts in the file's folder.
    ASSERT_TRUE(trigger(QStringLiteral("Open in Terminal")));
    ASSERT_TRUE(runUntil([&] { return pane->activeTab() && pane->activeTab()->kind == TabKind::Terminal; }));
    ASSERT_TRUE(pane->activeTab()->terminalSession);
    EXPECT_EQ(pane->activeTab()->terminalSession->startDirectory(), project() + "/docs");
    EXPECT_FALSE(std::filesystem::exists(project() + "/docs/x"));
    EXPECT_FALSE(std::filesystem::exists(project() + "/x"));
}

TEST_F(SourceControlWindow, AChangeDraggedOntoAPaneOpensItsDiffAndAForeignPayloadOpensTheFile)
{
    GitChangesListView *list = nullptr;
    ASSERT_NO_FATAL_FAILURE(showOneChange("docs/plan.txt", "more\n", "one\n", list));
    // A second tab brings the pane's tab bar, the drop target.
    std::ofstream(project() + "/notes.txt") << "notes\n";
    AppModel::OpenRequest request;
    request.newTab = true;
    request.pane = pane;
    window->model()->openFile(project() + "/notes.txt", request);
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    ASSERT_TRUE(content);
    TabBarView *bar = nullptr;
    ASSERT_TRUE(runUntil([&] {
        EditorColumn *each = content->detail()->column(pane->id);
        return (bar = each ? each->tabBar() : nullptr) != nullptr;
    }));
    const auto drop = [&](const QMimeData &data) {
        const QPointF at(bar->width() - 30, bar->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &enter);
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
        return event.isAccepted();
    };
    const std::string plan = AppModel::canonicalURL(project() + "/docs/plan.txt");
    const auto diffTabs = [&] {
        int count = 0;
        for (const auto &tab : pane->tabs())
            if (tab->kind == TabKind::Diff && tab->diffSpec && tab->diffSpec->url == plan) ++count;
        return count;
    };

    // Another process's payload (its mark differs) opens the file itself.
    QMimeData foreign;
    foreign.setUrls({QUrl::fromLocalFile(QString::fromStdString(plan))});
    foreign.setData(QString::fromLatin1(GitChangeDrag::pasteboardType.data()),
                    QByteArray(R"({"path":")") + QByteArray::fromStdString(plan) + R"(","base":"staging","origin":"x"})");
    ASSERT_TRUE(drop(foreign));
    ASSERT_TRUE(runUntil([&] { return pane->activeTab() && pane->activeTab()->url == plan; }));
    EXPECT_EQ(pane->activeTab()->kind, TabKind::Document);
    EXPECT_EQ(diffTabs(), 0);

    // This process's payload naming another file than the one dropped:
    // the dropped file opens as itself.
    const std::string story = AppModel::canonicalURL(project() + "/story.txt");
    const QString type = QString::fromLatin1(GitChangeDrag::pasteboardType.data());
    {
        QMimeData elsewhere;
        elsewhere.setUrls({QUrl::fromLocalFile(QString::fromStdString(story))});
        elsewhere.setData(type, QByteArray::fromStdString(GitChangeDrag::make(plan, DiffBase::staging()).encode()));
        ASSERT_TRUE(drop(elsewhere));
        ASSERT_TRUE(runUntil([&] { return pane->activeTab() && pane->activeTab()->url == story; }));
        EXPECT_EQ(pane->activeTab()->kind, TabKind::Document);
        EXPECT_EQ(diffTabs(), 0);
    }

    const std::unique_ptr<QMimeData> dragged(list->dragData(list->rowOfChange("docs/plan.txt")));
    ASSERT_TRUE(dragged);
    ASSERT_TRUE(drop(*dragged));
    ASSERT_TRUE(runUntil([&] { return diffTabs() == 1 && pane->activeTab()->kind == TabKind::Diff; }));
    EXPECT_EQ(pane->activeTab()->diffSpec->base, DiffBase::staging());

    // A drag that carries a pane title's mode beside the changed file's
    // diff opens the mode: the file itself.
    {
        std::unique_ptr<QMimeData> both = EditorModeDrag{plan, "file", std::nullopt}.mimeData();
        both->setData(type, QByteArray::fromStdString(GitChangeDrag::make(plan, DiffBase::staging()).encode()));
        ASSERT_TRUE(drop(*both));
        ASSERT_TRUE(runUntil([&] { return pane->activeTab() && pane->activeTab()->kind == TabKind::Document && pane->activeTab()->url == plan; }));
    }
    // A base that git would read as an option is refused: the diff is
    // against HEAD.
    {
        QMimeData option;
        option.setUrls({QUrl::fromLocalFile(QString::fromStdString(plan))});
        option.setData(type, QByteArray::fromStdString(GitChangeDrag::make(plan, DiffBase::branch("--output=" + folder + "/x")).encode()));
        ASSERT_TRUE(drop(option));
        ASSERT_TRUE(runUntil([&] {
            return pane->activeTab() && pane->activeTab()->kind == TabKind::Diff && pane->activeTab()->diffSpec &&
                   pane->activeTab()->diffSpec->base == DiffBase::head();
        }));
        EXPECT_FALSE(std::filesystem::exists(folder + "/x"));
    }
}

TEST_F(SourceControlWindow, TheDescriptionFadesInAndRisesWhenTheComposerTakesFocus)
{
    GitCommitBox *box = composerWithNoChanges();
    ASSERT_TRUE(box);
    ASSERT_FALSE(box->descriptionGroup()->isVisible());
    QTest::mouseClick(box->summary()->viewport(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return box->descriptionGroup()->isVisible(); }));
    auto *fade = dynamic_cast<QGraphicsOpacityEffect *>(box->descriptionGroup()->graphicsEffect());
    ASSERT_TRUE(fade);
    EXPECT_TRUE(fade->isEnabled());
    EXPECT_LT(fade->opacity(), 1.0);
    EXPECT_GT(box->descriptionGroup()->layout()->contentsMargins().top(), 5);
    // At rest the group stands plainly, without the effect.
    ASSERT_TRUE(runUntil([&] { return !fade->isEnabled(); }));
    EXPECT_EQ(fade->opacity(), 1.0);
    EXPECT_EQ(box->descriptionGroup()->layout()->contentsMargins().top(), 5);

    // A click elsewhere fades it out, then hides it.
    QTest::mouseClick(shownPane()->emptyLabel(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !box->descriptionGroup()->isVisible(); }));
    EXPECT_FALSE(fade->isEnabled());
}

TEST_F(SourceControlWindow, TheCommitFieldsMoveFocusKeepTheirOwnUndoAndAClickOutsideDismisses)
{
    makeRepository();
    openEditorWindow("story.txt", "one\ntwo\n");
    ASSERT_TRUE(showPane());
    ASSERT_TRUE(listed(1));
    GitPaneView *shown = shownPane();
    GitCommitBox *box = shown->commitBox();
    GitPaneState &git = window->model()->gitPane();
    CommitTextField *summary = box->summary();
    CommitTextField *description = box->description();
    GitChangesListView *list = shown->list();
    const int row = list->rowOfChange("story.txt");
    // Staged first, so that nothing of the staging is still under way when
    // the fields are clicked.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->checkboxRect(row).center());
    ASSERT_TRUE(runUntil([&] { return runWindowTestGit(project(), {"diff", "--cached", "--name-only"}) == "story.txt\n"; }));
    ASSERT_TRUE(runUntil([&] { return list->changeAt(row) && list->changeAt(row)->staged == StagedState::Staged; }));

    // Return in the summary (keypad Enter too) hands the caret to the
    // description, which shows.
    QTest::mouseClick(summary->viewport(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return summary->hasFocus(); }));
    EXPECT_EQ(git.composerFocus(), GitPaneState::ComposerField::Summary);
    QTest::keyClicks(summary, "Subject");
    QTest::keyClick(summary, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(summary->toPlainText(), QStringLiteral("Subject")) << "no line break in the summary";
    EXPECT_EQ(git.composerFocus(), GitPaneState::ComposerField::Description);
    ASSERT_TRUE(runUntil([&] { return description->hasFocus(); }));
    EXPECT_TRUE(box->descriptionGroup()->isVisible());
    // Return in the description breaks the line; each field undoes only its
    // own typing.
    QTest::keyClicks(description, "Body");
    QTest::keyClick(description, Qt::Key_Return);
    QTest::keyClicks(description, "more");
    EXPECT_EQ(git.commitBody(), "Body\nmore");
    description->undo();
    EXPECT_NE(git.commitBody(), "Body\nmore");
    EXPECT_EQ(git.commitMessage(), "Subject") << "the summary keeps its text";
    description->redo();
    EXPECT_EQ(git.commitBody(), "Body\nmore");

    // A click from the description into the summary moves the focus
    // without passing through none: the summary tells at once, the
    // description's loss a turn later, which leaves the summary's.
    std::vector<std::optional<GitPaneState::ComposerField>> focuses;
    Connection watching = git.changed.connect([&](GitPaneState::Property property) {
        if (property == GitPaneState::Property::ComposerFocus) focuses.push_back(git.composerFocus());
    });
    QTest::mouseClick(summary->viewport(), Qt::LeftButton);
    EXPECT_EQ(git.composerFocus(), GitPaneState::ComposerField::Summary);
    QApplication::processEvents();
    EXPECT_EQ(git.composerFocus(), GitPaneState::ComposerField::Summary);
    EXPECT_EQ(focuses, (std::vector<std::optional<GitPaneState::ComposerField>>{GitPaneState::ComposerField::Summary}));
    // A field that loses the keyboard and takes it back before the loss is
    // told keeps the composer's focus: the late loss is dropped. (The
    // keyboard moves to the description as Return moves it, with no turn
    // of the loop before the click.)
    focuses.clear();
    description->setFocus(Qt::OtherFocusReason);
    QTest::mouseClick(summary->viewport(), Qt::LeftButton);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(focuses, (std::vector<std::optional<GitPaneState::ComposerField>>{GitPaneState::ComposerField::Description,
                                                                               GitPaneState::ComposerField::Summary}))
        << "to the description and back, never through none";
    EXPECT_TRUE(summary->hasFocus());
    // A click inside the box, away from its fields, keeps the composer.
    QTest::mouseClick(box->stagedLabel(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(git.composerFocus(), GitPaneState::ComposerField::Summary);
    EXPECT_TRUE(summary->hasFocus());

    // A click on the changes list dismisses the composer before the list
    // takes the click, which opens the row as it always does.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    EXPECT_EQ(git.composerFocus(), std::nullopt);
    EXPECT_FALSE(summary->hasFocus());
    EXPECT_EQ(list->selectedRow(), row);
    ASSERT_TRUE(runUntil([&] { return pane->activeTab() && pane->activeTab()->kind == TabKind::Diff; }));
    // Until the next turn no commit field takes the keyboard.
    QTest::mouseClick(summary->viewport(), Qt::LeftButton);
    EXPECT_FALSE(summary->hasFocus());
    QApplication::processEvents();
    // A right click elsewhere does the same.
    QTest::mouseClick(summary->viewport(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return summary->hasFocus(); }));
    QTest::mouseClick(shown->branchBar(), Qt::RightButton, {}, QPoint(shown->branchBar()->width() / 2, 2));
    EXPECT_EQ(git.composerFocus(), std::nullopt);
    EXPECT_FALSE(summary->hasFocus());

    // A text set from outside puts the caret at the start.
    QApplication::processEvents();
    git.setCommitMessage("From the model");
    EXPECT_EQ(summary->toPlainText(), QStringLiteral("From the model"));
    EXPECT_EQ(summary->textCursor().position(), 0);
    // Escape in a field, which the field leaves alone, is the pane's: the
    // keyboard goes back to the editor.
    QTest::mouseClick(summary->viewport(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return summary->hasFocus(); }));
    QTest::keyClick(summary, Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return !summary->hasFocus() && !git.composerFocus(); }));
    EXPECT_FALSE(shown->isAncestorOf(QApplication::focusWidget()));
    QApplication::processEvents();

    // Ctrl+Return in the description commits; the composer empties.
    ASSERT_TRUE(box->commitButton()->isEnabled());
    QTest::mouseClick(description->viewport(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return description->hasFocus(); }));
    QTest::keyClick(description, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return runWindowTestGit(project(), {"log", "-1", "--format=%s"}) == "From the model\n"; }));
    EXPECT_EQ(runWindowTestGit(project(), {"log", "-1", "--format=%b"}), "Body\nmore\n\n");
    EXPECT_TRUE(runUntil([&] { return summary->toPlainText().isEmpty() && description->toPlainText().isEmpty(); }));
}

// The titles of a menu's rows, separators as "-".
std::vector<std::string> rowTitles(QMenu *menu)
{
    std::vector<std::string> titles;
    for (QAction *action : menu->actions()) titles.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return titles;
}

TEST_F(SourceControlWindow, TheBranchMenuOffersSyncRowsOnlyWithAnUpstreamAndCopiesTheBranchName)
{
    makeRepository();
    openEditorWindow("story.txt", "one\n");
    ASSERT_TRUE(showPane());
    ASSERT_TRUE(runUntil([&] { return shownPane()->branchChip()->text() == QStringLiteral("main"); }));
    // The header's new layout is posted, a level at a time (the bar shown
    // with its sync badge, then the badge hidden): it lands before the chip
    // is measured, and the bar stands at the height of what it now shows.
    ASSERT_TRUE(runUntil([&] {
        QWidget *bar = shownPane()->branchBar();
        return bar->height() == bar->sizeHint().height();
    })) << shownPane()->branchBar()->height();
    // The chip draws the branch symbol before the name and a chevron after it.
    QToolButton *chip = shownPane()->branchChip();
    EXPECT_EQ(chip->toolTip(), QStringLiteral("main"));
    // The chip's own place comes with the bar's next layout pass, which a
    // busy machine runs a turn after the bar took its height.
    ASSERT_TRUE(runUntil([&] { return chip->width() >= chip->sizeHint().width(); }))
        << "a short name is never cut: " << chip->width() << " of " << chip->sizeHint().width();
    const QImage chipPicture = chip->grab().toImage();
    const auto inkBetween = [&](int from, int to) {
        int ink = 0;
        for (int y = 0; y < chipPicture.height(); ++y)
            for (int x = from; x < to; ++x) ink += qGray(chipPicture.pixel(x, y)) < 170;
        return ink;
    };
    EXPECT_GT(inkBetween(5, 19), 4) << "the branch symbol";
    EXPECT_GT(inkBetween(chipPicture.width() - 15, chipPicture.width() - 5), 2) << "the chevron";
    EXPECT_GT(inkBetween(22, chipPicture.width() - 19), 30) << "the whole name, not an ellipsis";
    {
        // A click on the chip drops its menu 4 points under it; a click on
        // the chip while the menu shows closes it and opens nothing again.
        // Clicks go through the window, as the platform delivers them.
        QWindow *handle = chip->window()->windowHandle();
        const QPoint onChip = chip->mapTo(chip->window(), chip->rect().center());
        QTest::mouseClick(handle, Qt::LeftButton, {}, onChip);
        QApplication::processEvents();
        QMenu *open = shownPane()->openBranchMenu();
        ASSERT_TRUE(open);
        EXPECT_TRUE(open->isVisible());
        EXPECT_EQ(open->pos(), chip->mapToGlobal(QPoint(0, chip->height() + 4)));
        EXPECT_EQ(rowTitles(open), (std::vector<std::string>{"Browse Branches", "-", "Copy Branch Name"}));
        QTest::mouseClick(handle, Qt::LeftButton, {}, onChip);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(shownPane()->openBranchMenu());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the second click does not reopen the menu";
    }
    {
        // No upstream: nothing to fetch, pull or push.
        std::unique_ptr<QMenu> menu(shownPane()->branchMenu());
        EXPECT_EQ(rowTitles(menu.get()), (std::vector<std::string>{"Browse Branches", "-", "Copy Branch Name"}));
        menu->actions().back()->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("main"));
    }

    // An upstream that has moved on by one commit while two were made here.
    const std::string origin = folder + "/origin.git";
    const std::string other = folder + "/other";
    runWindowTestGit(folder, {"init", "-q", "--bare", origin});
    runWindowTestGit(project(), {"remote", "add", "origin", origin});
    runWindowTestGit(project(), {"push", "-q", "-u", "origin", "main"});
    runWindowTestGit(folder, {"clone", "-q", origin, other});
    runWindowTestGit(other, {"config", "user.name", "o"});
    runWindowTestGit(other, {"config", "user.email", "o@o"});
    std::ofstream(other + "/theirs.txt") << "theirs\n";
    runWindowTestGit(other, {"add", "-A"});
    runWindowTestGit(other, {"commit", "-q", "-m", "theirs"});
    runWindowTestGit(other, {"push", "-q", "origin", "main"});
    for (const char *name : {"a.txt", "b.txt"}) {
        std::ofstream(project() + "/" + name) << name << "\n";
        runWindowTestGit(project(), {"add", "-A"});
        runWindowTestGit(project(), {"commit", "-q", "-m", name});
    }
    runWindowTestGit(project(), {"fetch", "-q", "origin"});
    window->model()->git().refreshGitState();
    ASSERT_TRUE(runUntil([&] {
        const GitBranchStatus status = GitBranchStatus::of(window->model()->gitPane());
        return status.ahead == 2 && status.behind == 1;
    }));
    // The badge: both counts, kept to their words by no-break spaces, the
    // two-way arrow, and Rebase…, which asks first.
    GitPaneView *shown = shownPane();
    ASSERT_TRUE(runUntil([&] { return shown->syncBadge()->isVisible(); }));
    EXPECT_EQ(shown->syncText()->text(), QStringLiteral("1\u00A0to\u00A0pull, 2\u00A0to\u00A0push"));
    EXPECT_EQ(shown->syncBadge()->toolTip(), QStringLiteral("1 to pull from origin/main, 2 to push"));
    EXPECT_EQ(shown->syncSymbol(), "arrow.up.arrow.down");
    EXPECT_FALSE(shown->syncIcon()->pixmap().isNull());
    // A sidebar too narrow for the badge's row on one line drops the arrow
    // first; a wider one shows it.
    QSplitter *split = nullptr;
    for (QSplitter *each : window->findChildren<QSplitter *>())
        if (each->isAncestorOf(shown)) split = each;
    ASSERT_TRUE(split);
    const auto sidebarWidth = [&](int width) {
        split->setSizes({width, split->width() - width});
        return runUntil([&] { return std::abs(shown->width() - width) < 40; });
    };
    ASSERT_TRUE(sidebarWidth(380)) << shown->width();
    EXPECT_TRUE(runUntil([&] { return !shown->syncIcon()->isHidden(); })) << shown->syncBadge()->width();
    ASSERT_TRUE(sidebarWidth(200)) << shown->width();
    EXPECT_TRUE(runUntil([&] { return shown->syncIcon()->isHidden(); })) << shown->syncBadge()->width();
    EXPECT_EQ(shown->syncButton()->text(), QStringLiteral("Rebase\u2026"));
    EXPECT_TRUE(shown->syncButton()->isEnabled());
    EXPECT_TRUE(shown->syncButton()->isDefault());
    EXPECT_EQ(shown->branchChip()->accessibleName(), QStringLiteral("Branch main"));
    QTest::mouseClick(shown->syncButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return shownAlert() != nullptr; }));
    EXPECT_EQ(shownAlert()->text(), QStringLiteral("Rebase 2 local commits onto origin/main?"));
    EXPECT_EQ(shownAlert()->informativeText(), QStringLiteral("Your 2 commits are replayed on top of the 1 commit from origin/main."));
    QAbstractButton *cancel = alertButton(QStringLiteral("Cancel"));
    ASSERT_TRUE(cancel);
    cancel->click();
    ASSERT_TRUE(runUntil([&] { return shownAlert() == nullptr; }));
    EXPECT_EQ(runWindowTestGit(project(), {"rev-list", "--count", "HEAD"}), "3\n") << "nothing was rebased";

    std::unique_ptr<QMenu> menu(shownPane()->branchMenu());
    EXPECT_EQ(rowTitles(menu.get()), (std::vector<std::string>{"Fetch origin", "Rebase onto origin/main\u2026", "Push", "-",
                                                               "Browse Branches", "Browse origin/main", "-", "Copy Branch Name"}));
    // Browsing the upstream presents the repository browser at that ref.
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("Browse origin/main")) action->trigger();
    EXPECT_EQ(window->model()->git().repository().host(), RepositoryState::Host::Window);
    EXPECT_EQ(window->model()->git().repository().scope(), RepositoryState::Scope::ref("origin/main"));
}

TEST_F(SourceControlWindow, TheChangesHeadingReadsOnTheSidebar)
{
    GitChangesListView *list = nullptr;
    ASSERT_NO_FATAL_FAILURE(showOneChange("story.txt", "two\n", "one\ntwo\n", list));
    // The heading is drawn in text dark enough to read on the light
    // sidebar, as the window shows it (not the list on its own).
    const QRect heading = list->visualRect(list->model()->index(0, 0)).translated(list->viewport()->mapTo(window, QPoint()));
    const QImage picture = window->grab(heading).toImage();
    int dark = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) dark += qGray(picture.pixel(x, y)) < 190;
    EXPECT_GT(dark, 20);
}

TEST_F(SourceControlWindow, AConflictStandsFirstAndTheHeadingMenuActsOnTheOtherChangesOnly)
{
    makeRepository();
    divergeStoryOnBranch(project(), "side", "side\n", "side", "main\n", "main");
    runGitThatStops(project(), {"merge", "-q", "side"});
    const auto unmerged = [&] { return runWindowTestGit(project(), {"ls-files", "-u", "--", "story.txt"}); };
    ASSERT_FALSE(unmerged().empty());
    // Opening plan.txt with a new line is its one other change.
    openEditorWindow("docs/plan.txt", "plan\nmore\n");
    ASSERT_TRUE(showPane());
    ASSERT_TRUE(listed(2));
    GitPaneView *shown = shownPane();
    const GitChangesListView::Inputs &rows = shown->list()->inputs();
    EXPECT_EQ(rows.changes[0].relPath, "story.txt");
    EXPECT_EQ(rows.changes[1].relPath, "docs/plan.txt");
    EXPECT_EQ(rows.betweenRows, (std::map<int, std::vector<GitPaneRow>>{{0, {{"Conflicts", false}}}, {1, {{"Changes", true}}}}));
    // Both headings are drawn; only "Changes" shows the menu's ellipsis at
    // its trailing end.
    {
        GitChangesListView *list = shown->list();
        const auto rowArea = [&](int row) {
            return list->visualRect(list->model()->index(row, 0)).translated(list->viewport()->mapTo(window, QPoint()));
        };
        const auto trailing = [&](int row) {
            const QRect area = rowArea(row);
            return QRect(area.right() - 40, area.top(), 40, area.height());
        };
        ASSERT_FALSE(list->changeAt(0));
        ASSERT_FALSE(list->changeAt(2));
        EXPECT_GT(inkPixels(window, rowArea(0)), 30) << "Conflicts";
        EXPECT_GT(inkPixels(window, rowArea(2)), 30) << "Changes";
        EXPECT_EQ(inkPixels(window, trailing(0)), 0) << "no menu on Conflicts";
        EXPECT_GT(inkPixels(window, trailing(2)), 2) << "the menu's ellipsis on Changes";
    }

    // The merge's banner: its word, then Continue and Abort, on the
    // orange wash the sidebar shows.
    ASSERT_TRUE(runUntil([&] { return shown->operationBanner()->isVisible(); }));
    EXPECT_FALSE(shown->errorBanner()->isVisible());
    std::vector<std::string> texts;
    for (QLabel *label : shown->operationBanner()->findChildren<QLabel *>())
        if (label->objectName() != QStringLiteral("gitWarningIcon")) texts.push_back(label->text().toStdString());
    for (QToolButton *button : shown->operationBanner()->findChildren<QToolButton *>()) texts.push_back(button->text().toStdString());
    EXPECT_EQ(texts, (std::vector<std::string>{"Merging", "Continue", "Abort"}));
    EXPECT_GT(warmPixels(window, shown->operationBanner()), shown->operationBanner()->width() * 10);
    // The conflicted row's letter is orange; the modified row has none.
    const auto rowPixels = [&](const std::string &path) {
        GitChangesListView *list = shown->list();
        const QRect row = list->visualRect(list->model()->index(list->rowOfChange(path), 0));
        return warmPixels(window, row.translated(list->viewport()->mapTo(window, QPoint())));
    };
    EXPECT_GT(rowPixels("story.txt"), 10);
    EXPECT_EQ(rowPixels("docs/plan.txt"), 0);

    const auto planStaged = [&] { return runWindowTestGit(project(), {"diff", "--cached", "--name-only", "--", "docs/plan.txt"}); };
    const auto trigger = [&](const QString &title) {
        std::unique_ptr<QMenu> menu(shownPane()->headingMenu());
        for (QAction *action : menu->actions())
            if (action->text() == title && action->isEnabled()) {
                action->trigger();
                return true;
            }
        return false;
    };
    // Stage All takes plan.txt and leaves the conflict unresolved.
    ASSERT_TRUE(trigger(QStringLiteral("Stage All")));
    ASSERT_TRUE(runUntil([&] { return planStaged() == "docs/plan.txt\n"; }));
    EXPECT_FALSE(unmerged().empty());
    // Unstage All, offered now that the other change is staged, gives it back.
    ASSERT_TRUE(runUntil([&] {
        std::unique_ptr<QMenu> menu(shownPane()->headingMenu());
        return menu->actions().front()->text() == QStringLiteral("Unstage All");
    }));
    ASSERT_TRUE(trigger(QStringLiteral("Unstage All")));
    ASSERT_TRUE(runUntil([&] { return planStaged().empty(); }));
    EXPECT_FALSE(unmerged().empty());

    // Discard All asks first; Return there keeps everything.
    ASSERT_TRUE(trigger(QStringLiteral("Discard All Changes\u2026")));
    ASSERT_TRUE(runUntil([&] { return shownAlert() != nullptr; }));
    QTest::keyClick(shownAlert(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return shownAlert() == nullptr; }));
    // Whatever the answer started has run by now.
    subprocessQueue().waitUntilIdleBlocking();
    QApplication::processEvents();
    EXPECT_EQ(runWindowTestGit(project(), {"diff", "--name-only", "--", "docs/plan.txt"}), "docs/plan.txt\n");
    // Confirmed, it discards the other change and not the conflict.
    ASSERT_TRUE(trigger(QStringLiteral("Discard All Changes\u2026")));
    ASSERT_TRUE(runUntil([&] { return shownAlert() != nullptr; }));
    QAbstractButton *confirm = alertButton(QStringLiteral("Discard Changes"));
    ASSERT_TRUE(confirm);
    confirm->click();
    ASSERT_TRUE(runUntil([&] { return runWindowTestGit(project(), {"diff", "--name-only", "--", "docs/plan.txt"}).empty(); }));
    EXPECT_FALSE(unmerged().empty());
    std::ifstream story(project() + "/story.txt");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(story), {}).find("<<<<<<<"), std::string::npos);
}

// Names that are not UTF-8 stay git's own bytes from its listing to its
// argument list: the row of a file named with the bytes FF FE stages that
// file, opens its diff, and a discard of an untracked "new<FF>.txt" trashes
// that file, not the committed one literally named "new\u{FFFD}.txt",
// which reads the same once decoded.
TEST_F(SourceControlWindow, ANameThatIsNotUTF8IsStagedOpenedAndDiscardedByItsOwnBytes)
{
    makeRepository();
    const std::string edited = "caf\xFF\xFE.txt";
    const std::string fresh = "new\xFF.txt";
    const std::string lookalike = "new\xEF\xBF\xBD.txt";
    std::ofstream(project() + "/" + edited) << "old\n";
    std::ofstream(project() + "/" + lookalike) << "keep\n";
    runWindowTestGit(project(), {"add", "-A"});
    runWindowTestGit(project(), {"commit", "-q", "-m", "odd names"});
    std::ofstream(project() + "/" + edited) << "new\n";
    std::ofstream(project() + "/" + fresh) << "fresh\n";
    openEditorWindow("story.txt", "one\n");

    // The file tree marks each file by its own status: the new file is
    // untracked, its committed look-alike unchanged.
    {
        auto *sidebarPane = dynamic_cast<SidebarPane *>(dynamic_cast<ContentView *>(window->centralWidget())->sidebar()->modeView());
        ASSERT_TRUE(sidebarPane);
        auto *tree = dynamic_cast<FileTreeView *>(sidebarPane->content());
        ASSERT_TRUE(tree);
        FileOutlineView *outline = tree->outline();
        const auto statusOf = [&](const std::string &name) {
            const QModelIndex index = outline->rowFor(project() + "/" + name, false);
            return index.isValid() ? outline->cellState(index).gitStatus : std::nullopt;
        };
        EXPECT_TRUE(runUntil([&] { return statusOf(fresh) == GitStatusKind::Untracked && statusOf(edited) == GitStatusKind::Modified; }));
        EXPECT_EQ(statusOf(lookalike), std::nullopt);
    }

    GitChangesListView *list = nullptr;
    ASSERT_NO_FATAL_FAILURE(showListing(2, list));
    // The rows in the order drawn: the edited file, then the new one.
    const auto changeRow = [&](size_t nth) {
        for (int row = 0; row < list->model()->rowCount(); ++row)
            if (list->changeAt(row) && nth-- == 0) return row;
        return -1;
    };
    ASSERT_GE(changeRow(1), 0);
    EXPECT_EQ(list->changeAt(changeRow(0))->url, project() + "/" + edited);
    EXPECT_EQ(list->changeAt(changeRow(1))->url, project() + "/" + fresh);

    // Its staged-state box stages that very file in the real index.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->checkboxRect(changeRow(0)).center());
    EXPECT_TRUE(runUntil([&] {
        return runWindowTestGit(project(), {"diff", "--cached", "--name-only", "-z"}) == edited + std::string(1, '\0');
    })) << "staged: " << runWindowTestGit(project(), {"diff", "--cached", "--name-only"})
        << " warning: " << (window->model()->warning() ? window->model()->warning()->message : "none");

    // A click on its row opens its diff, with the file's own lines.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(changeRow(0), 0)).center());
    EXPECT_TRUE(runUntil([&] {
        auto tab = pane->activeTab();
        if (!tab || tab->kind != TabKind::Diff || !tab->diffSpec || tab->diffSpec->url != project() + "/" + edited) return false;
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *shownColumn = content->detail()->column(window->model()->activePaneID());
        auto *view = shownColumn ? dynamic_cast<DiffPaneView *>(shownColumn->contentView()) : nullptr;
        if (!view || !view->body()->isVisible()) return false;
        std::vector<std::string> lines;
        for (const DiffDocument::Row &row : view->body()->rows())
            if (row.kind != DiffDocument::Row::Kind::Hunk) lines.push_back(row.text);
        return lines == std::vector<std::string>{"new"} || lines == std::vector<std::string>{"old", "new"};
    })) << "the diff of " << edited << " shows";

    // Discard Changes on the new file's row, confirmed, trashes it alone.
    {
        std::unique_ptr<QMenu> menu(list->menuForRow(changeRow(1)));
        ASSERT_TRUE(menu);
        QAction *discard = actionTitled(menu, QStringLiteral("Discard Changes"));
        ASSERT_TRUE(discard);
        discard->trigger();
    }
    ASSERT_TRUE(runUntil([&] { return shownAlert() != nullptr; }));
    QAbstractButton *confirm = alertButton(QStringLiteral("Discard Changes"));
    ASSERT_TRUE(confirm);
    confirm->click();
    EXPECT_TRUE(runUntil([&] { return !std::filesystem::exists(project() + "/" + fresh); })) << "the new file goes";
    subprocessQueue().waitUntilIdleBlocking();
    QApplication::processEvents();
    std::ifstream kept(project() + "/" + lookalike);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep\n") << "the committed look-alike stays";
    EXPECT_EQ(runWindowTestGit(project(), {"status", "--porcelain", "-z"}), "M  " + edited + std::string(1, '\0'))
        << "what is left: the staged edit";
}

// Discard All Changes on a new file open with unsaved edits: the prompt
// says the edits stay, and once confirmed the file is in the Trash while
// its tab stays open with the text typed, unsaved.
TEST_F(SourceControlWindow, DiscardingANewFileKeepsItsUnsavedEditsInItsTab)
{
    makeRepository();
    openEditorWindow("draft.txt", "draft\n");
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    QTest::keyClicks(editor->textView(), "My ");
    ASSERT_TRUE(runUntil([&] { return pane->text() == "My draft\n"; })) << pane->text();
    ASSERT_TRUE(showPane());
    ASSERT_TRUE(listed(1));
    std::unique_ptr<QMenu> menu(shownPane()->headingMenu());
    QAction *discardAll = actionTitled(menu, QStringLiteral("Discard All Changes\u2026"));
    ASSERT_TRUE(discardAll && discardAll->isEnabled());
    discardAll->trigger();
    ASSERT_TRUE(runUntil([&] { return shownAlert() != nullptr; }));
    EXPECT_EQ(shownAlert()->informativeText(),
              QStringLiteral("The file will be moved to the Trash. Its unsaved edits stay open in its tab."));
    QAbstractButton *confirm = alertButton(QStringLiteral("Discard Changes"));
    ASSERT_TRUE(confirm);
    confirm->click();
    ASSERT_TRUE(runUntil([&] { return !std::filesystem::exists(project() + "/draft.txt"); }));
    const std::shared_ptr<EditorPane> holder = window->model()->panesAndTabs().paneContaining(*tab);
    ASSERT_TRUE(holder) << "the tab stays";
    EXPECT_EQ(holder->urlForTab(*tab), project() + "/draft.txt");
    EXPECT_EQ(holder->textForTab(*tab), "My draft\n");
    EXPECT_TRUE(window->model()->tabIsDirty(*tab));
    ASSERT_TRUE(runUntil([&] {
        auto *shown = dynamic_cast<NativeEditorView *>(column->contentView());
        return shown && shown->textView() && shown->textView()->textStorage()->string() == u"My draft\n";
    }));
}

TEST_F(SourceControlWindow, AFailedScanShowsItsBannerUnderTheOperationsAndRetryClearsIt)
{
    makeRepository();
    std::ofstream(project() + "/story.txt", std::ios::app) << "two\n";
    runWindowTestGit(project(), {"commit", "-q", "-am", "two"});
    runWindowTestGit(project(), {"checkout", "-q", "-b", "side", "HEAD~1"});
    std::ofstream(project() + "/story.txt", std::ios::app) << "three\n";
    runWindowTestGit(project(), {"commit", "-q", "-am", "three"});
    runGitThatStops(project(), {"cherry-pick", "main"});
    openEditorWindow("notes.txt", "notes\n");
    ASSERT_TRUE(showPane());
    GitPaneView *shown = shownPane();
    ASSERT_TRUE(runUntil([&] { return shown->operationBanner()->isVisible(); }));
    EXPECT_FALSE(shown->errorBanner()->isVisible());
    // The title stands whole where it fits and is cut in the middle where not.
    EXPECT_EQ(shown->operationTitle(), QStringLiteral("Cherry-picking"));
    EXPECT_EQ(shown->operationTitleLabel()->text(), QStringLiteral("Cherry-picking"));
    shown->operationTitleLabel()->resize(shown->operationTitleLabel()->fontMetrics().horizontalAdvance(QStringLiteral("Cherry")),
                                         shown->operationTitleLabel()->height());
    EXPECT_TRUE(shown->operationTitleLabel()->text().startsWith(QStringLiteral("C")));
    EXPECT_TRUE(shown->operationTitleLabel()->text().contains(QStringLiteral("\u2026")));
    EXPECT_TRUE(shown->operationTitleLabel()->text().endsWith(QStringLiteral("g")));

    // An index git cannot read makes the scan fail: its error shows in a
    // second banner, 4 points under the first, and the last list stays.
    const std::string index = project() + "/.git/index";
    std::filesystem::copy_file(index, folder + "/index.saved");
    std::ofstream(index, std::ios::trunc) << "not an index";
    window->model()->gitPane().refresh();
    ASSERT_TRUE(runUntil([&] { return shown->errorBanner()->isVisible(); }));
    ASSERT_TRUE(window->model()->gitPane().refreshError());
    EXPECT_TRUE(shown->operationBanner()->isVisible());
    EXPECT_EQ(shown->errorBanner()->mapTo(shown, QPoint()).y() - (shown->operationBanner()->mapTo(shown, QPoint()).y() + shown->operationBanner()->height()), 4);
    QLabel *text = nullptr;
    for (QLabel *label : shown->errorBanner()->findChildren<QLabel *>())
        if (label->wordWrap()) text = label;
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text().toStdString(), *window->model()->gitPane().refreshError());
    EXPECT_GT(warmPixels(window, shown->errorBanner()), shown->errorBanner()->width() * 10);

    // Retry scans again: with the index back the banner goes.
    std::filesystem::copy_file(folder + "/index.saved", index, std::filesystem::copy_options::overwrite_existing);
    auto *retry = shown->errorBanner()->findChild<QToolButton *>(QStringLiteral("gitRetry"));
    ASSERT_TRUE(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !shown->errorBanner()->isVisible(); }));
    EXPECT_FALSE(window->model()->gitPane().refreshError());
    EXPECT_TRUE(shown->operationBanner()->isVisible());
}

// Retry pressed from the keyboard: the scan it asks for succeeds, the
// banner goes with the button that held the keyboard, and the keyboard stays
// in Source Control: in the changes list, or with nothing left to list in
// what the pane shows.
struct RetryFromTheKeyboard : SourceControlWindow, ::testing::WithParamInterface<bool> {};

TEST_P(RetryFromTheKeyboard, LeavesTheKeyboardInSourceControlAsTheBannerGoes)
{
    const bool changesLeft = GetParam();
    makeRepository();
    std::ofstream(project() + "/story.txt", std::ios::app) << "two\n";
    openEditorWindow("notes.txt", "notes\n");
    ASSERT_TRUE(showPane());
    ASSERT_TRUE(listed(2));
    GitPaneView *shown = shownPane();
    GitChangesListView *list = shown->list();
    const std::string index = project() + "/.git/index";
    std::filesystem::copy_file(index, folder + "/index.saved");
    std::ofstream(index, std::ios::trunc) << "not an index";
    window->model()->gitPane().refresh();
    ASSERT_TRUE(runUntil([&] { return shown->errorBanner()->isVisible(); }));
    auto *retry = shown->errorBanner()->findChild<QToolButton *>(QStringLiteral("gitRetry"));
    ASSERT_TRUE(retry);

    // A click on a row puts the keyboard in the list; Shift+Tab goes back to Retry.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(list->rowOfChange("story.txt"), 0)).center());
    ASSERT_TRUE(runUntil([&] { return list->hasFocus(); }));
    for (int press = 0; press < 8 && !retry->hasFocus(); ++press) {
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
    }
    ASSERT_TRUE(retry->hasFocus()) << "Shift+Tab from the list reached "
                                   << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");

    std::filesystem::copy_file(folder + "/index.saved", index, std::filesystem::copy_options::overwrite_existing);
    if (!changesLeft) {
        runWindowTestGit(project(), {"add", "-A"});
        runWindowTestGit(project(), {"commit", "-q", "-m", "all"});
    }
    key(Qt::Key_Space);
    ASSERT_TRUE(runUntil([&] { return !shown->errorBanner()->isVisible(); }));
    if (changesLeft)
        ASSERT_TRUE(listed(2));
    else
        ASSERT_TRUE(runUntil([&] { return shownPane()->emptyLabel()->isVisible(); }));
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();

    QWidget *holder = QApplication::focusWidget();
    EXPECT_TRUE(holder && shownPane()->isAncestorOf(holder) && holder->isVisible())
        << "the keyboard is in " << (holder ? holder->metaObject()->className() : "nothing");
    if (changesLeft) EXPECT_TRUE(list->hasFocus());
}

INSTANTIATE_TEST_SUITE_P(Shown, RetryFromTheKeyboard, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &row) { return row.param ? "ChangesLeft" : "NothingLeft"; });

TEST_F(SourceControlWindow, CtrlReturnAmendsTheLastCommitWithASignOffAsTheOptionsSay)
{
    GitCommitBox *box = composerWithNoChanges();
    ASSERT_TRUE(box);
    const auto option = [&](const QString &title) {
        Q_EMIT box->optionsMenu()->aboutToShow();
        for (QAction *action : box->optionsMenu()->actions())
            if (action->text() == title) return action;
        return static_cast<QAction *>(nullptr);
    };
    ASSERT_TRUE(option(QStringLiteral("Amend Previous Commit")));
    option(QStringLiteral("Amend Previous Commit"))->trigger();
    // The last commit's subject fills the empty summary, and the chip names it.
    ASSERT_TRUE(runUntil([&] { return box->summary()->toPlainText() == QStringLiteral("first"); }));
    EXPECT_TRUE(box->amendChipRow()->isVisible());
    ASSERT_TRUE(option(QStringLiteral("Sign Off")));
    option(QStringLiteral("Sign Off"))->trigger();
    EXPECT_TRUE(window->model()->gitPane().signOff());
    EXPECT_TRUE(option(QStringLiteral("Amend Previous Commit"))->isChecked());

    QTest::mouseClick(box->summary()->viewport(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return box->summary()->hasFocus(); }));
    box->summary()->selectAll();
    QTest::keyClicks(box->summary(), "First, signed");
    QTest::keyClick(box->summary(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return runWindowTestGit(project(), {"log", "-1", "--format=%s"}) == "First, signed\n"; }))
        << (window->model()->warning() ? window->model()->warning()->message : "no warning");
    EXPECT_EQ(runWindowTestGit(project(), {"rev-list", "--count", "HEAD"}), "1\n") << "amended, not added";
    EXPECT_NE(runWindowTestGit(project(), {"log", "-1", "--format=%b"}).find("Signed-off-by: t <t@t>"), std::string::npos);
    EXPECT_TRUE(runUntil([&] { return box->summary()->toPlainText().isEmpty(); }));
    EXPECT_TRUE(runUntil([&] { return !window->model()->gitPane().isAmending(); }));
}

TEST_F(SourceControlWindow, TheRepositoryCommandTogglesABrowserOfPagedCommitsAndGivesTheKeyboardBack)
{
    makeRepository();
    // 204 commits in all: a first page of 200 and a second of 4.
    for (int i = 1; i <= 203; ++i) runWindowTestGit(project(), {"commit", "-q", "--allow-empty", "-m", "change " + std::to_string(i)});
    runWindowTestGit(project(), {"update-ref", "refs/tags/-x", "HEAD"});
    openEditorWindow("story.txt", "one\n");
    AppModel &model = *window->model();
    ASSERT_TRUE(model.git().isBrowsableRepo());
    // HEAD's scope is the branch once the pane knows it (before, the
    // working copy's changes).
    ASSERT_TRUE(runUntil([&] { return model.gitPane().currentBranch() == "main"; }));
    QWidget *typing = QApplication::focusWidget();
    ASSERT_TRUE(typing);
    const MenuEntry &repository = *entriesWithAction(delegate.mainMenu(), "showRepository").front();
    ASSERT_TRUE(delegate.commands().perform(repository));
    auto *controller = dynamic_cast<RepositoryWindowController *>(model.git().repositoryWindow());
    ASSERT_TRUE(controller && controller->panel());
    RepositoryPanel *panel = controller->panel();
    RepositoryView *view = controller->view();
    GitHistoryListView *list = view->list();
    EXPECT_EQ(model.git().repository().host(), RepositoryState::Host::Window);
    EXPECT_TRUE(model.gitPane().changeReaders().count(GitPaneState::ChangeReader::Repository));
    ASSERT_TRUE(runUntil([&] { return panel->isVisible() && list->commits().size() == 200; }));
    EXPECT_TRUE(list->hasMore());
    EXPECT_EQ(list->commits().front().summary, "change 203");
    // Scrolling to the end shows the more row, which loads the rest.
    list->scrollToBottom();
    ASSERT_TRUE(runUntil([&] { return list->commits().size() == 204; }));
    EXPECT_FALSE(list->hasMore());
    EXPECT_EQ(list->commits().back().summary, "first");

    // A click on a commit selects it; Return shows its patch in a document
    // tab named after it.
    list->scrollToTop();
    QApplication::processEvents();
    const GitCommit second = list->commits()[1];
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    ASSERT_TRUE(runUntil([&] { return model.git().repository().selectedCommit() == second; }));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] {
        auto tab = model.activeDocumentPane() ? model.activeDocumentPane()->activeTab() : nullptr;
        return tab && tab->url && tab->url->ends_with(second.hash.substr(0, 8) + " change 202.diff");
    }));

    // The command again closes the browser and gives the keyboard back.
    typing->setFocus();
    ASSERT_TRUE(delegate.commands().perform(repository));
    EXPECT_EQ(model.git().repository().host(), RepositoryState::Host::Absent);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(model.gitPane().changeReaders().count(GitPaneState::ChangeReader::Repository));
    EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() == typing; }));

    // The branch bar's Browse button presents it at HEAD's scope.
    showPane();
    ASSERT_TRUE(runUntil([&] { return shownPane()->browseButton()->isVisible(); }));
    EXPECT_EQ(shownPane()->browseButton()->toolTip(), QStringLiteral("Browse Repository (Ctrl+Shift+Y)"));
    QTest::mouseClick(shownPane()->browseButton(), Qt::LeftButton);
    EXPECT_EQ(model.git().repository().host(), RepositoryState::Host::Window);
    EXPECT_EQ(model.git().repository().scope(), model.git().currentRefScope());
    ASSERT_TRUE(delegate.commands().perform(repository));
    EXPECT_EQ(model.git().repository().host(), RepositoryState::Host::Absent);

    // Escape in the list closes it too.
    ASSERT_TRUE(delegate.commands().perform(repository));
    ASSERT_TRUE(runUntil([&] { return panel->isVisible(); }));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_EQ(model.git().repository().host(), RepositoryState::Host::Absent);

    // A confirmed tag delete removes even a tag named like an option.
    model.git().repository().setPendingDelete(RepositoryState::RefDelete::tag("-x"));
    model.git().confirmRefDelete();
    EXPECT_FALSE(model.git().repository().pendingDelete());
    ASSERT_TRUE(runUntil([&] { return runWindowTestGit(project(), {"tag", "--list"}).empty(); }));
}


RepositoryWindowController *browserController(AppModel &model)
{
    return dynamic_cast<RepositoryWindowController *>(model.git().repositoryWindow());
}

// The browser's panel once the repository command has shown it.
RepositoryPanel *presentBrowser(AppDelegate &delegate, AppModel &model)
{
    const MenuEntry &command = *entriesWithAction(delegate.mainMenu(), "showRepository").front();
    if (!delegate.commands().perform(command)) return nullptr;
    RepositoryWindowController *controller = browserController(model);
    return controller ? controller->panel() : nullptr;
}

TEST_F(SourceControlWindow, TheBrowserShowsACommitsAuthorFilesAndDiffAndOpensTheDiffInATab)
{
    makeRepository();
    std::ofstream(project() + "/a.txt") << "a\n";
    std::ofstream(project() + "/new.txt") << "new\n";
    std::ofstream(project() + "/story.txt", std::ios::app) << "two\n";
    runWindowTestGit(project(), {"add", "-A"});
    runWindowTestGit(project(), {"commit", "-q", "-m", "three files\n\nCo-authored-by: Ann <ann@example.com>"});
    const std::string hash = runWindowTestGit(project(), {"rev-parse", "HEAD"}).substr(0, 40);
    const std::string parent = runWindowTestGit(project(), {"rev-parse", "HEAD~1"}).substr(0, 40);
    openEditorWindow("story.txt", "one\ntwo\n");
    AppModel &model = *window->model();
    // The state's clock from the start: the first commit is selected as
    // soon as the log lists it.
    ManualClock clock;
    model.git().repository().clock = &clock;
    RepositoryPanel *panel = presentBrowser(delegate, model);
    ASSERT_TRUE(panel);
    RepositoryView *view = browserController(model)->view();
    GitHistoryListView *list = view->list();
    // The list is on screen and laid out before it takes a click: its page
    // of the middle column shows once the history has loaded.
    ASSERT_TRUE(runUntil([&] {
        return panel->isVisible() && list->commits().size() == 2 && list->viewport()->isVisible() &&
               list->viewport()->rect().contains(list->visualRect(list->model()->index(0, 0)).center());
    }));
    // The first commit's text lines up with the columns' titles.
    EXPECT_EQ(list->topInset(),
              std::lround(GitHistoryListView::insetForInkTop(RepositoryView::columnTitleCapTop(panel->font()), QGuiApplication::font())));

    clock.advance(std::chrono::seconds(1));
    // A click selects the commit: its header, its three files, the first
    // file's diff against the commit, its neighbour prewarmed.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_TRUE(runUntil([&] { return view->filesList()->shownRowCount() == 3; }));
    EXPECT_EQ(model.git().repository().selectedCommit()->hash, hash);
    EXPECT_TRUE(view->commitHeader()->isVisible());
    EXPECT_EQ(view->summaryLabel()->text(), QStringLiteral("three files"));
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("3 files"));
    EXPECT_EQ(view->filesList()->changeAt(view->filesList()->selectedRow())->relPath, "a.txt");
    const auto &detail = model.git().repository().detailTab();
    ASSERT_TRUE(detail->diffSpec);
    EXPECT_TRUE(detail->diffSpec->url.ends_with("/a.txt"));
    EXPECT_EQ(detail->diffSpec->base, DiffBase::commit(hash));
    ASSERT_TRUE(runUntil([&] { return detail->diffDocument() != nullptr; })) << "the detail loads through the model";
    EXPECT_TRUE(view->detailDiff()->isVisible());
    DiffSpec neighbour{detail->diffSpec->url.substr(0, detail->diffSpec->url.size() - 5) + "new.txt", DiffBase::commit(hash)};
    EXPECT_TRUE(runUntil([&] {
        return DiffLoadCache::shared().contains(AppModelDiffFiles::diffCacheKey(neighbour, model.diffFiles().diffIgnoresWhitespace()));
    })) << "the next file is prewarmed";
    // Only a commit diff the cache lacks is prewarmed.
    EXPECT_FALSE(model.diffFiles().prewarmCommitDiff(neighbour));
    EXPECT_FALSE(model.diffFiles().prewarmCommitDiff(DiffSpec{neighbour.url, DiffBase::staging()}));
    EXPECT_FALSE(model.diffFiles().prewarmCommitDiff(DiffSpec{neighbour.url, DiffBase::branch("main")}));
    EXPECT_FALSE(model.diffFiles().prewarmCommitDiff(DiffSpec{neighbour.url, DiffBase::head()}));

    // The Details row is a disclosure of the set's chevrons, right while
    // folded and down while open, in the button's text colour.
    QToolButton *details = view->detailsToggle();
    const auto chevron = [&] { return details->icon().pixmap(QSize(14, 14), 2.0).toImage(); };
    const auto expected = [&](const char *symbol) {
        return symbolImage(symbol, 9, FileIcon::Weight::Semibold, details->palette().color(QPalette::Active, QPalette::ButtonText)).toImage();
    };
    EXPECT_EQ(details->arrowType(), Qt::NoArrow);
    ASSERT_FALSE(details->isChecked());
    EXPECT_EQ(chevron(), expected("chevron.right"));

    // The Details row opens the author with an avatar and the hash.
    QTest::mouseClick(details, Qt::LeftButton);
    EXPECT_EQ(details->arrowType(), Qt::NoArrow);
    EXPECT_EQ(chevron(), expected("chevron.down"));
    {
        // A darker look draws the chevron again in its light text.
        const QPalette before = details->window()->palette();
        QPalette dark = before;
        dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
        details->window()->setPalette(dark);
        QApplication::processEvents();
        EXPECT_EQ(chevron(), expected("chevron.down"));
        EXPECT_EQ(details->icon().pixmap(QSize(14, 14), 2.0).toImage(),
                  symbolImage("chevron.down", 9, FileIcon::Weight::Semibold, QColor(0xEE, 0xEE, 0xEE)).toImage());
        details->window()->setPalette(before);
    }
    EXPECT_TRUE(view->authorLabel()->isVisible());
    EXPECT_EQ(view->authorLabel()->text(), QStringLiteral("t <t@t>"));
    EXPECT_TRUE(view->authorAvatar()->isVisible());
    EXPECT_EQ(view->authorAvatar()->person(), (GitPerson{"t", "t@t"}));
    {
        // Without a picture, the author's initial in white on the circle,
        // at 9 pixels in the 18-pixel circle.
        const QImage drawn = view->authorAvatar()->grab().toImage();
        int top = drawn.height(), bottom = -1;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                if (pixel.alpha() > 200 && pixel.red() > 235 && pixel.green() > 235 && pixel.blue() > 235) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        const double letter = QFontMetricsF(appFontInPixels(9, QFont::DemiBold)).tightBoundingRect(QStringLiteral("T")).height();
        EXPECT_GT(bottom, top) << "the initial is drawn";
        EXPECT_LE(bottom - top + 1, letter + 0.5) << "the initial " << bottom - top + 1 << " pixels tall, " << letter << " at 9 pixels";
    }
    EXPECT_EQ(RepositoryView::personLabel("t", ""), QStringLiteral("t"));
    const std::vector<std::string> rows = view->metadataRows();
    ASSERT_EQ(rows.size(), 8u) << ::testing::PrintToString(rows);
    EXPECT_EQ(rows[0], "Author: t <t@t>");
    EXPECT_EQ(rows[1], "Co-author: Ann <ann@example.com>");
    EXPECT_TRUE(rows[2].starts_with("Author Date: "));
    EXPECT_EQ(rows[3], "Committer: t <t@t>");
    EXPECT_TRUE(rows[4].starts_with("Committer Date: "));
    EXPECT_EQ(rows[5], "Commit Hash: " + hash);
    EXPECT_EQ(rows[6], "Parent Hash: " + parent);
    EXPECT_EQ(rows[7], "Refs: main");
    EXPECT_FALSE(view->notesLabel()->isVisible());

    // Another file of the commit is shown in its turn.
    view->filesList()->selectRow(view->filesList()->rowOfChange("story.txt"));
    EXPECT_TRUE(detail->diffSpec->url.ends_with("/story.txt"));

    // Selections in a key repeat list the files only of the row where
    // they stop, once they pause.
    view->filesList()->selectRow(view->filesList()->rowOfChange("a.txt")); // a.txt, which the first commit lacks
    clock.advance(std::chrono::seconds(1));
    list->setFocus();
    list->selectRow(1);
    ASSERT_TRUE(runUntil([&] { return view->filesList()->shownRowCount() == 2; })) << "a lone selection lists at once";
    EXPECT_TRUE(view->notesLabel()->isVisible());
    EXPECT_TRUE(view->notesLabel()->text().contains(QStringLiteral("(a.txt not in this commit)")));
    list->selectRow(0);
    EXPECT_EQ(model.git().repository().selectedCommit()->hash, hash);
    QTest::qWait(50);
    EXPECT_EQ(view->filesList()->shownRowCount(), 2) << "nothing listed during the repeat";
    clock.advance(model.git().repository().fileLoadDelay());
    ASSERT_TRUE(runUntil([&] { return view->filesList()->shownRowCount() == 3; }));
    view->filesList()->selectRow(view->filesList()->rowOfChange("a.txt"));

    // Ctrl+Alt+Return opens the diff in the window's pane and keeps the
    // browser; Open in Editor (as Ctrl+Return) closes it.
    const auto diffShown = [&] {
        auto tab = pane->activeTab();
        return tab && tab->kind == TabKind::Diff && tab->diffSpec == detail->diffSpec;
    };
    // The keypad's Enter is another key: with Ctrl it opens nothing.
    const size_t tabsBefore = pane->tabs().size();
    for (const Qt::KeyboardModifiers held : {Qt::ControlModifier | Qt::KeypadModifier, Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier})
        QTest::keyClick(view->filesList(), Qt::Key_Enter, held);
    QApplication::processEvents();
    EXPECT_EQ(pane->tabs().size(), tabsBefore);
    EXPECT_FALSE(diffShown());
    EXPECT_EQ(model.git().repository().host(), RepositoryState::Host::Window);
    QTest::keyClick(view->filesList(), Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil(diffShown));
    EXPECT_EQ(model.git().repository().host(), RepositoryState::Host::Window);
    view->filesList()->selectRow(view->filesList()->rowOfChange("new.txt"));
    QTest::mouseClick(view->openInEditorButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil(diffShown));
    EXPECT_TRUE(detail->diffSpec->url.ends_with("/new.txt"));
    EXPECT_EQ(model.git().repository().host(), RepositoryState::Host::Absent);
    // Without a diff in the detail nothing opens.
    const size_t tabs = pane->tabs().size();
    model.git().repository().showDetail(std::nullopt);
    model.git().openRepositoryDetailInEditor(false);
    EXPECT_EQ(pane->tabs().size(), tabs);

    // Return on a commit shows its patch as before.
    panel = presentBrowser(delegate, model);
    ASSERT_TRUE(runUntil([&] { return panel->isVisible() && list->commits().size() == 2; }));
    list->setFocus();
    list->selectRow(1);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] {
        auto tab = model.activeDocumentPane() ? model.activeDocumentPane()->activeTab() : nullptr;
        return tab && tab->url && tab->url->ends_with(" first.diff");
    }));
}

// The action of a menu's row with that title; none when it has none.
QAction *menuAction(QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions())
        if (action->text() == title) return action;
    return nullptr;
}

TEST_F(SourceControlWindow, TheNavigatorComparesDeletesRefsAfterAskingAndNamesNewOnes)
{
    makeRepository();
    runWindowTestGit(project(), {"branch", "topic"});
    runWindowTestGit(project(), {"update-ref", "refs/tags/-x", "HEAD"});
    std::ofstream(project() + "/story.txt", std::ios::app) << "more\n";
    openEditorWindow("notes.txt", "notes\n");
    AppModel &model = *window->model();
    RepositoryPanel *panel = presentBrowser(delegate, model);
    ASSERT_TRUE(panel);
    RepositoryView *view = browserController(model)->view();
    // Wide enough to show the navigator, where new refs are named.
    panel->resize(1300, 800);
    ASSERT_TRUE(runUntil([&] { return model.git().repository().rung() == RepositoryState::Rung::Wide; }));
    using Kind = RepositoryView::NodeKind;
    ASSERT_TRUE(runUntil([&] { return view->navigatorItem(Kind::Tag, "-x") && view->navigatorItem(Kind::Branch, "topic"); }));

    // Comparing with a branch lists the working tree's changes against it;
    // a change shows its diff against that branch.
    {
        std::unique_ptr<QMenu> menu(view->menuForItem(view->navigatorItem(Kind::Branch, "topic")));
        ASSERT_TRUE(menu);
        EXPECT_EQ(rowTitles(menu.get()), (std::vector<std::string>{"Check Out", "Compare with Working Tree", "New Branch from Here\u2026",
                                                                   "Rename\u2026", "-", "Copy Branch Name", "-", "Delete\u2026"}));
        menuAction(menu.get(), QStringLiteral("Compare with Working Tree"))->trigger();
    }
    EXPECT_EQ(model.git().repository().scope(), RepositoryState::Scope::compare("topic"));
    // The edited file and the untracked notes.
    ASSERT_TRUE(runUntil([&] { return view->changesList()->isVisible() && view->changesList()->inputs().changes.size() == 2; }))
        << "changes " << model.git().repository().compareChanges().size() << " loading " << model.git().repository().isLoadingCompare()
        << " base " << model.git().repository().compareBase().value_or("none") << " empty text "
        << view->changesEmptyLabel()->text().toStdString();
    EXPECT_EQ(model.git().repository().compareBase(), "topic");
    EXPECT_EQ(view->scopeChip()->fields().text, "vs topic");
    // The pane's list, without stage boxes; a dragged row carries the
    // comparison's base.
    GitChangesListView *compared = view->changesList();
    const int storyRow = compared->rowOfChange("story.txt");
    ASSERT_GE(storyRow, 0);
    EXPECT_TRUE(compared->checkboxRect(storyRow).isNull());
    {
        const std::unique_ptr<QMimeData> dragged(compared->dragData(storyRow));
        ASSERT_TRUE(dragged);
        const std::optional<GitChangeDrag> payload =
            GitChangeDrag::decode(dragged->data(QString::fromLatin1(GitChangeDrag::pasteboardType.data())).toStdString());
        ASSERT_TRUE(payload);
        EXPECT_EQ(payload->base, "branch:topic");
    }
    compared->selectRow(storyRow);
    ASSERT_TRUE(model.git().repository().detailTab()->diffSpec);
    EXPECT_TRUE(model.git().repository().detailTab()->diffSpec->url.ends_with("/story.txt"));
    EXPECT_EQ(model.git().repository().detailTab()->diffSpec->base, DiffBase::branch("topic"));
    // The current branch is neither checked out again, compared nor
    // deleted; a tag's menu names new refs from it and copies its commit.
    {
        std::unique_ptr<QMenu> menu(view->menuForItem(view->navigatorItem(Kind::Branch, "main")));
        EXPECT_EQ(rowTitles(menu.get()), (std::vector<std::string>{"New Branch from Here\u2026", "Rename\u2026", "-", "Copy Branch Name"}));
    }
    {
        std::unique_ptr<QMenu> menu(view->menuForItem(view->navigatorItem(Kind::Tag, "-x")));
        EXPECT_EQ(rowTitles(menu.get()), (std::vector<std::string>{"New Tag Here\u2026", "New Branch from Here\u2026", "-", "Copy Tag Name",
                                                                   "Copy Tagged Commit", "-", "Delete Tag\u2026"}));
        menuAction(menu.get(), QStringLiteral("Copy Tagged Commit"))->trigger();
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString() + "\n", runWindowTestGit(project(), {"rev-parse", "HEAD"}));
    }
    // The entry `title` of the tag -x's menu, chosen.
    const auto chooseOnTheTag = [&](const QString &title) {
        std::unique_ptr<QMenu> menu(view->menuForItem(view->navigatorItem(Kind::Tag, "-x")));
        menuAction(menu.get(), title)->trigger();
    };
    // The question before a delete, shown.
    const auto deleteAsked = [&] { return runUntil([&] { return view->deleteAlert() && view->deleteAlert()->isVisible(); }); };
    // The question gone, the tag kept.
    const auto expectTheTagKept = [&] {
        EXPECT_TRUE(runUntil([&] { return !view->deleteAlert(); }));
        EXPECT_FALSE(model.git().repository().pendingDelete());
        EXPECT_EQ(runWindowTestGit(project(), {"tag", "--list"}), "-x\n");
    };
    // A tag named like an option is a name a new tag starts from.
    chooseOnTheTag(QStringLiteral("New Tag Here\u2026"));
    ASSERT_TRUE(runUntil([&] { return view->namingCell() && view->namingCell()->field()->hasFocus(); }));
    EXPECT_EQ(view->namingCell()->hint()->text(), QStringLiteral("at -x"));
    QTest::keyClicks(view->namingCell()->field(), QStringLiteral("from-x"));
    QTest::keyClick(view->namingCell()->field(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return runWindowTestGit(project(), {"tag", "--list"}) == "-x\nfrom-x\n"; }))
        << runWindowTestGit(project(), {"tag", "--list"});
    EXPECT_EQ(runWindowTestGit(project(), {"rev-parse", "from-x^{commit}"}), runWindowTestGit(project(), {"rev-parse", "HEAD"}));
    EXPECT_TRUE(runUntil([&] { return view->navigatorItem(Kind::Tag, "from-x") != nullptr; }));
    runWindowTestGit(project(), {"tag", "-d", "from-x"});

    // A tag delete asks first; Cancel keeps the tag.
    chooseOnTheTag(QStringLiteral("Delete Tag\u2026"));
    ASSERT_TRUE(deleteAsked());
    EXPECT_EQ(view->deleteAlert()->text(), QStringLiteral("Delete tag \u201C-x\u201D?"));
    EXPECT_EQ(view->deleteAlert()->informativeText(),
              QStringLiteral("This deletes it here only. If it was pushed, the next fetch brings it back."));
    EXPECT_EQ(view->deleteAlert()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(view->cancelDeleteButton()->isDefault());
    EXPECT_EQ(view->confirmButton()->text(), QStringLiteral("Delete"));
    QTest::mouseClick(view->cancelDeleteButton(), Qt::LeftButton);
    expectTheTagKept();
    // Confirmed, the tag named like an option goes, and the navigator
    // follows.
    chooseOnTheTag(QStringLiteral("Delete Tag\u2026"));
    ASSERT_TRUE(deleteAsked());
    // Escape dismisses it as Cancel does.
    QTest::keyClick(view->deleteAlert(), Qt::Key_Escape);
    expectTheTagKept();
    chooseOnTheTag(QStringLiteral("Delete Tag\u2026"));
    ASSERT_TRUE(deleteAsked());
    QTest::mouseClick(view->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return runWindowTestGit(project(), {"tag", "--list"}).empty(); }));
    EXPECT_TRUE(runUntil([&] { return !view->navigatorItem(Kind::Tag, "-x"); }));

    // "New Branch from Here…" on a commit names the branch in the
    // navigator; a name git refuses flashes and keeps the row.
    view->navigator()->setCurrentItem(view->navigatorItem(Kind::Branch, "main"));
    GitHistoryListView *list = view->list();
    ASSERT_TRUE(runUntil([&] { return list->isVisible() && list->commits().size() == 1; }));
    {
        std::unique_ptr<QMenu> menu(list->menuForRow(0));
        menu->setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_EQ(rowTitles(menu.get()), (std::vector<std::string>{"New Branch from Here\u2026", "New Tag Here\u2026", "-",
                                                                   "Copy Commit Hash", "Copy Short Hash", "Copy Summary"}));
        menuAction(menu.get(), QStringLiteral("New Branch from Here\u2026"))->trigger();
    }
    ASSERT_TRUE(view->namingCell());
    EXPECT_EQ(view->namingCell()->field()->placeholderText(), QStringLiteral("Branch name"));
    EXPECT_EQ(view->namingCell()->hint()->text().toStdString(), "from " + list->commits().front().hash.substr(0, 7));
    // In line with the branch rows of its section, in the rows' font.
    EXPECT_EQ(view->namingCell()->depth, 0);
    EXPECT_EQ(view->namingCell()->field()->font().weight(), view->navigator()->fonts().row.weight());
    // The hint stands small and faint beside the name: its letters as tall
    // as the system face's at 10 text points, in the tertiary ink.
    {
        GitBranchNamingCell *cell = view->namingCell();
        ASSERT_TRUE(runUntil([&] { return cell->hint()->isVisible() && cell->hint()->width() > 0; }));
        // The cell draws over the sidebar's ground: its grab laid on that.
        QImage image(cell->size(), QImage::Format_RGB32);
        image.fill(cell->palette().color(QPalette::Window));
        {
            QPainter painter(&image);
            painter.drawPixmap(0, 0, cell->grab());
        }
        const QRect area = cell->hint()->geometry();
        // The ground: the lightness most of the hint's box has.
        const int ground = [&] {
            std::map<int, int> counts;
            for (int y = std::max(0, area.top()); y <= area.bottom() && y < image.height(); ++y)
                for (int x = std::max(0, area.left()); x <= area.right() && x < image.width(); ++x) ++counts[image.pixelColor(x, y).lightness()];
            return std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second < b.second; })->first;
        }();
        int top = -1, bottom = -1, darkest = 255;
        for (int y = std::max(0, area.top()); y <= area.bottom() && y < image.height(); ++y)
            for (int x = std::max(0, area.left()); x <= area.right() && x < image.width(); ++x) {
                const int lightness = image.pixelColor(x, y).lightness();
                if (lightness >= ground - 30) continue;
                if (top < 0) top = y;
                bottom = y;
                darkest = std::min(darkest, lightness);
            }
        ASSERT_GE(top, 0) << "the hint drawn";
        const QFontMetricsF small(appFontInPixels(10));
        EXPECT_NEAR(bottom - top + 1, small.tightBoundingRect(cell->hint()->text()).height(), 1.5) << "the hint's letters";
        EXPECT_GT(darkest, 110) << "the hint's ink is faint, not the label's own";
    }
    ASSERT_TRUE(runUntil([&] { return view->namingCell()->field()->hasFocus(); }));
    QTest::keyClicks(view->namingCell()->field(), "-bad");
    QTest::keyClick(view->namingCell()->field(), Qt::Key_Return);
    ASSERT_TRUE(view->namingCell());
    EXPECT_TRUE(view->namingCell()->isFlashing());
    // Nor a name a ref may carry but git keeps from branches.
    view->namingCell()->field()->clear();
    QTest::keyClicks(view->namingCell()->field(), "HEAD");
    QTest::keyClick(view->namingCell()->field(), Qt::Key_Return);
    ASSERT_TRUE(view->namingCell()) << "the row stays open for another name";
    EXPECT_TRUE(view->namingCell()->isFlashing());
    view->namingCell()->field()->clear();
    QTest::keyClicks(view->namingCell()->field(), "feature");
    QTest::keyClick(view->namingCell()->field(), Qt::Key_Return);
    EXPECT_FALSE(view->namingCell());
    ASSERT_TRUE(runUntil([&] { return runWindowTestGit(project(), {"branch", "--list", "feature"}).find("feature") != std::string::npos; }));

    // "New Tag Here…" names a tag; Escape gives up without one.
    view->navigator()->setCurrentItem(view->navigatorItem(Kind::Branch, "main"));
    ASSERT_TRUE(runUntil([&] { return list->isVisible() && list->commits().size() == 1; }));
    {
        std::unique_ptr<QMenu> menu(list->menuForRow(0));
        menu->setAttribute(Qt::WA_DeleteOnClose, false);
        menuAction(menu.get(), QStringLiteral("New Tag Here\u2026"))->trigger();
    }
    ASSERT_TRUE(view->namingCell());
    EXPECT_EQ(view->namingCell()->field()->placeholderText(), QStringLiteral("Tag name"));
    EXPECT_EQ(view->namingCell()->hint()->text().toStdString(), "at " + list->commits().front().hash.substr(0, 7));
    QTest::keyClicks(view->namingCell()->field(), "v1");
    QTest::keyClick(view->namingCell()->field(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return runWindowTestGit(project(), {"tag", "--list"}) == "v1\n"; }));
    EXPECT_TRUE(runUntil([&] { return view->navigatorItem(Kind::Tag, "v1") != nullptr; }));
    model.git().repository().requestNewRef(RepositoryState::NewRefKind::Tag, runWindowTestGit(project(), {"rev-parse", "HEAD"}).substr(0, 40));
    ASSERT_TRUE(view->namingCell());
    QTest::keyClicks(view->namingCell()->field(), "v2");
    QTest::keyClick(view->namingCell()->field(), Qt::Key_Escape);
    EXPECT_TRUE(runUntil([&] { return view->namingCell() == nullptr; }));
    EXPECT_EQ(runWindowTestGit(project(), {"tag", "--list"}), "v1\n");

    // Rename… names the branch in place of its row; the same name leaves
    // it as it was.
    {
        std::unique_ptr<QMenu> menu(view->menuForItem(view->navigatorItem(Kind::Branch, "topic")));
        menuAction(menu.get(), QStringLiteral("Rename\u2026"))->trigger();
    }
    ASSERT_TRUE(view->namingCell());
    EXPECT_EQ(view->namingCell()->field()->text(), QStringLiteral("topic"));
    EXPECT_TRUE(view->navigatorItem(Kind::Branch, "topic")->isHidden());
    QTest::keyClick(view->namingCell()->field(), Qt::Key_Return);
    EXPECT_FALSE(view->namingCell());
    {
        std::unique_ptr<QMenu> menu(view->menuForItem(view->navigatorItem(Kind::Branch, "topic")));
        menuAction(menu.get(), QStringLiteral("Rename\u2026"))->trigger();
    }
    ASSERT_TRUE(view->namingCell());
    // A name git keeps from branches is refused as a new one is.
    view->namingCell()->field()->setText(QStringLiteral("HEAD"));
    QTest::keyClick(view->namingCell()->field(), Qt::Key_Return);
    ASSERT_TRUE(view->namingCell()) << "the row stays open for another name";
    EXPECT_TRUE(view->namingCell()->isFlashing());
    view->namingCell()->field()->setText(QStringLiteral("subject"));
    QTest::keyClick(view->namingCell()->field(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return runWindowTestGit(project(), {"branch", "--list", "subject"}).find("subject") != std::string::npos; }));
    ASSERT_TRUE(runUntil([&] { return view->navigatorItem(Kind::Branch, "subject") != nullptr; }));

    // A confirmed branch delete removes it, shows the source-control pane
    // and closes the browser.
    {
        std::unique_ptr<QMenu> menu(view->menuForItem(view->navigatorItem(Kind::Branch, "subject")));
        menuAction(menu.get(), QStringLiteral("Delete\u2026"))->trigger();
    }
    ASSERT_TRUE(runUntil([&] { return view->deleteAlert() && view->deleteAlert()->isVisible(); }));
    EXPECT_EQ(view->deleteAlert()->text(), QStringLiteral("Delete branch \u201Csubject\u201D?"));
    EXPECT_EQ(view->deleteAlert()->informativeText(),
              QString::fromStdString(RepositoryView::deleteMessage(*model.git().repository().pendingDelete())));
    QTest::mouseClick(view->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return runWindowTestGit(project(), {"branch", "--list", "subject"}).empty(); }));
    EXPECT_EQ(model.git().repository().host(), RepositoryState::Host::Absent);
    EXPECT_EQ(model.sidebarMode(), SidebarMode::Git);

    // Check Out switches to the branch and closes the browser.
    panel = presentBrowser(delegate, model);
    ASSERT_TRUE(runUntil([&] { return view->navigatorItem(Kind::Branch, "main") && view->navigatorItem(Kind::Branch, "feature"); }));
    const std::string other = model.gitPane().currentBranch() == "main" ? "feature" : "main";
    {
        std::unique_ptr<QMenu> menu(view->menuForItem(view->navigatorItem(Kind::Branch, other)));
        menuAction(menu.get(), QStringLiteral("Check Out"))->trigger();
    }
    EXPECT_EQ(model.git().repository().host(), RepositoryState::Host::Absent);
    ASSERT_TRUE(runUntil([&] { return runWindowTestGit(project(), {"branch", "--show-current"}) == other + "\n"; }));
}


TEST_F(SourceControlWindow, TheRepositoryCommandDoesNothingOutsideARepository)
{
    openEditorWindow("notes.txt", "plain\n");
    AppModel &model = *window->model();
    EXPECT_FALSE(model.git().isBrowsableRepo());
    const MenuEntry &command = *entriesWithAction(delegate.mainMenu(), "showRepository").front();
    delegate.commands().perform(command);
    EXPECT_EQ(model.git().repository().host(), RepositoryState::Host::Absent);
    EXPECT_FALSE(model.git().repositoryWindow());
}

TEST_F(SourceControlWindow, TheBrowserOfASubfolderOpensAtHeadLandsOnAMovedHeadAndLetsGoAtTeardown)
{
    // The repository is the folder above the window's folder.
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/story.txt") << "one\n";
    runWindowTestGit(folder, {"init", "-q"});
    runWindowTestGit(folder, {"config", "user.name", "t"});
    runWindowTestGit(folder, {"config", "user.email", "t@t"});
    runWindowTestGit(folder, {"add", "-A"});
    runWindowTestGit(folder, {"commit", "-q", "-m", "first"});
    runWindowTestGit(folder, {"checkout", "-q", "--detach"});
    openEditorWindow("story.txt", "one\n");
    AppModel &model = *window->model();
    ASSERT_TRUE(model.git().isBrowsableRepo());

    // A detached HEAD is browsed at its commit.
    ASSERT_TRUE(runUntil([&] { return model.gitPane().detachedAt().has_value(); }));
    EXPECT_EQ(model.git().currentRefScope(), RepositoryState::Scope::ref(*model.gitPane().detachedAt()));
    runWindowTestGit(folder, {"checkout", "-q", "main"});
    model.git().refreshGitState();
    ASSERT_TRUE(runUntil([&] { return model.gitPane().currentBranch() == "main"; }));
    RepositoryPanel *panel = presentBrowser(delegate, model);
    ASSERT_TRUE(panel);
    RepositoryView *view = browserController(model)->view();
    EXPECT_EQ(model.git().repository().scope(), RepositoryState::Scope::ref("main"));

    // Waiting to land on HEAD, a move of HEAD selects the new branch.
    model.git().repository().wantsHeadLanding = true;
    runWindowTestGit(folder, {"checkout", "-q", "-b", "next"});
    model.git().refreshGitState();
    ASSERT_TRUE(runUntil([&] { return model.git().repository().scope() == RepositoryState::Scope::ref("next"); }));
    EXPECT_FALSE(model.git().repository().wantsHeadLanding);
    // Otherwise the browser reloads what it shows.
    const int generation = model.git().repository().dataGeneration();
    // HEAD's move is told by its branch and its commit's time in whole
    // seconds: the new commit is dated a minute later.
    const std::string later = std::to_string(std::stoll(runWindowTestGit(folder, {"log", "-1", "--format=%ct"})) + 60) + " +0000";
    runWindowTestGit(folder, {"commit", "-q", "--allow-empty", "-m", "second"}, {{"GIT_COMMITTER_DATE", later}, {"GIT_AUTHOR_DATE", later}});
    model.git().refreshGitState();
    ASSERT_TRUE(runUntil([&] { return model.git().repository().dataGeneration() > generation; }));
    EXPECT_EQ(model.git().repository().scope(), RepositoryState::Scope::ref("next"));
    ASSERT_TRUE(runUntil([&] { return !view->list()->commits().empty() && view->list()->commits().front().summary == "second"; }));

    // The teardown closes the browser and drops every handler but the host
    // change's.
    model.git().tearDownRepositoryWindow();
    EXPECT_EQ(model.git().repository().host(), RepositoryState::Host::Absent);
    EXPECT_FALSE(model.git().repositoryWindow());
    EXPECT_FALSE(model.git().repository().loadDetail);
    EXPECT_FALSE(model.git().repository().prewarmDiff);
    EXPECT_FALSE(model.git().repository().fetchRemote);
    EXPECT_FALSE(model.git().repository().gitPaneForRemotes);
    EXPECT_FALSE(model.gitPane().onHeadMoved);
    EXPECT_FALSE(model.gitPane().onHeadKnown);
    EXPECT_TRUE(model.git().repository().hostChanged);
}


// A merge outside the app leaves a file in conflict after Source Control
// listed it as changed: a click on its row before the status scan tells of
// the conflict opens the conflict diff, the working file against the
// branch's own version, not an empty diff against git's index.
TEST_F(SourceControlWindow, AFileLeftInConflictSinceTheListWasReadOpensItsConflictDiff)
{
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/story.txt") << "one\ntwo\n";
    commitEverythingFirst(project());
    divergeStoryOnBranch(project(), "other", "one\nTWO there\n", "there", "one\nTWO here\n", "here");
    std::ofstream(project() + "/story.txt") << "one\nTWO here\nmore\n";

    // The app's git, as it is, except that its status scans once armed wait
    // until the test lets them go.
    const std::string held = folder + "/held";
    std::filesystem::create_directories(held + "/bin");
    std::ofstream(held + "/bin/git") << "#!/bin/sh\n"
                                        "case \" $* \" in *\" --porcelain=v1 -z \"*)\n"
                                        "  if [ -e '" << held << "/armed' ]; then\n"
                                        "    while [ ! -e '" << held << "/released' ]; do sleep 0.05; done\n"
                                        "  fi ;;\n"
                                        "esac\n"
                                        "exec /usr/bin/git \"$@\"\n";
    ::chmod((held + "/bin/git").c_str(), 0755);
    const std::shared_ptr<void> release(nullptr, [held](void *) { std::ofstream(held + "/released") << ""; });
    GitRunner::Configuration configuration = GitCommand::runner().configuration();
    configuration.searchEntries.insert(configuration.searchEntries.begin(), held + "/bin");
    const GitRunner heldGit(configuration);
    GitCommand::RunnerOverride holding(heldGit);

    openEditorWindow("story.txt", "one\nTWO here\nmore\n");
    window->model()->sidebar().showSourceControl();
    ASSERT_TRUE(runUntil([&] { return shownPane() && shownPane()->list()->rowOfChange("story.txt") >= 0; })) << "the change is listed";
    std::ofstream(held + "/armed") << "";
    // Outside the app: the change put back, and a merge that stops on its
    // conflict.
    for (const std::vector<std::string> &arguments :
         {std::vector<std::string>{"checkout", "--", "story.txt"},
          std::vector<std::string>{"-c", "user.name=t", "-c", "user.email=t@t", "merge", "-q", "other"}}) {
        SpawnRequest git;
        git.executable = "/usr/bin/git";
        git.arguments = {"-C", project()};
        git.arguments.insert(git.arguments.end(), arguments.begin(), arguments.end());
        git.environment = currentEnvironment();
        auto run = runAndCaptureBlocking(std::move(git));
        ASSERT_TRUE(run && run->status.exited);
    }
    ASSERT_NE(projectFileText("story.txt").find("<<<<<<<"), std::string::npos) << "the merge stops on its conflict";

    ASSERT_TRUE(shownPane());
    GitChangesListView *list = shownPane()->list();
    const int row = list->rowOfChange("story.txt");
    ASSERT_GE(row, 0) << "the list still shows the change it read";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    // The rows the diff shows, as "+text", " text" or "?" and a hunk's header.
    const auto shownRows = [&] {
        std::vector<std::string> rows;
        for (QWidget *each : window->findChildren<QWidget *>())
            if (auto *view = dynamic_cast<DiffPaneView *>(each); view && view->isVisible() && view->body())
                for (const DiffDocument::Row &row : view->body()->rows())
                    rows.push_back((row.kind == DiffDocument::Row::Kind::Addition ? "+" : row.kind == DiffDocument::Row::Kind::Context ? " " : "?") + row.text);
        return rows;
    };
    const std::vector<std::string> wanted{"?@@ -1,2 +1,6 @@", " one", "+<<<<<<< HEAD", " TWO here", "+=======", "+TWO there", "+>>>>>>> other"};
    EXPECT_TRUE(runUntil([&] { return shownRows() == wanted; })) << "the conflict diff against the branch's own version: "
                                                                  << ::testing::PrintToString(shownRows());
    EXPECT_FALSE(std::filesystem::exists(held + "/released")) << "the status scan told first";
}

} // namespace
} // namespace tamb::shell
