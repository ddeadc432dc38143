/*
 * Typesets single lines and checks the rows that come out: their lengths, indents, heights and
 * contents. Most tests go through the typeset helper, which fills in the display data, runs a
 * Typesetter over the whole text and copies its fragments into plain vectors to compare. Widths
 * are mostly multiples of unitWidth, so that expected row lengths can be counted in characters
 * instead of depending on a font's size. Offsets and lengths are UTF-16 units, so an emoji or a
 * letter with a combining mark counts as more than one. The last test covers how TextLine decides
 * when a layout is out of date.
 */
#include "WordloomTextView/layout/TextLine.h"
#include "WordloomTextView/layout/Typesetter.h"
#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/testsupport/TestTexts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>

namespace wordloom {
namespace {

// The advance of "a" in the font that default attributes resolve to. Expected lengths count
// characters per row, so they hold only while the other plain characters are as wide as "a".
double unitWidth()
{
    return QFontMetricsF(resolvedFont(BaseTextAttributes{}, {})).horizontalAdvance(QLatin1Char('a'));
}

struct Row {
    TextOffset length;
    double indent;
};

// The vectors run in parallel: index i in each describes row i, from the top.
struct Typeset {
    std::vector<TextOffset> lengths;
    std::vector<double> indents;
    std::vector<std::shared_ptr<LineFragment>> fragments;
    const FragmentStorage *storage = nullptr;
};

// Lays out the text as one line starting at offset 0. maxWidth and wrapIndentUnit are in the
// font's units of length, not in characters. The typesetter is passed in so that a test can keep
// it alive beside the result.
Typeset typeset(Typesetter &typesetter, const std::u16string &text, double maxWidth,
                LineBreakStrategy strategy = LineBreakStrategy::word, double wrapIndentUnit = 0,
                const std::vector<AnyTextAttachment> &attachments = {}, double multiplier = 1)
{
    AttributedText attributed;
    attributed.text = text;
    DisplayData data;
    data.maxWidth = maxWidth;
    data.lineHeightMultiplier = multiplier;
    // Used as the row height where there is no text to measure; the test of empty lines expects
    // this 19 back.
    data.estimatedLineHeight = 19;
    data.breakStrategy = strategy;
    data.wrapIndentUnit = wrapIndentUnit;
    typesetter.typeset(attributed, {0, TextOffset(text.size())}, data, std::nullopt, attachments);
    Typeset result;
    result.storage = &typesetter.lineFragments;
    for (TextOffset i = 0; i < typesetter.lineFragments.count(); ++i) {
        const auto position = typesetter.lineFragments.getLineAtIndex(i);
        result.lengths.push_back(position->range.length);
        result.indents.push_back(position->data->indent);
        result.fragments.push_back(position->data);
    }
    return result;
}

using testing::repeated;

TEST(TypesetterTest, EmptyLineAndZeroWidthGiveOneEmptyFragment)
{
    // A width of zero or less cannot hold text, so "abc" also gives one row of length 0 instead of
    // a row for each character.
    for (const auto &[text, width] : std::vector<std::pair<std::u16string, double>>{{u"", 500}, {u"abc", 0}, {u"abc", -3}}) {
        Typesetter typesetter;
        const Typeset result = typeset(typesetter, text, width, LineBreakStrategy::word, 0, {}, 1.5);
        ASSERT_EQ(result.lengths, (std::vector<TextOffset>{0}));
        const LineFragment &fragment = *result.fragments[0];
        // The estimated height already includes the multiplier: 19 is the scaled height, and the
        // unscaled one is 19 / 1.5, about 12.67.
        EXPECT_DOUBLE_EQ(fragment.height, 19 / 1.5);
        EXPECT_EQ(fragment.scaledHeight, 19);
        EXPECT_EQ(fragment.width, 0);
        ASSERT_EQ(fragment.contents.size(), 1u);
        EXPECT_EQ(fragment.contents[0].length, 0);
    }
}

struct WrapRow {
    const char *name;
    std::u16string text;
    double widthInUnits; // < 0: no wrapping
    LineBreakStrategy strategy;
    std::vector<TextOffset> lengths;
};

class TypesetterWrapTest : public ::testing::TestWithParam<WrapRow> {};

TEST_P(TypesetterWrapTest, BreaksLinesIntoFragments)
{
    const WrapRow &row = GetParam();
    Typesetter typesetter;
    // The extra 0.01 keeps a row that fits exactly from breaking early through rounding: eight
    // characters must fit in a width of 8 units.
    const double width = row.widthInUnits < 0 ? std::numeric_limits<double>::max() : row.widthInUnits * unitWidth() + 0.01;
    const Typeset result = typeset(typesetter, row.text, width, row.strategy);
    EXPECT_EQ(result.lengths, row.lengths);
    TextOffset total = 0;
    for (TextOffset length : result.lengths)
        total += length;
    // The row lengths must add up to the whole text, line break included, so no character is lost
    // or laid out twice.
    EXPECT_EQ(total, TextOffset(row.text.size()));
    // No fragment starts inside a grapheme cluster.
    TextOffset start = 0;
    for (TextOffset length : result.lengths) {
        // composedCharacterRange gives the cluster around an offset. Its location equals the
        // offset only when a cluster begins there.
        EXPECT_EQ(composedCharacterRange(row.text, start).location, start) << "fragment at " << start;
        start += length;
    }
}

// "hello world foo" at 8 units breaks after blanks into "hello ", "world " and "foo", while
// breaking by character fills the first row with "hello wo". Ten accented letters are 20 units of
// text but 10 columns, so three columns give rows of 6. A tab takes 4 columns: two need 8 and do
// not fit in 6, so the second moves down, where 4 + 2 columns hold it and "ab". A line break at
// the edge stays on its row.
INSTANTIATE_TEST_SUITE_P(
    Lines, TypesetterWrapTest,
    ::testing::Values(WrapRow{"ShortLine", u"hello\n", -1, LineBreakStrategy::word, {6}},
                      WrapRow{"CarriageReturnLineFeedUnwrapped", u"ab\r\n", -1, LineBreakStrategy::word, {4}},
                      WrapRow{"CarriageReturnLineFeedAtTheEdge", u"abcd\r\n", 4, LineBreakStrategy::character, {6}},
                      WrapRow{"WordsMoveToTheNextRow", u"hello world foo", 8, LineBreakStrategy::word, {6, 6, 3}},
                      WrapRow{"CharactersBreakAnywhere", u"hello world foo", 8, LineBreakStrategy::character, {8, 7}},
                      WrapRow{"PunctuationIsABoundary", u"alpha,beta", 8, LineBreakStrategy::word, {6, 4}},
                      WrapRow{"LongWordBreaksAtClusters", repeated(u"x", 150), 40, LineBreakStrategy::word, {40, 40, 40, 30}},
                      WrapRow{"CombiningMarksStayWithTheirBase", repeated(u"e\u0301", 10), 3, LineBreakStrategy::character,
                              {6, 6, 6, 2}},
                      WrapRow{"TabsAreMeasured", u"\t\tab", 6, LineBreakStrategy::character, {1, 3}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TypesetterTest, EmojiAreNeverSplit)
{
    Typesetter typesetter;
    const std::u16string text = repeated(u"\U0001F600", 6) + repeated(u"\U0001F469\u200D\U0001F4BB", 3);
    // The row is narrow on purpose. Even where a cluster is wider than the row, it has to be
    // placed whole, or the layout would split it or never advance.
    const Typeset result = typeset(typesetter, text, 1.5 * unitWidth(), LineBreakStrategy::character);
    TextOffset start = 0;
    for (TextOffset length : result.lengths) {
        EXPECT_EQ(composedCharacterRange(text, start).location, start);
        // The plain emoji is two units long and the joined one five, so a row of length 1 could
        // only be half of a surrogate pair.
        EXPECT_GT(length, 1);
        start += length;
    }
    EXPECT_EQ(start, TextOffset(text.size()));
}

TEST(TypesetterTest, TabWidthFollowsTheTabStop)
{
    Typesetter typesetter;
    const Typeset result = typeset(typesetter, u"\tx", std::numeric_limits<double>::max());
    // Four columns for the tab and one for "x" make 5 units.
    EXPECT_NEAR(result.fragments[0]->width, 5 * unitWidth(), 0.5);
}

TEST(TypesetterTest, ContinuationRowsCarryTheWrapIndent)
{
    Typesetter typesetter;
    const double width = 12 * unitWidth() + 0.01;
    const Typeset result = typeset(typesetter, u"    abc def ghi jkl", width, LineBreakStrategy::word, 8);
    ASSERT_GE(result.indents.size(), 2u);
    EXPECT_EQ(result.indents[0], 0);
    // A continuation row is indented by the line's own leading blanks, four here, plus the wrap
    // indent of 8.
    EXPECT_NEAR(result.indents[1], 8 + 4 * unitWidth(), 0.01);
    // The indent never passes half the wrap width.
    Typesetter narrow;
    // Eight leading blanks plus 8 would pass the limit, so the indent stops at 5 of the 10 units
    // and leaves room for text.
    const Typeset capped = typeset(narrow, u"        abcdefghijklmnop", 10 * unitWidth(), LineBreakStrategy::word, 8);
    ASSERT_GE(capped.indents.size(), 2u);
    EXPECT_NEAR(capped.indents[1], 5 * unitWidth(), 0.01);
}

TEST(TypesetterTest, LongLinesUseLongerRunsThatEndBetweenClusters)
{
    EXPECT_EQ(Typesetter::runLength(262144), 256);
    // Both results match the length divided by 1024 and rounded up: 262144 gives exactly 256, and
    // 300000 gives 292.97, hence 293.
    EXPECT_EQ(Typesetter::runLength(300000), 293);
    Typesetter typesetter;
    // The pattern is 6 units long and 293 = 48 * 6 + 5, so a first run cut at exactly 293 would
    // fall between "e" and its accent. Run ends therefore have to shift to a cluster boundary.
    const std::u16string text = repeated(u"ab\U0001F600e\u0301", 300000 / 6);
    const Typeset result = typeset(typesetter, text, std::numeric_limits<double>::max());
    ASSERT_EQ(result.lengths.size(), 1u);
    const LineFragment &fragment = *result.fragments[0];
    // 300000 / 293 is about 1024 runs; the bound leaves room for runs that end a little early.
    EXPECT_LE(fragment.contents.size(), 1100u);
    TextOffset start = 0;
    for (const FragmentContent &content : fragment.contents) {
        EXPECT_EQ(composedCharacterRange(text, start).location, start);
        start += content.length;
    }
    EXPECT_EQ(start, TextOffset(text.size()));
}

class BoxAttachment final : public TextAttachment {
public:
    explicit BoxAttachment(double width) : m_width(width) {}
    double width() const override { return m_width; }
    void draw(QPainter &painter, const QRectF &rect) override { painter.fillRect(rect, Qt::blue); }

private:
    double m_width;
};

TEST(TypesetterTest, AttachmentsArePlacedAsOnePiece)
{
    Typesetter typesetter;
    const double unit = unitWidth();
    auto wide = std::make_shared<BoxAttachment>(8 * unit);
    // The attachment stands for "efg", offsets 4 to 7. After "abcd" it would need 4 + 8 = 12 of
    // the 10 units, so it moves down. There 8 + 2 units hold it and "hi", giving a length of 3 + 2
    // = 5, and "j" is left for the third row.
    const Typeset result = typeset(typesetter, u"abcdefghij", 10 * unit + 0.01, LineBreakStrategy::character, 0, {{{4, 3}, wide}});
    // The attachment does not fit beside "abcd": it starts a row, and "hi"
    // fills that row.
    EXPECT_EQ(result.lengths, (std::vector<TextOffset>{4, 5, 1}));
    EXPECT_TRUE(result.fragments[1]->contents[0].attachment());

    Typesetter alone;
    const Typeset onlyAttachment = typeset(alone, u"abc", 500, LineBreakStrategy::word, 0, {{{0, 3}, wide}});
    ASSERT_EQ(onlyAttachment.fragments.size(), 1u);
    // An attachment reports only a width, so a row without text has no height of its own.
    EXPECT_EQ(onlyAttachment.fragments[0]->height, 0);
}

TEST(TypesetterTest, ScaledRowsRoundToWholePoints)
{
    Typesetter typesetter;
    const Typeset result = typeset(typesetter, u"abc", 500, LineBreakStrategy::word, 0, {}, 1.5);
    const LineFragment &fragment = *result.fragments[0];
    // Rounding comes after scaling; the unscaled height may stay fractional.
    EXPECT_EQ(fragment.scaledHeight, std::round(fragment.height * 1.5));
}

TEST(TextLineTest, NeedsLayoutFollowsTheWidth)
{
    TextLine line;
    EXPECT_TRUE(line.needsLayout(100));
    TextStorage storage(u"abc");
    DisplayData data;
    data.maxWidth = 100;
    data.estimatedLineHeight = 19;
    line.prepareForDisplay(data, {0, 3}, storage, std::nullopt, {});
    // A layout is good for the width it was made with. Another finite width calls for a new one,
    // even though "abc" fits in both, but an infinite width does not.
    EXPECT_FALSE(line.needsLayout(100));
    EXPECT_TRUE(line.needsLayout(120));
    EXPECT_FALSE(line.needsLayout(std::numeric_limits<double>::infinity()));
    line.setNeedsLayout();
    EXPECT_TRUE(line.needsLayout(100));
    // Marking the line also drops its rows, so prepareForDisplay has to run again before they are
    // read.
    EXPECT_EQ(line.lineFragments().count(), 0);
}

} // namespace
} // namespace wordloom
