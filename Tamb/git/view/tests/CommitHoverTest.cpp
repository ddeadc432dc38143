/*
 * Drives the hover that waits over a commit reference, looks the commit up and shows it in a
 * popover, and checks when that card appears, stays and closes. A harness joins a manual clock, a
 * cache answered from memory and a visible plain widget. Tests announce a reference, advance the
 * clock, send input to the widget and read the hover's state. The clock must be advanced before a
 * card can be expected, while window focus comes from the window system and is awaited in real
 * time.
 */
#include "foundation/ChildSearch.h"
#include "git/view/CommitHover.h"

#include "git/CommitLookupCache.h"
#include "git/view/CommitCard.h"

#include "foundation/Clock.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace tamb {
namespace {

// The first seven characters, 89abcde, are the abbreviation the harness resolves to this full
// hash.
const std::string kHoverHash = "89abcdef0123456789abcdef0123456789abcdef";

// A hover over a plain widget, on a manual clock, whose cache answers at
// once from a table and counts its lookups.
struct HoverHarness {
    HoverHarness()
    {
        clock.setWallTime(5000);
        // The lookup captures the harness by pointer, so the harness has to stay at one address
        // while the hover lives.
        auto cache = std::make_unique<CommitLookupCache>(
            [this](const std::string &hash, const std::string &) -> CommitLookupCache::Answer {
                ++lookups;
                // Any other hash is answered with nullopt, which the hover reports as a miss.
                if (hash != "89abcde") return std::nullopt;
                BlameCommit commit;
                commit.sha = kHoverHash;
                commit.author = "Ada Lovelace";
                commit.summary = "Teach the engine";
                return commit;
            },
            [](std::function<CommitLookupCache::Answer()> work, std::function<void(CommitLookupCache::Answer)> completion) {
                // Work and completion run inline, so the answer has arrived when this call returns
                // and no thread is involved.
                completion(work());
            },
            &clock);
        hover = std::make_unique<CommitHover>(std::move(cache), &clock);
        view.resize(400, 200);
        view.move(300, 300);
        view.show();
        QApplication::processEvents();
        source.base = "/work";
        source.open = [this](const BlameCommit &commit) { opened.push_back(commit.sha); };
    }
    void wait(int milliseconds)
    {
        clock.advance(std::chrono::milliseconds(milliseconds));
        QApplication::processEvents();
    }
    void moveTo(QPointF local)
    {
        // The event goes straight to the view and the real pointer stays put. The view is a
        // top-level widget, so its local position also serves as the window position.
        QMouseEvent event(QEvent::MouseMove, local, local, view.mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }
    void hoverReference(const std::string &sha = "89abcde") { hover->hover(sha, &view, source, reference); }

    // Declared before the hover, so it is destroyed after it; the cache and the hover are both
    // given its address.
    ManualClock clock;
    int lookups = 0;
    std::unique_ptr<CommitHover> hover;
    QWidget view;
    CommitHoverSource source;
    // Covers x 40 to 100 and y 80 to 96 in view coordinates, so (50, 85) is inside and (300, 10)
    // is outside.
    QRectF reference{40, 80, 60, 16};
    std::vector<std::string> opened;
};

TEST(CommitHover, RestingOnAReferenceOpensOneCardAboveItAfterOneLookup)
{
    HoverHarness h;
    h.hoverReference();
    EXPECT_TRUE(h.hover->isDwellPending());
    EXPECT_TRUE(h.hover->isMonitoring());
    h.wait(340);
    EXPECT_FALSE(h.hover->popover());
    h.hoverReference(); // movement inside the reference
    // The clock is now 360 ms past the first call but only 20 ms past the second, so a restarted
    // wait would show no card yet.
    h.wait(20);
    ASSERT_TRUE(h.hover->popover()) << "movement inside the reference does not restart the wait";
    EXPECT_EQ(h.lookups, 1);
    EXPECT_EQ(h.hover->shownCommit()->sha, kHoverHash);
    QWidget *card = h.hover->popover();
    EXPECT_LE(card->geometry().bottom(), h.view.mapToGlobal(QPoint(40, 80)).y()) << "above the reference";
    h.hoverReference();
    h.moveTo(QPointF(50, 85));
    // The same pointer means the card was kept, not closed and rebuilt.
    EXPECT_EQ(h.hover->popover(), card);
    EXPECT_FALSE(h.hover->isClosePending());

    // Off both reference and card: closes 0.2 s later.
    h.moveTo(QPointF(300, 10));
    EXPECT_TRUE(h.hover->isClosePending());
    h.moveTo(QPointF(50, 85));
    EXPECT_FALSE(h.hover->isClosePending()) << "back on the reference";
    h.moveTo(QPointF(300, 10));
    h.wait(200);
    EXPECT_FALSE(h.hover->popover());
    EXPECT_FALSE(h.hover->hasTarget());
    EXPECT_FALSE(h.hover->isMonitoring());
}

TEST(CommitHover, KeysScrollsAndClicksElsewhereCloseAtOnce)
{
    HoverHarness h;
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QWheelEvent wheel(QPointF(50, 85), h.view.mapToGlobal(QPointF(50, 85)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 85), QPointF(50, 85), h.view.mapToGlobal(QPointF(50, 85)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The wheel and the press land inside the reference, so it is the kind of event that closes
    // the card, not leaving. Each round hovers afresh, which also shows that closing leaves the
    // hover usable.
    for (QEvent *event : std::initializer_list<QEvent *>{&key, &wheel, &press}) {
        h.hoverReference();
        h.wait(400);
        ASSERT_TRUE(h.hover->popover());
        QApplication::sendEvent(&h.view, event);
        EXPECT_FALSE(h.hover->popover()) << event->type();
        EXPECT_FALSE(h.hover->hasTarget());
    }
    // Leaving before the wait cancels everything; nothing is looked up.
    const int before = h.lookups;
    h.hoverReference();
    h.moveTo(QPointF(300, 10));
    h.wait(400);
    // Compared with the earlier count because the three rounds above may already have used the
    // lookup.
    EXPECT_EQ(h.lookups, before);
    EXPECT_FALSE(h.hover->hasTarget());
}

TEST(CommitHover, AMissShowsNothingAndIsNotRetriedWhileOnTheReference)
{
    HoverHarness h;
    h.hoverReference("fedcba9");
    h.wait(400);
    EXPECT_TRUE(h.hover->isMiss());
    EXPECT_FALSE(h.hover->popover());
    h.hoverReference("fedcba9");
    h.wait(400);
    // The second 400 ms covers a whole wait, so an unchanged count shows that the repeated call
    // did not start a new one.
    EXPECT_EQ(h.lookups, 1);
    // The same hash at a new place starts over; the cache answers the
    // recent miss without git.
    h.reference.translate(0, 20);
    h.hoverReference("fedcba9");
    // A moved reference is a new target still in its wait, so the earlier miss no longer applies.
    EXPECT_FALSE(h.hover->isMiss());
    h.wait(400);
    EXPECT_TRUE(h.hover->isMiss());
    EXPECT_EQ(h.lookups, 1);
}

TEST(CommitHover, OpenDiffClosesTheHoverThenOpensTheCommit)
{
    HoverHarness h;
    h.hoverReference();
    h.wait(400);
    ASSERT_TRUE(h.hover->popover());
    auto *card = findChildOfType<CommitCard>(h.hover->popover());
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->openDiffButton());
    QTest::mouseClick(card->openDiffButton(), Qt::LeftButton);
    // One entry with the full hash shows that the action ran once and received the resolved
    // commit, not the abbreviation.
    EXPECT_EQ(h.opened, std::vector<std::string>{kHoverHash});
    EXPECT_FALSE(h.hover->hasTarget());
    QApplication::processEvents();
}

TEST(CommitHover, TheCardTakesTheKeyboardOnlyForAClickIntoIt)
{
    HoverHarness h;
    h.view.activateWindow();
    // Activation is asynchronous, so the test polls until the view really has focus; the manual
    // clock has no influence here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == h.view.windowHandle(); }));
    std::vector<QWindow *> activations;
    // Connected only after the view has focus, so the list starts with the first change caused by
    // the card.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &h.view,
                     [&](QWindow *window) { activations.push_back(window); });
    h.hoverReference();
    h.wait(400);
    ASSERT_TRUE(h.hover->popover());
    EXPECT_TRUE(h.hover->isWatchingKeyWindow());
    QWindow *cardWindow = h.hover->popover()->windowHandle();
    ASSERT_TRUE(cardWindow);

    // Made active by anything but a click: the reference's window is
    // active again at once.
    h.hover->popover()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations.size() >= 2; }));
    // The exact sequence matters: the card gains focus, then the view regains it, with no other
    // change between.
    EXPECT_EQ(activations, (std::vector<QWindow *>{cardWindow, h.view.windowHandle()}));
    EXPECT_TRUE(h.hover->popover()) << "the card stays";

    // Activated while a button is down on it: the click keeps it active.
    const QPoint inside(2, 2);
    // The button must stay down until focus has been checked, since a held press is what tells
    // this activation from the one above.
    QTest::mousePress(cardWindow, Qt::LeftButton, {}, inside);
    h.hover->popover()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == cardWindow; }));
    // One more round of events gives a handover back to the view the chance to happen before focus
    // is checked again.
    QApplication::processEvents();
    EXPECT_EQ(QGuiApplication::focusWindow(), cardWindow);
    QTest::mouseRelease(cardWindow, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(h.hover->popover());

    // Closing the card ends the watch.
    h.hover->dismiss();
    EXPECT_FALSE(h.hover->isWatchingKeyWindow());
}

TEST(CommitHover, AViewGoneOrHiddenBeforeTheWaitEndsShowsNothing)
{
    HoverHarness h;
    h.hoverReference();
    // Hidden while the wait is still pending, so even the lookup must not take place when the time
    // runs out.
    h.view.hide();
    h.wait(400);
    EXPECT_EQ(h.lookups, 0);
    EXPECT_FALSE(h.hover->hasTarget());
}

} // namespace
} // namespace tamb
