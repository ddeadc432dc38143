/*
 * Drives the shared cursor arbiter through a small window whose widgets claim cursors in different
 * ways. ArbiterWindow replaces the arbiter's pointer, buttons, active state and clock with values
 * the test sets, so time passes for it only when the manual clock is advanced. Tests then refresh,
 * send Qt events or advance the clock, and read the result from the application's override cursor.
 * The arbiter is one shared object, so the rig uninstalls it and clears its state on the way out;
 * otherwise one test's hold or cursor would reach the next.
 */
#include "foundation/view/CursorArbiter.h"
#include "foundation/view/CursorClaim.h"

#include "foundation/Clock.h"
#include "foundation/CursorProviding.h"
#include "foundation/Dispatch.h"
#include "foundation/panes/TabTransfer.h"
#include "foundation/testing/TestNames.h"

#include <gtest/gtest.h>

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

#include <chrono>

namespace tamb {
namespace {

using namespace std::chrono_literals;

// Claims the pointing hand over its left half and nothing over its right.
class HalfClaim final : public QWidget, public CursorProviding {
public:
    using QWidget::QWidget;
    std::optional<Qt::CursorShape> cursorAt(QPointF point) const override
    {
        // The middle itself declines: at a width of 100, x = 49 gives the hand and x = 50 gives no
        // claim.
        if (point.x() < width() / 2.0) return Qt::PointingHandCursor;
        return std::nullopt;
    }
};

// Claims the cross over all of itself, without taking the mouse.
class OverlayClaim final : public QWidget, public CursorOverlayClaiming {
public:
    using QWidget::QWidget;
    std::optional<Qt::CursorShape> cursorAt(QPointF) const override { return Qt::CrossCursor; }
};

// Override cursors form a stack and each restore pops one, so the loop runs until none is left,
// whoever set them.
void dropOwnOverrides()
{
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

// One window, 400 x 300 at (100, 100):
//   text   (0, 0, 200, 100)   an I-beam of its own
//     half (0, 0, 100, 100)   inside text: the hand over its left 50 points
//   plain  (200, 0, 200, 100)
//   overlay (0, 200, 100, 100) transparent to the mouse, over `under`
//   under  (0, 200, 200, 100)
//   claim  (300, 200, 100, 100) a cursor claim behind `behind`'s content:
//          the split cursor over its right half, the hand elsewhere
struct ArbiterWindow {
    ManualClock clock;
    // These three are read by the arbiter through the environment's functions. Changing one sends
    // no event, so nothing happens until the test refreshes, advances the clock or sends an event.
    QPoint pointer{0, 0};
    Qt::MouseButtons buttons = Qt::NoButton;
    bool active = true;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget *text = new QWidget(window.get());
    HalfClaim *half = new HalfClaim(text);
    QWidget *plain = new QWidget(window.get());
    // Siblings made later lie above earlier ones, so `under` has to be made before `overlay` for
    // the overlay to cover it. The window owns all these widgets, and its member must come before
    // theirs because they are built with it as parent.
    QWidget *under = new QWidget(window.get());
    OverlayClaim *overlay = new OverlayClaim(window.get());
    QWidget *behind = new QWidget(window.get());
    CursorArbiter &arbiter = CursorArbiter::shared();

    ArbiterWindow()
    {
        dropOwnOverrides();
        window->setGeometry(100, 100, 400, 300);
        text->setGeometry(0, 0, 200, 100);
        text->setCursor(Qt::IBeamCursor);
        half->setGeometry(0, 0, 100, 100);
        plain->setGeometry(200, 0, 200, 100);
        under->setGeometry(0, 200, 200, 100);
        overlay->setGeometry(0, 200, 100, 100);
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
        behind->setGeometry(300, 200, 100, 100);
        // Points here are in the widget's own coordinates: window x = 380 is 80 and gives the
        // split cursor, while 320 is 20 and falls back to the fixed hand.
        CursorClaim{Qt::PointingHandCursor, false, [](QPointF point) -> std::optional<Qt::CursorShape> {
                        if (point.x() >= 50) return Qt::SplitHCursor;
                        return std::nullopt;
                    }}
            .apply(behind);
        window->show();
        CursorArbiter::registerOverlayClaimer(overlay);
        CursorArbiter::Environment env;
        env.pointer = [this] { return pointer; };
        env.buttons = [this] { return buttons; };
        env.applicationActive = [this] { return active; };
        env.clock = &clock;
        env.queue = &mainQueue();
        // The arbiter is taken down before its environment is swapped and installed again after,
        // so it never runs half on the old one. Settling then clears the events that showing the
        // window posted.
        arbiter.uninstall();
        arbiter.setEnvironment(env);
        arbiter.install();
        settle();
    }
    ~ArbiterWindow()
    {
        // Holds are dropped before the window goes. The second on the clock, far longer than any
        // tick the tests wait for, then lets timers still pending run out while the clock is
        // alive.
        arbiter.held.reset();
        arbiter.heldWhileMouseDown = nullptr;
        window.reset();
        clock.advance(1s);
        settle();
        arbiter.uninstall();
        // The environment's functions capture this rig and its clock pointer points into it, so
        // both must be replaced before the members are destroyed.
        arbiter.setEnvironment({});
        dropOwnOverrides();
    }
    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Points in window coordinates.
    void pointAt(QPoint local) { pointer = window->mapToGlobal(local); }
    // Reads the top override only. No override at all is nullopt, which is not the same as an
    // arrow set as the override: a refresh over a plain area ends in the arrow, an open menu in
    // nullopt.
    std::optional<Qt::CursorShape> shown() const
    {
        const QCursor *top = QGuiApplication::overrideCursor();
        return top ? std::optional(top->shape()) : std::nullopt;
    }
};

struct ClaimCase {
    const char *name;
    QPoint at;
    CursorArbiter::Source source;
    std::optional<Qt::CursorShape> cursor;
};

// GoogleTest finds this by name and prints the row's name in a failure instead of its raw bytes.
void PrintTo(const ClaimCase &row, std::ostream *os) { *os << row.name; }

class ArbiterClaims : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(ArbiterClaims, TheNearestClaimWins)
{
    ArbiterWindow rig;
    // Asks for the claim at a point in window coordinates directly, so neither the pointer nor the
    // override cursor plays a part.
    const CursorArbiter::Claim claim = rig.arbiter.resolveClaim(rig.window.get(), GetParam().at);
    EXPECT_EQ(claim.source, GetParam().source);
    EXPECT_EQ(claim.cursor, GetParam().cursor);
}

// The rows cover each source. At (80, 50) the point is in the right half of `half`, which
// declines, so the search goes on to `text` and its I-beam. At (50, 250) the overlay is found
// although it lets the mouse through, and at (150, 250), just beside it, `under` claims nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, ArbiterClaims,
    ::testing::Values(
        ClaimCase{"provider", {20, 50}, CursorArbiter::Source::Provider, Qt::PointingHandCursor},
        ClaimCase{"provider declines, its parent's own cursor", {80, 50}, CursorArbiter::Source::Standard, Qt::IBeamCursor},
        ClaimCase{"a view's own cursor", {150, 50}, CursorArbiter::Source::Standard, Qt::IBeamCursor},
        ClaimCase{"nothing claimed", {300, 50}, CursorArbiter::Source::None, std::nullopt},
        ClaimCase{"an overlay over a plain view", {50, 250}, CursorArbiter::Source::Overlay, Qt::CrossCursor},
        ClaimCase{"beside the overlay", {150, 250}, CursorArbiter::Source::None, std::nullopt},
        ClaimCase{"a cursor claim's fixed cursor", {320, 250}, CursorArbiter::Source::Overlay, Qt::PointingHandCursor},
        ClaimCase{"a cursor claim's resolved cursor", {380, 250}, CursorArbiter::Source::Overlay, Qt::SplitHCursor}),
    tamb::testing::ByRowName());

// The same two points are tried both ways. With true, the plain area and the overlay both leave
// the first hand in place; with false, they give the cross and then the arrow.
TEST(CursorArbiter, RefreshStampsTheClaimAndLeavesPlainAreasAloneWhenAskedOnlyForClaims)
{
    ArbiterWindow rig;
    rig.pointAt({20, 50});
    rig.arbiter.refreshCursor(false);
    EXPECT_EQ(rig.shown(), Qt::PointingHandCursor);
    rig.pointAt({300, 50});
    rig.arbiter.refreshCursor(true);
    EXPECT_EQ(rig.shown(), Qt::PointingHandCursor) << "only claims: a plain area keeps the cursor";
    rig.pointAt({50, 250});
    rig.arbiter.refreshCursor(true);
    EXPECT_EQ(rig.shown(), Qt::PointingHandCursor) << "only claims: an overlay's claim is not applied";
    rig.arbiter.refreshCursor(false);
    EXPECT_EQ(rig.shown(), Qt::CrossCursor);
    rig.pointAt({300, 50});
    rig.arbiter.refreshCursor(false);
    EXPECT_EQ(rig.shown(), Qt::ArrowCursor);
}

TEST(CursorArbiter, RequestsBeforeTheRefreshMergeIntoOne)
{
    ArbiterWindow rig;
    rig.pointAt({300, 50});
    // Puts a hand over a plain area, so a refresh for claims only can be told from a full one: the
    // first keeps the hand, the second turns it into the arrow.
    rig.arbiter.applyCursor(Qt::PointingHandCursor);
    const int before = rig.arbiter.eventResolves();
    rig.arbiter.setNeedsRefresh(true);
    rig.arbiter.setNeedsRefresh(true);
    EXPECT_TRUE(rig.arbiter.refreshScheduled());
    rig.settle();
    EXPECT_EQ(rig.arbiter.eventResolves(), before + 1);
    EXPECT_EQ(rig.shown(), Qt::PointingHandCursor) << "every request passed only-claims";
    // One request for a full refresh is enough to make the merged one full, whatever the other
    // asked for.
    rig.arbiter.setNeedsRefresh(true);
    rig.arbiter.setNeedsRefresh(false);
    rig.settle();
    EXPECT_EQ(rig.arbiter.eventResolves(), before + 2);
    EXPECT_EQ(rig.shown(), Qt::ArrowCursor);
}

TEST(CursorArbiter, AnotherPartysOverrideIsNeverTouched)
{
    ArbiterWindow rig;
    rig.arbiter.applyCursor(Qt::IBeamCursor);
    // This goes on top of the arbiter's I-beam. The hand asked for next must be dropped, not kept
    // for later, so restoring uncovers the I-beam and only a new call brings the hand.
    QGuiApplication::setOverrideCursor(QCursor(Qt::DragMoveCursor)); // a drag's
    rig.arbiter.applyCursor(Qt::PointingHandCursor);
    EXPECT_EQ(rig.shown(), Qt::DragMoveCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(rig.shown(), Qt::IBeamCursor) << "ours shows again once the drag's is gone";
    rig.arbiter.applyCursor(Qt::PointingHandCursor);
    EXPECT_EQ(rig.shown(), Qt::PointingHandCursor);
}

TEST(CursorArbiter, AWheelFreezesTheCursorUntilTheScrollRestsOrThePointerMoves)
{
    ArbiterWindow rig;
    rig.pointAt({20, 50});
    rig.arbiter.refreshCursor(false);
    // The event carries no scroll phase, so nothing announces the end of the scroll and only the
    // clock can.
    QWheelEvent wheel(QPointF(20, 50), QPointF(rig.pointer), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(rig.window->windowHandle(), &wheel);
    EXPECT_EQ(rig.arbiter.scrollFreeze(), Qt::PointingHandCursor);
    // The content moves under the pointer: the claim would now be plain.
    rig.pointAt({300, 50});
    rig.arbiter.refreshCursor(false);
    EXPECT_EQ(rig.shown(), Qt::PointingHandCursor);
    // The freeze outlasts 100 ms and is gone by 200 ms after the wheel. The arrow then appears
    // without a refresh from the test, so the end of the freeze brings its own.
    rig.clock.advance(100ms);
    EXPECT_TRUE(rig.arbiter.scrollFreeze());
    rig.clock.advance(100ms);
    EXPECT_FALSE(rig.arbiter.scrollFreeze());
    EXPECT_EQ(rig.shown(), Qt::ArrowCursor);

    rig.pointAt({20, 50});
    QCoreApplication::sendEvent(rig.window->windowHandle(), &wheel);
    ASSERT_TRUE(rig.arbiter.scrollFreeze());
    // Two moves: Qt drops a move to where the pointer already was.
    QTest::mouseMove(rig.window->windowHandle(), QPoint(150, 50));
    QTest::mouseMove(rig.window->windowHandle(), QPoint(151, 51));
    EXPECT_FALSE(rig.arbiter.scrollFreeze()) << "a move ends the freeze at once";
}

TEST(CursorArbiter, APressHoldsTheCursorUntilTheButtonIsUp)
{
    ArbiterWindow rig;
    rig.pointAt({150, 50});
    rig.arbiter.refreshCursor(false);
    // The arbiter reads this value, while QTest only sends the event, so the two are set apart and
    // the value comes first.
    rig.buttons = Qt::LeftButton;
    QTest::mousePress(rig.window->windowHandle(), Qt::LeftButton, {}, QPoint(150, 50));
    EXPECT_EQ(rig.arbiter.held, Qt::IBeamCursor);
    EXPECT_TRUE(rig.arbiter.holdTimerRunning());
    // The drag wanders off the text: the I-beam stays.
    rig.pointAt({300, 50});
    rig.arbiter.refreshCursor(false);
    EXPECT_EQ(rig.shown(), Qt::IBeamCursor);
    rig.clock.advance(100ms);
    EXPECT_EQ(rig.arbiter.held, Qt::IBeamCursor) << "still down at the timer's tick";
    // A release Qt never delivered: the timer ends the hold.
    rig.buttons = Qt::NoButton;
    rig.clock.advance(100ms);
    EXPECT_FALSE(rig.arbiter.held);
    EXPECT_FALSE(rig.arbiter.holdTimerRunning());
    // Pairs the press sent above, so that Qt does not carry a pressed button into later tests.
    QTest::mouseRelease(rig.window->windowHandle(), Qt::LeftButton, {}, QPoint(300, 50));
}

TEST(CursorArbiter, AHoldWhileTheButtonIsDownStampsItsCursorAndRunsItsStepOnce)
{
    ArbiterWindow rig;
    rig.buttons = Qt::LeftButton;
    int ended = 0;
    rig.arbiter.heldWhileMouseDown = [] { return Qt::DragCopyCursor; };
    // Both a held cursor and a function are set, with different shapes, to show that the
    // function's answer is the one stamped at the tick.
    rig.arbiter.held = Qt::ArrowCursor;
    rig.arbiter.holdWhileMouseDown([&] { ++ended; });
    EXPECT_TRUE(rig.arbiter.waitingForMouseUp());
    rig.clock.advance(30ms);
    EXPECT_EQ(rig.shown(), Qt::DragCopyCursor);
    // A second hold during the first joins it. The steps add 1 and 10, so 11 proves that each ran
    // exactly once; a replaced step would leave 10 or 1.
    rig.arbiter.holdWhileMouseDown([&] { ended += 10; });
    rig.clock.advance(60ms);
    EXPECT_EQ(ended, 0);
    rig.buttons = Qt::NoButton;
    rig.clock.advance(30ms);
    EXPECT_EQ(ended, 11) << "both steps run, once each";
    EXPECT_FALSE(rig.arbiter.held);
    EXPECT_FALSE(rig.arbiter.heldWhileMouseDown);
    EXPECT_FALSE(rig.arbiter.waitingForMouseUp());
}

TEST(CursorArbiter, AHoldEndsWhenADragReturnsOrTheApplicationIsLeft)
{
    ArbiterWindow rig;
    rig.buttons = Qt::LeftButton; // the release never arrives
    int ended = 0;
    rig.arbiter.holdWhileMouseDown([&] { ++ended; });
    // No time passes between this call and the check, and the button still reads as down, so the
    // drag's return alone ends the hold at once.
    rig.arbiter.dragReturned();
    EXPECT_EQ(ended, 1);
    rig.arbiter.holdWhileMouseDown([&] { ++ended; });
    // Leaving the application is noticed at the next tick, hence the advance of the clock before
    // the second step is expected.
    rig.active = false;
    rig.clock.advance(30ms);
    EXPECT_EQ(ended, 2);
}

TEST(CursorArbiter, TheDragHoldShowsTheCopyCursorOnlyWhileACopyIsAllowed)
{
    ArbiterWindow rig;
    rig.buttons = Qt::LeftButton;
    int ended = 0;
    holdDragCursorUntilMouseUp([&] { ++ended; });
    EXPECT_EQ(rig.arbiter.held, Qt::ArrowCursor);
    EXPECT_FALSE(TabDragImage::dropCanCopy);
    // Allowing a copy is not enough by itself: without the modifier the arrow stays. The flag must
    // be false again after the hold, since it is static and would otherwise carry over to the next
    // drag.
    TabDragImage::dropCanCopy = true;
    rig.clock.advance(30ms);
    EXPECT_EQ(rig.shown(), Qt::ArrowCursor) << "no copy modifier is held";
    rig.buttons = Qt::NoButton;
    rig.clock.advance(30ms);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(TabDragImage::dropCanCopy);
}

TEST(CursorArbiter, AnOpenMenuStopsEveryDecisionAndShowsItsOwnCursor)
{
    ArbiterWindow rig;
    rig.pointAt({20, 50});
    rig.arbiter.refreshCursor(false);
    ASSERT_EQ(rig.shown(), Qt::PointingHandCursor);
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
    menu.popup(rig.window->mapToGlobal(QPoint(300, 200)));
    rig.settle();
    EXPECT_EQ(rig.arbiter.menusTracking(), 1);
    EXPECT_EQ(rig.shown(), std::nullopt) << "the arbiter stands aside";
    // Even a full refresh over a claiming widget must set nothing while a menu is tracked. The
    // hand returns after hide() without a call from the test.
    rig.arbiter.refreshCursor(false);
    EXPECT_EQ(rig.shown(), std::nullopt);
    menu.hide();
    rig.settle();
    EXPECT_EQ(rig.arbiter.menusTracking(), 0);
    EXPECT_EQ(rig.shown(), Qt::PointingHandCursor) << "one refresh after the menu";
}

TEST(CursorArbiter, AMouseEventOutsideMenusHealsAMissedMenuEnd)
{
    ArbiterWindow rig;
    QMenu menu;
    menu.popup(rig.window->mapToGlobal(QPoint(300, 200)));
    rig.settle();
    ASSERT_EQ(rig.arbiter.menusTracking(), 1);
    // The menu goes without the arbiter seeing it.
    qApp->removeEventFilter(&rig.arbiter);
    menu.hide();
    // Put back only after the menu has hidden, so the arbiter's filter misses that event and its
    // count stays at 1.
    qApp->installEventFilter(&rig.arbiter);
    ASSERT_EQ(rig.arbiter.menusTracking(), 1);
    // The first move may be dropped as no change of place, so a second one makes sure that the
    // arbiter sees a mouse event outside the menu and resets the count.
    QTest::mouseMove(rig.window->windowHandle(), QPoint(150, 50));
    QTest::mouseMove(rig.window->windowHandle(), QPoint(151, 51));
    EXPECT_EQ(rig.arbiter.menusTracking(), 0);
}

} // namespace
} // namespace tamb
