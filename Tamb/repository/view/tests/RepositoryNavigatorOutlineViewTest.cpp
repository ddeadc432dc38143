// The navigator's outline on its own: the room above the rows that scrolls
// with them, the room below the last row that a foot lies over, the
// one-time placement at the top, the shared keyboard map walking past rows
// that cannot be selected, and clicks on the room above the rows.

#include "repository/view/RepositoryNavigatorOutlineView.h"

#include "foundation/testing/EventLoop.h"
#include "repository/RepositoryNode.h"
#include "repository/view/RepositoryView.h"

#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <memory>

namespace tamb {
namespace {

using Item = RepositoryNavigatorOutlineView::Item;
using tamb::testing::runUntil;

// A handler that lets every row but every fifth one be selected.
struct EveryFifthRowIsAHeading final : SidebarListHandler {
    bool canSelect(int row) override { return row > 0 && row % 5 != 0; }
};

struct Outline : ::testing::Test {
    std::vector<RepositoryNode> nodes;
    RepositoryNavigatorOutlineView view;

    Outline()
    {
        view.nodeOf = [this](Item *item) -> const RepositoryNode * {
            const int at = item ? item->data(Qt::UserRole).toInt() : -1;
            return at >= 0 && at < int(nodes.size()) ? &nodes[size_t(at)] : nullptr;
        };
        view.resize(240, 300);
    }
    void addRows(int count)
    {
        nodes.reserve(nodes.size() + size_t(count));
        QList<Item *> items;
        for (int i = 0; i < count; ++i) {
            const std::string name = "b" + std::to_string(nodes.size());
            nodes.emplace_back(RepositoryNode::Kind::Branch, "branches/" + name, name, RepositoryScope::ref(name));
            auto *item = new Item;
            item->setData(int(nodes.size() - 1), Qt::UserRole);
            items.push_back(item);
        }
        view.insertTopLevelItems(view.topLevelItemCount(), items);
    }
    // A row's place in the view's own coordinates (its viewport reaches up
    // out of sight).
    QRect shown(const Item *item) const
    {
        const QRect rect = view.visualItemRect(item);
        return rect.translated(0, view.viewport()->mapTo(&view, QPoint(0, 0)).y());
    }
    void wheel(int delta)
    {
        QWidget *viewport = view.viewport();
        const QPointF at(100, 100);
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(viewport, &event);
        QApplication::processEvents();
    }
};

TEST_F(Outline, TheRoomAboveTheRowsScrollsWithThemAndTheLastRowClearsTheFoot)
{
    view.setTopInset(8);
    view.setBottomContentInset(44);
    addRows(40);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QApplication::processEvents();
    EXPECT_EQ(shown(view.topLevelItem(0)).top(), 8) << "the first row below the room";
    // A wheel turn moves the room away with the first row.
    wheel(-120);
    const int scrolled = view.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 8);
    EXPECT_EQ(shown(view.topLevelItem(0)).top(), 8 - scrolled);
    // A row scrolled into view from below lands above the foot's room.
    view.verticalScrollBar()->setValue(0);
    view.scrollToItem(view.topLevelItem(30));
    EXPECT_EQ(shown(view.topLevelItem(30)).bottom() + 1, view.height() - 44);
    // At the end the last row sits just above the foot's room.
    for (int turn = 0; turn < 100 && view.verticalScrollBar()->value() < view.verticalScrollBar()->maximum(); ++turn) wheel(-120);
    const QRect last = shown(view.topLevelItem(39));
    EXPECT_EQ(last.bottom() + 1, view.height() - 44);
    // The baseline rule replaces the plain room.
    view.setFirstRowBaseline(30);
    EXPECT_EQ(view.topInset(), int(std::lround(RepositoryNavigatorOutlineView::topInsetFor(30, view.fonts().row))));
}

TEST_F(Outline, TheFirstLayoutWithRowsPlacesTheListAtItsTopOnce)
{
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QApplication::processEvents();
    EXPECT_FALSE(view.isParked()) << "no rows yet";
    addRows(40);
    // The owner selects a row far down before the rows are laid out: the
    // first layout still shows the list from its top.
    view.setCurrentItem(view.topLevelItem(35));
    view.scrollToItem(view.topLevelItem(35));
    ASSERT_TRUE(runUntil([&] { return view.isParked(); }));
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    // Later layouts leave the place the user scrolled to.
    wheel(-120);
    const int scrolled = view.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    addRows(5);
    QApplication::processEvents();
    view.resize(240, 290);
    QApplication::processEvents();
    EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);
}

TEST_F(Outline, ArrowsWalkPastRowsThatCannotBeSelectedAndTheRoomTakesNoClick)
{
    EveryFifthRowIsAHeading handler;
    view.setHandler(&handler);
    view.setTopInset(8);
    addRows(12);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setFocus();
    QApplication::processEvents();
    // Row 0 is the room; rows 5 and 10 cannot be selected.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int row;
    } steps[] = {
        {Qt::Key_Down, {}, 1},  {Qt::Key_Down, {}, 2},  {Qt::Key_Down, {}, 3}, {Qt::Key_Down, {}, 4},
        {Qt::Key_Down, {}, 6},  {Qt::Key_Up, {}, 4},    {Qt::Key_Down, Qt::ControlModifier, 12},
        {Qt::Key_Up, {}, 11},   {Qt::Key_Up, {}, 9},    {Qt::Key_Up, Qt::ControlModifier, 1},
        {Qt::Key_Up, {}, 1},
    };
    for (const auto &step : steps) {
        QTest::keyClick(&view, step.key, step.modifiers);
        EXPECT_EQ(view.selectedRow(), step.row) << "after key " << step.key;
    }
    // A click in the room above the first row changes nothing.
    const QPoint room = view.viewport()->mapFrom(&view, QPoint(100, 3));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, room);
    EXPECT_EQ(view.selectedRow(), 1);
    EXPECT_EQ(view.itemAt(room), nullptr);
    EXPECT_EQ(view.itemAt(view.viewport()->mapFrom(&view, QPoint(100, 9))), view.topLevelItem(0));
    // Walking up a scrolled list keeps the row it selects in sight.
    view.resize(240, 100);
    addRows(40);
    QApplication::processEvents();
    QTest::keyClick(&view, Qt::Key_Down, Qt::ControlModifier);
    for (int step = 0; step < 20; ++step) QTest::keyClick(&view, Qt::Key_Up);
    ASSERT_TRUE(runUntil([&] { return view.verticalScrollBar()->value() > 0 && !view.isGliding(); }));
    EXPECT_GE(shown(view.currentItem()).top(), 0) << "not under the list's top";
    // A row above the rows in sight scrolled into view lands below the
    // list's top, not in the part of the viewport out of sight.
    view.scrollToItem(view.topLevelItem(view.topLevelItemCount() - 1));
    QApplication::processEvents();
    view.scrollToItem(view.topLevelItem(20));
    EXPECT_EQ(shown(view.topLevelItem(20)).top(), 0);
}

// Rows made apart from the list and added with their subtrees fold and
// unfold at every depth, and an item knows its own fold and visibility.
TEST_F(Outline, NestedRowsAddedWithTheirParentsFoldAtEveryDepth)
{
    auto *section = new Item;
    auto *folder = new Item;
    for (int i = 0; i < 3; ++i) folder->appendRow(new Item);
    section->appendRow(folder);
    section->appendRow(new Item);
    view.insertTopLevelItems(0, {section});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.rowCountFlat(), 2) << "the room and the folded section";
    section->setExpanded(true);
    folder->setExpanded(true);
    EXPECT_TRUE(section->isExpanded());
    EXPECT_TRUE(folder->isExpanded());
    EXPECT_EQ(view.rowCountFlat(), 7);
    EXPECT_EQ(RepositoryNavigatorOutlineView::depthOf(folder->child(2)), 2);
    EXPECT_EQ(view.itemAtFlatRow(3), folder->child(0));
    folder->child(1)->setHidden(true);
    EXPECT_TRUE(folder->child(1)->isHidden());
    EXPECT_EQ(view.rowCountFlat(), 6);
    folder->setExpanded(false);
    EXPECT_FALSE(folder->isExpanded());
    EXPECT_EQ(view.rowCountFlat(), 4);
    EXPECT_EQ(view.allItems().size(), 6u) << "folded rows too";
}

// The naming row's hint names where the new ref starts: a full commit hash
// by its first 7 digits, anything else in full.
TEST(NavigatorNaming, TheHintSaysFromOrAtAndShortensAFullHash)
{
    const std::string sha1(40, 'a');
    const std::string sha256 = std::string(63, '0') + "f";
    const struct {
        bool tag;
        std::string source;
        std::string hint;
    } cases[] = {
        {false, "main", "from main"},
        {true, "main", "at main"},
        {false, sha1, "from aaaaaaa"},
        {true, sha256, "at 0000000"},
        {false, std::string(39, 'a'), "from " + std::string(39, 'a')},
        {false, std::string(39, 'a') + "g", "from " + std::string(39, 'a') + "g"},
        {false, "", ""},
        {true, "", ""},
        {false, "refs/tags/-x", "from -x"},
        {true, "refs/tags/v1", "at v1"},
    };
    for (const auto &each : cases) EXPECT_EQ(RepositoryView::namingHint(each.tag, each.source), each.hint) << each.source;
}

} // namespace
} // namespace tamb
