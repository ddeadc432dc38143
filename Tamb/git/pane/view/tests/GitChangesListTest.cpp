// The changes list on its own: rows and headings, what reloads, what opens
// on clicks and keys (holding an arrow opens only the row it stops on),
// and the menus each kind of change offers.

#include "foundation/Clock.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "git/diff/GitChangeDrag.h"
#include "git/pane/view/GitChangesListView.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QStyleHints>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

TAMB_TEST_APPLICATION(QApplication)

namespace tamb {
namespace {

using tamb::testing::runUntil;

GitChange listChange(const std::string &path, GitStatusKind status = GitStatusKind::Modified,
                     StagedState staged = StagedState::Unstaged)
{
    return GitChange{"/repo/" + path, path, status, staged, false};
}

struct ListHarness {
    GitChangesListView list;
    std::vector<std::string> opened;
    std::vector<std::string> toggled, discarded, actions;
    std::vector<std::optional<std::string>> selections;

    ListHarness()
    {
        list.resize(300, 400);
        list.onOpen = [this](const GitChange &change, bool) { opened.push_back(change.relPath); };
        list.onToggleStage = [this](const GitChange &change) { toggled.push_back(change.relPath); };
        list.onDiscard = [this](const GitChange &change) { discarded.push_back(change.relPath); };
        list.onFileAction = [this](GitFileAction, const std::string &url) { actions.push_back(url); };
        list.onSelectionChange = [this](const std::optional<GitChange> &change) {
            selections.push_back(change ? std::optional(change->relPath) : std::nullopt);
        };
    }
    void key(int key, bool repeat = false)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(&list, &press);
    }
};

GitChangesListView::Inputs listInputs(std::vector<GitChange> changes)
{
    GitChangesListView::Inputs inputs;
    inputs.changes = std::move(changes);
    inputs.betweenRows[0] = {GitPaneRow{"Changes", true}};
    return inputs;
}

TEST(GitChangesList, RowsReloadOnlyWhenTheyChangeAndTheSelectionFollowsItsPath)
{
    ListHarness harness;
    GitChangesListView &list = harness.list;
    auto inputs = listInputs({listChange("a"), listChange("b"), listChange("c")});
    inputs.betweenRows[3] = {GitPaneRow{"After", false}};
    inputs.betweenRows[7] = {GitPaneRow{"Never shown", false}};
    list.apply(inputs);
    EXPECT_EQ(list.model()->rowCount(), 5);
    EXPECT_FALSE(list.changeAt(0));
    EXPECT_EQ(list.changeAt(1)->relPath, "a");
    EXPECT_FALSE(list.changeAt(4));
    EXPECT_EQ(list.reloads(), 1);
    list.apply(inputs);
    EXPECT_EQ(list.reloads(), 1);

    // Selecting b (as the keyboard does) opens it once.
    list.selectRow(list.rowOfChange("b"));
    EXPECT_EQ(harness.opened, std::vector<std::string>{"b"});
    EXPECT_EQ(harness.selections.back(), "b");

    // Reordered: b stays selected and opens no second time.
    list.apply(listInputs({listChange("c"), listChange("b"), listChange("a")}));
    EXPECT_EQ(list.reloads(), 2);
    EXPECT_EQ(list.selectedRow(), list.rowOfChange("b"));
    EXPECT_EQ(harness.opened, std::vector<std::string>{"b"});
    EXPECT_EQ(harness.selections.size(), 1u);

    // b gone: what the selection now holds is reported.
    list.apply(listInputs({listChange("c")}));
    EXPECT_EQ(harness.opened.size(), 1u);
    EXPECT_EQ(harness.selections.back(), list.changeAt(list.selectedRow()) ? std::optional<std::string>("c") : std::nullopt);
}

TEST(GitChangesList, HoldingDownOpensTheFirstRowAtOnceThenOnlyTheLast)
{
    ListHarness harness;
    GitChangesListView &list = harness.list;
    ManualClock clock;
    list.setClock(&clock);
    list.apply(listInputs({listChange("a"), listChange("b"), listChange("c"), listChange("d"), listChange("e")}));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // The first press skips the heading and opens a at once.
    harness.key(Qt::Key_Down);
    EXPECT_EQ(list.selectedRow(), list.rowOfChange("a"));
    EXPECT_EQ(harness.opened, std::vector<std::string>{"a"});
    // The heading is drawn: its row holds more than the background.
    {
        const QImage picture = list.viewport()->grab(list.visualRect(list.model()->index(0, 0))).toImage();
        const QColor background = picture.pixelColor(0, 0);
        int inked = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) inked += picture.pixelColor(x, y) != background;
        EXPECT_GT(inked, 20);
    }
    // The repeats move on without opening what they pass; each replaces
    // the open still waiting.
    const auto wait = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(
        GitChangesListView::keyRepeatOpenDelay(1.0 / std::max(1, QGuiApplication::styleHints()->keyboardAutoRepeatRate()))));
    for (int repeat = 0; repeat < 3; ++repeat) {
        harness.key(Qt::Key_Down, true);
        clock.advance(wait / 2);
    }
    EXPECT_EQ(list.selectedRow(), list.rowOfChange("d"));
    EXPECT_EQ(harness.opened, std::vector<std::string>{"a"}) << "half the wait after each repeat opens nothing";
    EXPECT_EQ(clock.pendingCount(), 1u);
    // Once the key is let go, the row it stopped on opens, once.
    clock.advance(wait);
    EXPECT_EQ(harness.opened, (std::vector<std::string>{"a", "d"}));
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(harness.opened.size(), 2u);
    // The wait follows the key repeat interval, between 0.06 and 0.25 s.
    EXPECT_DOUBLE_EQ(GitChangesListView::keyRepeatOpenDelay(0.01), 0.06);
    EXPECT_DOUBLE_EQ(GitChangesListView::keyRepeatOpenDelay(0.05), 0.08);
    EXPECT_DOUBLE_EQ(GitChangesListView::keyRepeatOpenDelay(0.5), 0.25);
}

TEST(GitChangesList, TheRepositoryWindowsListTakesItsSelectionAndStepsFromOutside)
{
    ListHarness harness;
    GitChangesListView &list = harness.list;
    int stepsIn = 0, stepsBack = 0;
    list.onStepIn = [&] { ++stepsIn; };
    list.onStepBack = [&] { ++stepsBack; };
    auto inputs = listInputs({listChange("a"), listChange("b"), listChange("c")});
    inputs.betweenRows.clear();
    inputs.showsStageControls = false;
    list.apply(inputs);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_TRUE(list.checkboxRect(0).isNull()) << "no stage boxes";

    // A path from outside selects its row without opening it; the same
    // path again leaves a selection the user moved.
    list.applySelectedPath("b");
    EXPECT_EQ(list.selectedRow(), list.rowOfChange("b"));
    EXPECT_TRUE(harness.opened.empty());
    harness.key(Qt::Key_Down);
    EXPECT_EQ(list.selectedRow(), list.rowOfChange("c"));
    list.applySelectedPath("b");
    EXPECT_EQ(list.selectedRow(), list.rowOfChange("c"));
    // A path that names no change, or none, clears the selection.
    list.applySelectedPath("gone");
    EXPECT_EQ(list.selectedRow(), -1);

    // → and ← go to the owner's steps instead of opening.
    list.selectRow(list.rowOfChange("a"));
    const size_t opened = harness.opened.size();
    harness.key(Qt::Key_Right);
    harness.key(Qt::Key_Left);
    EXPECT_EQ(stepsIn, 1);
    EXPECT_EQ(stepsBack, 1);
    EXPECT_EQ(harness.opened.size(), opened);

    // In the pill column the content sits 2 points further in: the name's
    // ink starts 2 points later than in the sidebar's column.
    const auto inkStart = [&] {
        const QRect row = list.visualRect(list.model()->index(list.rowOfChange("b"), 0));
        const QImage picture = list.viewport()->grab(row).toImage();
        const QColor background = picture.pixelColor(picture.width() - 1, 0);
        for (int x = 0; x < picture.width(); ++x)
            for (int y = 0; y < picture.height(); ++y)
                if (picture.pixelColor(x, y) != background) return x;
        return -1;
    };
    const int sidebar = inkStart();
    list.setContentColumn(GitChangesListView::ContentColumn::Pill);
    EXPECT_EQ(inkStart(), sidebar + 2 * list.devicePixelRatio());
}

TEST(GitChangesList, KeysAndMenusFollowTheKindOfChange)
{
    ListHarness harness;
    GitChangesListView &list = harness.list;
    list.apply(listInputs({listChange("gone", GitStatusKind::Deleted), listChange("clash", GitStatusKind::Unmerged),
                           listChange("half", GitStatusKind::Modified, StagedState::Partial),
                           listChange("done", GitStatusKind::Modified, StagedState::Staged)}));
    const auto titles = [&](const std::string &path) {
        std::vector<std::string> result;
        QMenu *menu = list.menuForRow(list.rowOfChange(path));
        if (!menu) return result;
        for (QAction *action : menu->actions())
            result.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        delete menu;
        return result;
    };
    EXPECT_EQ(titles("gone"), (std::vector<std::string>{"Stage", "-", "Discard Changes"}));
    EXPECT_EQ(titles("clash"), (std::vector<std::string>{"Mark Resolved", "-", "Rename…", "Move…", "Move to Trash", "-",
                                                         "Open in Terminal", "Show in File Manager"}));
    EXPECT_EQ(titles("half").front(), "Stage");
    EXPECT_EQ(titles("done").front(), "Unstage");
    // The heading offers the heading menu only when the owner gives one.
    EXPECT_EQ(list.menuForRow(0), nullptr);
    bool asked = false;
    list.leadingMenu = [&] {
        asked = true;
        return new QMenu;
    };
    delete list.menuForRow(0);
    EXPECT_TRUE(asked);

    // Return renames (not a deleted file); Delete discards (not a file in
    // conflict).
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    for (const char *path : {"gone", "clash", "half"}) {
        list.selectRow(list.rowOfChange(path));
        harness.key(Qt::Key_Return);
        harness.key(Qt::Key_Delete);
    }
    EXPECT_EQ(harness.actions, (std::vector<std::string>{"/repo/clash", "/repo/half"}));
    EXPECT_EQ(harness.discarded, (std::vector<std::string>{"gone", "half"}));

    // A click on the staged-state box toggles and leaves the selection.
    list.selectRow(list.rowOfChange("half"));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.checkboxRect(list.rowOfChange("done")).center());
    EXPECT_EQ(harness.toggled, std::vector<std::string>{"done"});
    EXPECT_EQ(list.selectedRow(), list.rowOfChange("half"));
    // Its hit area is the box grown by 3 points, no more.
    const QRect box = list.checkboxRect(list.rowOfChange("done"));
    EXPECT_EQ(box.size(), QSize(15, 15));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(box.left() - 3, box.center().y()));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(box.left() - 6, box.center().y()));
    EXPECT_EQ(harness.toggled, (std::vector<std::string>{"done", "done"}));

    // A row's menu outlines the row while it shows, and opens nothing.
    const int done = list.rowOfChange("done");
    const QPoint at = list.visualRect(list.model()->index(done, 0)).center();
    QContextMenuEvent menuAt(QContextMenuEvent::Mouse, at, list.viewport()->mapToGlobal(at));
    const size_t opened = harness.opened.size();
    QApplication::sendEvent(list.viewport(), &menuAt);
    EXPECT_EQ(list.contextRow(), done);
    QWidget *popup = QApplication::activePopupWidget();
    ASSERT_TRUE(popup);
    popup->close();
    EXPECT_EQ(list.contextRow(), std::nullopt);
    EXPECT_EQ(harness.opened.size(), opened);
}

TEST(GitChangesList, AnInlineRenameHoldsBackUpdatesAndEndsByReturnEscapeOrAnotherRow)
{
    ListHarness harness;
    GitChangesListView &list = harness.list;
    std::vector<std::string> renames;
    int cancels = 0;
    list.onCommitRename = [&](const std::string &url, const std::string &name) { renames.push_back(url + " -> " + name); };
    list.onCancelRename = [&] { ++cancels; };
    list.apply(listInputs({listChange("src/story.txt"), listChange("gone.txt", GitStatusKind::Deleted), listChange("b.c")}));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.activateWindow();

    // A deleted change or an unlisted file starts no edit.
    list.setRenamingURL("/repo/gone.txt");
    list.setRenamingURL("/repo/elsewhere.txt");
    EXPECT_FALSE(list.editingURL());
    EXPECT_FALSE(list.renameField());

    // The name is offered without its extension.
    list.setRenamingURL("/repo/src/story.txt");
    ASSERT_TRUE(list.renameField());
    EXPECT_EQ(list.renameField()->text(), QStringLiteral("story.txt"));
    EXPECT_EQ(list.renameField()->selectedText(), QStringLiteral("story"));
    ASSERT_TRUE(runUntil([&] { return list.renameField()->hasFocus(); }));

    // Two updates during the edit: neither shows; the second lands after it.
    const int reloads = list.reloads();
    list.apply(listInputs({listChange("src/story.txt"), listChange("x.c")}));
    list.apply(listInputs({listChange("src/story.txt"), listChange("y.c"), listChange("z.c")}));
    EXPECT_EQ(list.reloads(), reloads);
    EXPECT_EQ(list.inputs().changes.size(), 3u);
    EXPECT_TRUE(list.changeAt(list.rowOfChange("b.c")));

    QTest::keyClicks(list.renameField(), "tale");
    QTest::keyClick(list.renameField(), Qt::Key_Return);
    EXPECT_EQ(renames, std::vector<std::string>{"/repo/src/story.txt -> tale.txt"});
    EXPECT_FALSE(list.editingURL());
    EXPECT_TRUE(list.hasFocus());
    EXPECT_EQ(list.reloads(), reloads + 1);
    EXPECT_EQ(list.rowOfChange("x.c"), -1);
    EXPECT_GE(list.rowOfChange("z.c"), 0);

    // Escape cancels, whatever was typed.
    list.setRenamingURL("/repo/y.c");
    ASSERT_TRUE(list.renameField());
    QTest::keyClicks(list.renameField(), "other");
    QTest::keyClick(list.renameField(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(renames.size(), 1u);
    EXPECT_TRUE(list.hasFocus());

    // Moving straight to another row ends the open edit as losing focus
    // does: its typed name goes to its own file, then the next edit opens.
    list.setRenamingURL(std::nullopt);
    list.setRenamingURL("/repo/y.c");
    list.renameField()->setText(QStringLiteral("w.c"));
    list.setRenamingURL("/repo/z.c");
    EXPECT_EQ(renames.back(), "/repo/y.c -> w.c");
    EXPECT_EQ(list.editingURL(), std::optional<std::string>("/repo/z.c"));
    ASSERT_TRUE(list.renameField());
    EXPECT_EQ(list.renameField()->text(), QStringLiteral("z.c"));
}

TEST(GitChangesList, ADraggedRowCarriesItsFileAndForAFileTheListsBase)
{
    ListHarness harness;
    GitChangesListView &list = harness.list;
    auto inputs = listInputs({listChange("src/x.c"), GitChange{"/repo/folder", "folder", GitStatusKind::Untracked, StagedState::Unstaged, true}});
    inputs.base = "commit:0123456789abcdef0123456789abcdef01234567";
    list.apply(inputs);
    const QString type = QString::fromLatin1(GitChangeDrag::pasteboardType.data());

    const std::unique_ptr<QMimeData> file(list.dragData(list.rowOfChange("src/x.c")));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->urls(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/repo/src/x.c"))});
    const QByteArray json = file->data(type);
    EXPECT_EQ(GitChangeDrag::decode(json.toStdString()),
              (GitChangeDrag{"/repo/src/x.c", "commit:0123456789abcdef0123456789abcdef01234567"}));

    // A folder is a plain file URL; a heading drags nothing.
    const std::unique_ptr<QMimeData> folder(list.dragData(list.rowOfChange("folder")));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->urls(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/repo/folder"))});
    EXPECT_FALSE(folder->hasFormat(type));
    EXPECT_EQ(list.dragData(0), nullptr);
}

TEST(GitChangesList, RowsFadeOutAboveTheCommitBox)
{
    ListHarness harness;
    GitChangesListView &list = harness.list;
    std::vector<GitChange> changes;
    for (int index = 0; index < 40; ++index) changes.push_back(listChange("file" + std::to_string(index) + ".txt"));
    list.apply(listInputs(changes));
    // The last 30 points are kept for the box: the list's own area ends 10
    // points into that room. Its height leaves the last row whole from
    // above the fade down to the foot.
    const int rowHeight = int(GitPaneLayout::rowHeight);
    const int height = 10 * rowHeight + rowHeight - 2;
    list.resize(300, height + 30 + 2 * list.frameWidth());
    list.setBottomInset(40);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QWidget *viewport = list.viewport();
    ASSERT_EQ(viewport->height(), height);
    // The row at the foot, selected (without scrolling) so it paints a
    // solid band.
    const int row = list.indexAt(QPoint(150, height - 2)).row();
    ASSERT_GE(row, 0);
    list.selectionModel()->select(list.model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(list.selectedRow(), row);
    const QRect band = list.visualRect(list.model()->index(row, 0));
    ASSERT_LT(band.top() + 3, height - GitChangesListView::fadeHeight);
    // The list draws over whatever lies behind it: laid on a known colour.
    const QImage drawn = viewport->grab().toImage();
    const QColor background(Qt::white);
    QImage picture(drawn.size(), QImage::Format_ARGB32);
    picture.fill(background);
    {
        QPainter painter(&picture);
        painter.drawImage(0, 0, drawn);
    }
    const auto distance = [&](int y) {
        const QColor pixel = picture.pixelColor(150 * picture.width() / viewport->width(), y * picture.height() / height);
        return std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) +
               std::abs(pixel.blue() - background.blue());
    };
    const int full = distance(band.top() + 3);
    ASSERT_GT(full, 30) << "the band stands out above the fade";
    EXPECT_LT(distance(height - 2) * 4, full) << "the band has faded at the foot";
    EXPECT_GT(distance(height - GitChangesListView::fadeHeight + 2) * 4, full * 3) << "the fade starts 16 points up";
}

TEST(GitChangesList, HeadingsReadAsLightPaneTextOverALightSidebar)
{
    // The list is see-through: on a light sidebar its headings are drawn in
    // the pane's secondary text colour, never in the light text meant for a
    // dark one.
    QWidget sidebar;
    QPalette light = sidebar.palette();
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    sidebar.setPalette(light);
    sidebar.setAutoFillBackground(true);
    sidebar.resize(300, 400);
    auto *list = new GitChangesListView(&sidebar);
    list->setGeometry(sidebar.rect());
    list->apply(listInputs({listChange("a")}));
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    const QRect heading = list->visualRect(list->model()->index(0, 0)).translated(list->viewport()->pos());
    ASSERT_FALSE(heading.isEmpty());
    const QImage picture = sidebar.grab(heading).toImage();
    int dark = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) dark += qGray(picture.pixel(x, y)) < 190;
    EXPECT_GT(dark, 20) << "the \"Changes\" heading shows on a white sidebar";
}

} // namespace
} // namespace tamb
