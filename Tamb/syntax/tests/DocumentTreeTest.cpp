// The tree that follows the document's text: its generation, the length of
// the text it is of, and the points of offsets, counted from the one asked
// for last.

#include "syntax/DocumentTree.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include "CountingTextSource.h"
#include "SyntaxFixtures.h"

#include <string>

using namespace tamb;
using namespace tamb::syntax;

// Every install raises the generation, none included; a tree handed over or
// dropped leaves none held and the generation as it was.
TEST(DocumentTree, EachInstallIsANewGeneration)
{
    DocumentTree tree;
    EXPECT_FALSE(tree);
    EXPECT_EQ(tree.generation(), 0u);
    EXPECT_EQ(tree.parsedLength(), -1) << "of no text";

    tamb::syntaxtest::WholeParse parsed(wordloom::TreeSitterLanguage::javascript, "let a = 1;\n");
    ASSERT_NE(parsed.tree, nullptr);
    tree.install(SyntaxTree(ts_tree_copy(parsed.tree)));
    tree.setParsedLength(11);
    EXPECT_TRUE(tree);
    EXPECT_EQ(tree.generation(), 1u);
    EXPECT_EQ(tree.parsedLength(), 11);
    EXPECT_EQ(ts_node_end_byte(tree.root()), 11u);
    SyntaxTree copy = tree.copy();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), tree.get()) << "a copy of its own";

    SyntaxTree taken = tree.take();
    EXPECT_TRUE(taken);
    EXPECT_FALSE(tree);
    EXPECT_EQ(tree.generation(), 1u);
    tree.install(std::move(taken));
    tree.reset();
    EXPECT_FALSE(tree);
    EXPECT_EQ(tree.generation(), 2u);
    tree.install(SyntaxTree());
    EXPECT_EQ(tree.generation(), 3u) << "installing none is a new generation too";
    tree.forgetParsedLength();
    EXPECT_EQ(tree.parsedLength(), -1);
}

// A point's row is counted from the offset asked for last, forwards or
// backwards, reading only the text between the two; its column is in bytes
// of UTF-16. A known point past the text's end, or none, counts from the
// start; an offset past the end is clamped for its row.
TEST(DocumentTree, PointsAreCountedFromTheOffsetAskedForLast)
{
    const std::u16string text = u"ab\ncd\nef\ngh\n";
    tamb::syntaxtest::CountingTextSource source(text);
    DocumentTree tree;
    EXPECT_FALSE(tree.knownPoint());

    TSPoint point = tree.pointForOffset(7, source);
    EXPECT_EQ(point.row, 2u);
    EXPECT_EQ(point.column, 2u);
    EXPECT_EQ(tree.knownPoint(), std::make_optional(std::make_pair(int64_t(7), int64_t(2))));

    point = tree.pointForOffset(10, source);
    EXPECT_EQ(point.row, 3u);
    EXPECT_EQ(point.column, 2u);

    point = tree.pointForOffset(1, source);
    EXPECT_EQ(point.row, 0u) << "counted backwards";
    EXPECT_EQ(point.column, 2u);

    tree.setKnownPoint(std::make_pair(int64_t(100), int64_t(40)));
    point = tree.pointForOffset(4, source);
    EXPECT_EQ(point.row, 1u) << "a known point past the end is not counted from";

    tree.forgetKnownPoint();
    EXPECT_FALSE(tree.knownPoint());
    point = tree.pointForOffset(int64_t(text.size()) + 5, source);
    EXPECT_EQ(point.row, 4u) << "the row of the text's end";
    EXPECT_EQ(tree.knownPoint()->first, int64_t(text.size()));

    // Deep in a long text, the next line's point reads the line between
    // and a piece before it for its start, not the text from the top.
    std::u16string lines;
    for (int i = 0; i < 3000; ++i) lines += u"abcdefgh\n";
    tamb::syntaxtest::CountingTextSource longSource(lines);
    DocumentTree deep;
    EXPECT_EQ(deep.pointForOffset(2000 * 9 + 2, longSource).row, 2000u);
    longSource.read = 0;
    point = deep.pointForOffset(2001 * 9 + 2, longSource);
    EXPECT_EQ(point.row, 2001u);
    EXPECT_EQ(point.column, 4u);
    EXPECT_LE(longSource.read, 9 + 256) << "counted from the offset asked for last";
}
