#include "richtext/RichTextLayout.h"
#include "richtext/RichTextFonts.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

#include <gtest/gtest.h>

using namespace tamb;

namespace {

TextAttributes inFont(const QFont &font, QColor color = Qt::black)
{
    TextAttributes attributes;
    attributes.font = font;
    attributes.foreground = color;
    return attributes;
}

std::shared_ptr<const ParagraphStyle> styled(const std::function<void(ParagraphStyle &)> &change)
{
    auto style = std::make_shared<ParagraphStyle>();
    change(*style);
    return style;
}

AttrString withStyle(AttrString text, const std::shared_ptr<const ParagraphStyle> &style)
{
    text.modify({0, text.length()}, [&](TextAttributes &a) { a.paragraphStyle = style; });
    return text;
}

QImage paint(const RichTextLayout &layout, QSize size, bool dark = false, QPointF origin = {})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(dark ? Qt::black : Qt::white);
    QPainter painter(&image);
    layout.draw(painter, origin);
    painter.end();
    return image;
}

// The rows and columns that hold any pixel other than the background.
QRect inkBounds(const QImage &image, QRgb background)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

const QFont &body()
{
    static const QFont font = systemFont(14);
    return font;
}

TEST(RichTextLayout, EmptyTextHasNoLinesAndNoHeight)
{
    RichTextLayout layout(AttrString(), 200);
    EXPECT_EQ(layout.height(), 0);
    EXPECT_TRUE(layout.lineFragments().empty());
    EXPECT_EQ(layout.glyphHitAtPoint({10, 10}), std::nullopt);
    EXPECT_EQ(layout.indexAtPoint({10, 10}), 0);
}

TEST(RichTextLayout, ParagraphsStackTheirLinesAndSpacing)
{
    const double line = cachedDefaultLineHeight(body());
    AttrString text = withStyle(AttrString("first\n", inFont(body())), styled([](ParagraphStyle &s) { s.paragraphSpacing = 7; }));
    text.append(withStyle(AttrString("second", inFont(body())), styled([](ParagraphStyle &s) {
                              s.paragraphSpacingBefore = 3;
                              s.lineHeightMultiple = 1.5;
                              s.paragraphSpacing = 100; // the last paragraph ends no line: no spacing after it
                          })));
    RichTextLayout layout(text, 300);
    const auto &lines = layout.lineFragments();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0].usedRect.top(), 0, 1e-9);
    EXPECT_NEAR(lines[0].usedRect.height(), line, 1e-6);
    EXPECT_EQ(lines[0].range, (AttrString::Range{0, 6}));
    EXPECT_NEAR(lines[1].usedRect.top(), line + 7 + 3, 1e-6);
    EXPECT_NEAR(lines[1].usedRect.height(), line * 1.5, 1e-6);
    EXPECT_NEAR(layout.height(), line + 7 + 3 + line * 1.5, 1e-6);
    // The taller line's extra room is above its text.
    const QFontMetricsF metrics(body());
    EXPECT_NEAR(lines[1].baseline - lines[1].usedRect.top(), line * 0.5 + metrics.ascent(), 0.5);
    // The boxes cover the spacing: the first reaches the second's box.
    EXPECT_NEAR(lines[0].rect.bottom(), lines[1].rect.top(), 1e-9);
}

TEST(RichTextLayout, LinesWrapAtTheIndentsAndHonourTheLimits)
{
    const double line = cachedDefaultLineHeight(body());
    const auto style = styled([](ParagraphStyle &s) {
        s.firstLineHeadIndent = 5;
        s.headIndent = 30;
        s.lineHeightMultiple = 3;
        s.maximumLineHeight = 20;
        s.minimumLineHeight = 19;
    });
    RichTextLayout layout(withStyle(AttrString("one two three four five six seven eight nine ten", inFont(body())), style), 120);
    const auto &lines = layout.lineFragments();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NEAR(lines[0].usedRect.left(), 5, 1e-9);
    EXPECT_NEAR(lines[1].usedRect.left(), 30, 1e-9);
    for (const auto &fragment : lines) {
        EXPECT_LE(fragment.usedRect.right(), 120.01);
        EXPECT_NEAR(fragment.usedRect.height(), std::clamp(line * 3, 19.0, 20.0), 1e-9);
    }
    // The ranges cover the text, in order and without gaps.
    qsizetype next = 0;
    for (const auto &fragment : lines) {
        EXPECT_EQ(fragment.range.location, next);
        next = fragment.range.end();
    }
    EXPECT_EQ(next, layout.text().length());
}

TEST(RichTextLayout, AlignmentPlacesLinesInTheirColumn)
{
    for (const auto &[alignment, expectLeft] : std::vector<std::pair<TextAlignment, bool>>{{TextAlignment::Left, true},
                                                                                         {TextAlignment::Center, false},
                                                                                         {TextAlignment::Right, false}}) {
        RichTextLayout layout(withStyle(AttrString("word", inFont(body())), styled([a = alignment](ParagraphStyle &s) { s.alignment = a; })), 200);
        const QRectF used = layout.lineFragments().at(0).usedRect;
        if (expectLeft) EXPECT_NEAR(used.left(), 0, 1e-9);
        else if (alignment == TextAlignment::Center) EXPECT_NEAR(used.center().x(), 100, 0.5);
        else EXPECT_NEAR(used.right(), 200, 0.5);
    }
}

TEST(RichTextLayout, TabStopsCountFromTheTextsLeftEdge)
{
    const auto style = styled([](ParagraphStyle &s) {
        s.headIndent = 21;
        s.tabStops = {21};
    });
    RichTextLayout layout(withStyle(AttrString("x\tlabel", inFont(body())), style), 300);
    const auto rects = layout.rangeRects({2, 1});
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects[0].left(), 21, 0.5);
}

TEST(RichTextLayout, LineSeparatorsBreakLinesInsideAParagraph)
{
    const auto style = styled([](ParagraphStyle &s) {
        s.firstLineHeadIndent = 2;
        s.headIndent = 9;
    });
    RichTextLayout layout(withStyle(AttrString(QStringLiteral("ab\u2028cd"), inFont(body())), style), 300);
    const auto &lines = layout.lineFragments();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].paragraph, lines[1].paragraph);
    EXPECT_NEAR(lines[1].usedRect.left(), 9, 1e-9);
}

// Lines as Qt's word-or-anywhere wrapping breaks the same text: start
// and length of each.
std::vector<std::pair<int, int>> wordWrappedLines(const QString &text, const QFont &font, double width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<std::pair<int, int>> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.push_back({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    return lines;
}

TEST(RichTextLayout, LongUnbreakableStretchesBreakAsWordWrappingBreaksThem)
{
    // Stretches with no break longer than a line, among words, spaces,
    // URLs, ideographs and a soft hyphen, at widths from one point (a
    // table's narrowest column) to far wider than the text: every line
    // starts and ends where word wrapping puts it.
    std::vector<QString> texts = {QString(5000, u']')};
    texts.push_back(QStringLiteral("see ") + QString(900, u']') + QStringLiteral(" then ") + QString(700, u'x') + QStringLiteral("­tail ")
                    + QStringLiteral("https://e.io/") + QString(400, u'q') + QStringLiteral("?a=b done"));
    QString mixed;
    for (int k = 0; mixed.size() < 6000; ++k) {
        switch (k % 5) {
        case 0: mixed += QStringLiteral("word%1 ").arg(k); break;
        case 1: mixed += QString(150 + 37 * (k % 11), QLatin1Char("]x-/.("[k % 6])); break;
        case 2: mixed += QStringLiteral("  "); break;
        case 3: mixed += QString(250, QChar(char16_t(0x4E00 + k % 40))); break;
        default: mixed += QStringLiteral("(https://e.io/") + QString(300, u'p') + QStringLiteral(")] "); break;
        }
    }
    texts.push_back(mixed);
    // A stretch narrower than a wide line, words after it on that line.
    QString narrow;
    for (int k = 0; k < 12; ++k) narrow += QString(220, u'.') + QStringLiteral(" alpha beta gamma delta epsilon zeta eta theta iota kappa ");
    texts.push_back(narrow);
    for (const QString &text : texts) {
        for (const double width : {1.0, 37.0, 300.0, 720.0, 1500.0, 2500.0, 1e6}) {
            SCOPED_TRACE(::testing::Message() << "width " << width << ", " << text.size() << " characters");
            RichTextLayout layout(AttrString(text, inFont(body())), width);
            std::vector<std::pair<int, int>> lines;
            for (const auto &fragment : layout.lineFragments()) lines.push_back({int(fragment.range.location), int(fragment.range.length)});
            EXPECT_EQ(lines, wordWrappedLines(text, body(), width));
        }
    }
}

TEST(RichTextLayout, AParagraphTakesItsDirectionFromItsFirstStrongCharacter)
{
    // Hebrew first: the paragraph runs right to left, the Latin word at its
    // left; Latin first: the other way round.
    RichTextLayout hebrewFirst(AttrString(QStringLiteral("\u05E9\u05DC\u05D5\u05DD abc"), inFont(body())), 400);
    const auto hebrew = hebrewFirst.rangeRects({0, 1}), latin = hebrewFirst.rangeRects({5, 1});
    ASSERT_EQ(hebrew.size(), 1u);
    ASSERT_EQ(latin.size(), 1u);
    EXPECT_LT(latin[0].right(), hebrew[0].left());
    RichTextLayout latinFirst(AttrString(QStringLiteral("abc \u05E9\u05DC\u05D5\u05DD"), inFont(body())), 400);
    const auto a = latinFirst.rangeRects({0, 1}), shin = latinFirst.rangeRects({4, 1});
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(shin.size(), 1u);
    EXPECT_LT(a[0].right(), shin[0].left());
}

TEST(RichTextLayout, HeightEqualsInk)
{
    // Descenders on the last line, a tall first line: all the ink lies
    // inside the measured height, and reaches close to its bottom.
    AttrString text("Tall\n", inFont(systemFont(30)));
    text.append("gjpqy", inFont(body()));
    RichTextLayout layout(text, 200);
    const double height = layout.height();
    const QImage image = paint(layout, QSize(200, int(std::ceil(height)) + 20));
    const QRect ink = inkBounds(image, qRgb(255, 255, 255));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.bottom(), height);
    EXPECT_GE(ink.bottom(), height - QFontMetricsF(body()).descent() - QFontMetricsF(body()).leading() - 2);
}

TEST(RichTextLayout, ColoursResolveForTheAppearance)
{
    AttrString text("\u2588\u2588\u2588", inFont(systemFont(20), Qt::black));
    text.modify({0, 3}, [](TextAttributes &a) {
        a.foreground = RichColor(makeAppearanceColor("test", QColor(255, 0, 0), QColor(0, 0, 255)));
    });
    RichTextLayout layout(text, 200);
    const auto inked = [&](bool dark) {
        layout.setDark(dark);
        const QImage image = paint(layout, QSize(200, 40), dark);
        const QRect ink = inkBounds(image, dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        return QColor(image.pixel(ink.center()));
    };
    EXPECT_EQ(inked(false), QColor(255, 0, 0));
    EXPECT_EQ(inked(true), QColor(0, 0, 255));
}

TEST(RichTextLayout, StrikesTakeTheirOwnColour)
{
    TextAttributes attributes = inFont(systemFont(20), QColor(0, 0, 0, 0));
    attributes.strikethrough = 1;
    attributes.strikethroughColor = QColor(0, 160, 0);
    RichTextLayout layout(AttrString("strike", attributes), 300);
    const QImage image = paint(layout, QSize(300, 40));
    const QRect ink = inkBounds(image, qRgb(255, 255, 255));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_EQ(QColor(image.pixel(ink.center().x(), ink.top())).green(), 160);
    const QRectF text = layout.rangeRects({0, 6}).at(0);
    EXPECT_NEAR(ink.left(), text.left(), 1.5);
    EXPECT_NEAR(ink.right(), text.right(), 1.5);
}

// A cell that fills its frame, so its place shows in pixels.
class FilledBlock final : public TextBlock {
public:
    FilledBlock(std::shared_ptr<const TextTable> table, int row, int column, QColor fill)
        : TextBlock(std::move(table), row, 1, column, 1), m_fill(fill)
    {
        for (const RectEdge edge : {RectEdge::MinX, RectEdge::MaxX, RectEdge::MinY, RectEdge::MaxY}) setPadding(edge, 4);
        setBorder(RectEdge::MaxX, 1);
        setBorder(RectEdge::MaxY, 1);
    }
    void drawBackground(QPainter &painter, const QRectF &frame, const DrawContext &context) const override
    {
        frames.push_back(frame);
        lastContext = context;
        painter.fillRect(frame, m_fill);
    }
    mutable std::vector<QRectF> frames;
    mutable DrawContext lastContext;

private:
    QColor m_fill;
};

AttrString tableText(const std::shared_ptr<const TextTable> &table, const std::vector<std::vector<QString>> &rows,
                     std::vector<std::shared_ptr<FilledBlock>> *blocks = nullptr)
{
    AttrString out;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            auto block = std::make_shared<FilledBlock>(table, int(r), int(c), c % 2 ? QColor(200, 200, 255) : QColor(255, 200, 200));
            if (blocks) blocks->push_back(block);
            const auto style = styled([&](ParagraphStyle &s) { s.textBlocks = {block}; });
            out.append(withStyle(AttrString(rows[r][c] + "\n", inFont(body())), style));
        }
    return out;
}

TEST(RichTextLayout, TablesFillTheWidthWithColumnsAfterTheirContent)
{
    auto table = std::make_shared<TextTable>();
    table->columns = 2;
    table->marginMinX = 12;
    std::vector<std::shared_ptr<FilledBlock>> blocks;
    AttrString text("before\n", inFont(body()));
    text.append(tableText(table, {{"a", "bb"}, {"a much longer cell", "c"}}, &blocks));
    text.append(AttrString("after", inFont(body())));
    RichTextLayout layout(text, 400);
    const auto &cells = layout.cells();
    ASSERT_EQ(cells.size(), 4u);
    const QFontMetricsF metrics(body());
    const double line = cachedDefaultLineHeight(body());
    // Columns: what their widest cell needs (padding and border added),
    // and the room left shared in that proportion, from the margin to the
    // text's right edge.
    const double first = std::ceil(metrics.horizontalAdvance("a much longer cell")) + 9;
    const double second = std::ceil(metrics.horizontalAdvance("bb")) + 9;
    const double extra = 400 - 12 - first - second;
    EXPECT_NEAR(cells[0].frame.left(), 12, 1e-9);
    EXPECT_NEAR(cells[0].frame.width(), first + extra * first / (first + second), 0.01);
    EXPECT_NEAR(cells[1].frame.width(), second + extra * second / (first + second), 0.01);
    EXPECT_NEAR(cells[1].frame.right(), 400, 1e-6);
    EXPECT_NEAR(cells[1].frame.left(), cells[0].frame.right(), 1e-9);
    EXPECT_NEAR(cells[2].frame.top(), cells[0].frame.bottom(), 1e-9);
    EXPECT_NEAR(cells[0].frame.height(), line + 9, 1e-6);
    EXPECT_NEAR(cells[0].frame.top(), line, 1e-6);
    // The text after the table starts below it.
    EXPECT_NEAR(layout.lineFragments().back().usedRect.top(), cells[3].frame.bottom(), 1e-6);
    // Cell text sits inside its padding.
    const auto &fragments = layout.lineFragments();
    EXPECT_NEAR(fragments[1].usedRect.left(), 12 + 4, 1e-9);
    EXPECT_NEAR(fragments[1].usedRect.top(), cells[0].frame.top() + 4, 1e-6);

    // Drawn: every cell paints its frame, told the text's column.
    const QImage image = paint(layout, QSize(410, int(layout.height()) + 4));
    EXPECT_EQ(QColor(image.pixel(int(cells[1].frame.right()) - 2, int(cells[1].frame.center().y()))), QColor(200, 200, 255));
    EXPECT_EQ(image.pixel(int(cells[1].frame.right()) + 3, int(cells[1].frame.center().y())), qRgb(255, 255, 255));
    ASSERT_EQ(blocks[1]->frames.size(), 1u);
    ASSERT_TRUE(blocks[1]->lastContext.container.has_value());
    EXPECT_EQ(blocks[1]->lastContext.container->width, 400);
}

TEST(RichTextLayout, TablesTooWideShrinkTheirColumnsToTheWidth)
{
    auto table = std::make_shared<TextTable>();
    table->columns = 2;
    const QString words = "many words that wrap inside this cell when it is narrow";
    RichTextLayout layout(tableText(table, {{words, words}}), 200);
    const auto &cells = layout.cells();
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_NEAR(cells[1].frame.right(), 200, 0.01);
    EXPECT_GT(layout.lineFragments().size(), 4u);
    for (const auto &fragment : layout.lineFragments()) EXPECT_LE(fragment.usedRect.right(), 200.01);
}

TEST(RichTextLayout, AttachmentsTakeTheirRoomRaiseTheLineAndDrawThemselves)
{
    std::vector<QRectF> drawn;
    auto attachment = std::make_shared<TextAttachment>();
    attachment->bounds = QRectF(0, -4, 60, 50);
    attachment->description = "60x50";
    attachment->draw = [&](QPainter &painter, const QRectF &rect, bool) {
        drawn.push_back(rect);
        painter.fillRect(rect, QColor(0, 128, 0));
    };
    AttrString text("ab", inFont(body()));
    TextAttributes object = inFont(body());
    object.attachment = attachment;
    text.append(QStringLiteral("\uFFFC"), object);
    text.append("cd", inFont(body()));
    RichTextLayout layout(text, 400);
    const auto &lines = layout.lineFragments();
    ASSERT_EQ(lines.size(), 1u);
    const QFontMetricsF metrics(body());
    EXPECT_NEAR(lines[0].usedRect.height(), std::max(50 - 4 + 4 + 0.0, 50.0 - 4 + std::max(4.0, metrics.descent())), 0.01);
    const auto rects = layout.rangeRects({2, 1});
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects[0].width(), 60, 0.05);
    ASSERT_EQ(layout.attachments().size(), 1u);
    const QRectF where = layout.attachments()[0].rect;
    EXPECT_NEAR(where.left(), metrics.horizontalAdvance("ab"), 0.5);
    EXPECT_NEAR(where.bottom(), lines[0].baseline + 4, 1e-6);
    EXPECT_NEAR(where.top(), lines[0].usedRect.top(), 1e-6);

    const QImage image = paint(layout, QSize(400, int(layout.height()) + 2), false, QPointF(0, 1));
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(QColor(image.pixel(int(where.center().x()), int(where.center().y()) + 1)), QColor(0, 128, 0));
    // Without its picture the object leaves no ink: the character that
    // stands in for it in the line is not drawn.
    attachment->draw = nullptr;
    const QImage bare = paint(layout, QSize(400, int(layout.height()) + 2), false, QPointF(0, 1));
    for (int y = int(where.top()) + 1; y < int(where.bottom()); ++y)
        for (int x = int(where.left()) + 1; x < int(where.right()) - 1; ++x) ASSERT_EQ(bare.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
}

TEST(RichTextLayout, LinesBreakOnEitherSideOfAnAttachment)
{
    auto attachment = std::make_shared<TextAttachment>();
    attachment->bounds = QRectF(0, 0, 150, 20);
    TextAttributes object = inFont(body());
    object.attachment = attachment;
    AttrString text("word", inFont(body()));
    text.append(QStringLiteral("\uFFFC\uFFFC"), object);
    text.append("tail", inFont(body()));
    RichTextLayout layout(text, 180);
    const auto &lines = layout.lineFragments();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].range, (AttrString::Range{0, 4}));
    EXPECT_EQ(lines[1].range, (AttrString::Range{4, 1}));
    EXPECT_EQ(lines[2].range, (AttrString::Range{5, 5}));
}

TEST(RichTextLayout, GlyphHitsAndCaretPositions)
{
    AttrString text("abc\n", inFont(body()));
    text.append("defg", inFont(body()));
    RichTextLayout layout(text, 300);
    const auto &lines = layout.lineFragments();
    ASSERT_EQ(lines.size(), 2u);
    const QFontMetricsF metrics(body());
    // Left of a line: its first character, fraction 0.
    EXPECT_EQ(layout.glyphHitAtPoint({-20, lines[1].usedRect.center().y()}), (RichTextLayout::GlyphHit{4, 0}));
    // Past its end: the last character, fraction 1 (the line break is no
    // character to hit).
    EXPECT_EQ(layout.glyphHitAtPoint({250, lines[0].usedRect.center().y()}), (RichTextLayout::GlyphHit{2, 1}));
    // On the boundary of two stacked lines: the lower line.
    EXPECT_EQ(layout.glyphHitAtPoint({0.5, lines[0].rect.bottom()})->index, 4);
    // Inside a character: how far across.
    const double a = metrics.horizontalAdvance("a");
    const double b = metrics.horizontalAdvance("ab") - a;
    const auto middle = layout.glyphHitAtPoint({a + b / 4, lines[0].usedRect.center().y()});
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->index, 1);
    EXPECT_NEAR(middle->fraction, 0.25, 0.05);
    // Carets: nearest between characters.
    EXPECT_EQ(layout.indexAtPoint({a + b * 0.8, lines[0].usedRect.center().y()}), 2);
    EXPECT_EQ(layout.indexAtPoint({500, lines[1].usedRect.center().y()}), 8);
    EXPECT_EQ(layout.lineForCharacter(3), 0u);
    EXPECT_EQ(layout.lineForCharacter(4), 1u);
    EXPECT_EQ(layout.lineForCharacter(8), std::nullopt);
}

TEST(RichTextLayout, GlyphHitsTakeClustersWhole)
{
    RichTextLayout layout(AttrString(QStringLiteral("e\u0301x"), inFont(body())), 300);
    const double y = layout.lineFragments().at(0).usedRect.center().y();
    const auto hit = layout.glyphHitAtPoint({1, y});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->index, 0);
    const auto next = layout.glyphHitAtPoint({layout.rangeRects({0, 2}).at(0).right() + 1, y});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->index, 2);
}

TEST(RichTextLayout, DrawingSkipsParagraphsOutsideTheClip)
{
    AttrString text;
    for (int i = 0; i < 40; ++i) text.append(QStringLiteral("line %1\n").arg(i), inFont(body()));
    RichTextLayout layout(text, 200);
    QImage image(200, int(layout.height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QRectF clip(0, 0, 200, 30);
    layout.draw(painter, {}, clip);
    painter.end();
    const QRect ink = inkBounds(image, qRgb(255, 255, 255));
    EXPECT_LT(ink.bottom(), 30 + cachedDefaultLineHeight(body()) * 2);
}

// One paragraph of a long reply wraps into hundreds of lines: a clipped
// draw inks what a whole draw inks inside the clip (struck words too), and
// nothing a few lines away from it.
TEST(RichTextLayout, DrawingALongParagraphInksOnlyTheLinesNearTheClip)
{
    TextAttributes struck = inFont(body());
    struck.strikethrough = 1;
    struck.strikethroughColor = QColor(0, 160, 0);
    AttrString text;
    for (int i = 0; i < 400; ++i) {
        text.append(QStringLiteral("word%1 ").arg(i), inFont(body()));
        text.append(QStringLiteral("gone%1 ").arg(i), struck);
    }
    RichTextLayout layout(text, 200);
    ASSERT_EQ(layout.lineFragments().back().paragraph, 0u);
    ASSERT_GT(layout.lineFragments().size(), 100u);
    const QSize size(200, int(std::ceil(layout.height())));
    const QRectF clip(0, std::round(layout.height() / 2), 200, 60);

    QImage whole(size, QImage::Format_ARGB32_Premultiplied), clipped(size, QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::white);
    clipped.fill(Qt::white);
    {
        QPainter painter(&whole);
        layout.draw(painter, {});
    }
    {
        QPainter painter(&clipped);
        painter.setClipRect(clip);
        layout.draw(painter, {}, clip);
    }
    EXPECT_EQ(whole.copy(clip.toRect()), clipped.copy(clip.toRect()));

    // Drawn without the painter's clip, the lines far from the clip stay
    // blank: they were not drawn at all.
    QImage unclipped(size, QImage::Format_ARGB32_Premultiplied);
    unclipped.fill(Qt::white);
    {
        QPainter painter(&unclipped);
        layout.draw(painter, {}, clip);
    }
    const QRect ink = inkBounds(unclipped, qRgb(255, 255, 255));
    const double reach = 4 * cachedDefaultLineHeight(body());
    EXPECT_GT(ink.top(), clip.top() - reach);
    EXPECT_LT(ink.bottom(), clip.bottom() + reach);
    bool green = false;
    for (int y = int(clip.top()); y < int(clip.bottom()) && !green; ++y)
        for (int x = 0; x < clipped.width() && !green; ++x) green = clipped.pixel(x, y) == qRgb(0, 160, 0);
    EXPECT_TRUE(green);
}

} // namespace

namespace {

// Everything a view reads of a layout, for comparing two of them.
void expectSameLayout(const RichTextLayout &shown, const RichTextLayout &fresh, const std::string &name)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(shown.height(), fresh.height());
    EXPECT_EQ(shown.size(), fresh.size());
    const auto &a = shown.lineFragments();
    const auto &b = fresh.lineFragments();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].rect, b[k].rect) << "line " << k;
        EXPECT_EQ(a[k].usedRect, b[k].usedRect) << "line " << k;
        EXPECT_EQ(a[k].baseline, b[k].baseline) << "line " << k;
        EXPECT_EQ(a[k].range, b[k].range) << "line " << k;
        EXPECT_EQ(a[k].paragraph, b[k].paragraph) << "line " << k;
        EXPECT_EQ(shown.caretX(k, a[k].range.end()), fresh.caretX(k, b[k].range.end())) << "line " << k;
    }
    ASSERT_EQ(shown.cells().size(), fresh.cells().size());
    for (std::size_t k = 0; k < shown.cells().size(); ++k) EXPECT_EQ(shown.cells()[k].frame, fresh.cells()[k].frame) << "cell " << k;
    const QSize size(int(std::ceil(fresh.size().width())) + 4, int(std::ceil(fresh.height())) + 4);
    EXPECT_TRUE(paint(shown, size, shown.dark()) == paint(fresh, size, fresh.dark()));
}

// A table of `columns` columns whose cells keep `marginMinX` apart.
std::shared_ptr<TextTable> tableOf(int columns, double marginMinX)
{
    auto table = std::make_shared<TextTable>();
    table->columns = columns;
    table->marginMinX = marginMinX;
    return table;
}

// `shown` against a fresh layout of `text` at `width` in the body font.
void expectSameAsFresh(const RichTextLayout &shown, const AttrString &text, double width, const std::string &name)
{
    RichTextLayout fresh(text, width);
    fresh.setDefaultFont(body());
    expectSameLayout(shown, fresh, name);
}

AttrString paragraphs(const std::vector<std::pair<QString, TextAttributes>> &parts)
{
    AttrString out;
    for (const auto &[text, attributes] : parts) out.append(text, attributes);
    return out;
}

} // namespace

// A layout given a new text sets again only the paragraphs that changed;
// what it shows must be what a layout made for the new text alone shows,
// whatever stayed, moved or changed between the two.
TEST(RichTextLayout, ATextSetAfterAnotherLaysOutAsASeparateLayoutOfItWould)
{
    const TextAttributes plain = inFont(body());
    const TextAttributes bold = inFont(systemFont(14, QFont::Bold));
    const TextAttributes red = inFont(body(), QColor(200, 0, 0));
    const TextAttributes big = inFont(systemFont(30));
    TextAttributes struck = inFont(body());
    struck.strikethrough = 1;
    struck.strikethroughColor = QColor(0, 160, 0);
    const auto spaced = styled([](ParagraphStyle &s) {
        s.paragraphSpacing = 9;
        s.paragraphSpacingBefore = 5;
        s.lineHeightMultiple = 1.4;
    });
    const auto indented = styled([](ParagraphStyle &s) {
        s.firstLineHeadIndent = 20;
        s.headIndent = 8;
        s.alignment = TextAlignment::Right;
    });
    // Another style that shapes alike (no indent or tab of its own).
    const auto centredAndSpaced = styled([](ParagraphStyle &s) {
        s.alignment = TextAlignment::Center;
        s.lineSpacing = 3;
    });
    // Tab stops count from the first line's indent: another indent moves them.
    const auto tabbed = styled([](ParagraphStyle &s) { s.tabStops = {40, 90}; });
    const auto tabbedIndented = styled([](ParagraphStyle &s) {
        s.tabStops = {40, 90};
        s.firstLineHeadIndent = 25;
    });
    const QString words = "words that wrap when the column is narrow enough to break them";

    auto grid = std::make_shared<TextTable>();
    grid->columns = 2;
    const auto rows = [&](int count, const QString &wide) {
        std::vector<std::vector<QString>> out{{"file", "note"}};
        for (int k = 0; k < count; ++k) out.push_back({"src/m" + QString::number(k) + ".ts", k == count - 1 ? wide : "kept"});
        return out;
    };
    const AttrString before = AttrString("Here:\n", plain);

    struct Case {
        std::string name;
        AttrString first;
        AttrString second;
        std::optional<QFont> secondFont;
        bool secondDark = false;
    };
    std::vector<Case> cases{
        {"grows at its end", paragraphs({{"alpha beta\n", plain}, {words, plain}}),
         paragraphs({{"alpha beta\n", plain}, {words + " and more of them", plain}, {"\nzeta", plain}}), {}, false},
        {"the same characters in another font", paragraphs({{"alpha ", plain}, {"beta\n", plain}, {words, plain}}),
         paragraphs({{"alpha ", bold}, {"beta\n", plain}, {words, plain}}), {}, false},
        {"the same characters in another colour", paragraphs({{words + "\n", plain}, {"end", plain}}),
         paragraphs({{words + "\n", red}, {"end", plain}}), {}, false},
        {"a struck paragraph moved down", paragraphs({{"x\n", plain}, {"strike this", struck}}),
         paragraphs({{"x and more\n", plain}, {"strike this", struck}}), {}, false},
        {"the last paragraph ends", withStyle(paragraphs({{words, plain}}), spaced), withStyle(paragraphs({{words + "\n", plain}, {"next", plain}}), spaced), {}, false},
        {"an empty paragraph in a taller font", paragraphs({{"a\n", plain}, {"\n", plain}, {"b", plain}}),
         paragraphs({{"a\n", plain}, {"\n", big}, {"b", plain}}), {}, false},
        {"the same characters in another style", paragraphs({{words + "\n", plain}, {"end", plain}}),
         withStyle(paragraphs({{words + "\n", plain}, {"end", plain}}), indented), {}, false},
        {"the same characters in another style that shapes alike", paragraphs({{words + "\n", plain}, {"end", plain}}),
         withStyle(paragraphs({{words + "\n", plain}, {"end", plain}}), centredAndSpaced), {}, false},
        {"tabbed characters under another indent", withStyle(paragraphs({{"a\tb\tc " + words, plain}}), tabbed),
         withStyle(paragraphs({{"a\tb\tc " + words, plain}}), tabbedIndented), {}, false},
        {"another default font", paragraphs({{"no font of its own\n", TextAttributes{}}, {words, TextAttributes{}}}),
         paragraphs({{"no font of its own\n", TextAttributes{}}, {words, TextAttributes{}}}), systemFont(18), false},
        {"another appearance", paragraphs({{words, red}}), paragraphs({{words, red}}), std::nullopt, true},
        {"a paragraph taken out", paragraphs({{"one\n", plain}, {"two\n", plain}, {words, plain}}),
         paragraphs({{"one\n", plain}, {words, plain}}), {}, false},
    };
    // A table that grows by rows: its columns stay, then a wide cell
    // widens one and narrows the other.
    AttrString table3 = before, table4 = before, table5 = before;
    table3.append(tableText(grid, rows(3, "kept")));
    table4.append(tableText(grid, rows(4, "kept")));
    table5.append(tableText(grid, rows(5, "a note much wider than any cell above it so far")));
    cases.push_back({"a table gains a row", table3, table4, {}, false});
    cases.push_back({"a table gains a row that widens a column", table4, table5, {}, false});
    cases.push_back({"a table loses its rows", table5, table3, {}, false});
    // Texts that grew from the first one share its runs.
    {
        AttrString grown = cases.front().first;
        grown.append(" and more words after it\n", plain);
        grown.append("a last one", bold);
        cases.push_back({"a copy that grew", cases.front().first, grown, {}, false});
        AttrString cut = grown;
        cut.truncate(grown.length() - 4);
        cases.push_back({"a copy that was cut", grown, cut, {}, false});
        AttrString table = table3;
        AttrString row = tableText(grid, rows(4, "a note much wider than any cell above it so far"));
        table.append(row.mid({row.text().indexOf("src/m3.ts"), row.length() - row.text().indexOf("src/m3.ts")}));
        cases.push_back({"a copy of a table that gained a row", table3, table, {}, false});
    }

    for (const double width : {60.0, 200.0, 720.0}) {
        for (const Case &c : cases) {
            RichTextLayout shown(c.first, width);
            shown.setDefaultFont(body());
            ASSERT_GT(shown.height(), 0);
            shown.setText(c.second);
            if (c.secondFont) shown.setDefaultFont(*c.secondFont);
            shown.setDark(c.secondDark);
            RichTextLayout fresh(c.second, width, c.secondDark);
            fresh.setDefaultFont(c.secondFont.value_or(body()));
            expectSameLayout(shown, fresh, c.name + " at " + std::to_string(int(width)));
            // And set at another width after that, as a resized column is.
            shown.setWidth(width + 37);
            fresh.setWidth(width + 37);
            expectSameLayout(shown, fresh, c.name + " widened from " + std::to_string(int(width)));
        }
    }
}

// A table that streams in grows by rows at the end of its text, its rows
// before the last kept as they were and the last one made again: each
// layout sets only the rows from the first that changed, and shows what a
// layout made for that text alone shows, also when a new row moves the
// columns, when a paragraph comes after the table, and when rows go.
TEST(RichTextLayout, ATableGrowingRowByRowLaysOutAsAFreshLayoutWould)
{
    const auto grid = tableOf(3, 6);
    const TextAttributes plain = inFont(body());
    // Each row once made is kept, as a table renderer keeps them.
    std::vector<AttrString> made;
    const auto row = [&](int k, bool last) {
        const QString note = k == 9 ? "a note much wider than any cell above it so far, which moves the columns" : "kept";
        AttrString out;
        for (int c = 0; c < 3; ++c) {
            auto block = std::make_shared<FilledBlock>(grid, k, c, last ? QColor(220, 255, 220) : QColor(255, 200, 200));
            const auto style = styled([&](ParagraphStyle &s) { s.textBlocks = {block}; });
            const QString cell = c == 0 ? "src/m" + QString::number(k) + ".ts" : c == 1 ? QString::number(k * 7) + " ms" : note;
            out.append(withStyle(AttrString(cell + "\n", plain), style));
        }
        return out;
    };
    const AttrString head("Here is the table:\n", plain);
    const auto textWith = [&](int rows, const AttrString &after) {
        // The rows before the last as they were made; the last made again.
        while (int(made.size()) < rows) made.push_back(row(int(made.size()), false));
        AttrString out = head;
        for (int k = 0; k + 1 < rows; ++k) out.append(made[std::size_t(k)]);
        if (rows > 0) out.append(row(rows - 1, true));
        out.append(after);
        return out;
    };
    for (const double width : {120.0, 720.0}) {
        made.clear();
        RichTextLayout shown(textWith(1, {}), width);
        shown.setDefaultFont(body());
        ASSERT_GT(shown.height(), 0);
        std::vector<int> steps;
        for (int rows = 2; rows <= 16; ++rows) steps.push_back(rows);
        // Rows go, then come back.
        steps.push_back(12);
        steps.push_back(14);
        for (const int rows : steps) {
            const AttrString next = textWith(rows, {});
            shown.setText(next);
            expectSameAsFresh(shown, next, width, std::to_string(rows) + " rows at " + std::to_string(int(width)));
        }
        // A paragraph after the table, then the table grows again.
        for (const AttrString &next : {textWith(14, AttrString("after it", plain)), textWith(15, {}), textWith(16, {})}) {
            shown.setText(next);
            expectSameAsFresh(shown, next, width, "with a paragraph after it at " + std::to_string(int(width)));
        }
    }
}

// Row `k` of a three-column table in `grid`, each cell on a block of its
// own: `first`, the number k * 7 aligned right, and `note`.
AttrString numberedRow(const std::shared_ptr<TextTable> &grid, const TextAttributes &plain, int k, const QString &first, const QString &note)
{
    AttrString out;
    for (int c = 0; c < 3; ++c) {
        auto block = std::make_shared<FilledBlock>(grid, k, c, QColor(255, 200, 200));
        const auto style = styled([&](ParagraphStyle &s) {
            s.textBlocks = {block};
            if (c == 1) s.alignment = TextAlignment::Right;
        });
        const QString cell = c == 0 ? first : c == 1 ? QString::number(k * 7) : note;
        out.append(withStyle(AttrString(cell + "\n", plain), style));
    }
    return out;
}

// When a new row widens a column, every column moves (they share the
// width after their content), but a cell whose lines keep their
// characters in its new room is only moved: only the new row and the
// cells whose lines break elsewhere now are set anew. In a table that
// sets every cell on one line, that is the new row alone; in one too wide
// for its text, the cells that wrap. Either way the layout shows what a
// fresh layout of the same text shows, right-aligned and right-to-left
// cells and caret positions included.
TEST(RichTextLayout, ATableWhoseColumnWidensMidStreamMovesTheCellsItNeedNotSetAgain)
{
    const auto grid = tableOf(3, 6);
    const TextAttributes plain = inFont(body());
    const auto row = [&](int k, const QString &first, const QString &note) { return numberedRow(grid, plain, k, first, note); };
    struct Case {
        std::string name;
        double width;
        QString note;    // the third column's cells
        // Whether the notes' lines break elsewhere in their new room (else
        // only the new row is set anew).
        bool breaksMove;
    };
    const QString words = "words that wrap when the column is narrow";
    const std::vector<Case> cases{
        {"on one line", 720, "kept", false},
        {"on one line, a cell right to left", 720, QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd kept"), false},
        // Spaces where a line breaks hang out of its room: the caret after
        // them stands at the room's edge, wherever the column put it.
        {"broken at spaces that hang", 260, "hang" + QString(80, u' ') + "on", true},
        {"wrapping", 260, words, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AttrString text("Here is the table:\n", plain);
        RichTextLayout shown(text, c.width);
        shown.setDefaultFont(body());
        for (int k = 0; k < 16; ++k) {
            // Names that cannot break: the first column's cells stay on one line.
            text.append(row(k, k == 12 ? "m12_with_a_much_longer_name" : "m" + QString::number(k), k % 3 == 0 ? c.note : "kept"));
            shown.setText(text);
            RichTextLayout fresh(text, c.width);
            fresh.setDefaultFont(body());
            expectSameLayout(shown, fresh, std::to_string(k + 1) + " rows");
            if (k != 12) continue;
            // The row that widened the first column moved every cell; the
            // line above the table stands.
            EXPECT_EQ(shown.standingLineFragments(), 1u);
            const std::size_t cells = std::size_t(k + 1) * 3;
            if (!c.breaksMove) {
                EXPECT_EQ(shown.paragraphsSetAnew(), 3u);
            } else {
                EXPECT_GT(shown.paragraphsSetAnew(), 3u);
                EXPECT_LT(shown.paragraphsSetAnew(), cells / 2);
            }
            EXPECT_EQ(fresh.paragraphsSetAnew(), cells + 1);
        }
        // A wider text moves the columns again; a narrower one too.
        for (const double width : {c.width + 40, c.width - 30}) {
            shown.setWidth(width);
            expectSameAsFresh(shown, text, width, "set at " + std::to_string(int(width)));
        }
    }
}

// A cell that only moves with its column keeps its carets from its line's
// left edge, and its lines say so by their caret stamps: a left-aligned
// cell's stand, while a right-aligned cell (placed again in its new width)
// and a right-to-left one (which Qt aligns in its width) get new stamps.
// Where a stamp stands, the offsets are a fresh layout's, and caretX is
// the line's left edge and the offset, exactly.
TEST(RichTextLayout, AMovedCellsCaretsStandFromItsLineEdgeWhileItsStampDoes)
{
    const auto grid = tableOf(3, 6);
    const TextAttributes plain = inFont(body());
    const QString hebrew = QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd");
    // Column 0 names, column 1 right-aligned numbers, column 2 notes (every
    // third one right to left).
    const auto row = [&](int k, const QString &first) {
        return numberedRow(grid, plain, k, first, k % 3 == 0 ? hebrew + " kept" : "kept " + QString::number(k));
    };
    AttrString text("Here is the table:\n", plain);
    for (int k = 0; k < 12; ++k) text.append(row(k, "m" + QString::number(k)));
    RichTextLayout shown(text, 720);
    shown.setDefaultFont(body());
    std::vector<std::uint64_t> stamps;
    for (std::size_t line = 0; line < shown.lineFragments().size(); ++line) stamps.push_back(shown.caretStamp(line));
    // A wider name moves every column.
    text.append(row(12, "m12_with_a_much_longer_name"));
    shown.setText(text);
    RichTextLayout fresh(text, 720);
    fresh.setDefaultFont(body());
    ASSERT_EQ(shown.lineFragments().size(), fresh.lineFragments().size());
    ASSERT_EQ(shown.standingLineFragments(), 1u);
    std::size_t stood = 0, renewed = 0;
    for (std::size_t line = 1; line < stamps.size(); ++line) {
        SCOPED_TRACE("line " + std::to_string(line));
        const RichTextLayout::LineFragment &fragment = shown.lineFragments()[line];
        ASSERT_EQ(fragment.range, fresh.lineFragments()[line].range);
        const std::size_t column = (line - 1) % 3;
        const bool rightToLeft = column == 2 && (line - 1) / 3 % 3 == 0;
        const bool stands = shown.caretStamp(line) == stamps[line];
        EXPECT_EQ(stands, column != 1 && !rightToLeft);
        (stands ? stood : renewed) += 1;
        for (qsizetype at = fragment.range.location; at <= fragment.range.end(); ++at) {
            EXPECT_EQ(shown.caretOffset(line, at), fresh.caretOffset(line, at)) << at;
            EXPECT_EQ(shown.caretX(line, at), fragment.rect.left() + shown.caretOffset(line, at)) << at;
            EXPECT_EQ(shown.caretX(line, at), fresh.caretX(line, at)) << at;
        }
    }
    EXPECT_EQ(stood, 20u);
    EXPECT_EQ(renewed, 16u);
    // Set again in the same room, every stamp stands.
    stamps.clear();
    for (std::size_t line = 0; line < shown.lineFragments().size(); ++line) stamps.push_back(shown.caretStamp(line));
    text.append(AttrString("after\n", plain));
    shown.setText(text);
    for (std::size_t line = 0; line < stamps.size(); ++line) EXPECT_EQ(shown.caretStamp(line), stamps[line]) << line;
}

// A layout holds the styles of the text it has, not those of texts before
// it. A table whose last row is rendered again at each step brings new
// styles (and blocks) for that row's cells; the old ones must go with the
// text that had them, rather than linger in the cells' records until the
// columns move and all go at once. Streamed in both widths: one where the
// cells keep their lines as the columns move, one where they wrap.
TEST(RichTextLayout, ALayoutLetsGoOfTheStylesOfTextsItNoLongerHas)
{
    auto grid = std::make_shared<TextTable>();
    grid->columns = 3;
    const TextAttributes plain = inFont(body());
    std::vector<std::weak_ptr<const ParagraphStyle>> styles; // every style made
    const auto row = [&](int k, bool last) {
        AttrString out;
        for (int c = 0; c < 3; ++c) {
            auto block = std::make_shared<FilledBlock>(grid, k, c, last ? QColor(220, 255, 220) : QColor(255, 200, 200));
            const auto style = styled([&](ParagraphStyle &s) {
                s.textBlocks = {block};
                if (c == 1) s.alignment = TextAlignment::Right;
            });
            styles.push_back(style);
            // Row 6 widens the first column, which moves every cell.
            const QString cell = c == 0 ? (k == 6 ? "src/m6_with_a_much_longer_name.ts" : "src/m" + QString::number(k) + ".ts")
                : c == 1                ? QString::number(k * 7) + " ms"
                                        : "kept as it was";
            out.append(withStyle(AttrString(cell + "\n", plain), style));
        }
        return out;
    };
    for (const double width : {720.0, 200.0}) {
        SCOPED_TRACE("at " + std::to_string(int(width)));
        styles.clear();
        std::vector<AttrString> made; // the rows before the last, kept as made
        RichTextLayout shown(AttrString("Here is the table:\n", plain), width);
        shown.setDefaultFont(body());
        for (int rows = 1; rows <= 10; ++rows) {
            {
                while (int(made.size()) < rows - 1) made.push_back(row(int(made.size()), false));
                AttrString text("Here is the table:\n", plain);
                for (const AttrString &kept : made) text.append(kept);
                text.append(row(rows - 1, true));
                shown.setText(text);
                ASSERT_GT(shown.height(), 0);
            }
            // Alive: the styles of the text the layout has, three a row.
            const auto alive = std::count_if(styles.begin(), styles.end(), [](const auto &style) { return !style.expired(); });
            EXPECT_EQ(alive, 3 * rows) << rows << " rows";
        }
        made.clear();
        shown.setText(AttrString("done", plain));
        ASSERT_GT(shown.height(), 0);
        EXPECT_TRUE(std::all_of(styles.begin(), styles.end(), [](const auto &style) { return style.expired(); }));
    }
}

// Runs that differ only in what a layout does not show (a link's target, a
// commit mark) are set as one stretch: as if they were one run; runs that
// differ in colour are drawn in their own colours; in font, set apart.
TEST(RichTextLayout, RunsThatLookAlikeAreSetAsOne)
{
    const QFont font = systemFont(20);
    TextAttributes plain = inFont(font, QColor(0, 0, 200));
    TextAttributes linked = plain;
    linked.link = "https://example.com";
    TextAttributes marked = plain;
    marked.commitCandidate = "1a2b3c4d";
    AttrString parts("commit ", plain);
    parts.append("1a2b3c4d", marked);
    parts.append(" at ", plain);
    parts.append("example.com", linked);
    RichTextLayout split(parts, 1000), whole(AttrString(parts.text(), plain), 1000);
    expectSameLayout(split, whole, "alike");

    AttrString coloured("red", inFont(font, QColor(200, 0, 0)));
    coloured.append("blue", inFont(font, QColor(0, 0, 200)));
    RichTextLayout layout(coloured, 400);
    const QImage image = paint(layout, QSize(200, 40));
    const double middle = layout.caretX(0, 3);
    bool red = false, blue = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            if (c.red() > 150 && c.blue() < 100) red = red || x < middle;
            if (c.blue() > 150 && c.red() < 100) blue = blue || x > middle;
            EXPECT_FALSE(c.red() > 150 && c.blue() < 100 && x > middle + 1) << x;
            EXPECT_FALSE(c.blue() > 150 && c.red() < 100 && x < middle - 1) << x;
        }
    EXPECT_TRUE(red);
    EXPECT_TRUE(blue);
}

// With colours inked over, a link's colour among prose does not cut the
// prose for shaping: the text lays out as if it were one colour, and each
// run still shows its own (a run without a colour in the appearance's
// plain ink) pixel for pixel as the same text in that one colour shows it,
// in a paragraph set afresh and in one kept from the text before; turned
// off again, the text is drawn as it was.
TEST(RichTextLayout, ColouredRunsAmongProseShapeAsOneAndShowTheirColours)
{
    const QFont font = systemFont(20);
    const QColor blue(0, 0, 220), red(220, 0, 0);
    struct Case {
        const char *name;
        std::optional<QColor> outer, inner;
        bool dark;
    };
    for (const Case &row : {Case{"blue in red", red, blue, false}, Case{"blue in plain", std::nullopt, blue, false},
                            Case{"plain in blue", blue, std::nullopt, false}, Case{"plain in blue, dark", blue, std::nullopt, true}}) {
        SCOPED_TRACE(row.name);
        TextAttributes outer, inner;
        outer.font = inner.font = font;
        if (row.outer) outer.foreground = *row.outer;
        if (row.inner) inner.foreground = *row.inner;
        AttrString text("see ", outer);
        text.append("WWWW", inner);
        text.append(" MMMM", outer);
        RichTextLayout layout(text, 400, row.dark);
        layout.setColoursInkedOver(true);
        const RichTextLayout allOuter(AttrString(text.text(), outer), 400, row.dark), allInner(AttrString(text.text(), inner), 400, row.dark);
        ASSERT_EQ(layout.lineFragments().size(), 1u);
        for (qsizetype k = 0; k <= text.length(); ++k) EXPECT_EQ(layout.caretX(0, k), allOuter.caretX(0, k)) << k;

        const QSize size(300, int(std::ceil(layout.height())));
        const QImage outerImage = paint(allOuter, size, row.dark), innerImage = paint(allInner, size, row.dark);
        ASSERT_NE(outerImage, innerImage);
        const auto columns = [&](const QImage &image, double from, double to) {
            const int left = int(std::ceil(from)) + 1;
            return image.copy(left, 0, int(std::floor(to)) - 1 - left, image.height());
        };
        const auto check = [&](const RichTextLayout &shown) {
            const QImage image = paint(shown, size, row.dark);
            const double from = shown.caretX(0, 4), to = shown.caretX(0, 8), end = shown.caretX(0, text.length());
            EXPECT_EQ(columns(image, 0, from), columns(outerImage, 0, from));
            EXPECT_EQ(columns(image, from, to), columns(innerImage, from, to));
            EXPECT_EQ(columns(image, to, end), columns(outerImage, to, end));
        };
        check(layout);
        // A paragraph added after it keeps the first one's shaping and inks.
        AttrString grown = text;
        grown.append("\nmore", outer);
        layout.setText(grown);
        check(layout);
        layout.setColoursInkedOver(false);
        check(layout);
    }
}

// A text of thousands of paragraphs (a plan of many items: a status mark,
// a tab, words, some struck, some inked in a colour, some wrapping) holds
// the shaped text of none once measured and of those it drew and was asked
// about once drawn (a range over all of it included); what it
// shows and answers is what the same paragraphs set on their own show and
// answer: lines, marks, carets, hits and pixels, after a change of width
// and after the text grew at its end.
TEST(RichTextLayout, ATextOfManyParagraphsKeepsAFewShapedAndShowsWhatItWouldShowWhole)
{
    auto mark = std::make_shared<TextAttachment>();
    mark->bounds = QRectF(0, -3, 12, 12);
    mark->description = "mark";
    mark->draw = [](QPainter &painter, const QRectF &rect, bool) { painter.fillRect(rect, QColor(0, 90, 200)); };
    const auto style = styled([](ParagraphStyle &s) {
        s.headIndent = 22;
        s.tabStops = {22};
        s.paragraphSpacing = 3;
        s.minimumLineHeight = 18;
    });
    TextAttributes symbol = inFont(body());
    symbol.attachment = mark;
    TextAttributes struck = inFont(body(), QColor(110, 110, 110));
    struck.strikethrough = 1;
    struck.strikethroughColor = QColor(0, 160, 0);
    const TextAttributes inked = inFont(body(), QColor(200, 0, 0));
    const auto items = [&](int from, int to) {
        AttrString text;
        for (int i = from; i < to; ++i) {
            text.append(QStringLiteral("\uFFFC"), symbol);
            text.append(QStringLiteral("\t"), inFont(body()));
            text.append(QStringLiteral("Check module %1 ").arg(i), i % 3 ? inFont(body()) : struck);
            text.append(QStringLiteral("here"), inked);
            if (i % 7 == 0) text.append(QStringLiteral(" and the words after it that wrap in the column"), inFont(body()));
            if (i + 1 < to) text.append(QStringLiteral("\n"), inFont(body()));
        }
        return withStyle(text, style);
    };
    constexpr int count = 300, first = 150, shown = 20;
    // The big text's paragraph `first` on, against the same paragraphs on
    // their own (the last of those is left out: it ends the small text).
    const auto check = [&](const RichTextLayout &big, const RichTextLayout &small, const std::string &when) {
        SCOPED_TRACE(when);
        const auto &lines = big.lineFragments();
        const auto start = std::find_if(lines.begin(), lines.end(), [&](const auto &line) { return line.paragraph == size_t(first); });
        ASSERT_NE(start, lines.end());
        const double top = start->rect.top();
        const qsizetype offset = start->range.location;
        const auto &alone = small.lineFragments();
        size_t compared = 0;
        for (size_t k = 0; k < alone.size() && alone[k].paragraph + 1 < size_t(shown); ++k, ++compared) {
            const auto &line = *(start + std::ptrdiff_t(k));
            ASSERT_EQ(line.paragraph, alone[k].paragraph + first) << k;
            EXPECT_EQ(line.rect.translated(0, -top), alone[k].rect) << k;
            EXPECT_EQ(line.usedRect.translated(0, -top), alone[k].usedRect) << k;
            EXPECT_EQ(line.range.location - offset, alone[k].range.location) << k;
            EXPECT_EQ(line.range.length, alone[k].range.length) << k;
            const size_t bigLine = size_t(start - lines.begin()) + k;
            for (qsizetype at = alone[k].range.location; at < alone[k].range.end(); at += 5)
                EXPECT_DOUBLE_EQ(big.caretX(bigLine, at + offset), small.caretX(k, at)) << k << " at " << at;
        }
        EXPECT_GT(compared, size_t(shown));
        const double bottom = alone[compared - 1].rect.bottom();
        std::vector<QRectF> marks, marksAlone;
        for (const auto &placed : big.attachments())
            if (placed.rect.top() >= top && placed.rect.bottom() <= top + bottom) marks.push_back(placed.rect.translated(0, -top));
        for (const auto &placed : small.attachments())
            if (placed.rect.bottom() <= bottom) marksAlone.push_back(placed.rect);
        EXPECT_EQ(marks, marksAlone);
        const AttrString::Range across{alone[2].range.location, alone[compared - 3].range.end() - alone[2].range.location};
        std::vector<QRectF> rects;
        for (const QRectF &rect : big.rangeRects({across.location + offset, across.length})) rects.push_back(rect.translated(0, -top));
        EXPECT_EQ(rects, small.rangeRects(across));
        for (const QPointF point : {QPointF(40, 30), QPointF(120, bottom / 2), QPointF(5, bottom - 10)})
            EXPECT_EQ(big.indexAtPoint(point + QPointF(0, top)) - offset, small.indexAtPoint(point)) << point.x() << "," << point.y();
        const QSize size(int(small.width()) + 20, int(bottom));
        QImage whole(size, QImage::Format_ARGB32_Premultiplied), alonePicture(size, QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::white);
        alonePicture.fill(Qt::white);
        {
            QPainter painter(&whole);
            painter.setClipRect(QRect(QPoint(), size));
            big.draw(painter, {0, -top}, QRectF(QPoint(), size));
        }
        {
            QPainter painter(&alonePicture);
            painter.setClipRect(QRect(QPoint(), size));
            small.draw(painter, {}, QRectF(QPoint(), size));
        }
        EXPECT_EQ(whole, alonePicture);
        EXPECT_LE(big.shapedParagraphs(), 64u);
    };

    RichTextLayout big(items(0, count), 300);
    EXPECT_GT(big.height(), 0);
    EXPECT_EQ(big.shapedParagraphs(), 0u);
    // A range over every paragraph shapes each only while it measures it.
    EXPECT_GT(big.rangeRects({0, big.text().length()}).size(), size_t(count));
    EXPECT_LE(big.shapedParagraphs(), 64u);
    check(big, RichTextLayout(items(first, first + shown), 300), "laid out");
    big.setWidth(260);
    check(big, RichTextLayout(items(first, first + shown), 260), "narrower");
    big.setText(items(0, count + 30));
    check(big, RichTextLayout(items(first, first + shown), 260), "grown");
}
