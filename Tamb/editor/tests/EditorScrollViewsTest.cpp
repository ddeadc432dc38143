// The views around the editor: the gesture axis lock, the overview ruler
// (checked by pixel) and the container.

#include "editor/view/AxisLockScrollView.h"
#include "editor/view/EditorContainer.h"
#include "editor/view/EditorTextView.h"
#include "editor/view/OverviewMarksView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace tamb::editor::testing {
namespace {

// --- Axis lock ---

// A scroll area that records the wheel deltas it is given.
class RecordingArea : public QAbstractScrollArea {
public:
    std::vector<QPoint> deltas;

protected:
    // Records the movement instead of scrolling by it. What arrives here is what the lock let
    // through, so the last entry shows the effect of the axis. Accepting the event keeps it from
    // going on to a parent widget.
    void wheelEvent(QWheelEvent *event) override
    {
        deltas.push_back(event->pixelDelta());
        event->accept();
    }
};

// Sends one wheel event to the viewport, where real ones arrive. The event is delivered before the
// call returns, so a test can check the lock on the next line. The phase is what tells a touchpad
// gesture from a plain mouse wheel.
void wheel(QAbstractScrollArea &area, QPoint delta, Qt::ScrollPhase phase)
{
    QWheelEvent event(QPointF(5, 5), area.viewport()->mapToGlobal(QPointF(5, 5)), delta, delta * 8, Qt::NoButton, Qt::NoModifier, phase,
                      false, Qt::MouseEventSynthesizedBySystem);
    QCoreApplication::sendEvent(area.viewport(), &event);
}

TEST(AxisLockScrollView, AGestureLocksToItsFirstThreePointsOfMovement)
{
    RecordingArea area;
    AxisLockScrollView lock(&area);
    wheel(area, QPoint(0, 0), Qt::ScrollBegin);
    wheel(area, QPoint(2, 2), Qt::ScrollUpdate);
    EXPECT_FALSE(lock.lockedAxis) << "2 right and 2 down is still undecided";
    // The movement adds up over the events: 2 right and 2 down, then 1 more down, makes 2 against
    // 3, and the larger side wins once it has reached three.
    wheel(area, QPoint(0, 1), Qt::ScrollUpdate);
    EXPECT_EQ(lock.lockedAxis, AxisLockScrollView::Axis::vertical);
    // Sideways is the larger part of this event, yet the axis chosen earlier holds until the
    // gesture ends.
    wheel(area, QPoint(7, 4), Qt::ScrollUpdate);
    EXPECT_EQ(area.deltas.back(), QPoint(0, 4)) << "the horizontal movement is removed";
    wheel(area, QPoint(0, 0), Qt::ScrollEnd);
    // The next gesture decides afresh.
    wheel(area, QPoint(0, 0), Qt::ScrollBegin);
    EXPECT_FALSE(lock.lockedAxis);
    // 5 points pass the threshold in a single event, and that same event is already cut down to
    // its axis.
    wheel(area, QPoint(-5, 1), Qt::ScrollUpdate);
    EXPECT_EQ(lock.lockedAxis, AxisLockScrollView::Axis::horizontal);
    EXPECT_EQ(area.deltas.back(), QPoint(-5, 0));
}

TEST(AxisLockScrollView, ATieLocksVertically)
{
    RecordingArea area;
    AxisLockScrollView lock(&area);
    wheel(area, QPoint(0, 0), Qt::ScrollBegin);
    // The direction does not count, only the distance: 3 right and 3 up are equal, and the
    // vertical axis wins.
    wheel(area, QPoint(3, -3), Qt::ScrollUpdate);
    EXPECT_EQ(lock.lockedAxis, AxisLockScrollView::Axis::vertical);
}

TEST(AxisLockScrollView, TheHorizontalScrollerShowsWhileMovingSidewaysAndRetractsAfter)
{
    RecordingArea area;
    AxisLockScrollView lock(&area);
    EXPECT_FALSE(lock.horizontalScrollerShown());
    wheel(area, QPoint(0, 0), Qt::ScrollBegin);
    wheel(area, QPoint(6, 0), Qt::ScrollUpdate);
    EXPECT_TRUE(lock.horizontalScrollerShown());
    // The countdown must not run while the fingers still move, or the scroller could vanish in the
    // middle of a gesture.
    EXPECT_FALSE(lock.retractTimer()->isActive());
    wheel(area, QPoint(0, 0), Qt::ScrollEnd);
    ASSERT_TRUE(lock.retractTimer()->isActive());
    EXPECT_EQ(lock.retractTimer()->interval(), 1500);
    // Momentum that moves sideways again keeps it shown.
    wheel(area, QPoint(3, 0), Qt::ScrollMomentum);
    EXPECT_FALSE(lock.retractTimer()->isActive());
    wheel(area, QPoint(0, 0), Qt::ScrollEnd);
    EXPECT_FALSE(lock.lockedAxis) << "the end of momentum ends the lock";
    // The real interval was checked above. A short one saves the test from waiting a second and a
    // half for the scroller to go.
    lock.retractTimer()->setInterval(1);
    lock.retractTimer()->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lock.horizontalScrollerShown(); }, 2000));
}

TEST(AxisLockScrollView, AMouseWheelPassesUnchanged)
{
    RecordingArea area;
    AxisLockScrollView lock(&area);
    // Without a phase there is no gesture to lock, so both parts of the movement arrive, and the
    // sideways part still brings up the horizontal scroller.
    wheel(area, QPoint(4, 9), Qt::NoScrollPhase);
    ASSERT_EQ(area.deltas.size(), 1u);
    EXPECT_EQ(area.deltas.back(), QPoint(4, 9));
    EXPECT_TRUE(lock.horizontalScrollerShown());
}

// --- Overview ruler ---

std::u16string manyLines(int count)
{
    // Every line ends in a break, so the text has an empty line after the last "line".
    std::u16string text;
    for (int i = 0; i < count; ++i)
        text += u"line\n";
    return text;
}

// An editor of `lines` lines in a container 200 x `height`, with its ruler.
struct RulerFixture {
    // Lays the editor out completely before a test runs. Whether the ruler draws depends on
    // whether the document is taller than the view, so pending events are handled and the layout
    // brought up to date here. The view and the ruler are handed to the container, and the fixture
    // does not delete them itself.
    explicit RulerFixture(int lines, int height = 300)
    {
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPointSizeF(12);
        view = new EditorTextView(QString::fromStdU16String(manyLines(lines)), font, Qt::black, 1.0, false, true, true, 1.0, false,
                                  nullptr);
        ruler = new OverviewMarksView;
        ruler->scrollView = view;
        container.setScrollView(view);
        container.setOverviewMarks(ruler);
        container.resize(200, height);
        container.show();
        QApplication::processEvents();
        view->layoutIfNeeded();
        view->updateFrameIfNeeded();
    }

    // The ruler is grabbed alone, without the scroll bar under it, so a place where nothing was
    // drawn has alpha 0. The tests rely on that to tell that there is no tick.
    QImage image() { return ruler->grab().toImage(); }
    // The colour at the middle of the tick of `row`.
    QColor tick(const QImage &image, int row) { return image.pixelColor(ruler->width() - 8, row * 3 + 1); }

    EditorContainer container;
    EditorTextView *view = nullptr;
    OverviewMarksView *ruler = nullptr;
};

// Alpha is compared like the three colours, so a tick of the right hue that is too faint does not
// pass.
bool near(const QColor &a, const QColor &b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

TEST(OverviewMarksView, RowsClampFractionsAndOneLineSitsAtTheTop)
{
    EXPECT_EQ(OverviewMarksView::rowFor(-0.5, 300), 0);
    // A row is 3 points high, so a height of 300 holds 100 of them. The fraction 2 is clamped to 1
    // and gives row 100, and 0.5 gives row 50.
    EXPECT_EQ(OverviewMarksView::rowFor(2, 300), 100);
    EXPECT_EQ(OverviewMarksView::rowFor(0.5, 300), 50);
    EXPECT_EQ(OverviewMarksView::rowFor(0, 7), 0);
}

TEST(OverviewMarksView, ADocumentThatFitsDrawsNothing)
{
    // Three short lines fit in a height of 300, so there is nothing to scroll to and even an error
    // mark stays undrawn.
    RulerFixture fixture(3);
    fixture.ruler->setMarks({{0.0, OverviewMarksView::Severity::error}});
    EXPECT_FALSE(fixture.ruler->hasSomethingToDraw());
    EXPECT_EQ(fixture.tick(fixture.image(), 0).alpha(), 0);
}

TEST(OverviewMarksView, AnErrorAndAWarningInOneRowDrawOneRedTick)
{
    RulerFixture fixture(400);
    fixture.ruler->setDark(true);
    // The error comes second in the list but must win the row. The empty row below shows that the
    // warning was not moved aside to a tick of its own.
    fixture.ruler->setMarks({{0.5, OverviewMarksView::Severity::warning}, {0.5, OverviewMarksView::Severity::error}});
    ASSERT_TRUE(fixture.ruler->hasSomethingToDraw());
    const int row = OverviewMarksView::rowFor(0.5, fixture.ruler->height());
    const QImage image = fixture.image();
    EXPECT_TRUE(near(fixture.tick(image, row), QColor::fromRgbF(1.0f, 0.27f, 0.23f))) << fixture.tick(image, row).name().toStdString();
    EXPECT_EQ(fixture.tick(image, row + 1).alpha(), 0);
    // The ruler's bottom is 16 points above the container's without a divider.
    EXPECT_EQ(fixture.ruler->geometry().bottom() + 1, fixture.container.height() - 16);
    fixture.container.setDividerBelow(true);
    // bottom() of a QRect is the last row inside it, hence the + 1. In a container 300 high the
    // ruler ends at 284, and at 299 with a divider.
    EXPECT_EQ(fixture.ruler->geometry().bottom() + 1, fixture.container.height() - 1);
}

TEST(OverviewMarksView, TheCurrentFindMatchIsDrawnAtFullStrength)
{
    RulerFixture fixture(400);
    fixture.ruler->setDark(false);
    fixture.ruler->setFindMarks({0.2, 0.6});
    // The current match is also in the list of matches, so its row has a tick at half strength
    // (128 of 255) as well, and the result still has to be fully opaque.
    fixture.ruler->setFindCurrent(0.6);
    const QImage image = fixture.image();
    const int other = OverviewMarksView::rowFor(0.2, fixture.ruler->height());
    const int current = OverviewMarksView::rowFor(0.6, fixture.ruler->height());
    EXPECT_EQ(fixture.tick(image, current).alpha(), 255);
    EXPECT_NEAR(fixture.tick(image, other).alpha(), 128, 3);
}

TEST(OverviewMarksView, IdenticalHunksDarkenUpToTwelve)
{
    RulerFixture fixture(400);
    // Puts the given number of equal hunks on one place and returns how opaque the tick becomes.
    auto alphaFor = [&](int count) {
        fixture.ruler->setGitMarks(std::vector<OverviewMarksView::GitMark>(std::size_t(count), {0.3, 0.31, GitHunk::Kind::Added}));
        return fixture.tick(fixture.image(), OverviewMarksView::rowFor(0.3, fixture.ruler->height())).alphaF();
    };
    EXPECT_NEAR(alphaFor(1), 0.3, 0.02);
    // Each hunk covers 0.3 of what still shows through, so n of them leave 0.7 to the power n: one
    // gives 0.3 and twelve give about 0.986.
    EXPECT_NEAR(alphaFor(12), 1 - std::pow(0.7, 12), 0.02);
    EXPECT_NEAR(alphaFor(13), alphaFor(12), 0.005);
}

TEST(OverviewMarksView, CaretsGlideOnlyBetweenListsOfOneLength)
{
    RulerFixture fixture(400);
    OverviewMarksView &ruler = *fixture.ruler;
    ruler.setCaretMarks({0.1});
    // Gliding is switched on after the first list, so the caret has a settled position at 0.1 to
    // start from.
    ruler.caretMarksGlide = true;
    ruler.setCaretMarks({0.9});
    EXPECT_TRUE(ruler.isGliding());
    EXPECT_DOUBLE_EQ(ruler.displayedCaretMarks().front(), 0.1);
    EXPECT_TRUE(ruler.stepCaretGlide(1.0 / 60));
    // One step of a sixtieth of a second covers 0.24 of the remaining distance of 0.8, which
    // brings the caret from 0.1 to 0.292.
    EXPECT_NEAR(ruler.displayedCaretMarks().front(), 0.1 + 0.24 * 0.8, 1e-9);
    // The step returns false when the glide is over. The cap of 200 ends the loop if that never
    // happens, and the checks below then fail instead of the test hanging.
    for (int i = 0; i < 200 && ruler.stepCaretGlide(1.0 / 60); ++i) {
    }
    EXPECT_DOUBLE_EQ(ruler.displayedCaretMarks().front(), 0.9);
    EXPECT_FALSE(ruler.isGliding());
    // A list of another length snaps.
    ruler.setCaretMarks({0.2, 0.4});
    EXPECT_FALSE(ruler.isGliding());
    EXPECT_EQ(ruler.displayedCaretMarks(), (std::vector<double>{0.2, 0.4}));
    // The caret is drawn live, centred on its position.
    const QImage image = fixture.image();
    // Carets are looked up by pixel and not by the 3-point rows that tick() reads.
    const int y = int(std::round(0.4 * ruler.height()));
    EXPECT_GT(image.pixelColor(ruler.width() - 8, y).alpha(), 0);
}

// The regions the ruler and the scroll bar under it are painted, in order.
struct PaintWatch : QObject {
    std::vector<QRect> painted;
    // Notes the parts of a paint event's region and returns false, so the watched widget still
    // paints as usual. One watch is installed on both the ruler and the scroll bar, and their
    // regions end up in the same list.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region()) painted.push_back(rect);
        return false;
    }
};

// A key moves the caret's fraction a little: the ruler is drawn again only
// where a tick moved to other pixels, and the scroll bar under it with it.
TEST(OverviewMarksView, ACaretTickIsDrawnAgainOnlyWhereItMoved)
{
    struct Row {
        const char *move;
        double to;
        bool repaints;
    };
    // On a ruler less than 300 points high, a fraction of 1e-7 is far below one pixel, so no
    // repaint may follow. The step to 0.8 crosses many rows and must cause one.
    for (const Row &row : {Row{"within its pixel", 0.5 + 1e-7, false}, Row{"to another row", 0.8, true}}) {
        RulerFixture fixture(4000);
        OverviewMarksView &ruler = *fixture.ruler;
        ruler.setCaretMarks({0.5});
        // Lets the paint for the first position happen before the watch is installed, or it would
        // be counted as a repaint of the move.
        QApplication::processEvents();
        PaintWatch watch;
        ruler.installEventFilter(&watch);
        fixture.view->verticalScrollBar()->installEventFilter(&watch);
        ruler.setCaretMarks({row.to});
        QApplication::processEvents();
        EXPECT_EQ(!watch.painted.empty(), row.repaints) << row.move;
        // The old and the new place have to be repainted as small pieces. One rectangle spanning
        // both, or the whole ruler, would be much higher than 8.
        for (const QRect &rect : watch.painted) EXPECT_LE(rect.height(), 8) << row.move;
        const QImage image = fixture.image();
        EXPECT_GT(image.pixelColor(ruler.width() - 8, int(std::round(row.to * ruler.height()))).alpha(), 0) << row.move;
    }
}

// A Return moves every mark below it by a line's share of the whole: the
// ruler is drawn again only where a tick moved to other pixels, and the
// scroll bar under it with it, and shows what a whole drawing would.
TEST(OverviewMarksView, AMarkTickIsDrawnAgainOnlyWhereItMoved)
{
    using Set = void (*)(OverviewMarksView &, double);
    struct Row {
        const char *mark;
        Set set;
        double to;
        bool repaints;
    };
    // The three setters take different mark types. Wrapping each as a function of one fraction
    // lets the same steps run for all of them, and lambdas without captures convert to the plain
    // function pointer in the row.
    const Set git = [](OverviewMarksView &ruler, double at) { ruler.setGitMarks({{at, at + 1e-5, GitHunk::Kind::Modified}}); };
    // The mark at 0.1 stays put in both lists, so one tick moves while its neighbour does not.
    const Set occurrence = [](OverviewMarksView &ruler, double at) { ruler.setOccurrenceMarks({0.1, at}); };
    const Set diagnostic = [](OverviewMarksView &ruler, double at) {
        ruler.setMarks({{at, OverviewMarksView::Severity::error}});
    };
    for (const Row &row : {Row{"a change within its pixel", git, 0.5 + 1e-6, false}, Row{"a change to another row", git, 0.8, true},
                           Row{"an occurrence within its pixel", occurrence, 0.5 + 1e-6, false},
                           Row{"an occurrence to another row", occurrence, 0.8, true},
                           Row{"a diagnostic to another row", diagnostic, 0.8, true}}) {
        RulerFixture fixture(4000);
        OverviewMarksView &ruler = *fixture.ruler;
        row.set(ruler, 0.5);
        QApplication::processEvents();
        PaintWatch watch;
        ruler.installEventFilter(&watch);
        fixture.view->verticalScrollBar()->installEventFilter(&watch);
        row.set(ruler, row.to);
        QApplication::processEvents();
        EXPECT_EQ(!watch.painted.empty(), row.repaints) << row.mark;
        for (const QRect &rect : watch.painted) EXPECT_LE(rect.height(), 8) << row.mark;
        const QImage fresh = fixture.image();
        EXPECT_GT(fixture.tick(fresh, OverviewMarksView::rowFor(row.to, ruler.height())).alpha(), 0) << row.mark;
        // A tick that moved away must also be erased: its old row is empty again.
        if (row.repaints) { EXPECT_EQ(fixture.tick(fresh, OverviewMarksView::rowFor(0.5, ruler.height())).alpha(), 0) << row.mark; }
        // The window shows what a whole drawing of it and of what lies under it would.
        QBackingStore *store = ruler.backingStore();
        // Reads the pixels the window really holds, built up by the partial repaints. The cast
        // below is valid only for a backing store that paints into a QImage, so the type is
        // checked first.
        ASSERT_TRUE(store && store->paintDevice() && store->paintDevice()->devType() == QInternal::Image);
        const QRect place(ruler.mapTo(ruler.window(), QPoint(0, 0)), ruler.size());
        const QImage drawn = static_cast<const QImage *>(store->paintDevice())->copy(place).convertToFormat(QImage::Format_RGB32);
        // Grabbing from the container draws the ruler and the scroll bar under it anew. Both
        // images are brought to one format without alpha, so the comparison is about the visible
        // colours.
        const QImage whole = fixture.container.grab(QRect(ruler.mapTo(&fixture.container, QPoint(0, 0)), ruler.size()))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(drawn == whole) << row.mark << ": the ruler shows other pixels than a whole drawing";
    }
}

TEST(OverviewMarksView, TheRulerTakesNoClicks)
{
    OverviewMarksView ruler;
    // Qt passes mouse events on such a widget to what lies under it, so the scroll bar below the
    // ruler can still be used.
    EXPECT_TRUE(ruler.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// --- Container ---

TEST(EditorContainer, AnEditorAtTheBottomStaysThereWhenResized)
{
    RulerFixture fixture(400);
    QScrollBar *bar = fixture.view->verticalScrollBar();
    // Making the container lower raises the maximum. An editor at the end must follow it, while
    // one at 10 keeps its value in the second half of the test.
    bar->setValue(bar->maximum());
    ASSERT_GT(bar->maximum(), 0);
    fixture.container.resize(200, 200);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(10);
    fixture.container.resize(200, 260);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 10);
}

TEST(EditorContainer, TheEditorTakesFocusWhenTheWindowAskedForIt)
{
    QWidget window;
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const bool asked : {false, true}) {
        // Each round gets a new container and editor, deleted at its end, so focus gained in one
        // round cannot count in another.
        auto *container = new EditorContainer(&window);
        auto *view = new EditorTextView(QStringLiteral("text"), QFont(), Qt::black, 1.0, false, true, true, 1.0, false, nullptr);
        container->setScrollView(view);
        int requests = 0;
        // The hook is set before the container is shown. It must be asked exactly once, whether or
        // not the answer grants focus.
        container->consumeFocusRequest = [&] {
            ++requests;
            return asked;
        };
        container->resize(300, 200);
        container->show();
        QApplication::processEvents();
        EXPECT_EQ(requests, 1);
        EXPECT_EQ(view->hasFocus(), asked);
        delete container;
    }
}

// An editor put into its container locks gestures to an axis (no
// horizontal scroll bar until it moves sideways), and while a pane drag
// hovers over it nothing moves its text: not a wheel, not a reveal.
TEST(EditorContainer, TheEditorHoldsStillUnderAPaneDrag)
{
    RulerFixture fixture(400);
    EditorTextView &view = *fixture.view;
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QScrollBar *bar = view.verticalScrollBar();
    // The range must reach beyond 200, or the scroll to 200 at the end would be clamped and prove
    // nothing.
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(40);
    view.suppressDragAutoscroll = true;
    view.scrollToPoint(QPointF(0, 200));
    EXPECT_EQ(bar->value(), 40);
    // Setting the scroll bar directly goes around the view's own scrolling methods, and it must be
    // held back too.
    bar->setValue(120);
    EXPECT_EQ(bar->value(), 40) << "whatever asks";
    view.suppressDragAutoscroll = false;
    view.scrollToPoint(QPointF(0, 200));
    EXPECT_EQ(bar->value(), 200);
    // Takes the editor out of the container and puts it back, so that the lock is set up a second
    // time on the same view.
    fixture.container.setScrollView(nullptr);
    fixture.container.setScrollView(&view);
    int locks = 0;
    // The locks are children of the view they act on, so counting the children of that type shows
    // whether an old one was left behind.
    for (QObject *child : view.children()) locks += dynamic_cast<AxisLockScrollView *>(child) ? 1 : 0;
    EXPECT_EQ(locks, 1) << "set again, the lock is not doubled";
}

} // namespace
} // namespace tamb::editor::testing
