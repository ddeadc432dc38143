// Content insets: bands at the top and bottom of a view's viewport that the
// text scrolls under, and the off-screen measure that lays a text out as
// the view does.

#include "WordloomTextView/layoutmanager/TextHeightMeasure.h"
#include "WordloomTextView/tests/TextViewFixture.h"

#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace wordloom::testing {
namespace {

std::u16string numberedLines(int count)
{
    std::u16string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += u'\n';
        text += u"line " + QString::number(i).toStdU16String();
    }
    return text;
}

// Where a character's line lies on the viewport.
QRectF onViewport(TextView &view, TextOffset offset)
{
    // The rect is dereferenced unchecked, so the offset must have one; the tests pass offsets from
    // 0 up to the text's length. Just the corner is converted to viewport coordinates, the size is
    // taken over.
    const QRectF rect = *view.layoutManager()->rectForOffset(offset);
    return QRectF(view.viewportPoint(rect.topLeft()), rect.size());
}

// In a viewport 200 high these leave 200 - 40 - 24 = 136 for the text between the bands.
constexpr VerticalContentInsets bands{40, 24};

TEST(TextViewContentInsets, AShortTextStartsBelowTheTopBandAndDoesNotScroll)
{
    TextViewHarness harness(u"one|\ntwo", QSize(300, 200));
    TextView &view = *harness.view;
    view.setContentInsets(bands);
    view.layoutIfNeeded();
    // The origin is the document point at the viewport's top edge. With the text's top at viewport
    // y 40, that point is y -40.
    EXPECT_DOUBLE_EQ(view.scrollOrigin().y(), -bands.top);
    EXPECT_DOUBLE_EQ(onViewport(view, 0).top(), bands.top) << "the first line lies under the band, not in it";
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 0) << "nothing to scroll";
    // A target far past the end has to be clamped back to the one position a short text has.
    view.scrollToPoint(QPointF(0, 500));
    EXPECT_DOUBLE_EQ(view.scrollOrigin().y(), -bands.top) << "a text shorter than the band stays at its top";
    // The document fills the band between the insets, no more.
    EXPECT_DOUBLE_EQ(view.documentSize().height(), 200 - bands.top - bands.bottom);
}

TEST(TextViewContentInsets, ALongTextScrollsUnderBothBandsAndEndsAboveTheBottomOne)
{
    TextViewHarness harness(numberedLines(40) + u"|", QSize(300, 200));
    TextView &view = *harness.view;
    // Overscroll would add to the scroll range; at 0 the range is the document plus the two bands,
    // less the viewport.
    view.setOverscrollAmount(0);
    view.setContentInsets(bands);
    view.layoutIfNeeded();
    const double height = view.documentSize().height();
    // The bar counts whole pixels, so the range is rounded up and the last fraction of a line can
    // still be reached: a height of 600.5 gives 464.5, hence 465.
    EXPECT_EQ(view.verticalScrollBar()->maximum(), int(std::ceil(height + bands.top + bands.bottom - 200)));
    // Scrolled to its end, the last line sits on the bottom band.
    view.scrollToPoint(QPointF(0, 1e6));
    // The jump brings in other lines, which are laid out before their rects are read.
    view.layoutIfNeeded();
    const TextOffset end = view.textStorage()->length();
    // The tolerance of one pixel takes up the rounding of the scroll range.
    EXPECT_NEAR(onViewport(view, end).bottom(), 200 - bands.bottom, 1);
    // Lines lie under the top band, drawn there: the band is not empty.
    const QImage shot = view.viewport()->grab(QRect(0, 0, 300, int(bands.top))).toImage();
    bool ink = false;
    for (int y = 0; y < shot.height() && !ink; ++y)
        for (int x = 0; x < shot.width() && !ink; ++x)
            ink = qGray(shot.pixel(x, y)) < 128;
    EXPECT_TRUE(ink) << "the text scrolled under the band is drawn there";
}

TEST(TextViewContentInsets, RevealsKeepTheCaretBetweenTheBands)
{
    TextViewHarness harness(u"|" + numberedLines(40), QSize(300, 200));
    TextView &view = *harness.view;
    view.setOverscrollAmount(0);
    view.setContentInsets(bands);
    view.layoutIfNeeded();
    struct Row {
        const char *name;
        TextOffset caret;
    };
    // The end comes first because the caret starts at the top: going there and back to the start
    // both need a real scroll, one downwards and one upwards.
    for (const Row row : {Row{"the end", view.textStorage()->length()}, Row{"the start", 0}, Row{"the middle", 200}}) {
        SCOPED_TRACE(row.name);
        view.selectionManager()->setSelectedRange(TextRange(row.caret, 0));
        view.scrollSelectionToVisible();
        view.layoutIfNeeded();
        const QRectF caret = onViewport(view, row.caret);
        EXPECT_GE(caret.top(), bands.top - 0.5);
        EXPECT_LE(caret.bottom(), 200 - bands.bottom + 0.5);
    }
}

TEST(TextViewContentInsets, ChangedInsetsKeepTheOffsetFromTheTextsTop)
{
    TextViewHarness harness(numberedLines(40), QSize(300, 200));
    TextView &view = *harness.view;
    view.setOverscrollAmount(0);
    view.scrollToPoint(QPointF(0, 100));
    ASSERT_DOUBLE_EQ(view.scrollOrigin().y(), 100);
    const QRectF before = onViewport(view, 200);
    view.setContentInsets(bands);
    // The bar counts from 0 while the origin starts at minus the top inset. A kept value of 100
    // therefore means an origin of 100 - 40 = 60, which is why the text moves down by 40.
    EXPECT_EQ(view.verticalScrollBar()->value(), 100);
    EXPECT_DOUBLE_EQ(onViewport(view, 200).top(), before.top() + bands.top) << "the text moves down by the new band, no further";
}

TEST(TextViewContentInsets, AClickInTheTopBandLandsOnTheLineScrolledUnderIt)
{
    TextViewHarness harness(numberedLines(40), QSize(300, 200));
    TextView &view = *harness.view;
    view.setOverscrollAmount(0);
    view.setContentInsets(bands);
    view.scrollToPoint(QPointF(0, 300));
    view.layoutIfNeeded();
    const QPointF point(5, bands.top / 2);
    // The expected offset is worked out before the press, so nothing the click does to the view
    // can influence it.
    const TextOffset under = *view.layoutManager()->textOffsetAtPoint(view.documentPoint(point));
    QMouseEvent press(QEvent::MouseButtonPress, point, view.viewport()->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(view.viewport(), &press);
    // A release reports the buttons still held after it, so the button itself is LeftButton but
    // the held set is empty.
    QMouseEvent release(QEvent::MouseButtonRelease, point, view.viewport()->mapToGlobal(point), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(view.viewport(), &release);
    EXPECT_EQ(view.selectedRange().location, under);
    // Offset 0 would also come from a view that had not scrolled, so the match above would prove
    // little without this.
    EXPECT_GT(under, 0);
}

// The scroll range follows the viewport's height, also when the document
// keeps its own.
TEST(TextViewContentInsets, AViewportThatGrowsLeavesLessToScroll)
{
    for (const VerticalContentInsets insets : {VerticalContentInsets{}, bands}) {
        SCOPED_TRACE(insets.top);
        TextViewHarness harness(numberedLines(40), QSize(300, 200));
        TextView &view = *harness.view;
        view.setOverscrollAmount(0);
        view.setContentInsets(insets);
        view.layoutIfNeeded();
        const int before = view.verticalScrollBar()->maximum();
        // The viewport grows by 60 below; a range above 100 cannot be cut short at 0, so the
        // difference stays exact.
        ASSERT_GT(before, 100);
        view.resize(300, 260);
        view.layoutIfNeeded();
        EXPECT_EQ(view.verticalScrollBar()->maximum(), before - 60);
        // A page is the height between the bands: 260 without insets, 260 - 64 = 196 with them.
        EXPECT_EQ(view.verticalScrollBar()->pageStep(), int(260 - insets.top - insets.bottom));
    }
}

TEST(TextViewContentInsets, WithoutInsetsNothingMoves)
{
    TextViewHarness harness(numberedLines(40), QSize(300, 200));
    TextView &view = *harness.view;
    EXPECT_DOUBLE_EQ(view.scrollOrigin().y(), 0);
    EXPECT_DOUBLE_EQ(onViewport(view, 0).top(), 0);
    // With both insets at zero the band for the text and the visible rect are the same.
    EXPECT_EQ(view.textBand(), view.visibleRect());
}

// The measure against a view that lays the same text out at the same wrap
// width: the two agree line for line.
TEST(TextHeightMeasure, MeasuresWhatAViewLaysOut)
{
    struct Row {
        const char *name;
        std::u16string text;
        int width;
    };
    const std::u16string longLine = u"the quick brown fox jumps over the lazy dog and keeps on running past the end of the field";
    const Row rows[] = {
        {"empty", u"", 200},
        {"one line", u"hello", 200},
        {"a wrapped line", longLine, 160},
        {"the same, wider", longLine, 400},
        {"empty lines between", u"a\n\n\nb", 200},
        {"a final line break", u"a\n", 200},
        {"a word longer than the width", u"supercalifragilisticexpialidocious", 60},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TextViewHarness harness(row.text, QSize(row.width, 400), true);
        TextView &view = *harness.view;
        // The rect is far taller than the 400 high view, so every line is really laid out and the
        // height holds no estimates for lines out of sight.
        view.layoutManager()->layoutLines(QRectF(0, 0, row.width, 1e6));
        // The floor of one line matches the measure, which gives an empty text the height of a
        // line.
        const double laidOut = std::max(view.layoutManager()->lineStorage().height(), view.layoutManager()->estimateLineHeight());
        // The view's own base attributes are used, since another font would wrap at other places.
        TextHeightMeasure measure(view.textStorage()->baseAttributes());
        EXPECT_DOUBLE_EQ(measure.height(row.text, row.width), laidOut);
        EXPECT_DOUBLE_EQ(measure.lineHeight(), view.layoutManager()->estimateLineHeight());
    }
}

TEST(TextHeightMeasure, OneMeasureServesTextsAndWidthsInTurn)
{
    BaseTextAttributes base;
    // One object takes all the calls below, so a wrap width or text left over from one call would
    // show in the next.
    TextHeightMeasure measure(base);
    const double line = measure.lineHeight();
    // There is no space to break at, so the wrap has to split the run of letters itself.
    const std::u16string longLine(200, u'x');
    const double narrow = measure.height(longLine, 100);
    EXPECT_GT(narrow, 3 * line);
    EXPECT_LT(measure.height(longLine, 4000), narrow) << "a wider wrap takes fewer lines";
    // Three short lines after a long wrapped one: the height must fall back to exactly three
    // lines.
    EXPECT_DOUBLE_EQ(measure.height(u"a\nb\nc", 100), 3 * line);
    EXPECT_DOUBLE_EQ(measure.height(u"", 100), line);
}

} // namespace
} // namespace wordloom::testing
