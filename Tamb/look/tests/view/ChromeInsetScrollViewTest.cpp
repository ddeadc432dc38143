// A scroll area whose own chrome lies over its content: the hit test's
// cases, and real clicks on the chrome reaching the content beneath.

#include "look/scroll/ChromeInsetScrollView.h"

#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <functional>

namespace tamb {
namespace {

// Counts the presses, releases and moves it gets, and where the press was.
class Recorder : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;
    int releases = 0;
    int moves = 0;
    QPoint pressedAt;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        pressedAt = event->position().toPoint();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        ++moves;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        ++releases;
        event->accept();
    }
};

class FixedOverlay final : public Recorder, public ScrollViewFixedOverlay {
public:
    using Recorder::Recorder;
};

// A 300 × 200 area with a 300 × 150 document and, over the top 40 points
// of the content, a chrome strip of the area's own; a fixed overlay at the
// left under it; a scroll bar always shown.
struct Scene {
    QScrollArea area;
    Recorder *document = new Recorder;
    Recorder *button = new Recorder(document); // content inside the document
    Recorder *chrome = new Recorder(&area);
    Recorder *chromeChild = new Recorder(chrome);
    FixedOverlay *overlay = new FixedOverlay(&area);

    Scene()
    {
        area.setFrameShape(QFrame::NoFrame);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area.resize(300, 200);
        document->setFixedSize(260, 150);
        button->setGeometry(10, 10, 50, 20);
        area.setWidget(document);
        chrome->setGeometry(0, 0, 250, 40);
        chromeChild->setGeometry(200, 5, 30, 30);
        overlay->setGeometry(0, 60, 20, 40);
        ChromeInsetScrollView::install(area);
        area.show();
        (void)QTest::qWaitForWindowExposed(&area);
    }
};

TEST(ChromeInsetScrollView, HitTestCases)
{
    Scene scene;
    QScrollBar *bar = scene.area.verticalScrollBar();
    const QPoint onBar = bar->mapTo(&scene.area, QPoint(bar->width() / 2, bar->height() / 2));
    const struct {
        const char *name;
        QPoint point;
        std::function<QWidget *()> expected;
    } rows[] = {
        {"a scroller keeps its hit", onBar, [&] { return static_cast<QWidget *>(bar); }},
        {"content in the clip view as a plain hit", QPoint(100, 100), [&] { return static_cast<QWidget *>(scene.document); }},
        {"chrome over content reaches the content", QPoint(20, 15), [&] { return static_cast<QWidget *>(scene.button); }},
        {"chrome over the document reaches it", QPoint(150, 20), [&] { return static_cast<QWidget *>(scene.document); }},
        {"a chrome child reaches the document", QPoint(210, 15), [&] { return static_cast<QWidget *>(scene.document); }},
        {"a fixed overlay keeps its hit", QPoint(5, 70), [&] { return static_cast<QWidget *>(scene.overlay); }},
        {"under the document, the viewport", QPoint(100, 180), [&] { return scene.area.viewport(); }},
    };
    for (const auto &row : rows) EXPECT_EQ(ChromeInsetScrollView::hitTest(scene.area, row.point), row.expected()) << row.name;

    // Without a document, or hidden, the plain hit.
    QScrollArea empty;
    auto *strip = new QWidget(&empty);
    empty.resize(200, 100);
    strip->setGeometry(0, 0, 200, 20);
    empty.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&empty));
    EXPECT_EQ(ChromeInsetScrollView::hitTest(empty, QPoint(10, 10)), strip);
    scene.area.hide();
    QWidget *plain = scene.area.childAt(QPoint(20, 15));
    EXPECT_EQ(ChromeInsetScrollView::hitTest(scene.area, QPoint(20, 15)), plain ? plain : &scene.area);
}

// Real clicks: a press on the chrome, its drag and its release reach the
// content under it; the chrome sees none of them. A fixed overlay keeps its.
TEST(ChromeInsetScrollView, ClicksOnChromeReachTheContentBeneath)
{
    Scene scene;
    QTest::mousePress(scene.chrome, Qt::LeftButton, {}, QPoint(20, 15));
    QMouseEvent move(QEvent::MouseMove, QPointF(24, 16), scene.chrome->mapToGlobal(QPointF(24, 16)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(scene.chrome, &move);
    QTest::mouseRelease(scene.chrome, Qt::LeftButton, {}, QPoint(24, 16));
    EXPECT_EQ(scene.button->presses, 1);
    EXPECT_EQ(scene.button->moves, 1);
    EXPECT_EQ(scene.button->releases, 1);
    EXPECT_EQ(scene.button->pressedAt, QPoint(10, 5)) << "in the content's own coordinates";
    EXPECT_EQ(scene.chrome->presses + scene.chrome->moves + scene.chrome->releases, 0);

    QTest::mouseClick(scene.chromeChild, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(scene.document->presses, 1) << "a chrome child's press reaches the document";
    EXPECT_EQ(scene.chromeChild->presses, 0);

    QTest::mouseClick(scene.overlay, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(scene.overlay->presses, 1);
    EXPECT_EQ(scene.document->presses, 1);

    // A window of its own with the area for its parent (a menu, a popup)
    // is no chrome: it keeps its clicks.
    Recorder popup(&scene.area, Qt::Tool);
    popup.setGeometry(QRect(scene.area.mapToGlobal(QPoint(20, 10)), QSize(60, 30)));
    popup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    QTest::mouseClick(&popup, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(popup.presses, 1);
    EXPECT_EQ(scene.button->presses, 1);

    // Content in the clip view is hit as in a plain scroll area.
    QTest::mouseClick(scene.button, Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_EQ(scene.button->presses, 2);
}

} // namespace
} // namespace tamb
