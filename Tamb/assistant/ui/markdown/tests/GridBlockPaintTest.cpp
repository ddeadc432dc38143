#include "assistant/ui/markdown/MarkdownTables.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace tamb;

namespace {

std::shared_ptr<MarkdownGridBlock> headerCell(bool dark, int columns = 2)
{
    const AttrString table = tableAttributedText({"a", "b", "c"}, {}, {}, dark, {}, std::nullopt, 14, 0);
    (void)columns;
    auto block = std::const_pointer_cast<TextBlock>(table.attributesAt(0).paragraphStyle->textBlocks.at(0));
    return std::static_pointer_cast<MarkdownGridBlock>(block);
}

QImage paint(const MarkdownGridBlock &block, const QRectF &frame, bool dark, std::optional<TextBlock::DrawContext::Container> container = {})
{
    QImage image(80, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(dark ? Qt::black : Qt::white);
    QPainter painter(&image);
    TextBlock::DrawContext context;
    context.dark = dark;
    context.container = container;
    block.drawBackground(painter, frame, context);
    painter.end();
    return image;
}

TEST(GridBlockPaint, HeaderCellIsFilledAndRoundedWithHairlines)
{
    const auto cell = headerCell(false);
    ASSERT_TRUE(cell->firstRow && cell->lastRow && cell->firstColumn && !cell->lastColumn);
    const QImage image = paint(*cell, QRectF(10, 10, 50, 30), false);
    // Inside: the header fill, black at 3.5 % over white.
    EXPECT_NEAR(qRed(image.pixel(30, 25)), 255 * (1 - 0.035), 1.5);
    // The top edge: the grid line, black at 4.5 %, drawn once over the fill.
    EXPECT_NEAR(qRed(image.pixel(30, 10)), 255 * (1 - 0.035) * (1 - 0.045), 1.5);
    EXPECT_EQ(qRed(image.pixel(30, 9)), 255);
    // The top-left corner is rounded away; the top-right is square.
    EXPECT_EQ(qRed(image.pixel(10, 10)), 255);
    EXPECT_LT(qRed(image.pixel(59, 10)), 255);
    // The right edge is this cell's, the left edge too (first column).
    EXPECT_LT(qRed(image.pixel(59, 25)), 255);
    EXPECT_LT(qRed(image.pixel(10, 25)), 255);
}

TEST(GridBlockPaint, DarkLinesAreWhite)
{
    const auto cell = headerCell(true);
    const QImage image = paint(*cell, QRectF(10, 10, 50, 30), true);
    // White at 7 % of fill, then white at 8 % of line.
    const double fill = 255 * 0.07;
    EXPECT_NEAR(qRed(image.pixel(30, 25)), fill, 1.5);
    EXPECT_NEAR(qRed(image.pixel(30, 10)), fill + (255 - fill) * 0.08, 1.5);
}

TEST(GridBlockPaint, TinyCellsDrawNothingButRulesDo)
{
    const auto cell = headerCell(false);
    const QImage tiny = paint(*cell, QRectF(10, 10, 2, 30), false);
    for (int x = 8; x < 14; ++x)
        for (int y = 8; y < 42; ++y) ASSERT_EQ(qRed(tiny.pixel(x, y)), 255);
    const AttrString rule = ruleAttributedText(false, 22);
    const auto &block = static_cast<const MarkdownGridBlock &>(*rule.attributesAt(0).paragraphStyle->textBlocks.at(0));
    EXPECT_EQ(block.table()->marginMinX, 22);
    const QImage line = paint(block, QRectF(10, 20, 60, 1), false);
    EXPECT_NEAR(qRed(line.pixel(40, 20)), 255 * 0.9, 1.5);
    EXPECT_EQ(qRed(line.pixel(40, 21)), 255);
    EXPECT_EQ(qRed(line.pixel(69, 19)), 255);
}

TEST(GridBlockPaint, TheLastColumnReachesTheTextEdge)
{
    const AttrString table = tableAttributedText({"a", "b", "c"}, {{"1", "2", "3"}}, {}, false, {}, std::nullopt, 14, 0);
    const auto &last = static_cast<const MarkdownGridBlock &>(*table.attributesAt(table.length() - 1).paragraphStyle->textBlocks.at(0));
    ASSERT_TRUE(last.lastColumn && last.lastRow);
    // Forty points short with three columns: three points wider.
    const QImage wide = paint(last, QRectF(10, 10, 40, 20), false, TextBlock::DrawContext::Container{0, 90, 0});
    EXPECT_LT(qRed(wide.pixel(52, 15)), 255); // the right edge moved from x 49 to 52
    EXPECT_EQ(qRed(wide.pixel(49, 15)), 255);
    // Short of it by 0.6: the edge lands on the same pixel once aligned.
    const QImage near = paint(last, QRectF(10, 10, 40, 20), false, TextBlock::DrawContext::Container{0, 50.6, 0});
    EXPECT_LT(qRed(near.pixel(50, 15)), 255);
}

TEST(GridBlockPaint, RoundedOutlineClampsItsRadii)
{
    const QPainterPath path = roundedCellPath(QRectF(0, 0, 10, 4), 6, 0, 0, 0);
    EXPECT_FALSE(path.contains(QPointF(0.2, 0.2)));
    EXPECT_TRUE(path.contains(QPointF(9.8, 0.2)));
    EXPECT_TRUE(path.contains(QPointF(5, 2)));
}

} // namespace
