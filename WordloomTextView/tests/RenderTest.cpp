/*
 * Draws typeset lines into images in memory and reads pixels back to check glides, colours,
 * baselines, invisible characters and the content view's painting. The renderer tests share one
 * path: a Typesetter turns text into a line fragment, a LineFragmentRenderer draws it onto white,
 * and probes read chosen points of that image. One test compares whole images with Qt's own layout
 * of the same text instead. The content view tests at the end go through a layout manager, which
 * must be given the view before it lays out lines; two of them then grab the view onto white.
 */
#include "LayoutFixture.h"

#include "WordloomTextView/layout/Typesetter.h"
#include "WordloomTextView/render/InvisibleCharactersDelegate.h"
#include "WordloomTextView/render/LineFragmentRenderer.h"
#include "WordloomTextView/view/TextContentView.h"

#include <QImage>
#include <QPicture>
#include <QTextLayout>
#include <QPainter>

#include <gtest/gtest.h>

namespace wordloom {
namespace {

// A full block inks its whole cell, so a probe inside it reads solid colour whatever the font's
// letter shapes are.
constexpr char16_t kBlock = u'\u2588';

std::shared_ptr<LineFragment> typesetOne(const std::u16string &text, double multiplier = 1, TextOffset documentStart = 0)
{
    // The static list holds the typesetters until the program ends, so each one outlives the
    // fragment handed to the caller. It grows by one with every call.
    static std::vector<std::unique_ptr<Typesetter>> keep;
    keep.push_back(std::make_unique<Typesetter>());
    AttributedText attributed;
    attributed.text = text;
    DisplayData data;
    data.lineHeightMultiplier = multiplier;
    data.estimatedLineHeight = 19;
    keep.back()->typeset(attributed, {documentStart, TextOffset(text.size())}, data, std::nullopt, {});
    auto fragment = keep.back()->lineFragments.first()->data;
    fragment->documentRange = {documentStart, TextOffset(text.size())};
    return fragment;
}

// The image starts out white, so a pixel the renderer leaves alone reads as white. Probes must
// stay inside `size`, 200 by 60 unless the caller asks for more.
QImage render(LineFragmentRenderer &renderer, const LineFragment &fragment, double yPos = 0, QSize size = {200, 60})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.draw(fragment, painter, yPos);
    return image;
}

// Dark and white leave a gap between them: a half-covered edge pixel with a grey of 150 is
// neither, so a probe that lands on an edge fails both checks. That is why the tests probe a point
// or more away from edges.
bool isDark(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 100;
}
bool isWhite(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y)) > 245;
}
// Needs nearly full coverage: pure red on white passes, while red at half coverage gives about
// (255, 128, 128) and fails on green and blue.
bool isRed(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

// The content view paints no background of its own (the text view's shows
// through), so it is grabbed onto white.
QImage grabOnWhite(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // The flags name DrawChildren alone because the default ones also include
    // DrawWindowBackground, which would paint the widget's background over the white fill.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The unit of the x probes: cell i runs from i to i + 1 widths, so 1.5 widths is the middle of the
// second character. Tests with letters and spaces count on these being as wide as the block, as
// they are in a fixed-pitch font.
double cellWidth()
{
    return QFontMetricsF(resolvedFont(BaseTextAttributes{}, {})).horizontalAdvance(QChar(kBlock));
}

// `fragment` drawn in the middle of a glide: what lies right of `splitX`
// shifted by `offsetX` (all of it, with no split).
QImage renderedGliding(LineFragment &fragment, double offsetX, double splitX)
{
    fragment.glideOffsetX = offsetX;
    fragment.glideSplitX = splitX;
    LineFragmentRenderer renderer(nullptr, nullptr);
    return render(renderer, fragment);
}

TEST(RenderTest, GlideSplitDrawsTheTailShifted)
{
    const auto fragment = typesetOne(std::u16string(8, kBlock));
    const double cell = cellWidth();
    // The probe at 54 shows what stood at 42 before the shift, so the line has to reach well past
    // the split for the checks below to mean anything.
    ASSERT_GT(fragment->width, 60);
    const QImage image = renderedGliding(*fragment, 12, 40);
    const int y = int(fragment->scaledHeight / 2);
    EXPECT_TRUE(isDark(image, 35, y));
    // With a split at 40 and a shift of 12, the tail starts at 52 and the gap covers 40 to 52. The
    // loop stays a point inside both edges, where a pixel may be partly covered.
    for (int x = 41; x <= 51; ++x)
        EXPECT_TRUE(isWhite(image, x, y)) << "x " << x;
    EXPECT_TRUE(isDark(image, 54, y));
    EXPECT_TRUE(isDark(image, int(fragment->width + 12 - cell / 2), y));
    // The shifted tail ends at the width plus 12, so two points further on the image must be white
    // again.
    EXPECT_TRUE(isWhite(image, int(fragment->width + 14), y));
}

TEST(RenderTest, EachTypesettingDrawsTheColoursItWasGiven)
{
    // The same text typeset again and again as its colours change (a key,
    // then the colours of the reparse): each drawing shows the colours of
    // its own attributes and base, never a format made for an earlier one.
    constexpr Rgba kRed = 0xffff0000, kBlue = 0xff0000ff, kGreen = 0xff00ff00;
    struct Pass {
        const char *what;
        std::optional<Rgba> head, tail;
        Rgba base;
        bool boldTail;
    };
    // The order matters, since each pass differs from the one before in a detail that a reused
    // format would get wrong. Passes three and four have equal spans and differ only in the base,
    // so the tail must turn from green to blue. The last pass repeats the first after others have
    // come between.
    const std::vector<Pass> passes{
        {"red then blue", kRed, kBlue, 0xff000000, false},
        {"swapped", kBlue, kRed, 0xff000000, false},
        {"the tail in the base colour", kRed, std::nullopt, kGreen, false},
        {"the same with another base", kRed, std::nullopt, kBlue, false},
        {"a bold tail in the base colour", std::nullopt, std::nullopt, kRed, true},
        {"red then blue again", kRed, kBlue, 0xff000000, false},
    };
    const double cell = cellWidth();
    for (const Pass &pass : passes) {
        AttributedText attributed;
        attributed.text = std::u16string(8, kBlock);
        attributed.base.foreground = pass.base;
        TextAttributes head, tail;
        head.foreground = pass.head;
        tail.foreground = pass.tail;
        if (pass.boldTail)
            tail.font = TextFont{{}, 0, true, false, 0};
        attributed.spans = {{{0, 4}, head}, {{4, 4}, tail}};
        // Each pass has a typesetter of its own, so a format left over from an earlier pass could
        // only come from state shared between typesetters.
        Typesetter typesetter;
        DisplayData data;
        data.estimatedLineHeight = 19;
        typesetter.typeset(attributed, {0, 8}, data, std::nullopt, {});
        auto fragment = typesetter.lineFragments.first()->data;
        fragment->documentRange = {0, 8};
        LineFragmentRenderer renderer(nullptr, nullptr);
        const QImage image = render(renderer, *fragment);
        const int y = int(fragment->scaledHeight / 2);
        // The probes sit in the second and the seventh block, well away from the colour change
        // after the fourth. Coverage is full there, so the colours can be compared exactly; a span
        // without a colour must show the base.
        EXPECT_EQ(image.pixel(int(1.5 * cell), y), QColor::fromRgba(pass.head.value_or(pass.base)).rgb()) << pass.what;
        EXPECT_EQ(image.pixel(int(6.5 * cell), y), QColor::fromRgba(pass.tail.value_or(pass.base)).rgb()) << pass.what;
    }
}

TEST(RenderTest, ALineDrawsAsItsLayoutDrawsItAndAFewPointsOfItDrawOnlyTheGlyphsThere)
{
    // A line of code in several colours, a bold word among them, ending in
    // a long comment (a run of one colour).
    constexpr Rgba kRed = 0xffc00000, kBlue = 0xff0000c0;
    AttributedText attributed;
    attributed.text = u"    total = compute_the_total(first_value, 42)  # the sum of the first value and the answer";
    attributed.base.foreground = 0xff000000;
    TextAttributes keyword, call, number, comment;
    keyword.foreground = kBlue;
    keyword.font = TextFont{{}, 0, true, false, 0};
    call.foreground = kRed;
    number.foreground = kBlue;
    comment.foreground = 0xff808080;
    const std::u16string &text = attributed.text;
    // Finds the first occurrence, so "total" gives 4, the word on its own, and not the end of the
    // call's name. A word missing from the text would give a meaningless offset.
    const auto at = [&](std::u16string_view word) { return TextOffset(text.find(word)); };
    attributed.spans = {{{at(u"total"), 5}, keyword}, {{at(u"compute"), 17}, call}, {{at(u"42"), 2}, number}, {{at(u"#"), TextOffset(text.size()) - at(u"#")}, comment}};
    Typesetter typesetter;
    DisplayData data;
    data.estimatedLineHeight = 19;
    typesetter.typeset(attributed, {0, TextOffset(text.size())}, data, std::nullopt, {});
    const auto fragment = typesetter.lineFragments.first()->data;
    fragment->documentRange = {0, TextOffset(text.size())};
    LineFragmentRenderer renderer(nullptr, nullptr);
    const QSize size(int(fragment->width) + 20, int(fragment->scaledHeight) + 10);
    const QImage drawn = render(renderer, *fragment, 0, size);

    // Qt's own layout of the same text and formats, drawn where the
    // renderer puts the line's baseline.
    QTextLayout layout(QString::fromStdU16String(text), resolvedFont(attributed.base, {}));
    QList<QTextLayout::FormatRange> formats;
    // End of the text that already has a format. Spans must come in ascending order, as the
    // stretch between this and the next span gets the base format: the first span starts at 4, so
    // 0 to 4 is filled first; "total" ends at 9 and the call starts at 12, so 9 to 12 follows.
    // Nothing is filled after the last span, which runs to the end of the text.
    TextOffset covered = 0;
    const auto format = [&](TextOffset start, TextOffset length, const TextAttributes &attributes) {
        QTextLayout::FormatRange range;
        range.start = int(start);
        range.length = int(length);
        range.format.setFont(resolvedFont(attributed.base, attributes));
        range.format.setForeground(QColor::fromRgba(attributes.foreground.value_or(attributed.base.foreground)));
        formats.push_back(range);
        covered = start + length;
    };
    for (const auto &[range, attributes] : attributed.spans) {
        if (range.location > covered)
            format(covered, range.location - covered, {});
        format(range.location, range.length, attributes);
    }
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(4 * QFontMetricsF(resolvedFont(attributed.base, {})).horizontalAdvance(QLatin1Char(' ')));
    layout.setTextOption(option);
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // One column more than the text has characters, so that the whole text stays on this single
    // line.
    line.setNumColumns(int(text.size()) + 1);
    layout.endLayout();
    QImage expected(size, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        // Qt places a line by its top, so the ascent is taken off the baseline, which is rounded
        // to a whole point first. The images are compared pixel by pixel, so a fraction of a point
        // here would already make them differ.
        layout.draw(&painter, QPointF(0, std::round(fragment->height - fragment->descent) - line.ascent()));
    }
    EXPECT_TRUE(drawn == expected) << "the line drawn as Qt's layout draws it";

    // A few points at the line's end, as a key there repaints them: the
    // same pixels there, and only the glyphs near them are drawn.
    const QRect band(int(fragment->width) - 12, 0, 16, size.height());
    QImage clipped(size, QImage::Format_ARGB32_Premultiplied);
    clipped.fill(Qt::white);
    {
        QPainter painter(&clipped);
        painter.setClipRect(band);
        renderer.draw(*fragment, painter, 0);
    }
    const auto inked = [](const QImage &image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qGray(image.pixel(x, y)) < 200;
        return count;
    };
    // Without ink in the band, the comparison below would pass on two white strips.
    ASSERT_GT(inked(drawn.copy(band)), 0) << "the band holds the comment's last letters";
    EXPECT_TRUE(clipped.copy(band) == drawn.copy(band)) << "a clipped draw shows what the whole draw shows there";
    // Measures how much is drawn by recording the painter's commands in a QPicture and taking the
    // size of the recording in bytes. The painter is ended before the size is read so that the
    // recording is complete.
    const auto recorded = [&](std::optional<QRect> clip) {
        QPicture picture;
        QPainter painter(&picture);
        if (clip)
            painter.setClipRect(*clip);
        renderer.draw(*fragment, painter, 0);
        painter.end();
        return picture.size();
    };
    EXPECT_LT(recorded(band), recorded(std::nullopt) / 4) << "the glyphs outside the clip are drawn too";
}

TEST(RenderTest, GlideWithoutSplitIsDrawnOnceInPlace)
{
    const auto fragment = typesetOne(std::u16string(8, kBlock));
    // A split of 0 with an offset of 12 must leave the line where it is: a shifted drawing would
    // leave x = 3 white and put ink at the width plus 4.
    const QImage image = renderedGliding(*fragment, 12, 0);
    const int y = int(fragment->scaledHeight / 2);
    EXPECT_TRUE(isDark(image, 3, y));
    EXPECT_TRUE(isDark(image, 45, y));
    EXPECT_TRUE(isWhite(image, int(fragment->width + 4), y));
}

TEST(RenderTest, ScaledRowsCentreTheTextOnWholePoints)
{
    const auto plain = typesetOne(std::u16string(1, kBlock), 1);
    const auto scaled = typesetOne(std::u16string(1, kBlock), 1.5);
    LineFragmentRenderer renderer(nullptr, nullptr);
    auto firstInkRow = [&](const LineFragment &fragment) {
        const QImage image = render(renderer, fragment);
        for (int y = 0; y < image.height(); ++y) {
            if (isDark(image, 4, y))
                return y;
        }
        return -1;
    };
    const double baseline = plain->height - plain->descent;
    const double extra = (scaled->scaledHeight - scaled->height) * 0.5;
    // The two baselines are rounded separately, which is not the same as rounding the extra space.
    // With a baseline of 14.6 and 4.75 extra, the rows are 15 and 19, a difference of 4, while
    // 4.75 alone would round to 5.
    EXPECT_EQ(firstInkRow(*scaled) - firstInkRow(*plain), int(std::round(baseline + extra) - std::round(baseline)));
}

// Treats spaces and zero-width spaces as invisibles and answers with the same style for each, or
// none while `style` is unset. It also counts how often the renderer asks whether to clear its
// cache, and always declines.
class Invisibles final : public InvisibleCharactersDelegate {
public:
    std::optional<InvisibleCharacterStyle> style;
    int clearQuestions = 0;
    bool isTriggerCharacter(char16_t unit) const override { return unit == u' ' || unit == u'\u200B'; }
    bool invisibleStyleShouldClearCache() override
    {
        ++clearQuestions;
        return false;
    }
    std::optional<InvisibleCharacterStyle> invisibleStyle(char16_t, TextRange, TextRange) override { return style; }
};

// A line of text typeset alone, its invisibles to be drawn in `style`.
struct LineWithInvisibles {
    // Must stay declared before `fragment`, whose initializer reads the storage's text: members
    // are initialized in the order of declaration. Renderers are given pointers to the storage and
    // the delegate, so the line has to outlive them.
    TextStorage storage;
    std::shared_ptr<LineFragment> fragment = typesetOne(storage.string());
    Invisibles invisibles;
    LineWithInvisibles(const std::u16string &text, InvisibleCharacterStyle style) : storage(text) { invisibles.style = std::move(style); }
};

TEST(RenderTest, EmphasizedInvisiblesFillTheirBox)
{
    LineWithInvisibles line(u"a b", InvisibleCharacterStyle::emphasize(QColor(255, 0, 0)));
    LineFragmentRenderer renderer(&line.storage, &line.invisibles);
    const QImage image = render(renderer, *line.fragment);
    const double cell = cellWidth();
    EXPECT_TRUE(isRed(image.pixel(int(cell * 1.5), 2)));
    EXPECT_FALSE(isRed(image.pixel(int(cell * 0.5), 2)));
    EXPECT_FALSE(isRed(image.pixel(int(cell * 2.5), 2)));
    // One draw puts the question about the cache once.
    EXPECT_EQ(line.invisibles.clearQuestions, 1);
}

TEST(RenderTest, ZeroWidthInvisibleGetsAFourPointBar)
{
    LineWithInvisibles line(u"a\u200Bb", InvisibleCharacterStyle::emphasize(QColor(255, 0, 0)));
    LineFragmentRenderer renderer(&line.storage, &line.invisibles);
    const QImage image = render(renderer, *line.fragment);
    // The character has no width of its own, so the bar is centred on its position and covers x -
    // 2 to x + 2. The probes at -1.5 and +1 fall inside it, those at -3 and +3 outside.
    const double x = line.fragment->characterXPosition(1);
    EXPECT_TRUE(isRed(image.pixel(int(x - 1.5), 2)));
    EXPECT_TRUE(isRed(image.pixel(int(x + 1), 2)));
    EXPECT_FALSE(isRed(image.pixel(int(x + 3), 2)));
    EXPECT_FALSE(isRed(image.pixel(int(x - 3), 2)));
}

TEST(RenderTest, ReplacedInvisiblesDrawTheirGlyphOnce)
{
    QFont font = resolvedFont(BaseTextAttributes{}, {});
    LineWithInvisibles line(u"a b c", InvisibleCharacterStyle::replace(std::u16string(1, kBlock), QColor(0, 0, 255), font));
    LineFragmentRenderer renderer(&line.storage, &line.invisibles);
    const QImage image = render(renderer, *line.fragment);
    const int y = int(line.fragment->scaledHeight / 2);
    const double cell = cellWidth();
    auto isBlue = [&](int x) { return qBlue(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) < 60; };
    EXPECT_TRUE(isBlue(int(cell * 1.5)));
    EXPECT_TRUE(isBlue(int(cell * 3.5)));
    EXPECT_FALSE(isBlue(int(cell * 2.5)));
    // Both spaces are drawn, yet they share a single cache entry because their replacement is the
    // same.
    EXPECT_EQ(renderer.cachedReplacementCount(), 1u);

    // Without a text storage nothing is drawn and the cache stays empty.
    LineFragmentRenderer bare(nullptr, &line.invisibles);
    const QImage plain = render(bare, *line.fragment);
    // Equal blue and red mean white or grey; a blue block would give 255 against 0.
    EXPECT_EQ(qBlue(plain.pixel(int(cell * 1.5), y)), qRed(plain.pixel(int(cell * 1.5), y)));
    EXPECT_EQ(bare.cachedReplacementCount(), 0u);
}

TEST(TextContentViewTest, PaintsTheLaidOutFragments)
{
    testing::LayoutFixture f(std::u16string(4, kBlock) + u"\n\n" + std::u16string(2, kBlock));
    TextContentView content;
    content.resize(300, 200);
    f.manager->setFragmentView(&content);
    f.manager->layoutLines(QRectF(0, 0, 300, 200));
    QImage image = grabOnWhite(content);
    const double height = f.lineHeight();
    const double cell = cellWidth();
    const int row0 = int(height / 2);
    // Row 1 is the empty line, so the second run of blocks is expected in row 2, two line heights
    // down.
    const int row2 = int(2 * height + height / 2);
    EXPECT_TRUE(isDark(image, int(cell * 3.5), row0));
    EXPECT_TRUE(isWhite(image, int(cell * 5), row0));
    EXPECT_TRUE(isWhite(image, int(cell * 0.5), int(height + height / 2)));
    EXPECT_TRUE(isDark(image, int(cell * 1.5), row2));
    EXPECT_TRUE(isWhite(image, int(cell * 2.5), row2));

    // The text after the second block just moved 10 points left: it is
    // drawn 10 points right of its place and glides back.
    EXPECT_EQ(f.manager->startFragmentGlide(0, 2, -10), 10);
    image = grabOnWhite(content);
    // Offset 2 is where the moved text begins: the first two blocks stay, a gap of 10 points opens
    // after them, and the line now ends at 4 cells plus 10. The image has to be grabbed right
    // after the start, while the shift is still whole.
    EXPECT_TRUE(isDark(image, int(cell * 1.5), row0));
    EXPECT_TRUE(isWhite(image, int(cell * 2 + 5), row0));
    EXPECT_TRUE(isDark(image, int(cell * 4 + 8), row0));
}

TEST(TextContentViewTest, ParkedViewsAreNotPainted)
{
    testing::LayoutFixture f(std::u16string(3, kBlock));
    TextContentView content;
    content.resize(200, 100);
    f.manager->setFragmentView(&content);
    f.manager->layoutLines(QRectF(0, 0, 200, 100));
    // Makes sure that there was a view to paint before the text is removed; otherwise the white
    // pixel below would prove nothing.
    ASSERT_EQ(content.fragmentViews().size(), 1u);
    f.storage.replaceCharacters({0, 3}, u"");
    f.manager->layoutLines(QRectF(0, 0, 200, 100));
    const QImage image = grabOnWhite(content);
    // The probe is the middle of the second block's old place, which would be dark if the view
    // from the first layout were still painted.
    EXPECT_TRUE(isWhite(image, int(cellWidth() * 1.5), int(f.lineHeight() / 2)));
}

TEST(TextContentViewTest, LetsClicksThroughAndReportsInvalidations)
{
    QWidget textView;
    textView.resize(200, 100);
    // Owned by `textView`, which deletes its children when it goes out of scope.
    auto *content = new TextContentView(&textView);
    content->resize(200, 100);
    // childAt skips children that are transparent for mouse events, so a null result means the
    // point belongs to the text view itself.
    EXPECT_EQ(textView.childAt(10, 10), nullptr);
    EXPECT_TRUE(content->testAttribute(Qt::WA_TransparentForMouseEvents));

    std::vector<QRectF> reported;
    TextContentDirtyProbe::onDirty = [&](const QRectF &rect, const std::vector<void *> &stack) {
        reported.push_back(rect);
        EXPECT_FALSE(stack.empty());
    };
    content->setNeedsDisplayInRect(QRectF(1, 2, 3, 4));
    content->setNeedsDisplay(true);
    content->setNeedsDisplay(false);
    // The hook is static and captures `reported` by reference, so it has to be cleared before the
    // test returns. The call after this also shows that nothing is reported without a hook.
    TextContentDirtyProbe::onDirty = nullptr;
    content->setNeedsDisplayInRect(QRectF(1, 2, 3, 4));
    // Four calls give two reports: the rectangle as passed, and the view's whole area for
    // setNeedsDisplay(true). Passing false reports nothing.
    EXPECT_EQ(reported, (std::vector<QRectF>{QRectF(1, 2, 3, 4), QRectF(0, 0, 200, 100)}));
}

} // namespace
} // namespace wordloom
