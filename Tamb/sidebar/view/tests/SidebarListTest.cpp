#include "foundation/testing/EventLoop.h"
#include "sidebar/view/SidebarListView.h"
#include "sidebar/view/SidebarSectionHeaderCell.h"

#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace tamb {
namespace {

TEST(SidebarSectionHeaderCellTest, ChevronToolTipAndButtonFollowTheSection)
{
    SidebarSectionHeaderCell cell;
    cell.columns = SidebarSectionHeaderCell::Columns::Tasks;
    cell.configure("Skills", false, false, {});
    EXPECT_FALSE(cell.chevronSymbol());
    EXPECT_FALSE(cell.toolTip());
    const QRectF rect(0, 0, 240, 28);
    EXPECT_FALSE(cell.accessoryRect(rect, 240)) << "no button";

    cell.configure("Skills", true, true, {});
    EXPECT_EQ(cell.chevronSymbol(), "chevron.right");
    EXPECT_EQ(cell.toolTip(), "Show Skills");
    cell.configure("Skills", false, true, {});
    EXPECT_EQ(cell.chevronSymbol(), "chevron.down");
    EXPECT_EQ(cell.toolTip(), "Hide Skills");

    struct Row {
        SidebarSectionHeaderCell::Columns columns;
        QRectF cell;
        double rowRight;
        double inset;
    };
    using C = SidebarSectionHeaderCell::Columns;
    for (const Row &row : {Row{C::Assistant, rect, 240, 3.25}, Row{C::Tasks, rect, 240, 6.25}, Row{C::SourceControl, rect, 240, 22.5},
                           Row{C::SourceControl, QRectF(0, 0, 250, 28), 240, 32.5}}) {
        cell.columns = row.columns;
        EXPECT_DOUBLE_EQ(cell.trailingInset(row.cell, row.rowRight), row.inset);
    }
    cell.columns = C::SourceControl;
    EXPECT_DOUBLE_EQ(cell.labelLeading(QRectF(10, 0, 230, 28)), 6) << "16 points from the row's edge";

    int added = 0;
    SidebarSectionHeaderCell::Accessory add;
    add.kind = SidebarSectionHeaderCell::Accessory::Kind::Add;
    add.toolTip = "New Task";
    add.add = [&] { ++added; };
    cell.columns = C::Tasks;
    cell.configure("Tasks", false, true, add);
    const auto button = cell.accessoryRect(rect, 240);
    ASSERT_TRUE(button);
    EXPECT_DOUBLE_EQ(button->left(), 240 - 6.25 - 10);
    EXPECT_DOUBLE_EQ(button->width(), 20);
    EXPECT_TRUE(cell.accessoryHit(rect, 240, button->center()));
    EXPECT_FALSE(cell.accessoryHit(rect, 240, QPointF(20, 14))) << "the title falls through to the list";
    // A heading further down the list takes the press where its button is drawn.
    const QRectF lower = rect.translated(0, 96);
    EXPECT_TRUE(cell.accessoryHit(lower, 240, button->center() + QPointF(0, 96)));
    EXPECT_FALSE(cell.accessoryHit(lower, 240, button->center())) << "not where the top row's button would be";
    cell.accessoryClicked(rect, 240, nullptr);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(cell.accessoryToolTip(), "New Task");
    SidebarSectionHeaderCell::Accessory menu;
    menu.kind = SidebarSectionHeaderCell::Accessory::Kind::Menu;
    menu.menu = [] { return nullptr; };
    cell.configure("Tasks", false, true, menu);
    EXPECT_EQ(cell.accessoryToolTip(), "More actions");
    cell.accessoryClicked(rect, 240, nullptr); // a builder that gives no menu does nothing
}

struct Handler final : SidebarListHandler {
    std::vector<std::string> calls;
    bool canSelect(int row) override { return row != 0; }
    void activate(int row) override { calls.push_back("activate " + std::to_string(row)); }
    void focusDidChange() override { calls.push_back("focus"); }
};

TEST(SidebarListViewTest, KeysGoThroughTheSharedMapAndFocusRequestsActOnce)
{
    QStandardItemModel rows;
    for (const char *name : {"Heading", "one", "two", "three"}) rows.appendRow(new QStandardItem(QString::fromLatin1(name)));
    SidebarListView list;
    list.setModel(&rows);
    Handler handler;
    list.setHandler(&handler);
    list.resize(200, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.setFocus();
    ASSERT_TRUE(testing::runUntil([&] { return list.hasFocus(); }));
    EXPECT_TRUE(list.focusedSince());
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.selectedRow(), 1) << "the heading is skipped";
    QTest::keyClick(&list, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(list.selectedRow(), 3);
    QTest::keyClick(&list, Qt::Key_Return);
    EXPECT_EQ(handler.calls.back(), "activate 3");
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(50, 190));
    EXPECT_EQ(list.selectedRow(), -1) << "a click below the rows clears the selection";

    QWidget other;
    other.show();
    other.setFocus();
    other.activateWindow();
    list.applyFocusRequest(0);
    QCoreApplication::processEvents();
    list.applyFocusRequest(2);
    list.activateWindow();
    EXPECT_TRUE(testing::runUntil([&] { return list.hasFocus(); }));
}

} // namespace
} // namespace tamb
