// Cursor claims: a transparent view behind a view's content answers the
// cursor arbiter, with or without taking clicks; and the hit test that tells
// whether a view is really the one under the mouse.

#include "foundation/view/CursorClaim.h"

#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace tamb {
namespace {

// Covers CursorClaim from both ends: what the view that apply() puts in a host answers through
// cursorAt(), and what the hit test and real mouse events do around it. The first two tests show a
// window and send events to its window handle, so Qt itself picks the receiving widget by
// stacking, geometry and transparency. The third asks the view directly without showing anything,
// and the last checks isHitTestTarget against overlapping siblings. The helper here looks a view
// up by pointer in the registry the cursor arbiter uses.
bool registered(QWidget *view)
{
    const auto views = CursorClaimRegistry::views();
    return std::find(views.begin(), views.end(), view) != views.end();
}

TEST(CursorClaim, AClaimThatLetsClicksThroughStillAnswersWithItsCursor)
{
    QWidget window;
    window.resize(200, 100);
    auto *button = new QPushButton(QStringLiteral("Beneath"), &window);
    button->setGeometry(0, 0, 200, 100);
    auto *host = new QWidget(&window);
    host->setGeometry(0, 0, 200, 100);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    CursorClaimView *view = CursorClaim{Qt::PointingHandCursor, false, {}}.apply(host);
    ASSERT_TRUE(view);
    // Qt's hit test skips a transparent widget together with its children, so this takes both the
    // host and the claim view inside it out of the way of the button.
    host->setAttribute(Qt::WA_TransparentForMouseEvents);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(view->geometry(), host->rect()) << "it covers its host";
    EXPECT_TRUE(registered(view)) << "it joined the arbiter's claim views";
    EXPECT_EQ(view->cursorAt({10, 10}), Qt::PointingHandCursor);
    EXPECT_EQ(window.childAt(50, 50), button) << "the hit test reaches what lies beneath";
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(clicks, 1) << "the click went through";
    // Claiming hits again takes the clicks, on the next update.
    host->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    const CursorClaim claiming{Qt::PointingHandCursor, true, {}};
    EXPECT_EQ(claiming.apply(host), view) << "updated, not made again";
    // With the host back in the hit test, the claim view is the topmost child at this point. The
    // count staying at 1 after the next click shows that the button got nothing.
    EXPECT_EQ(window.childAt(50, 50), view);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(clicks, 1);
    // It follows its host's size.
    host->resize(120, 60);
    // Read straight after the resize with no event loop run between, so the view has to follow its
    // host synchronously.
    EXPECT_EQ(view->geometry(), QRect(0, 0, 120, 60));
}

// A host that paints itself and follows the pointer, under its own claim.
class TrackingHost final : public QWidget {
public:
    // Without tracking, Qt delivers moves to a widget only while a button is held, and the test
    // moves with none down.
    TrackingHost() { setMouseTracking(true); }
    std::vector<QPoint> moves;
    int presses = 0;

protected:
    void mouseMoveEvent(QMouseEvent *event) override { moves.push_back(event->position().toPoint()); }
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

TEST(CursorClaim, AClaimingViewLeavesItsHostsPointerEventsToTheHost)
{
    QWidget window;
    window.resize(200, 100);
    auto *host = new TrackingHost;
    host->setParent(&window);
    host->setGeometry(20, 10, 100, 50);
    CursorClaimView *view = CursorClaim{Qt::ArrowCursor, true, {}}.apply(host);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The claim view, not the host, is what the mouse hits here, so whatever the host records
    // below has come through the view.
    ASSERT_EQ(window.childAt(40, 20), view);
    QTest::mouseMove(window.windowHandle(), QPoint(40, 20));
    QTest::mouseMove(window.windowHandle(), QPoint(60, 30));
    ASSERT_FALSE(host->moves.empty()) << "moves over the claim reach the host";
    // The host sits at (20, 10) in the window, so the last move, to (60, 30), arrives as (40, 20).
    EXPECT_EQ(host->moves.back(), QPoint(40, 20)) << "in the host's coordinates";
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(60, 30));
    EXPECT_EQ(host->presses, 1) << "and so do presses";
}

TEST(CursorClaim, AResolveThatGivesNoneFallsBackToTheFixedCursor)
{
    QWidget host;
    host.resize(100, 40);
    // The two returns have different types, so the lambda has to name its optional result. x = 10
    // gives nullopt and so the fixed I-beam, x = 70 gives the split cursor.
    const CursorClaim claim{Qt::IBeamCursor, true, [](QPointF point) -> std::optional<Qt::CursorShape> {
                                if (point.x() >= 50) return Qt::SplitHCursor;
                                return std::nullopt;
                            }};
    CursorClaimView *view = claim.apply(&host);
    EXPECT_EQ(view->cursorAt({10, 10}), Qt::IBeamCursor);
    EXPECT_EQ(view->cursorAt({70, 10}), Qt::SplitHCursor) << "top-left origin";
    CursorClaimView plain;
    EXPECT_EQ(plain.cursorAt({0, 0}), Qt::ArrowCursor) << "a new view has the arrow";
    EXPECT_TRUE(plain.claimsHits());
}

TEST(CursorClaim, HitTestTargetIsFalseUnderASiblingOverlayAndTrueOutsideAWindow)
{
    QWidget window;
    window.resize(200, 100);
    auto *view = new QWidget(&window);
    view->setGeometry(0, 0, 200, 100);
    auto *inner = new QWidget(view);
    inner->setGeometry(0, 0, 50, 50);
    // Created after the view under the same parent, so it is stacked above it and covers x from
    // 100 to 199. Being a sibling, it does not count as part of the view the way the inner child
    // does.
    auto *overlay = new QWidget(&window);
    overlay->setGeometry(100, 0, 100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(isHitTestTarget(*view, window.mapToGlobal(QPoint(60, 60)))) << "the view itself";
    EXPECT_TRUE(isHitTestTarget(*view, window.mapToGlobal(QPoint(10, 10)))) << "one of its children";
    EXPECT_FALSE(isHitTestTarget(*view, window.mapToGlobal(QPoint(150, 50)))) << "under the overlay";
    EXPECT_FALSE(isHitTestTarget(*inner, window.mapToGlobal(QPoint(60, 60)))) << "its parent, not it";
    QWidget alone;
    EXPECT_TRUE(isHitTestTarget(alone, QPoint(5, 5))) << "a view in no window";
}

} // namespace
} // namespace tamb
