/*
 * Checks the section heading's geometry and texts, then the list view's keyboard, focus and top
 * room. The heading is tested with plain rectangles, while the list tests show a real window and
 * wait for exposure, focus or the end of a glide before they rely on it. Handler records what the
 * list reports. RoomList is its own handler and keeps blank rows at the head of its model, so
 * expected row numbers there are shifted by the count of room rows.
 */
#include "foundation/testing/EventLoop.h"
#include "sidebar/view/SidebarListView.h"
#include "sidebar/view/SidebarSectionHeaderCell.h"

#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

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
    // The last cell reaches 10 past the row's right edge and its inset grows by the same 10, so
    // the position stays put: 250 - 32.5 and 240 - 22.5 are both 217.5.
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
    // The heading now starts at 96, while this point lies within the first 28, above the whole
    // cell.
    EXPECT_FALSE(cell.accessoryHit(lower, 240, button->center())) << "not where the top row's button would be";
    // The add action needs no view; only a menu is placed against one.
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

// Refuses row 0, which plays the heading. Activations and focus changes go into one list in the
// order they come; canSelect leaves no trace.
struct Handler final : SidebarListHandler {
    std::vector<std::string> calls;
    bool canSelect(int row) override { return row != 0; }
    void activate(int row) override { calls.push_back("activate " + std::to_string(row)); }
    void focusDidChange() override { calls.push_back("focus"); }
};

TEST(SidebarListViewTest, KeysGoThroughTheSharedMapAndFocusRequestsActOnce)
{
    // Declared before the list so that the model outlives the view showing it.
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
    // Focus arrives through the event loop once the window is active, so it is waited for rather
    // than read at once.
    ASSERT_TRUE(testing::runUntil([&] { return list.hasFocus(); }));
    EXPECT_TRUE(list.focusedSince());
    QTest::keyClick(&list, Qt::Key_Down);
    EXPECT_EQ(list.selectedRow(), 1) << "the heading is skipped";
    // With Control the arrow goes to the end of the list, from row 1 straight to row 3.
    QTest::keyClick(&list, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(list.selectedRow(), 3);
    QTest::keyClick(&list, Qt::Key_Return);
    // Focus changes are recorded in the same list, so only the newest entry is compared.
    EXPECT_EQ(handler.calls.back(), "activate 3");
    // The four rows end well above y 190 in a view 200 high, so this click meets no row.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(50, 190));
    EXPECT_EQ(list.selectedRow(), -1) << "a click below the rows clears the selection";

    QWidget other;
    other.show();
    other.setFocus();
    other.activateWindow();
    list.applyFocusRequest(0);
    QCoreApplication::processEvents();
    list.applyFocusRequest(2);
    // A widget has keyboard focus only in the active window, and the other window was activated
    // above, so the list's window must come forward before the request can show.
    list.activateWindow();
    EXPECT_TRUE(testing::runUntil([&] { return list.hasFocus(); }));
}

// A list whose model holds its room rows first, then 20 rows of 24 points.
class RoomList final : public SidebarListView, private SidebarListHandler {
public:
    RoomList()
    {
        for (int row = 0; row < 20; ++row) rows.appendRow(new QStandardItem(QString::number(row)));
        // A fixed height of 24, the same as the room rows get, lets the tests work out positions
        // as row times 24.
        for (int row = 0; row < rows.rowCount(); ++row) rows.item(row)->setSizeHint(QSize(0, 24));
        setModel(&rows);
        setHandler(this);
    }
    int madeAgain = 0;
    QStandardItemModel rows{};

protected:
    // Brings the blank rows at the head to the number the view asks for: with 20 rows in the model
    // and two wanted, two are inserted at the top and the first real row becomes row 2. The count
    // of calls goes up even when no row changes, so a test can tell whether the view asked at all.
    void topRoomRowsChanged() override
    {
        ++madeAgain;
        while (rows.rowCount() - 20 < topRoomRows()) {
            rows.insertRow(0, new QStandardItem);
            rows.item(0)->setSizeHint(QSize(0, 24));
        }
        while (rows.rowCount() - 20 > topRoomRows()) rows.removeRow(0);
    }

private:
    // Room rows cannot be selected, so the first selectable row is always number topRoomRows().
    bool canSelect(int row) override { return row >= topRoomRows(); }
};

TEST(SidebarListViewTest, TheRoomAboveTheFirstRowScrollsAwayWithTheRowsAndKeepsTheKeyboardsRowsClear)
{
    struct Case {
        SidebarListView::TopRoom kind;
        int minimumRows;
        int points;
        int rows;
        int clippedTop;
    };
    using K = SidebarListView::TopRoom;
    // Rows are the points divided by 24 and rounded up, but at least the minimum: 30 points need
    // two rows, 48 high. Covered room expects the full height of its rows as clippedTop, here 48.
    // Open room expects only what exceeds the points: 48 - 30 = 18, or 24 - 10 = 14 for one row.
    for (const Case &each : {Case{K::Covered, 0, 30, 2, 48}, Case{K::Covered, 0, 0, 0, 0}, Case{K::Covered, 0, 24, 1, 24},
                             Case{K::Open, 1, 0, 1, 24}, Case{K::Open, 1, 10, 1, 14}, Case{K::Open, 0, 30, 2, 18}}) {
        SCOPED_TRACE(each.points);
        RoomList list;
        list.setTopRoomRows(24, each.kind, each.minimumRows);
        list.resize(200, 200);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        list.setTopRoom(each.points);
        QCoreApplication::processEvents();
        EXPECT_EQ(list.topRoom(), each.points);
        ASSERT_EQ(list.topRoomRows(), each.rows);
        EXPECT_EQ(list.rows.rowCount(), 20 + each.rows) << "the list made its rows for the room";
        EXPECT_EQ(list.clippedTop(), each.clippedTop);
        // A plain index is not kept up to date by the model. It serves to the end of the case only
        // because no row is inserted or removed after this.
        const QModelIndex first = list.indexForFlatRow(each.rows);
        // Measured in the list's coordinates, not the viewport's: two room rows take 48, yet the
        // first row must appear at 30.
        EXPECT_EQ(list.viewport()->mapTo(&list, list.visualRect(first).topLeft()).y(), each.points) << "the first row starts below the room";

        // The wheel scrolls the room away with the rows and back.
        QPoint at(50, 100);
        // One wheel notch downwards, sent straight to the viewport.
        QWheelEvent down(at, list.viewport()->mapToGlobal(at), QPoint(0, -120), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list.viewport(), &down);
        EXPECT_LT(list.viewport()->mapTo(&list, list.visualRect(first).topLeft()).y(), each.points);

        // The keyboard walks from the last row back to the first, which
        // stays clear of the room's covered or unseen part.
        list.setFocus();
        QTest::keyClick(&list, Qt::Key_Down, Qt::ControlModifier);
        EXPECT_EQ(list.selectedRow(), 20 + each.rows - 1);
        // From the last row 19 steps lead to the first: with two room rows from 21 to 2.
        for (int step = 0; step < 19; ++step) QTest::keyClick(&list, Qt::Key_Up);
        EXPECT_EQ(list.selectedRow(), each.rows);
        // Scrolling to the selection is animated, so positions count only once the glide is over.
        ASSERT_TRUE(testing::runUntil([&] { return !list.isGliding(); }));
        EXPECT_GE(list.visualRect(first).top(), each.clippedTop);

        // Less room in as many rows keeps the rows; a list at its top stays there.
        const int madeAgain = list.madeAgain;
        list.verticalScrollBar()->setValue(0);
        // The room now fills its rows exactly, 48 points for two, so the row count stays and
        // topRoomRowsChanged must not run again; only the first row's position moves.
        list.setTopRoom(each.rows * 24);
        EXPECT_EQ(list.madeAgain, madeAgain);
        EXPECT_EQ(list.verticalScrollBar()->value(), 0);
        EXPECT_EQ(list.viewport()->mapTo(&list, list.visualRect(first).topLeft()).y(), each.rows * 24);
    }
}

// Home, End, Page Up and Page Down select a row and bring it into view, so
// the arrows step on from there (End used to go to the tree view, which
// dropped the highlight and left the arrows nowhere to step from).
TEST(SidebarListViewTest, HomeEndAndPageKeysSelectARowInSightThatTheArrowsStepOnFrom)
{
    RoomList list;
    list.setTopRoomRows(24, SidebarListView::TopRoom::Covered);
    list.resize(200, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.setTopRoom(24);
    QCoreApplication::processEvents();
    ASSERT_EQ(list.topRoomRows(), 1);
    list.setFocus();
    ASSERT_TRUE(testing::runUntil([&] { return list.hasFocus(); }));
    const auto inSight = [&](int row) {
        EXPECT_TRUE(testing::runUntil([&] { return !list.isGliding(); }));
        const QRect rect = list.visualRect(list.indexForFlatRow(row));
        // QRect's bottom is top + height - 1, so a row 24 high at 176 ends at 199 and still lies
        // fully inside a viewport of 200.
        return rect.top() >= list.clippedTop() && rect.bottom() < list.viewport()->height();
    };
    const auto highlighted = [&] { return list.selectionModel()->selectedRows().size(); };

    struct Step {
        Qt::Key key;
        int row;
    };
    const int last = 20; // 20 rows below one room row
    // Asked of the list, as it depends on the viewport's height. It must exceed 1, or a page key
    // could not be told from an arrow.
    const int page = list.pageRows();
    ASSERT_GT(page, 1);
    // Each step starts from the row the one before left selected, so their order matters. With a
    // page of 7 the rows would run 20, 19, 1, 2, 9, 16, 20, 20, 13, 1, 1: page keys stop at the
    // last row and at the first one below the room.
    for (const Step &step : {Step{Qt::Key_End, last}, Step{Qt::Key_Up, last - 1}, Step{Qt::Key_Home, 1}, Step{Qt::Key_Down, 2},
                             Step{Qt::Key_PageDown, 2 + page}, Step{Qt::Key_PageDown, std::min(last, 2 + 2 * page)}, Step{Qt::Key_End, last},
                             Step{Qt::Key_PageDown, last}, Step{Qt::Key_PageUp, last - page}, Step{Qt::Key_Home, 1},
                             Step{Qt::Key_PageUp, 1}}) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        QTest::keyClick(&list, step.key);
        EXPECT_EQ(list.selectedRow(), step.row);
        EXPECT_EQ(highlighted(), 1) << "one row stays highlighted";
        EXPECT_TRUE(inSight(step.row)) << "the selected row is in sight";
    }
}

} // namespace
} // namespace tamb
