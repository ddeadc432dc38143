// The changes list on its own: rows and headings, what reloads, what opens
// on clicks and keys (holding an arrow opens only the row it stops on),
// and the menus each kind of change offers.

#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "git/pane/view/GitChangesListView.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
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
    list.apply(listInputs({listChange("a"), listChange("b"), listChange("c"), listChange("d"), listChange("e")}));
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // The first press skips the heading and opens a at once.
    harness.key(Qt::Key_Down);
    EXPECT_EQ(list.selectedRow(), list.rowOfChange("a"));
    EXPECT_EQ(harness.opened, std::vector<std::string>{"a"});
    // The repeats move on without opening what they pass.
    harness.key(Qt::Key_Down, true);
    harness.key(Qt::Key_Down, true);
    harness.key(Qt::Key_Down, true);
    EXPECT_EQ(list.selectedRow(), list.rowOfChange("d"));
    EXPECT_EQ(harness.opened, std::vector<std::string>{"a"});
    ASSERT_TRUE(runUntil([&] { return harness.opened.size() == 2; }));
    EXPECT_EQ(harness.opened.back(), "d");
    QTest::qWait(300);
    EXPECT_EQ(harness.opened.size(), 2u);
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
                                                         "Open in Terminal", "Show in Finder"}));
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
}

} // namespace
} // namespace tamb
