// A very long unwrapped line: measured without shaping, shaped only where
// it is asked about or drawn, and shown, hit, selected and walked with the
// caret far along it, past the widget size limit (16,777,215 pixels) and
// past what the shaper's 26.6 fixed point holds (33,554,432 points).
#include "WordloomTextView/layout/ShapedLine.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/render/LineFragmentRenderer.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/testsupport/FakeTextView.h"
#include "WordloomTextView/tests/LayoutFixture.h"
#include "WordloomTextView/tests/TextViewFixture.h"
#include "WordloomTextView/timing/EngineClock.h"

#include <QImage>
#include <QInputMethodEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <array>

namespace wordloom::testing {
namespace {

// "abcd" and four spaces, over and over: ink and room for selection fills.
std::u16string longLine(TextOffset length)
{
    const std::u16string_view pattern = u"abcd    ";
    std::u16string text(std::size_t(length), u' ');
    for (TextOffset i = 0; i < length; ++i)
        text[std::size_t(i)] = pattern[std::size_t(i % 8)];
    return text;
}

// The advance the engine's monospaced font gives every printable ASCII
// character, as the shaper lays out a piece of them.
double advanceOf(const BaseTextAttributes &base)
{
    const auto piece = ShapedLine::makeStandalone(std::u16string(64, u'a'), resolvedFont(base, {}), base.foreground);
    return piece->width() / 64;
}

// The view's viewport filled white, so text and fills show by colour.
void paintOnWhite(TextViewHarness &harness)
{
    QPalette palette = harness.view->viewport()->palette();
    palette.setColor(QPalette::Base, Qt::white);
    harness.view->viewport()->setPalette(palette);
    harness.view->viewport()->setAutoFillBackground(true);
}

QImage screenshot(TextViewHarness &harness)
{
    harness.view->layoutIfNeeded();
    // The window's next paint, before which the carets take their places.
    QCoreApplication::sendPostedEvents(harness.view->window(), QEvent::UpdateRequest);
    return harness.view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

const LineFragment &onlyRow(TextLayoutManager &manager)
{
    return *manager.lineStorage().first()->data->lineFragments().first()->data;
}

// A long line laid out unwrapped.
struct LongLineLayout : LayoutFixture {
    explicit LongLineLayout(TextOffset length) : LongLineLayout(longLine(length)) {}
    explicit LongLineLayout(const std::u16string &text) : LayoutFixture(text) {}
};

// A text laid out wrapped, its first layout made in a 600 by 400 band.
struct WrappedLayout : LayoutFixture {
    explicit WrappedLayout(const std::u16string &text) : LayoutFixture(text, true) { manager->layoutLines(QRectF(0, 0, 600, 400)); }
};

TEST(LongLine, AnUnwrappedLongLineIsMeasuredWithoutShapingAndShapesOnlyWhereItIsAsked)
{
    constexpr TextOffset length = 300000;
    LongLineLayout layout(length);
    const TextOffset shapedBefore = ShapedLine::shapedDeferredUnits();
    layout.manager->layoutLines(QRectF(0, 0, 600, 400));
    const LineFragment &row = onlyRow(*layout.manager);
    const double advance = advanceOf(layout.storage.baseAttributes());

    // One row, as wide as its characters, and nothing shaped yet.
    EXPECT_EQ(layout.manager->lineStorage().first()->data->lineFragments().count(), 1);
    EXPECT_NEAR(row.width, length * advance, 1e-6 * length);
    EXPECT_EQ(ShapedLine::shapedDeferredUnits(), shapedBefore);
    for (const FragmentContent &content : row.contents)
        EXPECT_FALSE(content.textLine()->isShaped());

    // Positions far along the line are where the advances put them, and
    // asking shapes a stretch or two, not the line.
    for (const TextOffset offset : {TextOffset(1), TextOffset(4095), TextOffset(4096), TextOffset(150001), length - 1})
        EXPECT_NEAR(layout.manager->characterXPosition(row, offset), offset * advance, 0.01) << offset;
    EXPECT_EQ(layout.manager->characterXPosition(row, length), row.width);
    EXPECT_LE(ShapedLine::shapedDeferredUnits() - shapedBefore, 5 * 4096 + 64);
}

TEST(LongLine, AHitFarAlongTheLineFindsTheCharacterThere)
{
    constexpr TextOffset length = 300000;
    LongLineLayout layout(length);
    layout.manager->layoutLines(QRectF(0, 0, 600, 400));
    const double advance = advanceOf(layout.storage.baseAttributes());
    const double y = layout.manager->estimateLineHeight() / 2;
    for (const TextOffset offset : {TextOffset(0), TextOffset(4095), TextOffset(4096), TextOffset(123457), length - 1}) {
        // A quarter into the character belongs before it, three quarters after.
        EXPECT_EQ(layout.manager->textOffsetAtPoint(QPointF((offset + 0.25) * advance, y)), offset) << offset;
        EXPECT_EQ(layout.manager->textOffsetAtPoint(QPointF((offset + 0.75) * advance, y)), offset + 1) << offset;
    }
    EXPECT_EQ(layout.manager->textOffsetAtPoint(QPointF(length * advance + 50, y)), length);
}

// Characters met for the first time while the measuring allowance is spent
// are estimated, measured later in slices on the engine's clock, and the
// line is then typeset again with their own advances: every place along it
// ends where a layout that measured them at once puts it. Each text puts
// characters at the seams of the line's 4,096-unit stretches (a surrogate
// pair across one moves the seam), and ones drawn from the emoji font,
// whose advance is not the monospaced estimate.
TEST(LongLine, CharactersEstimatedAtFirstAreMeasuredLaterAndTheLineTypesetAgain)
{
    struct Case {
        const char *name;
        TextOffset length;
        bool measureNone; // no allowance: every new character is estimated
        std::vector<std::pair<TextOffset, char32_t>> characters; // where, what
    };
    const std::vector<Case> cases = {
        {"before and after a seam", 40000, true, {{4095, U'\u00e9'}, {4096, U'\U0001F9C0'}, {20000, U'\U0001F9C3'}}},
        {"a pair across a seam", 40000, true, {{8191, U'\U0001F9C1'}, {12288, U'\u0394'}, {30001, U'\U0001F9C4'}}},
        {"the first and the last unit", 40000, true, {{0, U'\U0001F9C5'}, {39998, U'\U0001F9C6'}}},
        {"many on one stretch", 40000, true, {{100, U'\U0001F9C7'}, {102, U'\U0001F9C8'}, {104, U'\U0001F9C9'}, {4094, U'\u00fe'}}},
        // Measured at once near the line's start, estimated further along.
        {"far along the line", 100000, false, {{4096, U'\U0001F9CA'}, {65535, U'\U0001F9CB'}, {90000, U'\U0001F9CC'}}},
        // Long enough that its stretches are measured on several threads,
        // which know only what was measured before ("\u00e9" was).
        {"measured on several threads", 4200000, false,
         {{100, U'\U0001F9CD'}, {3000000, U'\U0001F9CE'}, {4000000, U'\u00e9'}, {4100001, U'\U0001F9CF'}}},
    };
    ManualEngineClock clock;
    EngineClock::setShared(&clock);
    const double allowance = ShapedLine::setMeasuringAllowance(0);
    for (const Case &test : cases) {
        const TextOffset length = test.length;
        ShapedLine::setMeasuringAllowance(test.measureNone ? 0 : 10.0);
        std::u16string text = longLine(length);
        for (const auto &[at, scalar] : test.characters) {
            const QString unit = QString::fromUcs4(&scalar, 1);
            for (qsizetype k = 0; k < unit.size(); ++k)
                text[std::size_t(at + k)] = char16_t(unit[k].unicode());
        }
        LongLineLayout layout(text);
        layout.manager->layoutLines(QRectF(0, 0, 600, 400));

        // The places the characters' own advances give, each summed in the
        // shaper's 1/64 point as the engine sums them.
        const QFontMetricsF metrics(resolvedFont(layout.storage.baseAttributes(), {}));
        const QString whole = QString::fromStdU16String(text);
        std::vector<double> placeOf(std::size_t(length) + 1, 0);
        std::array<long long, 128> ascii{};
        for (char16_t unit = 0; unit < 128; ++unit)
            ascii[unit] = std::llround(metrics.horizontalAdvance(QChar(unit)) * 64);
        long long x = 0;
        for (TextOffset i = 0; i < length; ++i) {
            placeOf[std::size_t(i)] = double(x) / 64;
            const QChar unit = whole[i];
            if (unit.unicode() < 128) {
                x += ascii[unit.unicode()];
                continue;
            }
            if (unit.isLowSurrogate())
                continue;
            const QString character = unit.isHighSurrogate() ? whole.mid(i, 2) : QString(unit);
            x += std::llround(metrics.horizontalAdvance(character) * 64);
        }
        placeOf[std::size_t(length)] = double(x) / 64;

        const auto estimated = [&] { return layout.manager->lineStorage().first()->data->typesetter().usesEstimatedWidths(); };
        EXPECT_TRUE(estimated()) << test.name;
        EXPECT_TRUE(ShapedLine::hasPendingAdvances()) << test.name;
        // The estimate is not the emoji's advance: the row's width is off
        // until the characters are measured.
        EXPECT_GT(std::abs(onlyRow(*layout.manager).width - placeOf.back()), 1.0) << test.name;
        if (!test.measureNone) {
            EXPECT_NEAR(layout.manager->characterXPosition(onlyRow(*layout.manager), 8000), placeOf[8000], 0.5) << test.name;
        }

        for (int turn = 0; turn < 100 && (estimated() || ShapedLine::hasPendingAdvances()); ++turn) {
            clock.advance(0.05);
            layout.manager->layoutLines(QRectF(0, 0, 600, 400));
        }
        EXPECT_FALSE(ShapedLine::hasPendingAdvances()) << test.name;
        EXPECT_FALSE(estimated()) << test.name;
        const LineFragment &row = onlyRow(*layout.manager);
        EXPECT_NEAR(row.width, placeOf.back(), 0.01) << test.name;
        std::vector<TextOffset> offsets = {1, 4094, 4095, 4096, 4098, 8190, 8193, 12288, 12289, 20002, 30000, length - 1, length};
        if (!test.measureNone) {
            // What the line shows first was measured at once.
            offsets.push_back(65535);
            offsets.push_back(70000);
        }
        if (length > 4000000) {
            for (const TextOffset far : {2999999, 3500000, 3999999, 4000001, 4100000, 4199999})
                offsets.push_back(far);
        }
        for (const auto &[at, scalar] : test.characters) {
            offsets.push_back(at);
            offsets.push_back(std::min(length, at + 3));
        }
        for (const TextOffset offset : offsets) {
            if (QChar(text[std::size_t(std::min(offset, length - 1))]).isLowSurrogate())
                continue; // inside a pair
            EXPECT_NEAR(layout.manager->characterXPosition(row, offset), placeOf[std::size_t(offset)], 0.5) << test.name << " at " << offset;
        }
    }
    ShapedLine::setMeasuringAllowance(allowance);
    EngineClock::setShared(nullptr);
}

// Only the stretches near what is drawn hold their shaping; scrolling on
// lets the ones left behind go.
TEST(LongLine, ShapingFollowsWhatIsDrawnAndStaysWithinItsBudget)
{
    constexpr TextOffset length = 3000000;
    LongLineLayout layout(length);
    layout.manager->layoutLines(QRectF(0, 0, 600, 400));
    const LineFragment &row = onlyRow(*layout.manager);
    LineFragmentRenderer renderer(nullptr, nullptr);
    QImage image(600, 40, QImage::Format_ARGB32_Premultiplied);
    for (double x = 0; x < row.width; x += row.width / 400) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(-x, 0);
        painter.setClipRect(QRectF(x, 0, 600, 40));
        renderer.draw(row, painter, 0);
    }
    EXPECT_LE(ShapedLine::shapedDeferredUnits(), (TextOffset(1) << 20) + 4096);
    std::size_t shapedPieces = 0;
    for (const FragmentContent &content : row.contents)
        shapedPieces += content.textLine()->isShaped() ? 1 : 0;
    EXPECT_LT(shapedPieces, row.contents.size() / 2);
}

// The text view on a line 38 million points wide.
class LongLineView : public ::testing::Test {
protected:
    static constexpr TextOffset length = 4000000;
    LongLineView() : harness(longLine(length))
    {
        paintOnWhite(harness);
    }
    QImage take() { return screenshot(harness); }
    QPoint at(TextOffset offset, double dx = 0)
    {
        const QRectF rect = *harness.view->layoutManager()->rectForOffset(offset);
        const QPointF point = harness.view->viewportPoint(QPointF(rect.left() + dx, rect.center().y()));
        return QPoint(int(std::floor(point.x())), int(std::floor(point.y())));
    }
    // The caret at `offset`, scrolled to the middle of the view.
    void caretAt(TextOffset offset)
    {
        harness.view->selectionManager()->setSelectedRanges({{offset, 0}});
        harness.view->layoutIfNeeded();
        const double x = harness.view->layoutManager()->rectForOffset(offset)->left();
        harness.view->scrollToPoint(QPointF(x - harness.view->viewport()->width() / 2, 0));
        harness.view->layoutIfNeeded();
    }
    // Dark pixels in the line's band.
    static int ink(const QImage &image, int lineHeight)
    {
        int count = 0;
        for (int y = 0; y < lineHeight; ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qGray(image.pixel(x, y)) < 96 ? 1 : 0;
        return count;
    }
    TextViewHarness harness;
};

TEST_F(LongLineView, TextFarAlongTheLineIsDrawnWhereItsCharactersAre)
{
    const double lineHeight = harness.lineHeight();
    for (const TextOffset offset : {TextOffset(1000), TextOffset(1800000), TextOffset(3900000)}) {
        caretAt(offset);
        const QImage image = take();
        EXPECT_GT(ink(image, int(lineHeight)), 200) << offset;
        // "abcd" is drawn where its characters are, spaces stay blank.
        const TextOffset word = offset / 8 * 8 + 16;
        int dark = 0;
        for (int dx = 1; dx < 4 * 9; ++dx)
            dark += qGray(image.pixel(at(word, dx).x(), at(word, dx).y() + 2)) < 128 ? 1 : 0;
        EXPECT_GT(dark, 0) << offset;
        const QPoint space = at(word + 5, 3);
        EXPECT_EQ(image.pixel(space.x(), space.y() - 4), image.pixel(space.x(), space.y() + 4)) << offset;
    }
}

TEST_F(LongLineView, TheCaretAndASelectionFarAlongTheLineAreDrawnAndAClickThereSetsTheCaret)
{
    caretAt(3900000);
    QImage image = take();
    EXPECT_EQ(image.pixel(at(3900000)), qRgb(0, 0, 0));

    harness.press("Right");
    harness.view->layoutIfNeeded();
    EXPECT_EQ(harness.view->selectionManager()->selectedRanges(), std::vector<TextRange>{TextRange(3900001, 0)});
    image = take();
    EXPECT_EQ(image.pixel(at(3900001)), qRgb(0, 0, 0));

    // A selection over spaces is filled.
    const TextOffset spaces = 3900000 / 8 * 8 + 8 + 4;
    harness.view->selectionManager()->setSelectedRanges({{spaces, 4}});
    image = take();
    EXPECT_EQ(image.pixel(at(spaces + 1, 4)), harness.view->selectionManager()->selectionBackgroundColor.rgb());
    EXPECT_EQ(image.pixel(at(spaces + 5, 4)), qRgb(255, 255, 255));

    // A click a quarter into a character puts the caret before it.
    const QPoint target = at(spaces + 2, 2);
    QTest::mouseClick(harness.view->viewport(), Qt::LeftButton, Qt::NoModifier, target);
    harness.view->layoutIfNeeded();
    EXPECT_EQ(harness.view->selectionManager()->selectedRanges(), std::vector<TextRange>{TextRange(spaces + 2, 0)});
}

TEST_F(LongLineView, EndTakesTheCaretToTheLinesEndAndShowsIt)
{
    harness.view->selectionManager()->setSelectedRanges({{0, 0}});
    harness.press("End");
    EXPECT_EQ(harness.view->selectionManager()->selectedRanges(), std::vector<TextRange>{TextRange(length, 0)});
    const QImage image = take();
    const QPointF caret = harness.view->viewportPoint(harness.view->layoutManager()->rectForOffset(length)->topLeft());
    EXPECT_GE(caret.x(), 0);
    EXPECT_LE(caret.x(), harness.view->viewport()->width());
    EXPECT_GT(ink(image, int(harness.lineHeight())), 200);
}

} // namespace
} // namespace wordloom::testing

namespace wordloom::testing {
namespace {

// A long line read straight from the storage between two short ones: edits
// before it move where it is read, edits after it leave it be, an edit in
// it has it typeset again; each time it is drawn as the text now is.
class LongLineBetweenLines : public ::testing::Test {
protected:
    static constexpr TextOffset length = 2000000;
    static constexpr TextOffset lineStart = 4;
    LongLineBetweenLines() : harness(u"top\n" + longLine(length) + u"\nend")
    {
        paintOnWhite(harness);
    }
    // Whether the cell of the character at `offset` holds ink, with the
    // line scrolled so that it is in view.
    bool inkAt(TextOffset offset)
    {
        harness.view->layoutIfNeeded();
        const QRectF rect = *harness.view->layoutManager()->rectForOffset(offset);
        harness.view->scrollToPoint(QPointF(rect.left() - 300, 0));
        const QImage image = screenshot(harness);
        const QRectF cell = *harness.view->layoutManager()->rectForOffset(offset);
        const QPointF topLeft = harness.view->viewportPoint(cell.topLeft());
        int dark = 0;
        for (int y = int(topLeft.y()) + 2; y < int(topLeft.y() + cell.height()) - 2; ++y)
            for (int x = int(topLeft.x()) + 1; x < int(topLeft.x() + cell.width()) - 1; ++x)
                dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        return dark > 0;
    }
    // The long line's letters and spaces are where the pattern puts them,
    // for the line starting at `start`, `far` units into it (where nothing
    // was shaped before, so the text is read anew).
    void expectPatternFarAlong(TextOffset start, TextOffset far)
    {
        const TextOffset word = start + far;
        EXPECT_TRUE(inkAt(word + 1)) << "a letter";
        EXPECT_FALSE(inkAt(word + 5)) << "a space";
    }
    TextViewHarness harness;
};

TEST_F(LongLineBetweenLines, AnEditBeforeTheLineMovesWhereItIsRead)
{
    expectPatternFarAlong(lineStart, 100000);
    const std::size_t typeset = harness.view->layoutManager()->typesetCount();
    harness.view->textStorage()->replaceCharacters({1, 0}, u"wxyz");
    expectPatternFarAlong(lineStart + 4, 800000);
    harness.view->textStorage()->replaceCharacters({0, 3}, u"");
    expectPatternFarAlong(lineStart + 1, 1500000);
    // Only the short line was typeset again, not the long one.
    EXPECT_LE(harness.view->layoutManager()->typesetCount() - typeset, 4u);
}

TEST_F(LongLineBetweenLines, AnEditAfterTheLineLeavesItAsItIs)
{
    expectPatternFarAlong(lineStart, 100000);
    harness.view->textStorage()->replaceCharacters({lineStart + length + 1, 0}, u"more ");
    expectPatternFarAlong(lineStart, 800000);
}

TEST_F(LongLineBetweenLines, AnEditInTheLineHasItTypesetAgainAsItNowIs)
{
    expectPatternFarAlong(lineStart, 100000);
    harness.view->textStorage()->replaceCharacters({lineStart + 10, 0}, u"wxyz");
    expectPatternFarAlong(lineStart + 4, 100000);
    // A line feed inside it splits it: the far part now starts a line.
    harness.view->textStorage()->replaceCharacters({lineStart + 1000000 + 4, 0}, u"\n");
    expectPatternFarAlong(lineStart + 5, 1500000);
}

// A key inside the line: the line follows it where it lies, nothing is
// typeset again, and the text before, at and after it is drawn as it now is.
TEST_F(LongLineBetweenLines, AKeyInsideTheLineIsCarriedWithoutTypesettingTheLineAgain)
{
    expectPatternFarAlong(lineStart, 1000000);
    TextLayoutManager &layout = *harness.view->layoutManager();
    const std::size_t typeset = layout.typesetCount();
    const double widthBefore = layout.lineStorage().getLine(lineStart)->data->lineFragments().first()->data->width;
    const TextOffset at = lineStart + 1000000 + 4; // among the spaces after a word
    harness.view->textStorage()->replaceCharacters({at, 0}, u"wx");
    EXPECT_TRUE(inkAt(at));
    EXPECT_TRUE(inkAt(at + 1));
    EXPECT_FALSE(inkAt(at + 3));
    expectPatternFarAlong(lineStart + 2, 1000008);
    expectPatternFarAlong(lineStart + 2, 1900000);
    expectPatternFarAlong(lineStart, 100000);
    // A deletion, and one of a whole word.
    harness.view->textStorage()->replaceCharacters({at, 1}, u"");
    EXPECT_TRUE(inkAt(at));
    EXPECT_FALSE(inkAt(at + 1));
    harness.view->textStorage()->replaceCharacters({at + 4, 4}, u"");
    expectPatternFarAlong(lineStart - 3, 1500000);
    EXPECT_EQ(layout.typesetCount(), typeset);
    // The line's width followed the edits: its end is where its advances put it.
    const auto line = layout.lineStorage().getLine(lineStart);
    ASSERT_TRUE(line);
    const double advance = advanceOf(harness.view->textStorage()->baseAttributes());
    EXPECT_NEAR(line->data->lineFragments().first()->data->width, widthBefore - 3 * advance, 0.01);
    EXPECT_EQ(layout.textOffsetAtPoint(QPointF(layout.edgeInsets().left + (length - 3.75) * advance, line->yPos + 4)),
              lineStart + length - 4);
    // Typing at the line's end, before its line feed, and taking it back.
    const TextOffset end = lineStart + length - 3;
    harness.view->textStorage()->replaceCharacters({end, 0}, u"qq");
    EXPECT_TRUE(inkAt(end + 1));
    harness.view->textStorage()->replaceCharacters({end + 1, 1}, u"");
    EXPECT_TRUE(inkAt(end));
    EXPECT_EQ(harness.view->textStorage()->substring({end, 2}), u"q\n");
    EXPECT_EQ(layout.typesetCount(), typeset);
}

} // namespace
} // namespace wordloom::testing

namespace wordloom::testing {
namespace {

// A million lines are taller than a widget may be: the last ones are drawn
// too, and their caret.
TEST(ManyLines, TheLastOfAMillionLinesIsDrawnWithItsCaret)
{
    std::u16string text;
    for (int line = 0; line < 1000000; ++line)
        text += u"abcd    abcd\n";
    TextViewHarness harness(text);
    paintOnWhite(harness);
    const auto last = TextOffset(text.size()) - 2; // before the last line's last "d"
    harness.view->selectionManager()->setSelectedRanges({{last, 0}});
    harness.view->layoutIfNeeded();
    const double top = harness.view->layoutManager()->rectForOffset(last)->top();
    ASSERT_GT(top, 16777215);
    harness.view->scrollToPoint(QPointF(0, top - 200));
    const QImage image = screenshot(harness);
    const QRectF rect = *harness.view->layoutManager()->rectForOffset(last);
    const QPointF caret = harness.view->viewportPoint(rect.topLeft());
    EXPECT_EQ(image.pixel(int(caret.x()), int(caret.y() + rect.height() / 2)), qRgb(0, 0, 0));
    int dark = 0;
    for (int y = int(caret.y()); y < int(caret.y() + rect.height()); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 96 ? 1 : 0;
    EXPECT_GT(dark, 50);
}

} // namespace
} // namespace wordloom::testing

namespace wordloom::testing {
namespace {

// A row ending at `end` is as full as word wrapping leaves it: the word
// after it would not have fitted.
template <typename Row>
void expectRowFull(const Row &row, TextOffset index, const std::u16string &text, double advance, double width)
{
    const TextOffset end = row->range.end();
    TextOffset next = 1;
    if (text[std::size_t(end - 1)] == u' ')
        while (end + next <= TextOffset(text.size()) && next < 100 && text[std::size_t(end + next - 1)] != u' ')
            ++next;
    EXPECT_GT(row->data->width + double(next) * advance, width - row->data->indent + 0.01)
        << "row " << index << " ends at " << end << " with room for " << next << " more units";
}

// The rows within `span` of the one holding `offset` (wrapped there if it
// was estimated) are exact, follow on one from the next and are full.
void expectWholeRowsAround(TextLayoutManager &manager, const std::u16string &text, TextOffset offset, TextOffset span)
{
    ASSERT_TRUE(manager.rectForOffset(offset)); // wraps an estimated block there
    const double advance = advanceOf(manager.textStorage()->baseAttributes());
    const double width = manager.wrapLinesWidth();
    const FragmentStorage &rows = manager.lineStorage().first()->data->lineFragments();
    const auto around = rows.getLine(offset);
    ASSERT_TRUE(around);
    TextOffset expected = rows.getLineAtIndex(std::max<TextOffset>(0, around->index - span))->range.location;
    for (TextOffset index = std::max<TextOffset>(0, around->index - span); index < around->index + span; ++index) {
        const auto row = rows.getLineAtIndex(index);
        ASSERT_TRUE(row);
        ASSERT_FALSE(row->data->estimate) << "row " << index;
        ASSERT_EQ(row->range.location, expected);
        expected = row->range.end();
        expectRowFull(row, index, text, advance, width);
    }
}

// A long line with wrapping on: only the blocks near what is shown are
// wrapped, the rest stand as estimated rows until they come near; hits,
// the caret, selections and drawing far down the line work on exact rows.
TEST(LongWrappedLine, OnlyTheBlocksNearTheBandAreWrapped)
{
    constexpr TextOffset length = 3000000;
    WrappedLayout layout(longLine(length));
    TextStorage &storage = layout.storage;
    TextLayoutManager &manager = *layout.manager;

    const auto line = manager.lineStorage().first();
    ASSERT_TRUE(line && line->data);
    const Typesetter &typesetter = line->data->typesetter();
    ASSERT_TRUE(typesetter.wrapsLazily());
    EXPECT_GE(typesetter.blockCount(), std::size_t(length / Typesetter::wrapBlockLength));
    EXPECT_GE(typesetter.wrappedBlockCount(), 1u);
    EXPECT_LE(typesetter.wrappedBlockCount(), 2u);
    // The line's height is its rows' and its estimates' together, about as
    // many rows as its advances fill.
    const double advance = advanceOf(storage.baseAttributes());
    const double rowHeight = manager.estimateLineHeight();
    const double rows = line->height / rowHeight;
    const double filled = length * advance / 600;
    EXPECT_EQ(line->height, line->data->lineFragments().height());
    EXPECT_GT(rows, filled * 0.95);
    EXPECT_LT(rows, filled * 1.2);
    // The rows near the top are exact: no row is wider than the width, and
    // each starts where the one before ends.
    const FragmentStorage &fragments = line->data->lineFragments();
    TextOffset expected = 0;
    for (TextOffset index = 0; index < 20; ++index) {
        const auto row = fragments.getLineAtIndex(index);
        ASSERT_TRUE(row);
        EXPECT_FALSE(row->data->estimate) << index;
        EXPECT_LE(row->data->width, 600) << index;
        EXPECT_GT(row->data->width, 500) << index;
        EXPECT_EQ(row->range.location, expected);
        expected = row->range.end();
    }

    // Asking about a place far down wraps the block there, and only it.
    const std::size_t wrapped = typesetter.wrappedBlockCount();
    const auto rect = manager.rectForOffset(2000001);
    ASSERT_TRUE(rect);
    EXPECT_EQ(typesetter.wrappedBlockCount(), wrapped + 1);
    EXPECT_EQ(manager.textOffsetAtPoint(QPointF(rect->left() + advance / 4, rect->center().y())), 2000001);
    EXPECT_EQ(manager.textOffsetAtPoint(QPointF(rect->left() + advance * 3 / 4, rect->center().y())), 2000002);
    EXPECT_EQ(manager.lineStorage().first()->height, line->data->lineFragments().height());
}

// Words of one to twelve letters: rows end a word short of the width, so
// word wrapping leaves much of each row's end empty.
std::u16string randomWords(TextOffset length)
{
    std::u16string text;
    std::uint32_t seed = 7;
    while (TextOffset(text.size()) < length) {
        seed = seed * 1103515245u + 12345u;
        text.append(std::size_t(1 + (seed >> 16) % 12), char16_t(u'a' + (seed >> 8) % 20));
        text += u' ';
    }
    text.resize(std::size_t(length));
    return text;
}

// Like randomWords, with a stretch of 700 letters and no blank across each
// nominal block end, so that the line's blocks are cut between two
// characters.
std::u16string wordsWithUnbrokenStretches(TextOffset length)
{
    std::u16string text = randomWords(length);
    for (TextOffset seam = Typesetter::wrapBlockLength; seam < length; seam += Typesetter::wrapBlockLength)
        for (TextOffset at = seam - 600; at < std::min(length, seam + 100); ++at)
            text[std::size_t(at)] = u'q';
    return text;
}

// Rows flow across the seams between blocks as one layout of the whole line
// wraps them: every row but the last is full (its next word, or within a
// word its next letter, did not fit), at a seam as anywhere else, and the
// rows are the same whichever order the blocks were wrapped in.
TEST(LongWrappedLine, RowsFlowAcrossBlockSeamsAsOneLayoutOfTheLineWrapsThem)
{
    constexpr TextOffset length = 60000;
    const std::u16string text = wordsWithUnbrokenStretches(length);
    std::vector<TextOffset> firstStarts;
    for (const bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "bottom up" : "top down");
        WrappedLayout layout(text);
        TextStorage &storage = layout.storage;
        TextLayoutManager &manager = *layout.manager;
        const Typesetter &typesetter = manager.lineStorage().first()->data->typesetter();
        ASSERT_TRUE(typesetter.wrapsLazily());
        ASSERT_GE(typesetter.blockCount(), 7u);
        for (TextOffset k = 0; k < 30; ++k)
            ASSERT_TRUE(manager.rectForOffset(backwards ? length - 1 - k * 2000 : k * 2000));
        ASSERT_EQ(typesetter.wrappedBlockCount(), typesetter.blockCount());
        const double advance = advanceOf(storage.baseAttributes());
        const double width = manager.wrapLinesWidth();
        const FragmentStorage &rows = manager.lineStorage().first()->data->lineFragments();
        int nearSeams = 0;
        std::vector<TextOffset> starts;
        TextOffset expected = 0;
        for (TextOffset index = 0; index + 1 < rows.count(); ++index) {
            const auto row = rows.getLineAtIndex(index);
            ASSERT_TRUE(row);
            ASSERT_FALSE(row->data->estimate);
            ASSERT_EQ(row->range.location, expected);
            starts.push_back(row->range.location);
            const TextOffset end = row->range.end();
            expected = end;
            const TextOffset intoBlock = end % Typesetter::wrapBlockLength;
            nearSeams += intoBlock < 200 || intoBlock > Typesetter::wrapBlockLength - 700;
            expectRowFull(row, index, text, advance, width);
        }
        EXPECT_GT(nearSeams, 7 * 8) << "rows about each seam were checked";
        EXPECT_EQ(manager.lineStorage().first()->height, rows.height());
        if (firstStarts.empty())
            firstStarts = starts;
        else
            EXPECT_EQ(starts, firstStarts) << "the same rows either way";
    }
}

// A block that edits shrink to a single row is taken into the block after
// it: its row, like every row, is full, rows flowing over both its seams as
// one layout of the line wraps them.
TEST(LongWrappedLine, ABlockShrunkToOneRowLeavesNoShortRowAtItsSeams)
{
    constexpr TextOffset length = 60000;
    const std::u16string text = randomWords(length);
    WrappedLayout layout(text);
    TextStorage &storage = layout.storage;
    TextLayoutManager &manager = *layout.manager;
    const Typesetter &typesetter = manager.lineStorage().first()->data->typesetter();
    ASSERT_TRUE(typesetter.wrapsLazily());
    for (TextOffset k = 0; k < 30; ++k)
        ASSERT_TRUE(manager.rectForOffset(k * 2000));
    ASSERT_EQ(typesetter.wrappedBlockCount(), typesetter.blockCount());
    const std::size_t blocks = typesetter.blockCount();
    ASSERT_GE(blocks, 5u);
    // Block 3 cut down a few thousand units at a time, each edit carried,
    // until what is left fits one row.
    const std::size_t typeset = manager.typesetCount();
    while (typesetter.blockCount() == blocks && typesetter.blockRange(3).length > 20) {
        const TextRange block = typesetter.blockRange(3);
        storage.replaceCharacters({block.location + 5, std::min<TextOffset>(4000, block.length - 10)}, u"");
        manager.layoutLines(QRectF(0, 0, 600, 400));
    }
    EXPECT_EQ(manager.typesetCount(), typeset) << "every edit was carried";
    EXPECT_EQ(typesetter.blockCount(), blocks - 1) << "the block of one row went into the next";
    const std::u16string edited = storage.string();
    const double advance = advanceOf(storage.baseAttributes());
    const double width = manager.wrapLinesWidth();
    const FragmentStorage &rows = manager.lineStorage().first()->data->lineFragments();
    TextOffset expected = 0;
    for (TextOffset index = 0; index + 1 < rows.count(); ++index) {
        const auto row = rows.getLineAtIndex(index);
        ASSERT_TRUE(row);
        ASSERT_EQ(row->range.location, expected);
        expected = row->range.end();
        if (row->data->estimate)
            continue;
        expectRowFull(row, index, edited, advance, width);
    }
}

// A selection over a seam typed over (or cut) is carried as any key is: the
// blocks it touches become one, wrapped or still estimated, the line is not
// typeset again, and the rows about each edit are whole rows, each as full
// as word wrapping leaves it, flowing on over where the seam was.
TEST(LongWrappedLine, AnEditAcrossASeamIsCarriedAndItsRowsFlowOn)
{
    constexpr TextOffset length = 60000;
    for (const bool wrappedFirst : {true, false}) {
        SCOPED_TRACE(wrappedFirst ? "the blocks wrapped" : "the blocks still estimated");
        WrappedLayout layout(randomWords(length));
        TextStorage &storage = layout.storage;
        TextLayoutManager &manager = *layout.manager;
        const Typesetter &typesetter = manager.lineStorage().first()->data->typesetter();
        ASSERT_TRUE(typesetter.wrapsLazily());
        ASSERT_GE(typesetter.blockCount(), 6u);
        if (wrappedFirst) {
            for (TextOffset k = 0; k < 30; ++k)
                ASSERT_TRUE(manager.rectForOffset(k * 2000));
        }
        const std::size_t blocks = typesetter.blockCount();
        const std::size_t typeset = manager.typesetCount();
        // A few words typed over a seam, and a few thousand units cut over
        // another.
        const TextOffset seam = typesetter.blockRange(3).location;
        storage.replaceCharacters({seam - 30, 60}, u"over the seam");
        const TextOffset later = typesetter.blockRange(5).location - 1500;
        storage.replaceCharacters({later, 3000}, u"");
        manager.layoutLines(QRectF(0, 0, 600, 400));
        EXPECT_EQ(manager.typesetCount(), typeset) << "the edits were carried";
        EXPECT_EQ(typesetter.blockCount(), blocks - 2) << "each edit made the blocks it touched one";
        const std::u16string edited = storage.string();
        for (const TextOffset at : {seam - 30, later}) expectWholeRowsAround(manager, edited, at, 10);
    }
}

// A paste of many rows into a wrapped long line, and its cut, are carried:
// the line is not typeset again, the pasted text stands as estimated blocks
// of about a block's length, and rows asked for at its end and its start
// are whole rows, each as full as word wrapping leaves it.
TEST(LongWrappedLine, APasteOfManyRowsIsCarriedAsEstimatedBlocks)
{
    constexpr TextOffset length = 60000;
    for (const bool wrappedFirst : {true, false}) {
        SCOPED_TRACE(wrappedFirst ? "pasted into a wrapped block" : "pasted into an estimated block");
        WrappedLayout layout(randomWords(length));
        TextStorage &storage = layout.storage;
        TextLayoutManager &manager = *layout.manager;
        const Typesetter &typesetter = manager.lineStorage().first()->data->typesetter();
        ASSERT_TRUE(typesetter.wrapsLazily());
        const TextOffset at = 30001;
        if (wrappedFirst) {
            ASSERT_TRUE(manager.rectForOffset(at));
        }
        const std::size_t blocks = typesetter.blockCount();
        const std::size_t typeset = manager.typesetCount();
        const std::u16string pasted = randomWords(40000);
        storage.replaceCharacters({at, 0}, pasted);
        manager.layoutLines(QRectF(0, 0, 600, 400));
        EXPECT_EQ(manager.typesetCount(), typeset) << "the paste was carried";
        EXPECT_GE(typesetter.blockCount(), blocks + 3) << "the pasted text stands as blocks of its own";
        for (std::size_t index = 0; index < typesetter.blockCount(); ++index)
            EXPECT_LE(typesetter.blockRange(index).length, 2 * Typesetter::wrapBlockLength) << "block " << index;
        const std::u16string edited = storage.string();
        ASSERT_EQ(edited.size(), std::size_t(length) + pasted.size());
        expectWholeRowsAround(manager, edited, at + TextOffset(pasted.size()), 5);
        expectWholeRowsAround(manager, edited, at, 5);
        // The cut of what was pasted is carried too.
        storage.replaceCharacters({at, TextOffset(pasted.size())}, u"");
        manager.layoutLines(QRectF(0, 0, 600, 400));
        EXPECT_EQ(manager.typesetCount(), typeset) << "the cut was carried";
        ASSERT_EQ(storage.length(), length);
        expectWholeRowsAround(manager, storage.string(), at, 5);
    }
}

// A block's estimate counts the room word wrapping leaves at the rows'
// ends: wrapping a block far down changes the line's height, and so the
// scroll range, by a row or two, not by the rows its wasted room adds up to.
TEST(LongWrappedLine, EstimatesCountTheRoomWordWrappingLeaves)
{
    constexpr TextOffset length = 400000;
    WrappedLayout layout(randomWords(length));
    TextStorage &storage = layout.storage;
    TextLayoutManager &manager = *layout.manager;
    const double rowHeight = manager.estimateLineHeight();
    const Typesetter &typesetter = manager.lineStorage().first()->data->typesetter();
    ASSERT_TRUE(typesetter.wrapsLazily());
    for (const TextOffset at : {TextOffset(100000), TextOffset(200001), TextOffset(300002), TextOffset(390003)}) {
        const std::size_t wrapped = typesetter.wrappedBlockCount();
        const double before = manager.lineStorage().first()->height;
        ASSERT_TRUE(manager.rectForOffset(at));
        ASSERT_EQ(typesetter.wrappedBlockCount(), wrapped + 1) << at;
        const double change = manager.lineStorage().first()->height - before;
        EXPECT_LE(std::abs(change), 2.5 * rowHeight) << "wrapping the block at " << at << " changed the height by " << change / rowHeight << " rows";
    }
}

class LongWrappedLineView : public ::testing::Test {
protected:
    static constexpr TextOffset length = 3000000;
    LongWrappedLineView() : harness(longLine(length), QSize(600, 400), true) { paintOnWhite(harness); }
    TextLayoutManager &layout() { return *harness.view->layoutManager(); }
    QImage take() { return screenshot(harness); }
    QRectF rectOf(TextOffset offset) { return *layout().rectForOffset(offset); }
    QPointF inView(TextOffset offset, double dx = 0)
    {
        const QRectF rect = rectOf(offset);
        return harness.view->viewportPoint(QPointF(rect.left() + dx, rect.center().y()));
    }
    TextOffset caret() const { return harness.view->selectionManager()->selectedRanges().front().location; }
    // Dark pixels in the viewport.
    static int ink(const QImage &image)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qGray(image.pixel(x, y)) < 96 ? 1 : 0;
        return count;
    }
    TextViewHarness harness;
};

TEST_F(LongWrappedLineView, ScrolledFarDownTheTextIsDrawnAndAClickThereFindsItsCharacter)
{
    const double height = layout().lineStorage().height();
    for (const double fraction : {0.5, 0.97}) {
        harness.view->scrollToPoint(QPointF(0, height * fraction));
        harness.view->layoutIfNeeded();
        const QImage image = take();
        EXPECT_GT(ink(image), 2000) << fraction;
        // The text the view shows stays put once shown.
        const double top = harness.view->scrollOrigin().y();
        harness.view->layoutIfNeeded();
        EXPECT_EQ(harness.view->scrollOrigin().y(), top);
        // A click in the middle of the view lands on the character drawn there.
        const auto offset = layout().textOffsetAtPoint(harness.view->documentPoint(QPointF(300, 200)));
        ASSERT_TRUE(offset);
        EXPECT_GT(*offset, TextOffset(length * fraction * 0.8));
        const QPointF at = inView(*offset, 2);
        QTest::mouseClick(harness.view->viewport(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        harness.view->layoutIfNeeded();
        EXPECT_EQ(caret(), *offset) << fraction;
        EXPECT_EQ(take().pixel(inView(*offset).toPoint()), qRgb(0, 0, 0)) << "the caret";
    }
}

// Blocks above the view turning from estimates into rows change the height
// above the caret: the view follows, so the caret's row stays on screen
// where it was.
TEST_F(LongWrappedLineView, TheCaretsRowStaysInPlaceAsBlocksAboveItAreWrapped)
{
    const TextOffset at = 2400000;
    harness.view->selectionManager()->setSelectedRanges({{at, 0}});
    harness.view->scrollToRange({at, 0}, true, true);
    harness.view->layoutIfNeeded();
    const QPointF before = harness.view->viewportPoint(rectOf(at).topLeft());
    const double heightBefore = layout().lineStorage().height();
    for (TextOffset above = 1000000; above < 2000000; above += 100000)
        layout().rectForOffset(above);
    harness.view->layoutIfNeeded();
    ASSERT_NE(layout().lineStorage().height(), heightBefore) << "the estimates above were exact already";
    const QPointF after = harness.view->viewportPoint(rectOf(at).topLeft());
    EXPECT_NEAR(after.y(), before.y(), 0.5);
    EXPECT_NEAR(after.x(), before.x(), 0.5);
    EXPECT_EQ(take().pixel(inView(at).toPoint()), qRgb(0, 0, 0)) << "the caret";
}

// The view scrolled so that the caret's row (wrapped) is near its foot and
// the rows above it are still estimated: wrapping them as they show keeps
// the caret's row where it was on screen.
TEST_F(LongWrappedLineView, WrappingTheRowsAboveTheCaretAsTheyShowKeepsItsRowInPlace)
{
    // A place just after the start of a block, whose block above is not
    // wrapped yet.
    const FragmentStorage &rows = layout().lineStorage().first()->data->lineFragments();
    layout().rectForOffset(2000000);
    auto row = rows.getLine(2000000);
    ASSERT_TRUE(row);
    while (row->index > 0 && !rows.getLineAtIndex(row->index - 1)->data->estimate)
        row = rows.getLineAtIndex(row->index - 1);
    ASSERT_GT(row->index, 0);
    const TextOffset at = row->range.location + 20;
    harness.view->selectionManager()->setSelectedRanges({{at, 0}});
    const QRectF rect = rectOf(at);
    const double heightBefore = layout().lineStorage().height();
    const double inset = harness.view->viewportPoint(QPointF(0, harness.view->scrollOrigin().y())).y();
    harness.view->scrollToPoint(QPointF(0, rect.top() - 300));
    harness.view->layoutIfNeeded();
    ASSERT_NE(layout().lineStorage().height(), heightBefore) << "nothing above the caret was wrapped";
    EXPECT_NEAR(harness.view->viewportPoint(rectOf(at).topLeft()).y(), 300 + inset, 0.5);
    EXPECT_GT(ink(take()), 2000);
}

TEST_F(LongWrappedLineView, DownAndUpMoveTheCaretARowAtATimeFarDownTheLine)
{
    // Two characters into a row: word wrapping ends rows at different x,
    // but each starts at the left edge.
    const TextOffset near = 2400003;
    harness.view->scrollToRange({near, 0});
    harness.view->layoutIfNeeded();
    const double advance = advanceOf(harness.view->textStorage()->baseAttributes());
    const auto found = layout().textOffsetAtPoint(QPointF(layout().edgeInsets().left + 2.2 * advance, rectOf(near).center().y()));
    ASSERT_TRUE(found);
    const TextOffset start = *found;
    harness.view->selectionManager()->setSelectedRanges({{start, 0}});
    harness.view->layoutIfNeeded();
    const QRectF first = rectOf(start);
    std::vector<TextOffset> down;
    for (int i = 0; i < 30; ++i) {
        harness.press("Down");
        down.push_back(caret());
        const QRectF now = rectOf(caret());
        EXPECT_NEAR(now.top(), first.top() + (i + 1) * first.height(), 0.5) << i;
        EXPECT_NEAR(now.left(), first.left(), 12) << i;
        const QPointF shown = harness.view->viewportPoint(now.topLeft());
        EXPECT_GE(shown.y(), 0) << i;
        EXPECT_LE(shown.y() + now.height(), harness.view->viewport()->height()) << i;
    }
    EXPECT_GT(down.back(), start + 30 * 50);
    for (int i = 28; i >= 0; --i) {
        harness.press("Up");
        EXPECT_EQ(caret(), down[std::size_t(i)]) << i;
    }
    harness.press("Up");
    EXPECT_EQ(caret(), start);
}

// Page Down scrolls a page: the row at the foot of the view comes to its
// top (a row's height either way), drawn, however many estimated blocks the page reaches into; Shift
// Page Down takes the selection along, its end shown.
TEST_F(LongWrappedLineView, PageDownFarDownTheLineScrollsAPageOfExactRows)
{
    const TextOffset start = 2400000;
    harness.view->selectionManager()->setSelectedRanges({{start, 0}});
    harness.view->scrollToRange({start, 0}, true, true);
    harness.view->layoutIfNeeded();
    const double rowHeight = harness.lineHeight();
    const double page = harness.view->viewport()->height();
    for (int i = 0; i < 4; ++i) {
        const auto nearFoot = layout().textOffsetAtPoint(harness.view->documentPoint(QPointF(30, page - 0.5 * rowHeight)));
        ASSERT_TRUE(nearFoot);
        harness.press("PgDown");
        const double shown = harness.view->viewportPoint(rectOf(*nearFoot).topLeft()).y();
        EXPECT_GE(shown, -rowHeight) << i;
        EXPECT_LE(shown, rowHeight) << i;
        EXPECT_GT(ink(take()), 2000) << i;
    }
    EXPECT_EQ(caret(), start);
    harness.press("Shift+PgDown");
    const TextRange selected = harness.view->selectionManager()->selectedRanges().front();
    EXPECT_EQ(selected.location, start);
    EXPECT_GT(selected.length, 1000);
    const QRectF end = rectOf(selected.end());
    const QPointF endShown = harness.view->viewportPoint(end.topLeft());
    EXPECT_GE(endShown.y(), 0);
    EXPECT_LE(endShown.y() + end.height(), page + 0.5);
}

TEST_F(LongWrappedLineView, WrappingTurnedOffAndOnAgainShowsTheLineEachWay)
{
    harness.view->setWrapLines(false);
    harness.view->layoutIfNeeded();
    const auto line = [&] { return layout().lineStorage().first(); };
    EXPECT_EQ(line()->data->lineFragments().count(), 1);
    EXPECT_FALSE(line()->data->typesetter().wrapsLazily());
    EXPECT_GT(ink(take()), 200);
    harness.view->setWrapLines(true);
    harness.view->layoutIfNeeded();
    EXPECT_TRUE(line()->data->typesetter().wrapsLazily());
    EXPECT_LE(line()->data->typesetter().wrappedBlockCount(), 3u);
    EXPECT_GT(ink(take()), 2000);
}

// Each key wraps again only the rows around it; they come out as wrapping
// the whole block from scratch makes them: at a row's start, at its end,
// words that grow past the width and deletions that let a word move up.
TEST_F(LongWrappedLineView, RowsWrappedAgainAroundAKeyAreTheRowsAFreshLayoutMakes)
{
    const FragmentStorage &rows = layout().lineStorage().first()->data->lineFragments();
    auto rowStartsAround = [&](TextOffset offset) {
        std::vector<TextOffset> starts;
        const auto row = rows.getLine(offset);
        for (TextOffset index = std::max<TextOffset>(0, row->index - 20); index < row->index + 20; ++index)
            starts.push_back(rows.getLineAtIndex(index)->range.location);
        return starts;
    };
    const TextOffset middle = 1500000;
    harness.view->scrollToRange({middle, 0}, true, true);
    harness.view->layoutIfNeeded();
    const double advance = advanceOf(harness.view->textStorage()->baseAttributes());
    const auto rowOf = [&](TextOffset offset) { return *rows.getLine(offset); };
    struct Edit {
        TextOffset at;
        TextOffset removed;
        std::u16string inserted;
    };
    const TextOffset rowStart = rowOf(middle).range.location;
    const TextOffset rowEnd = rowOf(middle).range.end();
    const std::vector<Edit> edits{
        {middle + 1, 0, u"XY"},
        {rowEnd - 1, 0, u"longerwordthanbefore"},
        {rowStart, 0, u"abcdefgh"},
        {rowStart, 6, u""},
        {rowEnd + 3, 0, u" "},
        {rowStart + 2, 40, u""},
    };
    // A row whose first word shrinks to a letter or two after a deletion:
    // the rest may fit on the row before.
    std::vector<Edit> shrinking;
    for (int k = 1; k <= 6; ++k) {
        const TextOffset start = rowOf(rowStart + 400 * k).range.location;
        shrinking.push_back({start, TextOffset(k % 3 + 1), u""});
    }
    std::vector<Edit> all = edits;
    all.insert(all.end(), shrinking.begin(), shrinking.end());
    for (Edit edit : all) {
        if (edit.removed > 0 && edit.inserted.empty() && edit.removed < 4)
            edit.at = rowOf(edit.at).range.location; // the row's start now, after the edits before
        const std::size_t typeset = layout().typesetCount();
        harness.view->textStorage()->replaceCharacters({edit.at, edit.removed}, edit.inserted);
        harness.view->layoutIfNeeded();
        const std::vector<TextOffset> carried = rowStartsAround(edit.at);
        EXPECT_EQ(layout().typesetCount(), typeset);
        for (TextOffset index = 0; index + 1 < rows.count() && index < 200; ++index)
            EXPECT_LE(rows.getLineAtIndex(index)->data->width, 600 - layout().edgeInsets().horizontal() + advance);
        layout().setNeedsLayout();
        harness.view->layoutIfNeeded();
        EXPECT_EQ(rowStartsAround(edit.at), carried) << toUtf8(edit.inserted) << " at " << edit.at;
    }
}

// Jumping about the line wraps block after block; the least recently used
// go back to estimates of their exact height, so what was placed stays
// where it was and comes back the same.
TEST_F(LongWrappedLineView, BlocksLeftBehindAreForgottenWithoutMovingAnything)
{
    const TextOffset first = 3000; // in the first block: nothing above it is estimated
    harness.view->scrollToRange({first, 0}, true, true);
    harness.view->layoutIfNeeded();
    const QRectF placed = rectOf(first);
    const Typesetter &typesetter = layout().lineStorage().first()->data->typesetter();
    for (TextOffset k = 1; k <= 300; ++k) {
        harness.view->scrollToRange({(k * 9973) % length, 0}, true, true);
        harness.view->layoutIfNeeded();
        EXPECT_LE(typesetter.wrappedBlockCount(), Typesetter::maxWrappedBlocks);
    }
    const double height = layout().lineStorage().height();
    EXPECT_EQ(layout().lineStorage().first()->data->lineFragments().height(), height);
    // The first place's block was forgotten since: wrapped again, it is
    // where it was.
    EXPECT_TRUE(layout().lineStorage().first()->data->lineFragments().getLine(first)->data->estimate);
    EXPECT_EQ(rectOf(first), placed);
    EXPECT_EQ(layout().lineStorage().height(), height);
    harness.view->scrollToRange({first, 0}, true, true);
    EXPECT_GT(ink(take()), 2000);
}

TEST_F(LongWrappedLineView, ASelectionFarDownIsFilledAcrossItsRows)
{
    const TextOffset start = 1700004; // the spaces of a pattern
    harness.view->selectionManager()->setSelectedRanges({{start, 400}});
    harness.view->scrollToRange({start + 200, 0}, true, true);
    const QImage image = take();
    const QRgb fill = harness.view->selectionManager()->selectionBackgroundColor.rgb();
    for (const TextOffset offset : {start + 1, start + 201, start + 393})
        EXPECT_EQ(image.pixel(inView(offset, 4).toPoint()), fill) << offset;
    EXPECT_EQ(image.pixel(inView(start + 409, 4).toPoint()), qRgb(255, 255, 255));
}

TEST_F(LongWrappedLineView, EndOfDocumentShowsTheLastRowWithItsCaret)
{
    harness.view->selectionManager()->setSelectedRanges({{0, 0}});
    harness.press("Ctrl+End");
    EXPECT_EQ(caret(), length);
    const QImage image = take();
    const QRectF rect = rectOf(length);
    const QPointF shown = harness.view->viewportPoint(rect.topLeft());
    EXPECT_GE(shown.y(), 0);
    EXPECT_LE(shown.y() + rect.height(), harness.view->viewport()->height() + 0.5);
    EXPECT_EQ(image.pixel(QPointF(shown.x(), shown.y() + rect.height() / 2).toPoint()), qRgb(0, 0, 0));
    EXPECT_GT(ink(image), 2000);
    // The last row ends the document.
    EXPECT_NEAR(rect.bottom(), layout().lineStorage().height(), 0.5);
}

TEST_F(LongWrappedLineView, AnEditInTheMiddleKeepsTheTextAroundItRight)
{
    const TextOffset middle = 1500000;
    harness.view->selectionManager()->setSelectedRanges({{middle, 0}});
    harness.view->scrollToRange({middle, 0});
    harness.view->layoutIfNeeded();
    const std::size_t typeset = layout().typesetCount();
    harness.press("text:XY");
    // Only the block holding the key was wrapped again, not the line.
    EXPECT_EQ(layout().typesetCount(), typeset);
    EXPECT_EQ(caret(), middle + 2);
    EXPECT_EQ(harness.view->textStorage()->substring({middle - 2, 6}), u"  XYab");
    const QImage image = take();
    // The typed letters, the spaces before them and the word after are
    // drawn where their characters are.
    auto dark = [&](TextOffset offset) {
        const QRectF cell = rectOf(offset);
        const QPointF topLeft = harness.view->viewportPoint(cell.topLeft());
        int count = 0;
        for (int y = int(topLeft.y()) + 2; y < int(topLeft.y() + cell.height()) - 2; ++y)
            for (int x = int(topLeft.x()) + 1; x < int(topLeft.x() + cell.width()) - 1; ++x)
                count += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        return count;
    };
    EXPECT_GT(dark(middle), 0);
    EXPECT_GT(dark(middle + 1), 0);
    EXPECT_EQ(dark(middle - 1), 0);
    EXPECT_GT(dark(middle + 2), 0);
    EXPECT_EQ(dark(middle + 6), 0);
    // Every row still starts where the one before it ends, and far after
    // the edit a click finds the character the pattern puts there.
    const FragmentStorage &rows = layout().lineStorage().first()->data->lineFragments();
    EXPECT_EQ(rows.length(), length + 2);
    const TextOffset far = 2600002;
    harness.view->scrollToRange({far, 0}, true, true);
    const QImage later = take();
    const QPointF letter = inView(far + 1, 3);
    EXPECT_EQ(layout().textOffsetAtPoint(harness.view->documentPoint(letter)), far + 1);
    EXPECT_EQ(harness.view->textStorage()->substring({far, 4}), u"abcd");
    EXPECT_GT(ink(later), 2000);
}

} // namespace
} // namespace wordloom::testing

namespace wordloom::testing {
namespace {

// Text being composed inside a long line: the line is still read from the
// storage (no copy of its millions of units), the composed text underlined.
TEST(LongLineMarkedText, APreeditInsideALongLineIsLaidOverTheStorage)
{
    for (const bool wrap : {false, true}) {
        TextViewHarness harness(longLine(2000000), QSize(600, 400), wrap);
        const TextOffset at = 1000004;
        harness.view->selectionManager()->setSelectedRanges({{at, 0}});
        harness.view->scrollToRange({at, 0}, true, true);
        harness.view->layoutIfNeeded();
        QInputMethodEvent preedit(QStringLiteral("wxyz"), {});
        QApplication::sendEvent(harness.view.get(), &preedit);
        harness.view->layoutIfNeeded();
        EXPECT_EQ(harness.view->textStorage()->substring({at, 4}), u"wxyz") << wrap;
        const auto line = harness.view->layoutManager()->lineStorage().first();
        ASSERT_TRUE(line && line->data);
        const std::shared_ptr<DeferredLineText> &text = line->data->typesetter().deferredText();
        ASSERT_TRUE(text) << wrap;
        EXPECT_TRUE(text->readsStorage()) << wrap;
        const std::optional<AttributedText> composed = text->substring({at, 4});
        ASSERT_TRUE(composed) << wrap;
        ASSERT_EQ(composed->spans.size(), 1u) << wrap;
        EXPECT_EQ(composed->spans.front().range, TextRange(0, 4)) << wrap;
        EXPECT_EQ(composed->spans.front().attributes.underline, UnderlineStyle::single) << wrap;
        const std::optional<AttributedText> before = text->substring({at - 8, 8});
        ASSERT_TRUE(before);
        EXPECT_TRUE(before->spans.empty()) << wrap;
    }
}

} // namespace
} // namespace wordloom::testing

namespace wordloom::testing {
namespace {

// Keys inside a wrapped long line, whose caret band lies over every row of
// the line: a key paints the rows it wrapped again, from the row before
// its own down, not the screen; also where the rows never come back into
// step (words all alike, each row passing a word on to the next), which
// wraps on to the block's end but leaves the rows above as drawn. The
// screen then shows what a fresh render shows.
TEST_F(LongWrappedLineView, AKeyPaintsTheRowsItWrapsAgainNotTheScreen)
{
    struct Painted : QObject {
        int64_t pixels = 0;
        int top = std::numeric_limits<int>::max();
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                for (const QRect &rect : static_cast<QPaintEvent *>(event)->region()) {
                    pixels += int64_t(rect.width()) * rect.height();
                    top = std::min(top, rect.top());
                }
            return false;
        }
    } painted;
    const TextOffset middle = 1500000;
    harness.view->scrollToRange({middle, 0}, true, true);
    harness.view->selectionManager()->setSelectedRanges({{middle, 0}});
    harness.view->layoutIfNeeded();
    QApplication::processEvents();
    QWidget *surface = harness.view->documentSurface();
    surface->installEventFilter(&painted);
    const int64_t screen = int64_t(harness.view->viewport()->width()) * harness.view->viewport()->height();
    const FragmentStorage &rows = layout().lineStorage().first()->data->lineFragments();
    int small = 0;
    for (int i = 0; i < 6; ++i) {
        const TextOffset at = caret();
        const auto row = rows.getLine(at);
        ASSERT_TRUE(row);
        // The row before the key's, where the rows are wrapped again from.
        const double from = rectOf(row->index > 0 ? rows.getLineAtIndex(row->index - 1)->range.location : at).top();
        painted.pixels = 0;
        painted.top = std::numeric_limits<int>::max();
        harness.press("text:x");
        QApplication::processEvents();
        ASSERT_GT(painted.pixels, 0) << "key " << i + 1 << " drew its row";
        EXPECT_GE(surface->mapTo(harness.view->viewport(), QPoint(0, painted.top)).y(), harness.view->viewportPoint(QPointF(0, from)).y() - 2)
            << "key " << i + 1 << " painted rows above the ones it wrapped again";
        small += painted.pixels < screen / 4;
    }
    EXPECT_GE(small, 3) << "most keys bring the rows back into step within a row or two";
    harness.view->selectionManager()->removeCursors();
    QApplication::processEvents();
    const QImage shown = harness.view->window()->screen()->grabWindow(harness.view->window()->winId()).toImage();
    EXPECT_TRUE(shown == harness.view->window()->grab().toImage().convertToFormat(shown.format())) << "stale pixels on screen";
}

} // namespace
} // namespace wordloom::testing
