// The menu of a pill or chip: built at each press, placed 4 points below its
// anchor (above it when the window has no room below), closed by a press on
// the anchor while it shows, never reopened by that press.

#include "look/glass/AnchoredMenu.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace tamb {
namespace {

TEST(AnchoredMenu, StandsFourPointsBelowItsAnchorOrAboveItWhenTheRoomBelowIsShort)
{
    struct Row {
        const char *name;
        QRect anchor;
        QSize menu;
        QPoint expected;
    };
    const QRect room(0, 0, 400, 500);
    const Row rows[] = {
        {"room below", QRect(20, 40, 60, 20), QSize(100, 200), QPoint(20, 64)},
        {"just room below", QRect(20, 275, 60, 20), QSize(100, 200), QPoint(20, 299)},
        {"short below, more above", QRect(20, 400, 60, 20), QSize(100, 200), QPoint(20, 196)},
        {"one point short below", QRect(20, 276, 60, 20), QSize(100, 200), QPoint(20, 72)},
        {"short both ways, less above", QRect(20, 100, 60, 20), QSize(100, 450), QPoint(20, 124)},
    };
    for (const Row &row : rows) EXPECT_EQ(anchoredMenuPosition(row.anchor, row.menu, room), row.expected) << row.name;
}

// A control that opens its menu on mouse-down, as the pills and chips do.
struct PressAnchor final : QWidget {
    using QWidget::QWidget;
    AnchoredMenu *menu = nullptr;
    void mousePressEvent(QMouseEvent *) override
    {
        if (menu) menu->press();
    }
};

struct AnchoredMenuPress : ::testing::Test {
    void SetUp() override
    {
        window.setGeometry(100, 100, 300, 400);
        auto *column = new QVBoxLayout(&window);
        anchor = new PressAnchor(&window);
        anchor->setFixedSize(80, 22);
        column->addWidget(anchor, 0, Qt::AlignTop | Qt::AlignLeft);
        column->addStretch(1);
        menu = std::make_unique<AnchoredMenu>(anchor, [this](QWidget *parent) {
            ++built;
            auto *made = new QMenu(parent);
            made->addAction(QStringLiteral("One"));
            made->addAction(QStringLiteral("Two"));
            return made;
        });
        anchor->menu = menu.get();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        if (QMenu *open = menu->openMenu()) open->close();
        QApplication::processEvents();
    }

    QWidget window;
    PressAnchor *anchor = nullptr;
    std::unique_ptr<AnchoredMenu> menu;
    int built = 0;
};

TEST_F(AnchoredMenuPress, OpensBelowTheAnchorAndAPressOverTheAnchorClosesItWithoutReopening)
{
    menu->press();
    // A second press of the same click (as the events of one click can
    // bring) neither closes the menu nor builds another.
    menu->press();
    QApplication::processEvents();
    QMenu *open = menu->openMenu();
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(built, 1);
    EXPECT_EQ(open->pos(), anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));

    // The anchor's own press while the menu shows closes it.
    menu->press();
    QApplication::processEvents();
    EXPECT_FALSE(menu->openMenu());
    EXPECT_EQ(built, 1);

    // A real click over the anchor while the menu shows, through the window
    // as the platform delivers it, lands on the menu first: it closes, and
    // nothing opens it again.
    menu->press();
    QApplication::processEvents();
    ASSERT_TRUE(menu->openMenu());
    EXPECT_EQ(built, 2);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, anchor->mapTo(&window, anchor->rect().center()));
    QApplication::processEvents();
    EXPECT_FALSE(menu->openMenu());
    EXPECT_EQ(built, 2);
}

} // namespace
} // namespace tamb
