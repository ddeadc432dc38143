// Screenshots of an offscreen view, checked by pixels: selection fills,
// the current-line band and the lines of several carets, the caret and its
// blink, and a search-match emphasis.

#include "WordloomTextView/caret/CursorTimer.h"
#include "WordloomTextView/caret/CursorView.h"
#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/tests/TextViewFixture.h"
#include "WordloomTextView/timing/GlideFrameDriver.h"
#include "WordloomTextView/view/TextContentView.h"

#include "foundation/ChildSearch.h"
#include "foundation/testing/PaintedArea.h"

#include <QBackingStore>
#include <QImage>
#include <QPaintEvent>
#include <QScrollBar>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace wordloom::testing {
namespace {

class Screenshot {
public:
    explicit Screenshot(TextViewHarness &harness) : m_harness(harness)
    {
        QPalette palette = harness.view->viewport()->palette();
        palette.setColor(QPalette::Base, Qt::white);
        harness.view->viewport()->setPalette(palette);
        harness.view->viewport()->setAutoFillBackground(true);
    }

    QImage take()
    {
        m_harness.view->layoutIfNeeded();
        // The window's next paint, before which the carets take their places.
        QCoreApplication::sendPostedEvents(m_harness.view->window(), QEvent::UpdateRequest);
        return m_harness.view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The viewport point at the vertical middle of the character at `offset`,
    // `dx` points right of its left edge.
    QPoint at(TextOffset offset, double dx = 0) const
    {
        const QRectF rect = *m_harness.view->layoutManager()->rectForOffset(offset);
        const QPointF point = m_harness.view->viewportPoint(QPointF(rect.left() + dx, rect.center().y()));
        return QPoint(int(std::floor(point.x())), int(std::floor(point.y())));
    }
    int lineY(int line) const { return int(m_harness.lineHeight() * (line + 0.5)); }

private:
    TextViewHarness &m_harness;
};

QRgb rgb(const QColor &color)
{
    return color.rgb();
}

void expectColorNear(QRgb actual, QRgb expected, int tolerance = 2)
{
    EXPECT_NEAR(qRed(actual), qRed(expected), tolerance) << std::hex << actual << " vs " << expected;
    EXPECT_NEAR(qGreen(actual), qGreen(expected), tolerance) << std::hex << actual << " vs " << expected;
    EXPECT_NEAR(qBlue(actual), qBlue(expected), tolerance) << std::hex << actual << " vs " << expected;
}

// Counts the events of one type a watched object receives.
class EventCounter : public QObject {
public:
    EventCounter(QEvent::Type type, int &count) : m_type(type), m_count(count) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type) ++m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int &m_count;
};

// The rightmost column holding ink of a text colour in the band of line 0,
// or -1.
int inkRight(const QImage &image, int top, int bottom)
{
    for (int x = image.width() - 1; x >= 0; --x)
        for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y)
            if (qGray(image.pixel(x, y)) < 96)
                return x;
    return -1;
}

// Letter spacing reaches the screen: the same typed text is drawn wider by
// the kern after each of its characters.
TEST(TextViewDrawing, LetterSpacingWidensTheTypedTextOnScreen)
{
    TextViewHarness plain(u"|");
    TextViewHarness spaced(u"|");
    spaced.view->setLetterSpacing(2.0);
    const double kern = spaced.view->kern();
    ASSERT_GT(kern, 3);
    int right[2] = {-1, -1};
    int index = 0;
    for (TextViewHarness *harness : {&plain, &spaced}) {
        Screenshot shot(*harness);
        harness->press("text:MMMMMMMM");
        // The caret goes to the start, out of the way of the text's end.
        harness->view->selectionManager()->setSelectedRange(TextRange(0, 0));
        harness->view->setSelectable(false);
        right[index++] = inkRight(shot.take(), 0, int(harness->lineHeight()));
    }
    ASSERT_GT(right[0], 0);
    EXPECT_NEAR(right[1] - right[0], 7 * kern, 2.0) << "eight characters: seven kerns between their ink";
}

TEST(TextViewDrawing, ASelectionIsFilledAndNothingBesideIt)
{
    TextViewHarness harness(u"a  [    ]  b");
    Screenshot shot(harness);
    const QImage image = shot.take();
    const QRgb selection = rgb(harness.view->selectionManager()->selectionBackgroundColor);
    EXPECT_EQ(image.pixel(shot.at(5, 4)), selection);
    EXPECT_EQ(image.pixel(shot.at(3, 1)), selection);
    EXPECT_EQ(image.pixel(shot.at(8, 3)), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(shot.at(2, 3)), qRgb(255, 255, 255));
}

TEST(TextViewDrawing, ASelectionThatTakesInTheLineBreakRunsToTheRightEdge)
{
    TextViewHarness harness(u"a[b\nc]d     ");
    Screenshot shot(harness);
    const QImage image = shot.take();
    const QRgb selection = rgb(harness.view->selectionManager()->selectionBackgroundColor);
    EXPECT_EQ(image.pixel(image.width() - 3, shot.lineY(0)), selection);
    // The second line's fill stops after the last selected character.
    EXPECT_EQ(image.pixel(shot.at(5, 2).x(), shot.lineY(1)), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(shot.at(3, 0).x(), shot.lineY(1) - 4), selection);
}

TEST(TextViewDrawing, ASelectionAtTheTextEndStopsAtTheLastCharacter)
{
    TextViewHarness harness(u"ab[c  ]");
    Screenshot shot(harness);
    const QImage image = shot.take();
    EXPECT_EQ(image.pixel(shot.at(4, 2)), rgb(harness.view->selectionManager()->selectionBackgroundColor));
    EXPECT_EQ(image.pixel(image.width() - 3, shot.lineY(0)), qRgb(255, 255, 255));
}

TEST(TextViewDrawing, WithoutFocusTheSelectionIsGreyAtHalfItsAlpha)
{
    TextViewHarness harness(u"a[    ]b");
    harness.view->resignFirstResponder();
    Screenshot shot(harness);
    const QImage image = shot.take();
    const QColor colour = harness.view->selectionManager()->selectionBackgroundColor;
    const int grey = qRound(0.299 * colour.red() + 0.587 * colour.green() + 0.114 * colour.blue());
    const int blended = (grey + 255) / 2;
    expectColorNear(image.pixel(shot.at(3, 3)), qRgb(blended, blended, blended));
}

TEST(TextViewDrawing, TheCaretsLineHasTheBand)
{
    TextViewHarness harness(u"one\ntw|o\nthree");
    Screenshot shot(harness);
    const QImage image = shot.take();
    const QRgb band = rgb(harness.view->selectionManager()->selectedLineBackgroundColor);
    EXPECT_EQ(image.pixel(300, shot.lineY(1)), band);
    EXPECT_EQ(image.pixel(300, shot.lineY(0)), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(300, shot.lineY(2)), qRgb(255, 255, 255));
    // The band stops eight points short of the right edge.
    EXPECT_EQ(image.pixel(image.width() - 4, shot.lineY(1)), qRgb(255, 255, 255));
}

TEST(TextViewDrawing, SeveralCaretsHighlightTheirLinesInRuns)
{
    TextViewHarness harness(u"0\n1\n2\n3\n|4\n|5\n6\n|7\n8");
    Screenshot shot(harness);
    const QImage image = shot.take();
    const QRgb band = rgb(harness.view->selectionManager()->selectedLineBackgroundColor);
    const QRgb white = qRgb(255, 255, 255);
    EXPECT_EQ(image.pixel(300, shot.lineY(3)), white);
    EXPECT_EQ(image.pixel(300, shot.lineY(4)), band);
    EXPECT_EQ(image.pixel(300, int(harness.lineHeight() * 5)), band); // lines 4 and 5 form one band
    EXPECT_EQ(image.pixel(300, shot.lineY(5)), band);
    EXPECT_EQ(image.pixel(300, shot.lineY(6)), white);
    EXPECT_EQ(image.pixel(300, shot.lineY(7)), band);
    EXPECT_EQ(image.pixel(300, shot.lineY(8)), white);
}

TEST(TextViewDrawing, TheCaretIsDrawnAndBlinks)
{
    TextViewHarness harness(u"a   |   b");
    Screenshot shot(harness);
    const QPoint caret = shot.at(4);
    const QRgb band = rgb(harness.view->selectionManager()->selectedLineBackgroundColor);
    QImage image = shot.take();
    EXPECT_EQ(image.pixel(caret), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(caret + QPoint(4, 0)), band);

    // Hidden after the shown phase and the fade.
    harness.clock.advance(CursorTimer::nativeCadence.on + 0.2);
    image = shot.take();
    EXPECT_EQ(image.pixel(caret), band);

    // Shown again after the hidden phase.
    harness.clock.advance(CursorTimer::nativeCadence.off + 0.2);
    image = shot.take();
    EXPECT_EQ(image.pixel(caret), qRgb(0, 0, 0));

    // Without focus there is no caret.
    harness.view->resignFirstResponder();
    image = shot.take();
    EXPECT_NE(image.pixel(caret), qRgb(0, 0, 0));
}

// Each frame the window draws while the caret blinks on its own shows the
// caret at another opacity: no fade step repaints what is already shown.
TEST(TextViewDrawing, EveryFrameOfTheCaretsBlinkChangesTheCaret)
{
    TextViewHarness harness(u"a   |   b");
    Screenshot shot(harness);
    TextView &view = *harness.view;
    shot.take();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(&view, QEvent::UpdateRequest);
    QBackingStore *store = view.backingStore();
    ASSERT_TRUE(store && store->paintDevice() && store->paintDevice()->devType() == QInternal::Image);
    const auto *shown = static_cast<const QImage *>(store->paintDevice());
    const QPoint caret = view.viewport()->mapTo(&view, shot.at(4));
    const QRect around(caret - QPoint(3, 3), QSize(7, 7));
    int passes = 0;
    EventCounter counter(QEvent::UpdateRequest, passes);
    view.installEventFilter(&counter);
    QImage last = shown->copy(around);
    int frames = 0;
    // Two blinks: two fades out and two in, in 4 ms steps of the clock.
    const double cycle = CursorTimer::nativeCadence.on + CursorTimer::nativeCadence.off;
    for (int step = 0; step * 0.004 < 2 * cycle + CursorView::fadeDuration + 0.05; ++step) {
        const int before = passes;
        harness.clock.advance(0.004);
        QApplication::processEvents();
        if (passes == before)
            continue;
        ++frames;
        const QImage now = shown->copy(around);
        EXPECT_TRUE(now != last) << "frame " << frames << " at " << step * 4 << " ms shows the caret as the frame before";
        last = now;
    }
    // Each fade draws its four steps.
    EXPECT_GE(frames, 4 * 4);
}

TEST(TextViewDrawing, MovingTheCaretShowsItAtOnce)
{
    TextViewHarness harness(u"a   |   b");
    Screenshot shot(harness);
    harness.clock.advance(CursorTimer::nativeCadence.on + 0.2);
    harness.press("Right");
    const QImage image = shot.take();
    EXPECT_EQ(image.pixel(shot.at(5)), qRgb(0, 0, 0));
}

TEST(TextViewDrawing, AnActiveSearchMatchIsFilledAboveTheSelection)
{
    TextViewHarness harness(u"|a    b    c");
    Screenshot shot(harness);
    Emphasis match{TextRange(1, 4), EmphasisStyle::standard()};
    harness.view->emphasisManager()->addEmphases({match}, "find");
    harness.clock.advance(0.3);
    const QImage image = shot.take();
    EXPECT_EQ(image.pixel(shot.at(3, 2)), rgb(EmphasisColors::active()));
    EXPECT_EQ(image.pixel(shot.at(8, 2)), rgb(harness.view->selectionManager()->selectedLineBackgroundColor));
}

// The vertical scroll bar of a long text is drawn again when its slider or
// its ends move, not for every line a key adds to the range, also when the
// view follows the text's end (the range grows a step before the scroll
// that keeps the bar at its end).
TEST(TextViewDrawing, TheScrollBarIsDrawnAgainOnlyWhenItsSliderMoves)
{
    struct Row {
        const char *change;
        bool atEnd;
        std::function<void(TextView &)> apply;
        bool repaints;
    };
    const std::vector<Row> rows = {
        {"a Return at the caret", false, [](TextView &view) { view.insertText(u"\n"); }, false},
        {"a Return while the view follows the text's end", true,
         [](TextView &view) {
             view.textStorage()->replaceCharacters(TextRange(view.textStorage()->length() - 100, 0), u"\n");
             view.layoutIfNeeded();
             view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
         },
         false},
        {"a scroll to the middle", false,
         [](TextView &view) { view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2); }, true},
        {"the text cut to a few lines", false,
         [](TextView &view) { view.textStorage()->replaceCharacters(TextRange(40, view.textStorage()->length() - 40), u""); },
         true},
    };
    for (const Row &row : rows) {
        TextViewHarness harness(u"|" + repeatedLines(u"line\n", 20000));
        TextView &view = *harness.view;
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view.layoutIfNeeded();
        if (row.atEnd) view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        // Twice: a bar's look is compared after the turn's posted changes.
        QApplication::processEvents();
        QApplication::processEvents();
        int paints = 0;
        EventCounter counter(QEvent::Paint, paints);
        view.verticalScrollBar()->installEventFilter(&counter);
        row.apply(view);
        view.layoutIfNeeded();
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(paints > 0, row.repaints) << row.change << ": " << paints << " paints";
        if (row.atEnd) { EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum()) << row.change; }
    }
}

// A character typed on a line far down the view draws that line again and
// nothing above it: the line's new fragment is put in its place before it
// is given its size, so it marks no band at the document's top on the way.
TEST(TextViewDrawing, ATypedCharacterDrawsNothingAboveItsLine)
{
    std::u16string text;
    for (int line = 0; line < 40; ++line) text += line == 12 ? u"def f(value):|\n" : u"    return value\n";
    TextViewHarness harness(text);
    TextView &view = *harness.view;
    QApplication::processEvents();
    QApplication::processEvents();
    tamb::testing::PaintedRegion regions;
    view.documentSurface()->installEventFilter(&regions);
    const QRectF line = *view.layoutManager()->rectForOffset(view.selectionManager()->selectedRanges().front().location);
    for (const char16_t *key : {u"x", u"y", u"z"}) {
        view.insertText(key);
        QApplication::processEvents();
        QApplication::processEvents();
    }
    ASSERT_FALSE(regions.region.isEmpty());
    // A short text: the surface's points are the document's.
    EXPECT_GE(regions.region.boundingRect().top(), int(line.top()) - 2) << "drawn from y " << regions.region.boundingRect().top();
}

// A key moves the caret it typed at, and so do new ranges (the editor's
// Return sets them): the caret shown is kept, not taken away and made anew
// for each key.
TEST(TextViewDrawing, AKeyMovesTheCaretItTypedAt)
{
    TextViewHarness harness(u"def f(value):|\n    return value\n");
    TextView &view = *harness.view;
    QApplication::processEvents();
    const std::vector<CursorView *> before = tamb::findChildrenOfType<CursorView>(view.documentSurface());
    ASSERT_EQ(before.size(), 1u);
    struct Row {
        const char *key;
        std::function<void()> press;
    };
    for (const Row &row : {Row{"a character", [&] { view.insertText(u"x"); }}, Row{"a Return", [&] { view.insertText(u"\n"); }},
                           Row{"a caret put elsewhere", [&] { view.selectionManager()->setSelectedRanges({TextRange(2, 0)}); }}}) {
        row.press();
        // Any glide of the caret or the rows comes to rest.
        for (int frame = 0; frame < 120; ++frame) harness.clock.advance(1.0 / 60);
        QApplication::processEvents();
        const std::vector<CursorView *> after = tamb::findChildrenOfType<CursorView>(view.documentSurface());
        ASSERT_EQ(after.size(), 1u) << row.key;
        EXPECT_EQ(after.front(), before.front()) << row.key;
        const QRectF caret = *view.layoutManager()->rectForOffset(view.selectionManager()->selectedRanges().front().location);
        EXPECT_NEAR(after.front()->frame().left(), caret.left(), 0.5) << row.key;
        EXPECT_NEAR(after.front()->frame().top(), caret.top(), 0.5) << row.key;
    }
}

// A slider that moves by a pixel as lines are added draws again only about
// where it was and where it is, and the bar then shows what a whole paint
// of it would.
TEST(TextViewDrawing, AScrollBarWhoseSliderMovesDrawsOnlyTheSlidersBand)
{
    TextViewHarness harness(u"|" + repeatedLines(u"line\n", 1000));
    TextView &view = *harness.view;
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view.layoutIfNeeded();
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    view.selectionManager()->setSelectedRanges({TextRange(view.textStorage()->length() / 2, 0)});
    QApplication::processEvents();
    QApplication::processEvents();
    tamb::testing::PaintedArea painted;
    bar->installEventFilter(&painted);
    const int64_t whole = int64_t(bar->width()) * bar->height();
    for (int key = 0; key < 60 && painted.paints < 3; ++key) {
        view.insertText(u"\n");
        view.layoutIfNeeded();
        QApplication::processEvents();
        QApplication::processEvents();
    }
    ASSERT_GE(painted.paints, 3) << "the slider never moved";
    EXPECT_LT(painted.pixels, painted.paints * whole / 4) << painted.pixels << " pixels in " << painted.paints << " paints";

    QBackingStore *store = view.backingStore();
    ASSERT_TRUE(store && store->paintDevice() && store->paintDevice()->devType() == QInternal::Image);
    const auto *shown = static_cast<const QImage *>(store->paintDevice());
    const QPoint origin = bar->mapTo(&view, QPoint(0, 0));
    const QImage drawn = shown->copy(QRect(origin, bar->size())).convertToFormat(QImage::Format_RGB32);
    const QImage fresh = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(drawn == fresh) << "the bar shows other pixels than a whole paint of it";
}

// Gliding rows that all lie below the view leave no pixels to move: what
// waits to be drawn is not drawn ahead of the window's own pass for them
// (a Return on the last line in view, the rows below still gliding).
TEST(TextViewDrawing, GlidingRowsBelowTheViewDrawNothingAhead)
{
    TextViewHarness harness(u"|" + repeatedLines(u"line\n", 200));
    TextView &view = *harness.view;
    QApplication::processEvents();
    ASSERT_TRUE(view.surfaceMovesByBlit());
    tamb::testing::PaintedArea painted;
    view.documentSurface()->installEventFilter(&painted);
    const QRectF visible = view.visibleRect();
    struct Row {
        const char *rows;
        double fromY;
        bool drawsAhead;
    };
    for (const Row &row : {Row{"below the view", visible.bottom() + 1, false}, Row{"in the view", visible.center().y(), true}}) {
        view.documentSurface()->update();
        painted.reset();
        EXPECT_TRUE(view.moveGlidingPixels(visible.top(), row.fromY, harness.lineHeight())) << row.rows;
        EXPECT_EQ(painted.paints > 0, row.drawsAhead) << row.rows;
        QApplication::processEvents();
    }
}

// The window's passes over its dirty widgets: each paints what waits and
// hands it to the screen once.
struct WindowPasses : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::UpdateRequest;
        return false;
    }
};

// What the window holds for the screen is what a whole paint of it gives.
bool showsAWholePaint(QWidget &window)
{
    QBackingStore *store = window.backingStore();
    if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image)
        return false;
    const auto *shown = static_cast<const QImage *>(store->paintDevice());
    const QImage drawn = shown->copy(QRect(QPoint(0, 0), window.size())).convertToFormat(QImage::Format_RGB32);
    return drawn == window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// 400 lines "    return value + N", but for line 12, which is `line12`.
std::u16string returnValueLines(const std::u16string &line12)
{
    std::u16string text;
    for (int line = 0; line < 400; ++line)
        text += line == 12 ? line12 : u"    return value + " + QString::number(line).toStdU16String() + u"\n";
    return text;
}

// Colours landing on some lines after keys (a highlighter's reparse): the
// pass lays out the lines whose attributes changed and leaves the other
// shown lines as they are, without a walk over them, unless a line grows
// and moves those below it. Either way the view shows what a whole paint
// of it shows, and no view of a dropped fragment stays behind.
TEST(TextViewDrawing, ColoursThatLandOnSomeLinesLayOutThoseLinesAlone)
{
    struct Case {
        const char *name;
        std::vector<int> lines; // recoloured, in document lines
        bool larger; // set in a larger font, so the line grows
        const char *keyFirst; // typed before the pass runs (its text moves the lines below)
        std::size_t typeset; // lines typeset by the pass
        bool walks; // the pass walks the shown lines
    };
    const Case cases[] = {
        {"the typed line", {12}, false, nullptr, 1, false},
        {"two shown lines apart", {3, 20}, false, nullptr, 2, false},
        {"a line below the band", {300}, false, nullptr, 0, false},
        {"the typed line, grown", {12}, true, nullptr, 1, true},
        {"a line below the typed one, then a key", {20}, false, "text:q", 2, false},
    };
    constexpr QRgb kRed = 0xffd00000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextViewHarness harness(returnValueLines(u"    return value|\n"));
        TextView &view = *harness.view;
        QApplication::processEvents();
        harness.press("text:abc");
        TextLayoutManager &layout = *view.layoutManager();
        // The keys' glides come to rest.
        for (int frame = 0; frame < 200 && !layout.fragmentGlides().empty(); ++frame) {
            harness.clock.advance(0.02);
            QApplication::processEvents();
        }
        ASSERT_TRUE(layout.fragmentGlides().empty());
        QApplication::processEvents();
        const std::size_t typesetBefore = layout.typesetCount();
        const std::size_t walkedBefore = layout.walkedLineCount();
        const std::size_t viewsBefore = layout.viewReuseQueue().usedViews.size();
        const double belowBefore = layout.lineStorage().getLineAtIndex(13)->yPos;
        for (const int line : c.lines) {
            const TextRange range{layout.lineStorage().getLineAtIndex(line)->range.location, 10};
            view.textStorage()->setForegroundColor(range, kRed);
            if (c.larger)
                view.textStorage()->setFont(range, TextFont{"DejaVu Sans Mono", 24});
        }
        if (c.keyFirst)
            harness.press(c.keyFirst);
        QApplication::processEvents();
        view.layoutIfNeeded();
        QApplication::processEvents();
        EXPECT_EQ(layout.typesetCount() - typesetBefore, c.typeset);
        EXPECT_EQ(layout.walkedLineCount() > walkedBefore, c.walks);
        if (!c.larger)
            EXPECT_EQ(layout.viewReuseQueue().usedViews.size(), viewsBefore);
        // The line below a grown line moved, and its view with it.
        const auto below = layout.lineStorage().getLineAtIndex(13);
        EXPECT_EQ(below->yPos > belowBefore, c.larger);
        const LineFragmentView *belowView = layout.viewReuseQueue().getView(below->data->lineFragments().first()->data->id);
        ASSERT_NE(belowView, nullptr);
        EXPECT_EQ(belowView->frame().y(), below->yPos);
        // Red ink where the shown lines were recoloured.
        const QImage shown = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (const int line : c.lines) {
            const auto position = layout.lineStorage().getLineAtIndex(line);
            const QPointF top = view.viewportPoint(QPointF(0, position->yPos));
            if (top.y() >= shown.height())
                continue;
            bool red = false;
            for (int y = std::max(0, int(top.y())); y < std::min(shown.height(), int(top.y() + position->height)) && !red; ++y)
                for (int x = 0; x < shown.width() && !red; ++x)
                    red = qRed(shown.pixel(x, y)) > 150 && qGreen(shown.pixel(x, y)) < 90;
            EXPECT_TRUE(red) << "line " << line << " is not drawn in its new colour";
        }
        EXPECT_TRUE(showsAWholePaint(view)) << "the view shows other pixels than a whole paint of it";
    }
}

// Colours that change on a shown line, as a highlighter's do after each
// key: pieces that keep their fonts and spans draw the glyphs they had in
// their new colours, not shaped again; any other change shapes them again.
// Either way the view shows what a view typeset afresh in those attributes
// shows, and a whole paint of it.
TEST(TextViewDrawing, ARecolouredLineDrawsWhatALineTypesetAfreshDraws)
{
    static constexpr Rgba kBlue = 0xff2040c0;
    static constexpr Rgba kGrey = 0xff707070;
    static constexpr Rgba kRed = 0xffd00000;
    struct Case {
        const char *name;
        std::function<void(TextStorage &, TextOffset)> change; // given line 12's start
        bool shapedAgain;
        bool changesPixels;
    };
    const Case cases[] = {
        {"a span's colour", [](TextStorage &s, TextOffset at) { s.setForegroundColor({at + 4, 6}, kRed); }, false, true},
        {"two spans' colours in one edit",
         [](TextStorage &s, TextOffset at) {
             s.beginEditing();
             s.setForegroundColor({at + 4, 6}, kGrey);
             s.setForegroundColor({at + 17, 1}, kBlue);
             s.endEditing();
         },
         false, true},
        {"every span the colour it had", [](TextStorage &s, TextOffset at) { s.setForegroundColor({at + 4, 6}, kBlue); }, false, false},
        {"a colour over part of a span", [](TextStorage &s, TextOffset at) { s.setForegroundColor({at + 4, 3}, kRed); }, true, true},
        {"a span set bold", [](TextStorage &s, TextOffset at) { s.setFont({at + 4, 6}, TextFont{"DejaVu Sans Mono", 12, true}); }, true, true},
        {"a span given a background", [](TextStorage &s, TextOffset at) { s.setBackgroundColor({at + 4, 6}, 0xffffe080); }, true, true},
    };
    std::u16string line12 = u"    return value + total";
    for (int i = 0; i < 10; ++i)
        line12 += u" + value" + QString::number(i).toStdU16String();
    const std::u16string text = returnValueLines(line12 + u"\n");
    auto colourLine12 = [](TextView &view) {
        TextStorage &storage = *view.textStorage();
        const TextOffset at = view.layoutManager()->lineStorage().getLineAtIndex(12)->range.location;
        storage.setForegroundColor({at + 4, 6}, kBlue);
        storage.setForegroundColor({at + 17, 1}, kGrey);
        return at;
    };
    for (const bool wrap : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wrap ? ", wrapped" : ""));
            TextViewHarness harness(text, QSize(600, 400), wrap);
            TextView &view = *harness.view;
            Screenshot screenshot(harness);
            const TextOffset at = colourLine12(view);
            const QImage before = screenshot.take();
            if (wrap)
                ASSERT_GT(view.layoutManager()->lineStorage().getLineAtIndex(12)->data->lineFragments().count(), 1U);
            const std::uint64_t shapedBefore = ShapedLine::shapedPieceCount();
            c.change(*view.textStorage(), at);
            const QImage recoloured = screenshot.take();
            EXPECT_EQ(ShapedLine::shapedPieceCount() > shapedBefore, c.shapedAgain);
            EXPECT_EQ(recoloured != before, c.changesPixels);
            EXPECT_TRUE(showsAWholePaint(view)) << "the view shows other pixels than a whole paint of it";

            TextViewHarness fresh(text, QSize(600, 400), wrap);
            Screenshot freshScreenshot(fresh);
            colourLine12(*fresh.view);
            c.change(*fresh.view->textStorage(), at);
            fresh.view->layoutManager()->invalidateLayoutForRange({0, fresh.view->textStorage()->length()});
            EXPECT_TRUE(freshScreenshot.take() == recoloured) << "the recoloured line draws other pixels than one typeset afresh";
        }
    }
}

// A key inside a line lays out that line alone: the shown lines above and
// below it are not walked, and the rows below are told where their text
// starts now. A key that makes a new line moves the lines below it, and
// the pass walks them. The view then shows what a whole paint shows.
TEST(TextViewDrawing, AKeyInsideALineLaysOutThatLineAlone)
{
    struct Case {
        const char *name;
        std::vector<std::string> keys;
        bool walks;
    };
    const Case cases[] = {
        {"letters", {"text:x", "text:y", "text:z"}, false},
        {"Backspace", {"Backspace", "Backspace"}, false},
        {"Return", {"Return"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextViewHarness harness(returnValueLines(u"    return va|lue\n"));
        TextView &view = *harness.view;
        TextLayoutManager &layout = *view.layoutManager();
        QApplication::processEvents();
        // A pass over the band as it is shown now, once the window settled.
        layout.layoutLines();
        for (const std::string &key : c.keys) {
            const std::size_t walkedBefore = layout.walkedLineCount();
            const std::size_t typesetBefore = layout.typesetCount();
            harness.press(key);
            EXPECT_EQ(layout.walkedLineCount() > walkedBefore, c.walks) << key;
            if (!c.walks)
                EXPECT_EQ(layout.typesetCount() - typesetBefore, 1u) << key;
        }
        for (int frame = 0; frame < 200 && (!layout.fragmentGlides().empty() || layout.anyVerticalGlideActive()); ++frame) {
            harness.clock.advance(0.02);
            QApplication::processEvents();
        }
        QApplication::processEvents();
        // Every shown row knows the offset of its text.
        int shown = 0;
        for (const TextLinePosition &line : layout.visibleLines()) {
            for (auto row = line.data->lineFragments().first(); row; row = line.data->lineFragments().getLineAtIndex(row->index + 1)) {
                EXPECT_EQ(row->data->documentRange.location, line.range.location + row->range.location) << "line " << line.index;
                ++shown;
                if (row->range.end() >= line.data->lineFragments().length())
                    break;
            }
        }
        EXPECT_GT(shown, 12);
        EXPECT_TRUE(showsAWholePaint(view)) << "the view shows other pixels than a whole paint of it";
    }
}

// Typing at the end of a line carries the caret past the right edge and the
// text scrolls sideways under it; the line and the surface grow, and the
// caret view goes and comes back. Each such key moves what was drawn and
// draws the text once, in one pass of the window (the changed row, the
// strip the scroll brings in and the caret together), and the view shows
// what a whole paint of it shows.
TEST(TextViewDrawing, AKeyThatScrollsSidewaysDrawsTheTextOnce)
{
    TextViewHarness harness(u"first line\nvalue = 1|\nlast line\n", QSize(300, 200));
    TextView &view = *harness.view;
    QApplication::processEvents();
    ASSERT_TRUE(view.surfaceMovesByBlit());
    const double left = view.scrollOrigin().x();
    for (int key = 0; key < 200 && view.scrollOrigin().x() == left; ++key) {
        QTest::keyClicks(&view, QStringLiteral("x"));
        QApplication::processEvents();
    }
    ASSERT_NE(view.scrollOrigin().x(), left) << "no key scrolled the text sideways";
    tamb::testing::PaintedArea painted;
    view.contentView()->installEventFilter(&painted);
    WindowPasses passes;
    view.installEventFilter(&passes);
    int scrolled = 0;
    constexpr int keys = 6;
    for (int key = 0; key < keys; ++key) {
        const double before = view.scrollOrigin().x();
        QTest::keyClicks(&view, QStringLiteral("x"));
        QApplication::processEvents();
        scrolled += view.scrollOrigin().x() != before;
    }
    view.contentView()->removeEventFilter(&painted);
    view.removeEventFilter(&passes);
    ASSERT_EQ(scrolled, keys);
    EXPECT_EQ(painted.paints, keys) << "a key that scrolled drew the text more than once";
    EXPECT_EQ(passes.count, keys) << "a key that scrolled was handed to the screen more than once";
    EXPECT_LT(painted.pixels, int64_t(keys) * view.viewport()->width() * view.viewport()->height() / 4);
    EXPECT_TRUE(showsAWholePaint(view)) << "the view shows other pixels than a whole paint of it";
}

// In one turn a frame of the caret's glide moves the caret and a frame of a
// scroll's glide scrolls the text: the text is drawn once, after the
// scroll, which moves what was drawn, and the caret stands where a whole
// paint puts it.
TEST(TextViewDrawing, ACaretThatMovesInTheTurnTheTextScrollsDrawsTheTextOnce)
{
    std::u16string text;
    for (int line = 0; line < 100; ++line)
        text += std::u16string(line == 4 ? u"|" : u"") + u"a line long enough to run well past the right edge of the view, number " + QString::number(line).toStdU16String() +
                u"\n";
    TextViewHarness harness(text, QSize(300, 200));
    TextView &view = *harness.view;
    QApplication::processEvents();
    ASSERT_TRUE(view.surfaceMovesByBlit());
    struct Scroll {
        const char *way;
        QPointF by;
    };
    for (const Scroll &scroll : {Scroll{"sideways", {12, 0}}, Scroll{"down", {0, 2 * harness.lineHeight()}}}) {
        // A key whose caret glides to its new place; its own turn drawn.
        QTest::keyClicks(&view, QStringLiteral("x"));
        QApplication::processEvents();
        auto *caret = dynamic_cast<CursorView *>(view.selectionManager()->textSelections().front()->view.data());
        ASSERT_TRUE(caret && caret->gliding()) << scroll.way;
        tamb::testing::PaintedArea painted;
        view.contentView()->installEventFilter(&painted);
        WindowPasses passes;
        view.installEventFilter(&passes);
        const QPointF before = view.scrollOrigin();
        view.glideDriver().stepFrame();
        view.scrollToPoint(before + scroll.by);
        QApplication::processEvents();
        view.contentView()->removeEventFilter(&painted);
        view.removeEventFilter(&passes);
        ASSERT_NE(view.scrollOrigin(), before) << scroll.way;
        EXPECT_EQ(painted.paints, 1) << scroll.way << ": the text was drawn more than once";
        EXPECT_EQ(passes.count, 1) << scroll.way << ": the turn was handed to the screen more than once";
        EXPECT_LT(painted.pixels, int64_t(view.viewport()->width()) * view.viewport()->height() / 2) << scroll.way;
        EXPECT_TRUE(showsAWholePaint(view)) << scroll.way << ": the view shows other pixels than a whole paint of it";
    }
}

} // namespace
} // namespace wordloom::testing
