// The popover adjusters: a pop-up given the semitransient behaviour stays
// open while the user works elsewhere and closes on a press in its anchor's
// window; the scroll-pocket helpers find no pocket class here and leave
// view trees alone.

#include "foundation/view/PopoverAdjusters.h"

#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>

#include <gtest/gtest.h>

namespace tamb {
namespace {

// The rig's popover is a window of its own, so its geometry is in screen coordinates: at (150,
// 150) it lies clear of (10, 10) in the anchor's window, which is about (110, 110) on the screen.
// It starts hidden, letting a test choose whether the behaviour comes before or after show().
struct Anchored {
    QWidget window;
    QWidget *popover = nullptr;
    Anchored()
    {
        window.setGeometry(100, 100, 400, 300);
        window.show();
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        popover = new QWidget(&window, Qt::Popup);
        popover->setGeometry(150, 150, 100, 80);
    }
};

TEST(PopoverBehavior, AnOrdinaryWindowIsLeftAsItIs)
{
    QWidget window;
    auto *setter = new PopoverBehaviorSetter(&window);
    window.show();
    // One turn of the event loop gives a deferred change its chance; update() then tries the
    // direct way. Neither may touch a plain window.
    QApplication::processEvents();
    setter->update();
    EXPECT_FALSE(hasPopoverBehavior(&window));
    EXPECT_EQ(window.windowType(), Qt::Window);
}

TEST(PopoverBehavior, AShowingPopoverBecomesSemitransientAtOnceAndClosesOnAPressInItsAnchorsWindow)
{
    Anchored rig;
    rig.popover->show();
    auto *setter = new PopoverBehaviorSetter(rig.popover);
    // update() applies the behaviour without waiting for the event loop.
    setter->update();
    EXPECT_TRUE(hasPopoverBehavior(rig.popover));
    EXPECT_EQ(rig.popover->windowType(), Qt::Tool) << "no grab: a tool window";
    // Qt hides a widget whose window flags change, so turning the pop-up into a tool window has to
    // show it again, and at its old position.
    EXPECT_TRUE(rig.popover->isVisible()) << "still shown";
    EXPECT_EQ(rig.popover->pos(), QPoint(150, 150));
    // A widget still registered as the active pop-up would go on receiving the input meant for
    // other windows.
    EXPECT_NE(QApplication::activePopupWidget(), rig.popover);
    // A press in the anchor's window outside the popover closes it.
    QTest::mousePress(rig.window.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(rig.window.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(rig.popover->isVisible());
}

TEST(PopoverBehavior, APopoverShownLaterBecomesSemitransientOnTheNextTurnAndEscapeClosesIt)
{
    Anchored rig;
    // No update() here: the setter alone has to schedule the change, which the event loop then
    // carries out on a popover that is still hidden.
    new PopoverBehaviorSetter(rig.popover);
    EXPECT_FALSE(hasPopoverBehavior(rig.popover)) << "not before the next turn";
    QApplication::processEvents();
    EXPECT_TRUE(hasPopoverBehavior(rig.popover));
    rig.popover->show();
    EXPECT_TRUE(rig.popover->isVisible());
    // A plain QWidget closes itself on Escape only while it is a Qt::Popup, so as a tool window it
    // needs the behaviour to do that.
    QTest::keyClick(rig.popover, Qt::Key_Escape);
    EXPECT_FALSE(rig.popover->isVisible());
}

TEST(PopoverBehavior, APressOnAViewOfTheAnchorsWindowClosesItButItsToggleIsLeftToItself)
{
    Anchored rig;
    auto *field = new QWidget(&rig.window);
    field->setGeometry(0, 200, 400, 100);
    auto *toggle = new QWidget(&rig.window);
    toggle->setGeometry(0, 0, 40, 20);
    // The click goes to a child of the toggle, so sparing the toggle has to cover the views inside
    // it, not just the toggle itself.
    auto *toggleGlyph = new QWidget(toggle);
    toggleGlyph->setGeometry(0, 0, 20, 20);
    // Children added to a window that is already visible stay hidden until shown.
    field->show();
    toggle->show();
    toggleGlyph->show();
    rig.popover->show();
    (new PopoverBehaviorSetter(rig.popover, toggle))->update();
    ASSERT_TRUE(hasPopoverBehavior(rig.popover));

    QTest::mouseClick(toggleGlyph, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(rig.popover->isVisible()) << "the toggle decides itself";
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(rig.popover->isVisible()) << "a press on any view of the anchor's window";

    // Escape typed in the anchor's window closes it too.
    rig.popover->show();
    // The popover was shown again without a new setter, so the behaviour has to outlast a close.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(rig.popover->isVisible());

    // Presses in another window leave it open.
    rig.popover->show();
    // Without a parent this is a separate top-level window, placed to the right of the anchor's
    // window, which ends near x = 500.
    QWidget elsewhere;
    elsewhere.setGeometry(600, 100, 100, 100);
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
    QTest::mouseClick(&elsewhere, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(rig.popover->isVisible());
}

TEST(PopoverBehavior, ADrawnToggleIsLeftToTheAnchorAndItsEscapeCanBeTheAnchorsOwn)
{
    // The popover is the pop-up window itself; the toggle is a painted
    // area of a view (its left 40 points), not a view of its own.
    Anchored rig;
    auto *field = new QWidget(&rig.window);
    // The view fills the window, so every click below lands on the same widget and only its
    // position tells the toggle from the rest.
    field->setGeometry(0, 0, 400, 300);
    field->show();
    int escapes = 0;
    struct EscapeCounter : QObject {
        int *count;
        explicit EscapeCounter(int *count) : count(count) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) ++*count;
            // Returning false passes the event on, so counting does not change who handles the
            // key.
            return false;
        }
    } counter(&escapes);
    field->installEventFilter(&counter);
    // The predicate gets a screen point and maps it into the view: a click at x = 20 is below 40
    // and spared, one at x = 200 closes the popover. The false leaves Escape in the anchor's
    // window to the anchor.
    applyPopoverBehavior(rig.popover, PopoverBehavior{[field](const QPoint &global) { return field->mapFromGlobal(global).x() < 40; }, false});
    ASSERT_TRUE(hasPopoverBehavior(rig.popover));
    rig.popover->show();

    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(20, 250));
    EXPECT_TRUE(rig.popover->isVisible()) << "the drawn toggle decides itself";
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(rig.popover->isVisible()) << "Escape in the anchor's window is the anchor's";
    EXPECT_EQ(escapes, 1) << "and reaches it";
    QTest::keyClick(rig.popover, Qt::Key_Escape);
    EXPECT_FALSE(rig.popover->isVisible()) << "Escape in the popover closes it";

    rig.popover->show();
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(200, 250));
    EXPECT_FALSE(rig.popover->isVisible()) << "a press elsewhere in the window";
}

TEST(ScrollPockets, WithoutAPocketClassEveryHelperLeavesTheTreeAlone)
{
    EXPECT_EQ(scrollPocketClass(), nullptr);
    QScrollArea area;
    // This child sits beside the scrolled content, not in it. If a null class were taken to match
    // any view, it would be the one hidden.
    auto *inner = new QWidget(&area);
    auto *document = new QWidget;
    area.setWidget(document);
    area.show();
    hideScrollPocketsOutsideContent(&area);
    EXPECT_TRUE(inner->isVisible());
    EXPECT_TRUE(document->isVisible());
}

} // namespace
} // namespace tamb
