// A window's paints while a display link holds them: what a widget asks to
// draw between two frames waits for the next frame, then goes with it.

#include "WordloomTextView/timing/WindowFramePacer.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace wordloom::testing {
namespace {

class CountingWidget final : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

struct PacedWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    CountingWidget *child = new CountingWidget(window.get());

    PacedWindow()
    {
        window->resize(200, 120);
        child->setGeometry(10, 10, 100, 60);
        window->show();
    }
    // Runs the event loop for a while: a paint that may go has gone.
    void turns() const
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }
};

TEST(WindowFramePacer, APaintAskedForBetweenFramesGoesWithTheNextFrame)
{
    PacedWindow shown;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.window.get()));
    shown.turns();
    WindowFramePacer &pacer = WindowFramePacer::of(shown.window.get());
    EXPECT_EQ(&WindowFramePacer::of(shown.window.get()), &pacer) << "one pacer a window";
    const int link = 0;
    pacer.holdFor(&link, [] { return true; });

    const int before = shown.child->paints;
    shown.child->update();
    shown.turns();
    EXPECT_EQ(shown.child->paints, before) << "drawn between frames";
    EXPECT_TRUE(pacer.paintWaiting());

    pacer.drawFrame();
    shown.turns();
    EXPECT_EQ(shown.child->paints, before + 1) << "the frame drew what waited, once";
    EXPECT_FALSE(pacer.paintWaiting());

    // A frame that moved something draws it as it comes.
    pacer.drawFrame();
    shown.child->update();
    shown.turns();
    EXPECT_EQ(shown.child->paints, before + 2);

    // Once no link holds the window, what waited goes.
    shown.child->update();
    shown.turns();
    EXPECT_EQ(shown.child->paints, before + 2);
    pacer.releaseFor(&link);
    EXPECT_FALSE(pacer.holding());
    shown.turns();
    EXPECT_EQ(shown.child->paints, before + 3) << "released, the waiting paint was drawn";
    shown.child->update();
    shown.turns();
    EXPECT_EQ(shown.child->paints, before + 4) << "paints go as they come";
}

TEST(WindowFramePacer, WhatMustBeDrawnAtOnceIsNotHeld)
{
    PacedWindow shown;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.window.get()));
    shown.turns();
    WindowFramePacer &pacer = WindowFramePacer::of(shown.window.get());
    const int link = 0;
    bool mayWait = true;
    pacer.holdFor(&link, [&mayWait] { return mayWait; });
    const int before = shown.child->paints;

    // Before pixels are moved as they stand, what waits is drawn now.
    shown.child->update();
    shown.turns();
    ASSERT_TRUE(pacer.paintWaiting());
    WindowFramePacer::drawPendingNow(shown.window.get());
    EXPECT_EQ(shown.child->paints, before + 1) << "drawn before the call returned";
    EXPECT_FALSE(pacer.paintWaiting());

    // A link whose frames move drawn pixels lets paints go as they come.
    mayWait = false;
    shown.child->update();
    shown.turns();
    EXPECT_EQ(shown.child->paints, before + 2);
    EXPECT_FALSE(pacer.paintWaiting());

    // Two links: the window waits while either holds it.
    mayWait = true;
    const int other = 0;
    pacer.holdFor(&other, [] { return true; });
    shown.child->update();
    shown.turns();
    pacer.releaseFor(&link);
    shown.turns();
    EXPECT_EQ(shown.child->paints, before + 2) << "the other link still holds the window";
    pacer.releaseFor(&other);
    shown.turns();
    EXPECT_EQ(shown.child->paints, before + 3);
}

} // namespace
} // namespace wordloom::testing
