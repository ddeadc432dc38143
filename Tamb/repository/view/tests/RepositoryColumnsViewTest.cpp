// The browser's columns in a real window: the width picks the rung and
// the columns shown; a handle dragged by the mouse stores the new width
// and moves back under the pointer; a double-click resets without a drag;
// the narrow stack; the handle's rule and cursor.

#include "repository/view/RepositoryColumnsView.h"

#include "foundation/DefaultsStore.h"
#include "repository/RepositoryColumns.h"
#include "repository/view/ColumnResizeHandle.h"

#include <QtGui/QImage>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace tamb {
namespace {

using Rung = RepositoryState::Rung;

// Drags `handle` with the left button from `from` sideways by `by` points.
void dragSideways(QWidget *handle, QPoint from, int by)
{
    // Positions are in the handle's own coordinates. The handle has followed the move by the time
    // of the release, so the widths expected below hold only if the release does not shift the
    // boundary again.
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QTest::mouseMove(handle, from + QPoint(by, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(by, 0));
}

class RepositoryColumnsViewFixture : public ::testing::Test {
protected:
    RepositoryColumnsViewFixture()
    {
        auto make = [](const char *name) {
            auto *w = new QWidget;
            w->setObjectName(QString::fromLatin1(name));
            return w;
        };
        navigator = make("navigator");
        scopeBar = make("scopeBar");
        // A fixed height makes the stacked positions exact: the list's top at 30 and, in the
        // narrow stack, the detail's at 191.
        scopeBar->setFixedHeight(30);
        list = make("list");
        detail = make("detail");
        view = new RepositoryColumnsView(state, navigator, scopeBar, list, detail, &window);
        view->defaults = &defaults;
        window.resize(1200, 700);
        // The window has no layout, so the view does not follow its size; the geometry is set by
        // hand here and in resizeTo.
        view->setGeometry(0, 0, 1200, 700);
        window.show();
        // Children count as visible only once their window is shown. EXPECT is used since ASSERT
        // returns from the function, which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void resizeTo(int width, int height)
    {
        window.resize(width, height);
        view->setGeometry(0, 0, width, height);
        QCoreApplication::processEvents();
    }

    std::string path = (std::filesystem::temp_directory_path() / "tamb-repository-columns-test.json").string();
    // The initialiser deletes the file before the store gets its path, so widths saved by an
    // earlier test or run are not read back. `path` must stay declared above, since members are
    // initialised in declaration order.
    DefaultsStore defaults{[this] {
        std::filesystem::remove(path);
        return path;
    }()};
    RepositoryState state;
    QWidget window;
    QWidget *navigator;
    QWidget *scopeBar;
    QWidget *list;
    QWidget *detail;
    RepositoryColumnsView *view;
};

TEST_F(RepositoryColumnsViewFixture, TheWidthPicksTheRungAndTheColumnsItShows)
{
    EXPECT_EQ(state.rung(), Rung::Wide);
    EXPECT_TRUE(navigator->isVisible());
    EXPECT_FALSE(scopeBar->isVisible()) << "wide, the navigator names the scope";
    EXPECT_EQ(navigator->width(), 208);
    EXPECT_EQ(list->x(), 208);
    EXPECT_EQ(list->width(), 347) << "0.35 of the 992 points right of the navigator";
    EXPECT_EQ(detail->x() + detail->width(), 1200);

    resizeTo(720, 600);
    EXPECT_EQ(state.rung(), Rung::Medium);
    EXPECT_FALSE(navigator->isVisible());
    EXPECT_FALSE(view->navigatorHandle()->isVisible());
    EXPECT_TRUE(scopeBar->isVisible());
    // 0.35 of 720 would be 252, so at this width the list does not simply take its fraction.
    EXPECT_EQ(list->width(), 260);
    EXPECT_EQ(list->y(), 30);
    EXPECT_EQ(detail->x(), 260);

    resizeTo(600, 300);
    EXPECT_EQ(state.rung(), Rung::Narrow);
    EXPECT_FALSE(view->listHandle()->isVisible()) << "the narrow list's height is not dragged";
    EXPECT_EQ(list->height(), 160);
    EXPECT_EQ(list->width(), 600);
    EXPECT_TRUE(view->narrowSeparator()->isVisible());
    EXPECT_EQ(detail->y(), 30 + 160 + 1);
}

TEST_F(RepositoryColumnsViewFixture, DraggingAHandleStoresTheWidthAndADoubleClickResetsIt)
{
    ColumnResizeHandle *handle = view->navigatorHandle();
    EXPECT_NEAR(handle->x() + 3.5, 208, 0.5) << "centred on the boundary";
    const QPoint middle(3, 100);
    // The pointer ends at 3 + 40 = 43 in the handle, 39.5 right of its centre line at 3.5, and 208
    // + 39.5 is 247.5. The store keeps the half; the navigator is laid out at 248.
    dragSideways(handle, middle, 40);
    EXPECT_DOUBLE_EQ(view->storedNavigatorWidth(), 247.5) << "the distance from the handle's centre line";
    EXPECT_EQ(navigator->width(), 248);
    EXPECT_NEAR(handle->x() + 3.5, 247.5, 0.5) << "the handle follows the boundary";

    // Past the bounds it stops: four tenths of 1200 is more than 420.
    dragSideways(handle, middle, 600);
    EXPECT_DOUBLE_EQ(view->storedNavigatorWidth(), 420);

    QTest::mouseDClick(handle, Qt::LeftButton, {}, middle);
    EXPECT_DOUBLE_EQ(view->storedNavigatorWidth(), 208);
    EXPECT_FALSE(handle->dragging());
    // Were a drag still open, this move would store about 208 + 53 − 3.5 = 257.5.
    QTest::mouseMove(handle, middle + QPoint(50, 0));
    EXPECT_DOUBLE_EQ(view->storedNavigatorWidth(), 208) << "no drag follows a double-click";

    // The list's boundary stores its fraction of the width right of the
    // navigator.
    ColumnResizeHandle *listHandle = view->listHandle();
    // The navigator is back at 208, so the fraction is of 992 points; a move of 1000 goes past the
    // window's edge and the fraction stops at 0.72, about 714 points.
    dragSideways(listHandle, middle, 1000);
    EXPECT_DOUBLE_EQ(view->storedListFraction(), 0.72);
    QTest::mouseDClick(listHandle, Qt::LeftButton, {}, middle);
    EXPECT_DOUBLE_EQ(view->storedListFraction(), 0.35);
}

TEST_F(RepositoryColumnsViewFixture, TheHandleDrawsItsRuleAndClaimsTheResizeCursor)
{
    ColumnResizeHandle *handle = view->listHandle();
    EXPECT_EQ(handle->cursorAt(QPointF(1, 1)), Qt::SizeHorCursor);
    EXPECT_EQ(handle->cursor().shape(), Qt::SizeHorCursor);
    const QRectF rule = handle->ruleRect();
    EXPECT_DOUBLE_EQ(rule.width(), 1);
    EXPECT_DOUBLE_EQ(rule.center().x(), 3.5);
    handle->setHorizontal(true);
    EXPECT_EQ(handle->cursorAt(QPointF(1, 1)), Qt::SizeVerCursor);
    EXPECT_DOUBLE_EQ(handle->ruleRect().height(), 1);
    handle->setHorizontal(false);

    // Dark, a rule reaching the window's top and bottom stops a point short
    // of each.
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    // Qt passes a window's palette on to its children, which is how the handle comes to see the
    // dark background.
    window.setPalette(dark);
    EXPECT_DOUBLE_EQ(handle->ruleRect().top(), 1);
    EXPECT_DOUBLE_EQ(handle->ruleRect().height(), handle->height() - 2);

    const QImage pixels = handle->grab().toImage();
    // The rule covers x 3 to 4, so column 3 is on it and column 0 beside it; half the height keeps
    // clear of the ends, where the rule stops short.
    const QColor onRule = pixels.pixelColor(3, pixels.height() / 2);
    const QColor beside = pixels.pixelColor(0, pixels.height() / 2);
    EXPECT_NE(onRule, beside) << "the rule is drawn; the rest is transparent";
}

} // namespace
} // namespace tamb
