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

namespace tamb {
namespace {

// A widget whose paint inks the given rectangles, and records what each
// paint was asked to cover.
class InkedWidget final : public QWidget {
public:
    std::vector<QRect> inks;
    std::vector<QRegion> painted;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        painted.push_back(event->region());
        QPainter painter(this);
        for (const QRect &rect : inks) {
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
