// The shared ink clock: it repaints exactly the rectangles painters inked,
// at most 30 frames a second, leaves hidden widgets alone and stops once
// nothing inks any more.

#include "foundation/view/LiveInkClock.h"

#include "foundation/Clock.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace tamb {
namespace {

// A widget whose paint inks the given rectangles, and records what each
// paint was asked to cover; with `onlyWhatTheRegionReaches`, it draws and
// inks only the rectangles its paint's region reaches (a painter that
// leaves out what the region misses).
class InkedWidget final : public QWidget {
public:
    std::vector<QRect> inks;
    std::vector<QRegion> painted;
    bool onlyWhatTheRegionReaches = false;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        painted.push_back(event->region());
        QPainter painter(this);
        for (const QRect &rect : inks) {
            if (onlyWhatTheRegionReaches && !event->region().intersects(rect)) continue;
            painter.fillRect(rect, Qt::magenta);
            LiveInkClock::shared().inked(this, rect);
        }
    }
};

void settle()
{
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

TEST(LiveInkClock, RepaintsOnlyTheInkedRectanglesAndStopsWhenNoneIsPainted)
{
    EXPECT_GE(LiveInkClock::frameMilliseconds * 30, 1000) << "no more than 30 frames a second";
    QWidget window;
    window.resize(400, 200);
    auto *first = new InkedWidget;
    first->setParent(&window);
    first->setGeometry(0, 0, 200, 200);
    auto *second = new InkedWidget;
    second->setParent(&window);
    second->setGeometry(200, 0, 200, 200);
    first->inks = {QRect(10, 10, 40, 12), QRect(10, 100, 40, 12)};
    second->inks = {QRect(5, 5, 20, 20)};
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    EXPECT_TRUE(LiveInkClock::shared().running());
    EXPECT_TRUE(LiveInkClock::shared().moves(first));
    EXPECT_EQ(LiveInkClock::shared().pendingRects(first).size(), 2u);

    // A frame repaints the inked rectangles and nothing around them.
    first->painted.clear();
    second->painted.clear();
    LiveInkClock::shared().tickNow();
    settle();
    ASSERT_FALSE(first->painted.empty());
    const QRegion asked = first->painted.back();
    EXPECT_EQ(asked, QRegion(QRect(10, 10, 40, 12)).united(QRect(10, 100, 40, 12)));
    ASSERT_FALSE(second->painted.empty());
    EXPECT_EQ(second->painted.back(), QRegion(QRect(5, 5, 20, 20)));

    // A hidden widget is not repainted, and drops out.
    second->hide();
    settle();
    second->painted.clear();
    LiveInkClock::shared().tickNow();
    settle();
    EXPECT_TRUE(second->painted.empty());
    LiveInkClock::shared().tickNow();
    EXPECT_FALSE(LiveInkClock::shared().moves(second));

    // Ink that stops: the next repaint inks nothing, and the clock stops.
    first->inks.clear();
    LiveInkClock::shared().tickNow();
    settle();
    EXPECT_FALSE(LiveInkClock::shared().moves(first)) << "its last paint inked nothing";
    LiveInkClock::shared().tickNow();
    EXPECT_FALSE(LiveInkClock::shared().running());
}

TEST(LiveInkClock, InkBetweenTheRectanglesOfAPaintThatLeavesItOutKeepsMoving)
{
    QWidget window;
    window.resize(400, 100);
    auto *bar = new InkedWidget;
    bar->onlyWhatTheRegionReaches = true;
    bar->setParent(&window);
    bar->setGeometry(0, 0, 400, 100);
    const QRect first(10, 10, 20, 20), middle(110, 10, 20, 20), last(210, 10, 20, 20);
    bar->inks = {first, middle, last};
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    settle();
    LiveInkClock::shared().tickNow();
    settle();

    // A repaint of the first and last rectangles alone (a hover, say): its
    // bounds hold the middle one, its region does not, so it does not ink it.
    bar->update(QRegion(first).united(last));
    settle();
    const std::vector<QRect> pending = LiveInkClock::shared().pendingRects(bar);
    EXPECT_NE(std::find(pending.begin(), pending.end(), middle), pending.end()) << "the middle ink is still due";

    bar->painted.clear();
    LiveInkClock::shared().tickNow();
    settle();
    ASSERT_FALSE(bar->painted.empty());
    EXPECT_TRUE(bar->painted.back().contains(middle)) << "the next frame repaints the middle ink";
    bar->inks.clear();
    for (int frame = 0; frame < 3; ++frame) {
        LiveInkClock::shared().tickNow();
        settle();
    }
}

TEST(LiveInkClock, ReadsTheClockItIsGiven)
{
    ManualClock clock;
    LiveInkClock::shared().setClock(&clock);
    const double before = LiveInkClock::shared().now();
    clock.advance(std::chrono::seconds(7));
    EXPECT_DOUBLE_EQ(LiveInkClock::shared().now() - before, 7);
    LiveInkClock::shared().setClock(nullptr);
}

} // namespace
} // namespace tamb
