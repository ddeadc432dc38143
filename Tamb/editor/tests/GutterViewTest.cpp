/*
 * Puts a gutter on an offscreen text view and checks it by what it draws and by what it does to
 * the view. Drawing is checked by counting pixels of a grabbed image that match a colour in a
 * small area; mouse input is checked through the view's selection and scroll position. The view
 * and the gutter's animations run on a manual clock, so tests step glides, fades and autoscroll by
 * advancing it. Places are worked out from the layout and the gutter's own geometry, so the tests
 * do not depend on the font's size. A test usually sets colours, marks or selections first and
 * then grabs.
 */
#include "editor/gutter/GutterView.h"
#include "foundation/testing/PaintedArea.h"
#include "foundation/testing/ShownAsFresh.h"

#include "editor/diff/LineChangeRuns.h"
#include "editor/view/OverviewMarksView.h"
#include "git/GitChangeColor.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/tests/TextViewFixture.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/EngineClock.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tamb::editor {
namespace {

using wordloom::TextRange;

// The line at index n reads "line n+1". There is no line feed after the last one, so the text has
// exactly count lines and only the last is without a break.
QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("line %1 of the text").arg(i + 1);
    return lines.join(QLatin1Char('\n'));
}

// A real text view, offscreen, on a manual clock, with a gutter over its
// left edge and white backgrounds so that marks stand out in a grab.
struct GutterHarness {
    explicit GutterHarness(const QString &text, QSize size = QSize(500, 300))
    {
        // The manual clock becomes the shared one before the view exists, so nothing built below
        // starts on another clock.
        wordloom::EngineClock::setShared(&clock);
        view = std::make_unique<wordloom::TextView>(text, wordloom::testing::testMonospacedFont(), Qt::black, 1.0, false, true, true, 1.0,
                                                    false, nullptr, nullptr, &clock);
        // Without a frame and scroll bars nothing shifts the text or takes room at the edges, so y
        // positions of the view can be used for the gutter as well.
        view->setFrameShape(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(size);
        gutter = new GutterView(view.get());
        gutter->setBackgroundColor(Qt::white);
        gutter->setTextColor(QColor(120, 120, 120));
        gutter->setCurrentLineTextColor(Qt::black);
        // The order matters: the view is shown at its final size, pending events run, the lines
        // are laid out, and only then does the gutter take its frame from that layout. Tests can
        // read line positions as soon as the constructor returns.
        view->show();
        QApplication::processEvents();
        view->layoutIfNeeded();
        gutter->updateFrame();
    }
    ~GutterHarness()
    {
        // The view goes first, while the shared clock is still in place, as a living view may ask
        // it for the time. The gutter pointer must not be used after this.
        view.reset();
        wordloom::EngineClock::setShared(nullptr);
    }

    // In document coordinates, without the scroll position; tests on an unscrolled view use it as
    // it is, others subtract the scroll origin. The index must be that of an existing line,
    // because the result is used without a check.
    double lineTop(int index) const { return view->layoutManager()->textLineForIndex(index)->yPos; }
    double lineHeight() const { return view->layoutManager()->textLineForIndex(0)->height; }
    // The gutter's widget y of the middle of a line.
    int widgetY(int index) const { return int(lineTop(index) + lineHeight() / 2 - view->scrollOrigin().y()); }
    TextRange lineRange(int index) const { return view->layoutManager()->textLineForIndex(index)->range; }
    // Gives the first selection only, so it fits tests with a single one.
    TextRange selection() const { return view->selectionManager()->textSelections().front()->range; }
    QImage grab() const
    {
        // Lets queued events reach the gutter before it is drawn into the image.
        QApplication::processEvents();
        return gutter->grab().toImage();
    }

    // Declared before the view and so destroyed after it.
    wordloom::ManualEngineClock clock;
    std::unique_ptr<wordloom::TextView> view;
    GutterView *gutter = nullptr;
};

// The threshold lies between the number colours, black and a gray of 120, and the grounds: white,
// and the pale band (200, 220, 255), whose gray value is 218.
bool isInk(QRgb pixel) { return qGray(pixel) < 160; }

// How many pixels of a row band of the image pass `test`.
int countPixels(const QImage &image, QRect area, const std::function<bool(QRgb)> &test)
{
    // Clipping keeps pixel() inside the image. An area that lies fully outside gives 0, so a check
    // for no pixels also passes when its area misses the image.
    area = area.intersected(image.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += test(image.pixel(x, y)) ? 1 : 0;
    return count;
}

// Each channel may be off by the tolerance on its own, which leaves room for rounding in the
// blending.
bool closeTo(QRgb pixel, const QColor &color, int tolerance)
{
    return std::abs(qRed(pixel) - color.red()) <= tolerance && std::abs(qGreen(pixel) - color.green()) <= tolerance
           && std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

// The colour a mark of `fill` at 60 % shows over white.
QColor overWhite(const RGBColor &fill)
{
    // Each channel is 60 % of the fill plus 40 % of white: a channel of 0 becomes 102 and one of 1
    // stays 255.
    auto mix = [](double c) { return int(std::lround((c * 0.6 + 0.4) * 255)); };
    return QColor(mix(fill.red), mix(fill.green), mix(fill.blue));
}

TEST(GutterView, WidthGrowsAtTheThousandthLineAndReportsOnlyRealChanges)
{
    GutterHarness h(numberedLines(999));
    int changes = 0;
    h.gutter->onWidthChange = [&] { ++changes; };
    const int threeDigits = h.gutter->width();
    // A widget's width is a whole number, so the required width is rounded up and the numbers do
    // not lose a fraction of a point.
    EXPECT_EQ(threeDigits, int(std::ceil(gutter::requiredWidth(h.gutter->digitWidth(), true, 999))));
    h.gutter->updateFrame();
    EXPECT_EQ(changes, 0);
    h.view->replaceCharacters(TextRange(h.view->textStorage()->length(), 0), u"\nmore");
    h.view->layoutIfNeeded();
    h.gutter->updateFrame();
    EXPECT_EQ(changes, 1);
    EXPECT_GT(h.gutter->width(), threeDigits);
    EXPECT_EQ(h.gutter->edgeShadow()->mapTo(h.view.get(), QPoint()).x(), h.gutter->geometry().right() + 1) << "beside the gutter";
    h.gutter->setShowLineNumbers(false);
    h.gutter->updateFrame();
    EXPECT_EQ(h.gutter->width(), int(std::round(h.gutter->digitWidth() * 2.2)));
    EXPECT_EQ(changes, 2);
}

TEST(GutterView, ScreenshotShowsNumbersBandAndChangeMarks)
{
    GutterHarness h(numberedLines(40));
    const QColor band(200, 220, 255);
    h.gutter->setCurrentLineBackgroundColor(band);
    // Two characters into the line, which shows that the band follows the caret's line and not its
    // column.
    h.view->selectionManager()->setSelectedRange(TextRange(h.lineRange(5).location + 2, 0));
    // Lines count from 0 and both ends are included. A deletion covers no line of the new text, so
    // its number names the line below the gap.
    h.gutter->setDiffMarks({{GitHunk::Kind::Deleted, 0, 0},
                            {GitHunk::Kind::Added, 2, 3},
                            {GitHunk::Kind::Modified, 8, 8},
                            {GitHunk::Kind::Deleted, 12, 12}});
    const QImage image = h.grab();
    ASSERT_FALSE(image.isNull());
    const int W = image.width();
    const double dpr = image.devicePixelRatio();
    // The row of a line in image pixels, which are dpr times the widget's. The areas below are all
    // cut from such rows.
    auto rowOf = [&](int line) {
        return QRect(0, int((h.lineTop(line) - h.view->scrollOrigin().y()) * dpr), W, int(h.lineHeight() * dpr));
    };
    const gutter::MarkMetrics marks = gutter::markMetrics(h.gutter->width(), 1);
    // One pixel is left out on either side, so the bar's soft edges are not counted; max keeps the
    // column from becoming empty.
    const QRect barColumn(int(marks.barX * dpr) + 1, 0, std::max(1, int(marks.barWidth * dpr) - 2), 1);

    // Every visible line has a number left of the bar column; the gap
    // between lines stays blank.
    for (int line : {0, 1, 4, 9, 10}) {
        const QRect numbers = rowOf(line).adjusted(0, 0, -(W - int(marks.barX * dpr)), 0);
        EXPECT_GT(countPixels(image, numbers, isInk), 4) << "number of line " << line;
    }
    // The band behind line 6 (index 5) is the band colour at its left part,
    // and the numbers of the other lines sit on white.
    const QRect bandProbe = rowOf(5).adjusted(int(std::round(h.lineHeight() * 0.47)) + 2, 2, -(W - 14), -2);
    // More matches than the probe is wide means that more than one pixel row shows the band.
    EXPECT_GT(countPixels(image, bandProbe, [&](QRgb p) { return closeTo(p, band, 6); }), bandProbe.width());
    EXPECT_EQ(countPixels(image, rowOf(7).adjusted(1, 1, -(W - 8), -1), [&](QRgb p) { return closeTo(p, band, 6); }), 0);

    const QColor added = overWhite(GitChangeColor::added(false));
    const QColor modified = overWhite(GitChangeColor::modified(false));
    const QColor deleted = overWhite(GitChangeColor::deleted(false));
    auto columnIn = [&](QRect row) { return QRect(barColumn.left(), row.top(), barColumn.width(), row.height()); };
    auto matching = [&](QRect area, const QColor &color) {
        return countPixels(image, area, [&](QRgb p) { return closeTo(p, color, 12); });
    };
    // The added bar covers lines 2 and 3 in the bar column; line 5 has none.
    EXPECT_GT(matching(columnIn(rowOf(2).united(rowOf(3))), added), int(h.lineHeight() * 1.5) * barColumn.width());
    EXPECT_EQ(matching(columnIn(rowOf(6)), added), 0);
    EXPECT_GT(matching(columnIn(rowOf(8)), modified), int(h.lineHeight() / 2) * barColumn.width());
    // The deletion dot of line 12 sits on the boundary above it; the one of
    // line 0 is pushed down so that it is not clipped.
    const int boundary = int((h.lineTop(12) - h.view->scrollOrigin().y()) * dpr);
    // Four pixel rows, two on either side of the boundary, so a dot centred on it has to show
    // here.
    EXPECT_GT(matching(QRect(barColumn.left(), boundary - 2, barColumn.width(), 4), deleted), 2);
    // Centred on the boundary at 0, half of the dot would be cut off, so its colour is looked for
    // in the top six points.
    EXPECT_GT(matching(QRect(barColumn.left(), 0, barColumn.width(), int(6 * dpr)), deleted), 2);
    EXPECT_EQ(matching(QRect(0, 0, int(marks.dotX * dpr) - 2, image.height()), deleted), 0) << "marks stay in their column";
}

TEST(GutterView, BandsAndNumberColoursFollowTheSelections)
{
    const QColor band(200, 220, 255);
    struct Row {
        const char *name;
        std::vector<std::pair<int, int>> selections; // (line, length): length 0 is a caret
        std::vector<int> banded;
        std::vector<int> current;
    } rows[] = {
        {"two carets on consecutive lines make one band", {{3, 0}, {4, 0}}, {3, 4}, {3, 4}},
        {"carets apart make two bands", {{2, 0}, {6, 0}}, {2, 6}, {2, 6}},
        {"a selection makes no band, only current numbers", {{8, 30}}, {}, {8, 9}},
    };
    for (const Row &row : rows) {
        // A new harness for each row, so no selection or band is left from the row before.
        GutterHarness h(numberedLines(20), QSize(500, 500));
        h.gutter->setCurrentLineBackgroundColor(band);
        h.gutter->setCurrentLineTextColor(QColor(200, 0, 0));
        h.view->selectionManager()->highlightSelectedLine = false;
        std::vector<TextRange> ranges;
        for (const auto &[line, length] : row.selections)
            ranges.push_back(TextRange(h.lineRange(line).location, length));
        h.view->selectionManager()->setSelectedRanges(ranges);
        // Cleared only after the selections are set. With no highlight of the engine to follow,
        // the bands have to come from the caret lines themselves.
        h.view->selectionManager()->lineHighlightActive = false;
        const QImage image = h.grab();
        const double dpr = image.devicePixelRatio();
        for (int line = 0; line < 12; ++line) {
            const int y = int((h.lineTop(line) + h.lineHeight() / 2) * dpr);
            // One pixel row at half the line's height, four points wide, just inside the band's
            // left end.
            const QRect bandProbe(int((std::round(h.lineHeight() * 0.47) + 2) * dpr), y, int(4 * dpr), 1);
            const bool banded = std::find(row.banded.begin(), row.banded.end(), line) != row.banded.end();
            EXPECT_EQ(countPixels(image, bandProbe, [&](QRgb p) { return closeTo(p, band, 6); }) > 0, banded)
                << row.name << ": band on line " << line;
            const QRect numbers(0, int(h.lineTop(line) * dpr), image.width(), int(h.lineHeight() * dpr));
            const bool current = std::find(row.current.begin(), row.current.end(), line) != row.current.end();
            // The current number's colour is (200, 0, 0). The other numbers have a red of 120 and
            // the band a green of 220, so neither passes this test.
            EXPECT_EQ(countPixels(image, numbers, [](QRgb p) { return qRed(p) > 150 && qGreen(p) < 90; }) > 0, current)
                << row.name << ": current colour on line " << line;
        }
        // Consecutive carets: the band has no seam between their lines.
        if (row.banded == std::vector<int>{3, 4}) {
            // The area is 4 by 3 pixels across the boundary, 12 in all. One blank row would leave
            // 8, which is why more than 8 must match.
            const int seam = int(h.lineTop(4) * dpr);
            EXPECT_GT(countPixels(image, QRect(int((std::round(h.lineHeight() * 0.47) + 2) * dpr), seam - 1, 4, 3),
                                  [&](QRgb p) { return closeTo(p, band, 6); }),
                      8);
        }
    }
}

TEST(GutterView, MarksOfTheLineDiffLandOnTheirLines)
{
    const QString base = numberedLines(30);
    QStringList lines = base.split(QLatin1Char('\n'));
    lines[4] = QStringLiteral("changed line 5");
    lines.insert(10, QStringLiteral("new line"));
    lines.removeAt(20);
    const QString text = lines.join(QLatin1Char('\n'));
    GutterHarness h(text, QSize(500, 600));
    h.gutter->setDiffMarks(lineChangeRuns(base.toStdString(), text.toStdString()));
    // Stops the test if the runs are wrong, so that a pixel failure further down points to the
    // drawing and not to the line diff.
    ASSERT_EQ(h.gutter->diffMarks(),
              (std::vector<GitHunk>{{GitHunk::Kind::Modified, 4, 4}, {GitHunk::Kind::Added, 10, 10}, {GitHunk::Kind::Deleted, 20, 20}}));
    const QImage image = h.grab();
    const double dpr = image.devicePixelRatio();
    const gutter::MarkMetrics marks = gutter::markMetrics(h.gutter->width(), 1);
    const int x = int((marks.barX + marks.barWidth / 2) * dpr);
    // Looks at a single pixel, in the middle of the bar column at half the line's height. It
    // answers "other" for a colour that is neither a mark nor nearly white, so stray drawing does
    // not pass as "none".
    auto kindAt = [&](int line) {
        const QRgb pixel = image.pixel(x, int((h.lineTop(line) + h.lineHeight() / 2) * dpr));
        if (closeTo(pixel, overWhite(GitChangeColor::modified(false)), 12))
            return std::string("modified");
        if (closeTo(pixel, overWhite(GitChangeColor::added(false)), 12))
            return std::string("added");
        return std::string(qGray(pixel) > 240 ? "none" : "other");
    };
    // The neighbours of both marked lines are looked at as well, so a mark that is one line off or
    // one line too long fails.
    const std::pair<int, std::string> expected[] = {{3, "none"}, {4, "modified"}, {5, "none"}, {9, "none"}, {10, "added"}, {11, "none"}};
    for (const auto &[line, kind] : expected)
        EXPECT_EQ(kindAt(line), kind) << "line " << line;
    const int boundary = int(h.lineTop(20) * dpr);
    EXPECT_GT(countPixels(image, QRect(x - 1, boundary - 2, 3, 4), [](QRgb p) { return closeTo(p, overWhite(GitChangeColor::deleted(false)), 12); }), 0);
}

TEST(OverviewRuler, ScreenshotShowsChangeRunsAndCaretsAtTheirFractions)
{
    GutterHarness h(numberedLines(400), QSize(500, 300));
    OverviewMarksView ruler(h.view.get());
    ruler.scrollView = h.view.get();
    ruler.setDark(false);
    // Placed at the right edge and 300 high like the view, so a fraction times 300 is a y: the
    // added run covers 150 to 180 and the caret mark sits at 60.
    ruler.setGeometry(h.view->width() - 16, 0, 16, 300);
    ruler.setGitMarks({{0.5, 0.6, GitHunk::Kind::Added}});
    ruler.setCaretMarks({0.2});
    ruler.show();
    QApplication::processEvents();
    QImage image(ruler.size() * ruler.devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    // A new image holds undefined pixels, so it is filled first; the colour tests below count on
    // white where the ruler draws nothing.
    image.fill(Qt::white);
    ruler.render(&image);
    const int x = image.width() - int(8 * ruler.devicePixelRatioF());
    // Compares the channels with each other instead of with a fixed colour, so the mark may be
    // blended with its ground. The test for the caret below wants red and green nearly equal,
    // which keeps a green mark from counting.
    auto greenish = [](QRgb p) { return qGreen(p) > qRed(p) + 10 && qGreen(p) > qBlue(p) + 10; };
    auto darkish = [](QRgb p) { return qGray(p) < 225 && std::abs(qRed(p) - qGreen(p)) < 8; };
    const double scale = ruler.devicePixelRatioF();
    // Looks at 155 to 175, well inside the run, and asks for more than 15 of those 20 points.
    EXPECT_GT(countPixels(image, QRect(x, int(155 * scale), 1, int(20 * scale)), greenish), int(15 * scale)) << "the added run";
    EXPECT_EQ(countPixels(image, QRect(x, int(100 * scale), 1, int(40 * scale)), greenish), 0);
    EXPECT_GT(countPixels(image, QRect(x, int(58 * scale), 1, int(4 * scale)), darkish), 0) << "the caret at 0.2";
    EXPECT_EQ(countPixels(image, QRect(x, int(80 * scale), 1, int(60 * scale)), darkish), 0);
}

TEST(GutterView, ScrollingRedrawsTheNumbersOfTheNewLines)
{
    GutterHarness h(numberedLines(200));
    // Puts the line with index 100 at the top, so the first row of the image has to show the
    // number 101.
    h.view->scrollToPoint(QPointF(0, h.lineTop(100)));
    h.view->layoutIfNeeded();
    const QImage image = h.grab();
    const QRect top(0, 0, image.width(), int(h.lineHeight() * image.devicePixelRatio()));
    // "101" is three digits: ink spreads over three digit widths.
    int left = image.width();
    // Finds the leftmost inked pixel in that row, which is where the number starts.
    for (int y = top.top(); y <= top.bottom(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isInk(image.pixel(x, y)))
                left = std::min(left, x);
    const double expectedX = gutter::numberX(h.gutter->width(), h.gutter->digitWidth(), 3);
    // Half a digit width allows for the blank space inside a glyph's box. A number with one digit
    // more or less would start a full digit width away.
    EXPECT_NEAR(left / image.devicePixelRatio(), expectedX, h.gutter->digitWidth() / 2 + 1);
}

TEST(GutterView, EdgeShadowFollowsSidewaysScroll)
{
    // One line of 400 characters is far wider than the view, so it can scroll sideways.
    GutterHarness h(QString(400, QLatin1Char('x')) + QStringLiteral("\nshort"));
    EXPECT_DOUBLE_EQ(h.gutter->edgeShadow()->depth(), 0);
    h.view->scrollToPoint(QPointF(8, 0));
    // Eight points are half of the sixteen after which the shadow is full.
    EXPECT_DOUBLE_EQ(h.gutter->edgeShadow()->depth(), 0.5);
    h.view->scrollToPoint(QPointF(100, 0));
    EXPECT_DOUBLE_EQ(h.gutter->edgeShadow()->depth(), 1);
    EXPECT_TRUE(h.gutter->edgeShadow()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// --- Line selection by pointer ---

TEST(GutterView, ClickDragAndShiftClickSelectWholeLines)
{
    GutterHarness h(numberedLines(30));
    struct Step {
        const char *name;
        int pressLine;
        Qt::KeyboardModifiers modifiers;
        int dragToLine; // -1: no drag
        int first, last;
    } steps[] = {
        {"shift-click before any click extends from line 0", 3, Qt::ShiftModifier, -1, 0, 3},
        {"click selects the line with its break", 7, Qt::NoModifier, -1, 7, 7},
        {"drag up from line 10 to line 4", 10, Qt::NoModifier, 4, 4, 10},
        {"shift-click extends from the last plain click", 13, Qt::ShiftModifier, -1, 10, 13},
    };
    for (const Step &step : steps) {
        QTest::mousePress(h.gutter, Qt::LeftButton, step.modifiers, QPoint(10, h.widgetY(step.pressLine)));
        if (step.dragToLine >= 0) {
            // Built by hand so that it carries the left button as held down while no button
            // changes, which is what makes it a drag.
            QMouseEvent move(QEvent::MouseMove, QPointF(10, h.widgetY(step.dragToLine)),
                             h.gutter->mapToGlobal(QPointF(10, h.widgetY(step.dragToLine))), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(h.gutter, &move);
        }
        QTest::mouseRelease(h.gutter, Qt::LeftButton, step.modifiers, QPoint(10, h.widgetY(step.dragToLine >= 0 ? step.dragToLine : step.pressLine)));
        // The range runs from the start of the upper line to the end of the lower one whatever the
        // direction, so dragging up from 10 to 4 gives the same as dragging down.
        EXPECT_EQ(h.selection(), TextRange::fromBounds(h.lineRange(step.first).location, h.lineRange(step.last).end())) << step.name;
    }
    EXPECT_EQ(h.lineRange(4).length, QStringLiteral("line 5 of the text").size() + 1) << "ranges include the line break";
}

TEST(GutterView, ClickBelowTheTextSelectsTheLastLineAndAboveItNothing)
{
    GutterHarness h(QStringLiteral("one\ntwo\nthree"));
    // Three lines fill only a small part of the 300 points, so a click five points above the
    // bottom lies below the text.
    QTest::mouseClick(h.gutter, Qt::LeftButton, Qt::NoModifier, QPoint(10, h.gutter->height() - 5));
    EXPECT_EQ(h.selection(), h.lineRange(2));
    // Above the first line there is no index, while any y below the text falls to the last line;
    // callers have to handle the empty case.
    EXPECT_EQ(h.gutter->lineIndexAtY(-1), std::nullopt);
    EXPECT_EQ(h.gutter->lineIndexAtY(1e6), 2);
}

TEST(GutterView, DraggingBelowTheViewAutoscrollsAndStopsAtTheEnd)
{
    GutterHarness h(numberedLines(120), QSize(500, 200));
    QTest::mousePress(h.gutter, Qt::LeftButton, Qt::NoModifier, QPoint(10, h.widgetY(2)));
    // So far below the view that the step reaches its limit from the first tick.
    const QPointF below(10, h.gutter->height() + 400);
    QMouseEvent move(QEvent::MouseMove, below, h.gutter->mapToGlobal(below), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h.gutter, &move);
    ASSERT_TRUE(h.gutter->isAutoscrolling());
    // The 16 stands in when the gutter has no slot value.
    const double limit = 1.5 * h.gutter->slot().value_or(16);
    double previous = h.view->scrollOrigin().y();
    for (int tick = 0; tick < 5; ++tick) {
        h.clock.advance(1.0 / 60);
        const double now = h.view->scrollOrigin().y();
        EXPECT_GT(now, previous);
        // The extra point leaves room for a scroll position that is rounded.
        EXPECT_LE(now - previous, limit + 1) << "at most 1.5 line pitches a tick";
        previous = now;
    }
    EXPECT_EQ(h.selection().location, h.lineRange(2).location) << "the anchor stays";
    EXPECT_GT(h.selection().end(), h.lineRange(10).end()) << "the selection follows the scroll";
    // Far more time than the rest of the document needs, so the scroll reaches the end and has to
    // stop by itself.
    h.clock.advance(20);
    EXPECT_FALSE(h.gutter->isAutoscrolling()) << "stops at the end of the document";
    EXPECT_EQ(h.selection().end(), h.view->textStorage()->length());

    // Mouse up during autoscroll stops it at once.
    h.view->scrollToPoint(QPointF(0, 0));
    QTest::mousePress(h.gutter, Qt::LeftButton, Qt::NoModifier, QPoint(10, h.widgetY(2)));
    QApplication::sendEvent(h.gutter, &move);
    ASSERT_TRUE(h.gutter->isAutoscrolling());
    QTest::mouseRelease(h.gutter, Qt::LeftButton, Qt::NoModifier, below.toPoint());
    EXPECT_FALSE(h.gutter->isAutoscrolling());
    const double stoppedAt = h.view->scrollOrigin().y();
    // A whole second in which a tick left running would move the view.
    h.clock.advance(1);
    EXPECT_EQ(h.view->scrollOrigin().y(), stoppedAt);
}

// --- Animations on the clock ---

TEST(GutterView, DeletionDotsGlideOnTheClockAndSettle)
{
    GutterHarness h(numberedLines(30));
    h.gutter->setDiffMarks({{GitHunk::Kind::Deleted, 5, 5}});
    EXPECT_FALSE(h.gutter->isGlidingDeletions()) << "a new dot appears at once";
    h.gutter->setDiffMarks({{GitHunk::Kind::Deleted, 6, 6}});
    ASSERT_TRUE(h.gutter->isGlidingDeletions());
    // Before the first frame the dot is still drawn at its old line, so the offset is the full
    // distance, negative because that line lies above.
    EXPECT_DOUBLE_EQ(*h.gutter->deletionGlide().offset(6), h.lineTop(5) - h.lineTop(6));
    h.clock.advance(1.0 / 60);
    // A frame of 1/60 s covers 24 % of the way and leaves 76 %.
    EXPECT_NEAR(*h.gutter->deletionGlide().offset(6), (h.lineTop(5) - h.lineTop(6)) * 0.76, 0.01);
    // A single step of a second counts as a stall and lands the dot at once.
    h.clock.advance(1);
    EXPECT_FALSE(h.gutter->isGlidingDeletions());
    EXPECT_TRUE(h.gutter->deletionGlide().isEmpty());
    h.gutter->setDiffMarks({{GitHunk::Kind::Deleted, 9, 9}});
    EXPECT_FALSE(h.gutter->isGlidingDeletions()) << "three lines away jumps";
}

// Each frame of a dot's glide draws the dot again where it was and where it
// now is, not the whole column; once it settles the column on screen is
// what a fresh drawing shows.
TEST(GutterView, AGlidingDeletionDotRedrawsOnlyItsStripEachFrame)
{
    // Declared before the harness, so it outlives the gutter that it watches.
    tamb::testing::PaintedArea painted;
    GutterHarness h(numberedLines(30));
    h.gutter->setDiffMarks({{GitHunk::Kind::Added, 1, 2}, {GitHunk::Kind::Deleted, 4, 4}});
    QApplication::processEvents();
    h.gutter->setDiffMarks({{GitHunk::Kind::Added, 1, 2}, {GitHunk::Kind::Deleted, 6, 6}});
    QApplication::processEvents();
    ASSERT_TRUE(h.gutter->isGlidingDeletions());
    // Installed only after the events of the change have run, so the first drawing of the new
    // marks is not counted.
    h.gutter->installEventFilter(&painted);
    const int64_t column = int64_t(h.gutter->width()) * h.gutter->height();
    int steps = 0;
    // The limit of 120 frames keeps a glide that does not settle from hanging the test; the check
    // after the loop then fails.
    while (h.gutter->isGlidingDeletions() && steps < 120) {
        painted.pixels = 0;
        painted.paints = 0;
        h.clock.advance(1.0 / 60);
        QApplication::processEvents();
        ++steps;
        ASSERT_GT(painted.paints, 0) << "frame " << steps << " drew the dot";
        // A quarter of the column leaves room for the strip from the old place to the new one, but
        // not for a full redraw.
        EXPECT_LT(painted.pixels, column / 4) << "frame " << steps << " drew " << painted.pixels << " of " << column << " px";
    }
    EXPECT_FALSE(h.gutter->isGlidingDeletions());
    h.gutter->removeEventFilter(&painted);
    EXPECT_TRUE(tamb::testing::screenShowsAFreshDrawing(*h.view->window()))
        << "the settled dot or a trail of it is not where a fresh drawing has it";
}

TEST(GutterView, FloatingNumberDimsWhileTheHighlightRacesAndComesBack)
{
    GutterHarness h(numberedLines(60));
    wordloom::TextSelectionManager &selections = *h.view->selectionManager();
    selections.setSelectedRange(TextRange(h.lineRange(3).location, 0));
    // Draws once with the caret at rest, so the passes below start from a settled state.
    h.grab();
    // Drive the band's glide by hand, one drawing pass per frame.
    selections.lineHighlightActive = true;
    selections.lineHighlightHeight = h.lineHeight();
    selections.lineHighlightGliding = true;
    double y = h.lineTop(3);
    // Sixteen frames of 10 points each are 600 points a second for 0.27 s, longer than the 0.16 s
    // after which a fast glide dims.
    for (int frame = 0; frame < 16; ++frame) {
        y += 10;
        selections.lineHighlightDisplayedY = y;
        // Kept 40 points ahead, so the target also changes with each frame; a resting one would
        // count as released input.
        selections.lineHighlightTargetY = y + 40;
        h.clock.advance(1.0 / 60);
        // repaint draws at once, which gives exactly one pass for each tick, where update could
        // merge several.
        h.gutter->repaint();
    }
    EXPECT_TRUE(h.gutter->numberGlide().isDimmed());
    EXPECT_TRUE(h.gutter->isFading());
    // Longer than the dimming ramp of 0.12 s.
    h.clock.advance(0.2);
    EXPECT_FALSE(h.gutter->isFading()) << "the fade timer stops when its ramp is over";
    selections.lineHighlightGliding = false;
    // The gutter learns that the glide has ended only when it draws, so this pass is what starts
    // the restoring ramp.
    h.gutter->repaint();
    EXPECT_FALSE(h.gutter->numberGlide().isDimmed());
    EXPECT_TRUE(h.gutter->isFading());
    // Longer than the 48 ms of the restoring ramp.
    h.clock.advance(0.1);
    EXPECT_FALSE(h.gutter->isFading());
    // The gutter hands out its glide as const, while currentAlpha is not a const method. The cast
    // serves only to read the value at the clock's present time.
    EXPECT_DOUBLE_EQ(const_cast<gutter::NumberGlide &>(h.gutter->numberGlide()).currentAlpha(h.clock.now()), 1);
}

TEST(GutterView, HeldArrowKeysDimTheFloatingNumberOfTheEnginesGlide)
{
    // High enough for some forty lines of up to 50 points each, so the caret can run down without
    // the view having to scroll.
    GutterHarness h(numberedLines(300), QSize(500, 2000));
    h.gutter->setCurrentLineBackgroundColor(QColor(200, 220, 255));
    h.view->selectionManager()->setSelectedRange(TextRange(0, 0));
    // Key events need the focus, and the view has to be the first responder before the first
    // press.
    h.view->setFocus();
    h.view->becomeFirstResponder();
    h.grab();
    bool glided = false;
    // One press every two frames is a key repeat of 30 a second. The limit of 40 presses ends the
    // loop even if the number does not dim.
    for (int press = 0; press < 40 && !h.gutter->numberGlide().isDimmed(); ++press) {
        QTest::keyClick(h.view.get(), Qt::Key_Down);
        for (int frame = 0; frame < 2; ++frame) {
            h.clock.advance(1.0 / 60);
            h.gutter->repaint();
            // Collected over the frames, because the glide's state after the loop would not tell
            // whether it ran earlier.
            glided = glided || h.gutter->numberGlide().isGliding();
        }
    }
    ASSERT_TRUE(glided) << "the engine glides the line highlight while the caret runs down";
    EXPECT_TRUE(h.gutter->numberGlide().isDimmed()) << "a glide held for 0.16 s at speed dims the number";
    // Release: the band settles, the number comes back.
    for (int frame = 0; frame < 60; ++frame) {
        h.clock.advance(1.0 / 60);
        h.gutter->repaint();
    }
    EXPECT_FALSE(h.gutter->numberGlide().isDimmed());
    EXPECT_FALSE(h.gutter->isFading());
}


// A key typed on the caret's line leaves the numbers and the caret's row
// as they were: the gutter draws nothing for it. The caret moving to
// another line draws the rows it left and reached again.
TEST(GutterView, KeysTypedOnTheCaretsLineDrawNothingAndAnotherLineDrawsItsRows)
{
    GutterHarness h(numberedLines(30));
    h.gutter->setCurrentLineBackgroundColor(QColor(200, 220, 255));
    // At the end of the sixth line, before its line feed.
    h.view->selectionManager()->setSelectedRange(TextRange(h.lineRange(5).end() - 1, 0));
    h.view->setFocus();
    h.view->becomeFirstResponder();
    // The first key, a second of clock time and a grab come before the counting, so drawing caused
    // by the focus, the caret's move or the first edit is over by then.
    QTest::keyClicks(h.view.get(), QStringLiteral("x"));
    h.clock.advance(1);
    h.grab();
    tamb::testing::PaintedArea painted;
    h.gutter->installEventFilter(&painted);
    for (const char key : {'a', 'b', 'c'}) {
        QTest::keyClicks(h.view.get(), QString(QLatin1Char(key)));
        // Half a second of frames after each key, so that drawing which comes late is counted too.
        for (int frame = 0; frame < 30; ++frame) {
            h.clock.advance(1.0 / 60);
            QApplication::processEvents();
        }
    }
    // Shows that the keys arrived; without this, a view that ignored them would pass the check for
    // no drawing.
    EXPECT_EQ(h.view->textStorage()->substring(h.lineRange(5)), u"line 6 of the textxabc\n");
    EXPECT_EQ(painted.of(h.gutter), 0) << "typed keys drew " << painted.of(h.gutter) << " px of the gutter";
    // The counter is not reset, but it was just checked to be 0, so what it holds after this comes
    // from the caret's move.
    QTest::keyClick(h.view.get(), Qt::Key_Up);
    for (int frame = 0; frame < 30; ++frame) {
        h.clock.advance(1.0 / 60);
        QApplication::processEvents();
    }
    EXPECT_GT(painted.of(h.gutter), 0) << "the caret's new row was not drawn";
    h.gutter->removeEventFilter(&painted);
}

} // namespace
} // namespace tamb::editor
