/*
 * Renders Markdown and numbered code into an offscreen image and checks the outcome by geometry
 * and by single pixels. Markdown becomes chunks, then an attributed string, then a layout of a
 * given width that is drawn on black or white. The tests take cell frames or line fragments from
 * the layout to decide which pixels to probe. The parameterised tests run once per appearance,
 * while a last test draws nothing and follows colours and line labels through the text attributes.
 */
#include "assistant/ui/markdown/MarkdownBlocks.h"
#include "assistant/ui/markdown/MarkdownTables.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/markdown/ProseMeasurements.h"
#include "assistant/ui/markdown/ProseText.h"
#include "richtext/RichTextFonts.h"
#include "richtext/RichTextLayout.h"
#include "look/palette/SyntaxTheme.h"
#include "syntax/TreeSitterHighlighter.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace tamb;

namespace {

// Agent markdown as the transcript shows it: rendered, laid out in a
// width, painted offscreen on the appearance's background.
struct Shown {
    RichTextLayout layout;
    QImage image;
    // Kept beside the image so that a test can tell whether a pixel was painted by comparing it
    // with this value.
    QRgb background;
};

// The layout is made first because the image takes its height from it. Ten extra pixels each way
// keep probes at the far edges inside the image.
Shown show(const AttrString &text, double width, bool dark)
{
    Shown shown{RichTextLayout(text, width, dark), {}, dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255)};
    shown.image = QImage(int(width) + 10, int(std::ceil(shown.layout.height())) + 10, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels. Translucent colours blend with what is already there,
    // so the fill has to come before the drawing.
    shown.image.fill(shown.background);
    QPainter painter(&shown.image);
    shown.layout.draw(painter, {});
    painter.end();
    return shown;
}

AttrString prose(const std::string &markdown, bool dark)
{
    const auto lines = AssistantMarkdown::lines(markdown);
    return proseRunAttributedString(AssistantMarkdown::chunks(lines), 14, 14 * 0.32, std::nullopt, dark);
}

class OnScreen : public ::testing::TestWithParam<bool> {};

TEST_P(OnScreen, ATwoColumnTableHasRoundedCornersAndAFilledHeader)
{
    const bool dark = GetParam();
    const Shown shown = show(prose("| Name | Size |\n|---|--:|\n| a.txt | 12 |", dark), 300, dark);
    // Cells come row by row: 0 and 1 are the header, 2 and 3 the body, so cell 3 holds the bottom
    // right corner of the table.
    const auto &cells = shown.layout.cells();
    ASSERT_EQ(cells.size(), 4u);
    const QRectF header = cells[0].frame;
    const QRectF corner = cells[3].frame;
    // The last column ends at the layout width, so the table fills the 300 it was given.
    EXPECT_NEAR(cells[1].frame.right(), 300, 0.01);
    // The header's fill, away from its text: black at 3.5 % or white at 7 %.
    const QColor fill(shown.image.pixel(int(header.right()) - 4, int(header.bottom()) - 3));
    // The translucent fill is blended with the background: 255 × 0.07 is about 17.9 over black,
    // and 255 × 0.965 about 246.1 over white. The tolerance of 1.5 absorbs rounding.
    if (dark) EXPECT_NEAR(fill.red(), 255 * 0.07, 1.5);
    else EXPECT_NEAR(fill.red(), 255 * (1 - 0.035), 1.5);
    // A body cell has no fill.
    EXPECT_EQ(shown.image.pixel(int(cells[2].frame.left()) + 4, int(cells[2].frame.bottom()) - 3), shown.background);
    // The outer corners are rounded: the corner pixel is background, the
    // hairline runs along the edges past the radius.
    EXPECT_EQ(shown.image.pixel(int(header.left()), int(header.top())), shown.background);
    // A right edge at 300 means the last pixel covered is 299, hence the subtraction on both axes.
    EXPECT_EQ(shown.image.pixel(int(std::round(corner.right())) - 1, int(std::round(corner.bottom())) - 1), shown.background);
    EXPECT_NE(shown.image.pixel(int(header.left()) + 20, int(header.top())), shown.background);
    EXPECT_NE(shown.image.pixel(int(header.left()), int(header.center().y())), shown.background);
    // The column line between the two header cells is drawn once.
    EXPECT_NE(shown.image.pixel(int(std::round(header.right())) - 1, int(header.bottom()) - 3), fill.rgb());
}

TEST_P(OnScreen, ARuleInAListIsOnePixelAtTheItemsIndent)
{
    const bool dark = GetParam();
    const AttrString text = prose("- item\n\n  ***\n\n  more", dark);
    // The rule is represented in the string by a zero-width space, and that character's paragraph
    // style leads to the table that draws it.
    const qsizetype rule = text.text().indexOf(QChar(0x200B));
    ASSERT_GE(rule, 0);
    // The expected indent comes from the function that measures list items, so the test compares
    // two results and fixes no number of its own.
    const double indent = listItemIndent({{0, "\u2022"}}, 14);
    EXPECT_EQ(text.attributesAt(rule).paragraphStyle->textBlocks.at(0)->table()->marginMinX, indent);
    const Shown shown = show(text, 300, dark);
    const auto &cells = shown.layout.cells();
    ASSERT_EQ(cells.size(), 1u);
    const int y = int(std::round(cells[0].frame.top()));
    // The line should read about 35.7 on black and 229.5 on white. At x = 150 the probe is well
    // away from both ends.
    const QColor line(shown.image.pixel(150, y));
    if (dark) EXPECT_NEAR(line.red(), 255 * 0.14, 1.5);
    else EXPECT_NEAR(line.red(), 255 * 0.9, 1.5);
    // Bare rows directly above and below show that the line is one pixel thick. The two probes
    // after them, two pixels either side of the indent, show where it begins.
    EXPECT_EQ(shown.image.pixel(150, y - 1), shown.background);
    EXPECT_EQ(shown.image.pixel(150, y + 1), shown.background);
    EXPECT_EQ(shown.image.pixel(int(indent) - 2, y), shown.background);
    EXPECT_NE(shown.image.pixel(int(indent) + 2, y), shown.background);
}

// Lines are joined by newlines with none at the end, so text lines and labels are equal in number:
// a count of 3 gives x1, x2, x3 and the labels 1, 2, 3.
AttrString numberedLines(int count)
{
    std::string code;
    std::vector<std::string> labels;
    for (int line = 1; line <= count; ++line) {
        if (line > 1) code += '\n';
        code += "x" + std::to_string(line);
        labels.push_back(std::to_string(line));
    }
    TextAttributes attributes;
    attributes.font = monospacedSystemFont(13);
    attributes.foreground = QColor(Qt::black);
    return numberedCodeText(AttrString(QString::fromStdString(code), attributes), labels, 13);
}

TEST_P(OnScreen, NumberedCodeStartsAtTheWidestLabelsIndent)
{
    const bool dark = GetParam();
    AttrString text = numberedLines(120);
    // The helper makes the text black, which could not be found on the black background of the
    // dark appearance.
    text.modify({0, text.length()}, [&](TextAttributes &a) { a.foreground = dark ? QColor(Qt::white) : QColor(Qt::black); });
    const Shown shown = show(text, 300, dark);
    // The label column is the widest label rounded up, but at least 22, plus a gap of 8. A label
    // 18.2 wide would give 30, and one 23.4 wide would give 32.
    const double indent = std::max(std::ceil(QFontMetricsF(monospacedSystemFont(13)).horizontalAdvance("120")), 22.0) + 8;
    const auto &lines = shown.layout.lineFragments();
    ASSERT_EQ(lines.size(), 120u);
    // These are the lines labelled 1, 9 and 120; short and long labels must leave the text at the
    // same indent.
    for (const std::size_t k : {std::size_t(0), std::size_t(8), std::size_t(119)}) {
        EXPECT_NEAR(lines[k].usedRect.left(), indent, 1e-9);
        // Ink of the line's text begins at the indent, none in the label
        // column (the view paints the labels).
        int first = -1;
        // Scanning column by column from the left makes the first hit the leftmost ink of the
        // line. If nothing was painted, first stays -1 and fails the lower bound below.
        for (int x = 0; x < 300 && first < 0; ++x)
            for (int y = int(lines[k].usedRect.top()); y < int(lines[k].usedRect.bottom()) && first < 0; ++y)
                if (shown.image.pixel(x, y) != shown.background) first = x;
        EXPECT_GE(first, int(indent) - 1);
        EXPECT_LE(first, int(indent) + 3);
    }
    // The last line has no spacing after it; the others one point.
    EXPECT_NEAR(lines[1].usedRect.top() - lines[0].usedRect.bottom(), 1, 1e-9);
    EXPECT_NEAR(shown.layout.height(), lines[119].usedRect.bottom(), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Appearances, OnScreen, ::testing::Values(false, true), [](const auto &info) { return info.param ? "dark" : "light"; });

TEST(NumberedCode, APythonFenceColouredByTheHighlighterKeepsItsColours)
{
    const std::u16string code = u"def greet(name):\n    return \"hi \" + name\n";
    const std::vector<syntax::ResolvedSpan> spans = syntax::TreeSitterHighlighter::highlightSnippet(code, "snippet.py", SyntaxTheme::current(false));
    ASSERT_FALSE(spans.empty());
    TextAttributes plain;
    plain.font = monospacedSystemFont(13);
    // The final newline is cut so that two lines face two labels. Cutting at the end leaves
    // earlier offsets unchanged.
    AttrString coloured(QString::fromStdU16String(code.substr(0, code.size() - 1)), plain);
    // The highlighter was given UTF-16 text and QString counts in the same units, so span
    // positions are used without conversion.
    for (const syntax::ResolvedSpan &span : spans)
        coloured.modify({qsizetype(span.range.location), qsizetype(span.range.length)}, [&](TextAttributes &a) {
            a.foreground = QColor::fromRgbF(float(span.color.red), float(span.color.green), float(span.color.blue), float(span.color.alpha));
        });
    const AttrString numbered = numberedCodeText(coloured, {"1", "2"}, 13);
    // Labels are carried as attributes and not as characters. The text therefore stays the same,
    // and colours can be compared index by index.
    ASSERT_EQ(numbered.text(), coloured.text());
    for (qsizetype i = 0; i < coloured.length(); ++i) EXPECT_EQ(numbered.attributesAt(i).foreground, coloured.attributesAt(i).foreground) << i;
    // The keyword is coloured, not the plain text colour.
    EXPECT_TRUE(numbered.attributesAt(0).foreground.isSet());
    EXPECT_EQ(numbered.attributesAt(0).lineNumber, "1");
    // The newline is at index 16, so the second line, and with it the second label, begins at 17.
    EXPECT_EQ(numbered.attributesAt(code.find(u'\n') + 1).lineNumber, "2");
}

} // namespace
