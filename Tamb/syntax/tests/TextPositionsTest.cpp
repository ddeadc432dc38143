/*
 * Checks the arithmetic between UTF-16 text offsets and tree-sitter's rows and byte columns, along
 * with the line, range and node lookups built on it. Offsets and ranges count UTF-16 units, while
 * point columns and the chunk reader's positions count bytes, two per unit. Most tests read a
 * literal text through a U16TextSource; the node lookups also need a parsed tree of that text.
 */
#include "syntax/TextPositions.h"

#include "MemoryHighlightView.h"

#include "WordloomLanguages/CodeLanguage.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;
using tamb::syntax::testing::u16;

namespace {

// TSPoint is a C struct without an equality operator. Points are compared inside EXPECT_TRUE
// because gtest's own templates would not find an operator in this unnamed namespace.
bool operator==(TSPoint a, TSPoint b)
{
    return a.row == b.row && a.column == b.column;
}

using ParsedText = tamb::syntax::testing::ParsedUtf16;

} // namespace

TEST(TextPositions, PointsAndLineStarts)
{
    std::u16string text = u"hello world\nsecond\r\nthird";
    U16TextSource source(text);
    EXPECT_TRUE(treePoint(0, source) == (TSPoint{0, 0}));
    EXPECT_TRUE(treePoint(12, source) == (TSPoint{1, 0}));
    // Five units into the row make column 10, as columns are bytes.
    EXPECT_TRUE(treePoint(5, source) == (TSPoint{0, 10}));
    EXPECT_TRUE(treePoint(20, source) == (TSPoint{2, 0})) << "a carriage return starts no row";
    EXPECT_TRUE(treePoint(30, source) == (TSPoint{2, 20})) << "beyond the end: the column keeps counting";
    EXPECT_EQ(lineStart(5, source), 0);
    EXPECT_EQ(lineStart(12, source), 12);
    EXPECT_EQ(lineStart(1000, source), 20);
    EXPECT_EQ(countNewlines(source, {0, static_cast<std::ptrdiff_t>(text.size())}), 2);
    EXPECT_TRUE(pointAfterInsert({3, 8}, u"ab") == (TSPoint{3, 12}));
    // After a line break the old column 8 no longer counts: the two units of "yz" alone give
    // column 4.
    EXPECT_TRUE(pointAfterInsert({3, 8}, u"x\nyz") == (TSPoint{4, 4}));
}

TEST(TextPositions, LongTextsAreReadInBlocks)
{
    std::u16string text;
    for (int i = 0; i < 3000; ++i) text += u"line of text " + std::u16string(i % 7, u'x') + u"\n";
    U16TextSource source(text);
    const int64_t offset = static_cast<int64_t>(text.size()) - 5;
    // The offset lies inside the last line, before its break, so one of the 3000 breaks is not
    // counted.
    EXPECT_EQ(countNewlines(source, {0, static_cast<std::ptrdiff_t>(offset)}), 2999);
    EXPECT_EQ(lineStart(offset, source), static_cast<int64_t>(text.rfind(u'\n', offset - 1)) + 1);
}

TEST(TextPositions, SpanningLinesAndMergedRanges)
{
    std::u16string text = u"ab\ncd\nef";
    U16TextSource source(text);
    // The range ends at 7, inside "ef", so it grows back to the start of "cd" at 3 and on to the
    // text's end at 8.
    EXPECT_EQ(spanningLineRange({4, 3}, source), (TextRange{3, 5}));
    EXPECT_EQ(spanningLineRange({1, 0}, source), (TextRange{0, 3}));
    U16TextSource empty(u"");
    EXPECT_EQ(spanningLineRange({0, 5}, empty), (TextRange{0, 0}));
    EXPECT_EQ(mergedRangesBefore({{10, 5}, {0, 10}, {30, 2}}, 20), (std::vector<TextRange>{{0, 15}}));
    // A range starting exactly at the limit is kept, and the gap from 2 to 5 keeps the two apart.
    EXPECT_EQ(mergedRangesBefore({{0, 2}, {5, 2}}, 5), (std::vector<TextRange>{{0, 2}, {5, 2}}));
}

TEST(TextPositions, ColoringWindow)
{
    EXPECT_EQ(coloringWindow({0, 100000}, 5), (TextRange{0, 100000}));
    // The window begins a quarter of its length before the anchor: 200000 - 25000 = 175000. Near
    // either end it slides to stay within the range and keeps its full length.
    EXPECT_EQ(coloringWindow({0, 300000}, 200000), (TextRange{175000, 100000}));
    EXPECT_EQ(coloringWindow({0, 300000}, 290000), (TextRange{200000, 100000}));
    EXPECT_EQ(coloringWindow({0, 300000}, 10000), (TextRange{0, 100000}));
    EXPECT_EQ(coloringWindow({1000, 300000}, std::nullopt), (TextRange{1000, 100000}));
}

TEST(TextPositions, CommentAncestorsAndNodeWalks)
{
    ParsedText parsed(wordloom::TreeSitterLanguage::javascript, u"let a = 1; /* note */\nfunction f() { return \"s\"; }\n");
    U16TextSource source(parsed.text);
    TSNode root = ts_tree_root_node(parsed.tree);
    EXPECT_TRUE(hasCommentAncestor(root, 14));
    EXPECT_FALSE(hasCommentAncestor(root, 4));
    const int64_t length = static_cast<int64_t>(parsed.text.size());
    // The end of the top-level construct holding the unit before an offset.
    EXPECT_EQ(topLevelNodeEnd(parsed.tree, 3, length), 10);
    EXPECT_EQ(topLevelNodeEnd(parsed.tree, 0, length), 0);
    auto node = enclosingNode(parsed.tree, {23, 5}, length, 0);
    ASSERT_TRUE(node.has_value());
    EXPECT_GE(nodeRange(*node).end(), 28);
    // An empty range has no enclosing node.
    EXPECT_FALSE(enclosingNode(parsed.tree, {3, 0}, length, 0).has_value());
}

TEST(TextPositions, ChunkReaderFeedsUTF16LittleEndian)
{
    std::u16string text(5000, u'a');
    U16TextSource source(text);
    ChunkReader reader{&source, 5000, 2048, {}};
    uint32_t bytes = 0;
    ChunkReader::read(&reader, 0, {0, 0}, &bytes);
    EXPECT_EQ(bytes, 4096u);
    // Byte 8192 is unit 4096, which leaves 904 of the 5000 units, fewer than a full chunk of 2048.
    ChunkReader::read(&reader, 2 * 4096, {0, 0}, &bytes);
    EXPECT_EQ(bytes, 2u * 904);
    ChunkReader::read(&reader, 10000, {0, 0}, &bytes);
    // Zero bytes tell tree-sitter that the input has ended.
    EXPECT_EQ(bytes, 0u);
}
