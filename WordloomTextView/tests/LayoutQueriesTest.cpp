/*
 * Asks a laid-out manager where things are: which line holds an offset, index or y, which
 * rectangle belongs to an offset or range, and which offset lies under a point. Small texts keep
 * the expected numbers easy to derive from the line height and the width of one character. Most
 * cases sit on borders, such as the end of the text, the inside of a surrogate pair, the end of a
 * wrapped row and an attachment that spans several lines.
 */
#include "LayoutFixture.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace wordloom {
namespace {

using testing::LayoutFixture;

TEST(LayoutQueriesTest, LineForOffsetIndexAndY)
{
    LayoutFixture f(u"ab\ncd");
    f.manager->layoutLines();
    EXPECT_EQ(f.manager->textLineForOffset(2)->index, 0);
    // Offset 2 is the line feed and still belongs to the first line; 3 starts the second. The end
    // of the text, 5, counts as part of the last line, while 6 finds nothing.
    EXPECT_EQ(f.manager->textLineForOffset(3)->index, 1);
    EXPECT_EQ(f.manager->textLineForOffset(5)->index, 1);
    EXPECT_FALSE(f.manager->textLineForOffset(6));
    EXPECT_EQ(f.manager->textLineForIndex(1)->range, TextRange(3, 2));
    EXPECT_FALSE(f.manager->textLineForIndex(2));
    EXPECT_FALSE(f.manager->textLineForIndex(-1));
    const double height = f.lineHeight();
    // A y exactly on the border belongs to the line below it.
    EXPECT_EQ(f.manager->textLineForPosition(height)->index, 1);
    EXPECT_FALSE(f.manager->textLineForPosition(-1));
}

TEST(LayoutQueriesTest, CaretRectanglesAtTheEndOfTheText)
{
    LayoutFixture trailing(u"ab\n");
    trailing.manager->setEdgeInsets({7, 0});
    trailing.manager->layoutLines();
    const auto end = trailing.manager->rectForOffset(3);
    ASSERT_TRUE(end);
    // Offset 3 is on the empty line after the break: one line down, starting at the left inset,
    // with no width.
    EXPECT_EQ(*end, QRectF(7, trailing.lineHeight(), 0, trailing.lineHeight()));

    LayoutFixture three(u"abc");
    three.manager->layoutLines();
    const auto last = three.manager->rectForOffset(2);
    const auto after = three.manager->rectForOffset(3);
    ASSERT_TRUE(last && after);
    EXPECT_EQ(after->x(), last->right());
    EXPECT_EQ(after->width(), 0);
    EXPECT_NEAR(last->width(), three.unitWidth(), 0.01);

    LayoutFixture empty(u"");
    // Even with no lines at all the caret gets a rectangle at the origin, as tall as the estimated
    // line height.
    empty.manager->lineStorage().removeAll();
    EXPECT_EQ(*empty.manager->rectForOffset(0), QRectF(0, 0, 0, empty.lineHeight()));
}

// The emoji takes units 1 and 2. Asking for either half gives the rectangle of the whole
// character, and "b" follows at 3.
TEST(LayoutQueriesTest, CaretRectangleCoversAWholeCluster)
{
    LayoutFixture f(u"a\U0001F600b");
    f.manager->layoutLines();
    const auto emoji = f.manager->rectForOffset(2);
    const auto b = f.manager->rectForOffset(3);
    ASSERT_TRUE(emoji && b);
    EXPECT_EQ(*f.manager->rectForOffset(1), *emoji);
    EXPECT_NEAR(emoji->right(), b->left(), 0.01);
}

TEST(LayoutQueriesTest, PointsMapToOffsets)
{
    LayoutFixture f(u"abcd\r\nxyz\n");
    f.manager->setEdgeInsets({10, 0});
    f.manager->layoutLines();
    const double unit = f.unitWidth();
    const double height = f.lineHeight();
    // One point into the "c" is nearer to its left edge, so the offset before it is returned.
    EXPECT_EQ(f.manager->textOffsetAtPoint({10 + 2 * unit + 1, 2}), 2);
    EXPECT_EQ(f.manager->textOffsetAtPoint({500, 2}), 4);   // before the CR LF
    EXPECT_EQ(f.manager->textOffsetAtPoint({0, height + 1}), 6); // left of the inset
    // The second line covers units 6 to 9. A click far to its right lands at 9, before the line
    // feed, not on the next line.
    EXPECT_EQ(f.manager->textOffsetAtPoint({500, height + 1}), 9);
    EXPECT_EQ(f.manager->textOffsetAtPoint({3, 10000}), f.storage.length());
    EXPECT_FALSE(f.manager->textOffsetAtPoint({3, -1}));
}

TEST(LayoutQueriesTest, ClickPastAWrappedRowLandsBeforeItsLastCharacter)
{
    LayoutFixture f(u"abcdefghij", true);
    // Room for four characters, with a little extra so that rounding cannot push the fourth onto
    // the next row. The rows are "abcd", "efgh" and "ij".
    f.view.viewport = QSizeF(4 * f.unitWidth() + 0.01, 400);
    f.manager->setLineBreakStrategy(LineBreakStrategy::character);
    f.manager->layoutLines();
    ASSERT_EQ(f.manager->lineStorage().first()->data->lineFragments().count(), 3);
    // Offset 4 is already the start of the next row, so a click past the first row gives 3. The
    // last row has no row after it and gives the end, 10.
    EXPECT_EQ(f.manager->textOffsetAtPoint({500, 2}), 3);
    EXPECT_EQ(f.manager->textOffsetAtPoint({500, f.lineHeight() + 2}), 7);
    EXPECT_EQ(f.manager->textOffsetAtPoint({500, 2 * f.lineHeight() + 2}), 10);
}

TEST(LayoutQueriesTest, RangeRectanglesCoverEveryLine)
{
    LayoutFixture f(u"abcd\nefgh\nijkl");
    f.manager->layoutLines();
    EXPECT_TRUE(f.manager->rectsFor({2, 0}).empty());
    // Units 2 to 11 cover "cd", all of "efgh" and "ij", one rectangle for each line.
    const auto rects = f.manager->rectsFor({2, 10});
    ASSERT_EQ(rects.size(), 3u);
    const double unit = f.unitWidth();
    const double height = f.lineHeight();
    EXPECT_NEAR(rects[0].left(), std::round(2 * unit), 1);
    EXPECT_EQ(rects[1].left(), 0);
    EXPECT_EQ(rects[1].top(), height);
    EXPECT_EQ(rects[2].top(), 2 * height);
    EXPECT_NEAR(rects[2].width(), std::round(2 * unit), 1);
    const auto path = f.manager->roundedPathForRange({2, 10}, 3);
    ASSERT_TRUE(path);
    EXPECT_NEAR(path->boundingRect().top(), 0, 0.01);
    EXPECT_NEAR(path->boundingRect().bottom(), 3 * height, 0.01);

    // A range ending inside a cluster is widened to the whole cluster.
    LayoutFixture emoji(u"x\U0001F600y");
    emoji.manager->layoutLines();
    // The range holds only the first half of the surrogate pair.
    const auto widened = emoji.manager->rectsFor({1, 1});
    ASSERT_EQ(widened.size(), 1u);
    EXPECT_EQ(widened[0], emoji.manager->rectsFor({1, 2})[0]);
}

class Box final : public TextAttachment {
public:
    double width() const override { return 30; }
    void draw(QPainter &painter, const QRectF &rect) override { painter.fillRect(rect, Qt::darkGreen); }
};

TEST(LayoutQueriesTest, AnAttachmentJoinsTheLinesItSpans)
{
    LayoutFixture f(u"l0\nl1\nl2\nl3\nl4\nl5\n");
    // From the middle of line 2 into line 4.
    f.manager->attachments().add(std::make_shared<Box>(), {7, 6});
    f.manager->layoutLines();
    const auto third = f.manager->textLineForIndex(3);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->index, 2);
    EXPECT_EQ(third->range, TextRange(6, 9));
    std::vector<TextOffset> indexes;
    for (const auto &line : f.manager->linesStartingAt(0, 1000))
        indexes.push_back(line.index);
    EXPECT_EQ(indexes, (std::vector<TextOffset>{0, 1, 2, 5, 6}));
    const auto content = f.manager->fragmentContentForOffset(7);
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->first.attachment());
    // The joined lines stay in the storage and keep their indexes, which is why 5 follows 2 above;
    // with a height of 0 they take up no room.
    EXPECT_EQ(f.manager->lineStorage().getLineAtIndex(3)->height, 0);
}

} // namespace
} // namespace wordloom
