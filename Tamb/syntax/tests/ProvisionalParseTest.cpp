// A very large text's prefix parsed before the whole: its tree, its length
// and the part of a range it covers.

#include "syntax/ProvisionalParse.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include "SyntaxFixtures.h"

using namespace tamb;
using namespace tamb::syntax;

// Without a tree it covers nothing; with one, the part of a range before
// its end, none of a range at or past it; a reset drops tree and length.
TEST(ProvisionalParse, ItCoversThePartOfARangeBeforeItsEnd)
{
    ProvisionalParse provisional;
    EXPECT_FALSE(provisional.held());
    EXPECT_EQ(provisional.length(), 0);
    EXPECT_FALSE(provisional.covered({0, 10})) << "nothing parsed";

    tamb::syntaxtest::WholeParse parsed(wordloom::TreeSitterLanguage::javascript, "let a = 1;\n");
    ASSERT_NE(parsed.tree, nullptr);
    provisional.install(SyntaxTree(ts_tree_copy(parsed.tree)), 100);
    EXPECT_TRUE(provisional.held());
    EXPECT_NE(provisional.tree(), nullptr);
    EXPECT_EQ(provisional.length(), 100);
    EXPECT_EQ(provisional.covered({10, 20}), std::make_optional(TextRange{10, 20})) << "wholly inside";
    EXPECT_EQ(provisional.covered({90, 30}), std::make_optional(TextRange{90, 10})) << "clipped at the prefix's end";
    EXPECT_FALSE(provisional.covered({100, 5})) << "starting at its end";
    EXPECT_FALSE(provisional.covered({150, 5})) << "past it";

    provisional.reset();
    EXPECT_FALSE(provisional.held());
    EXPECT_EQ(provisional.length(), 0);
}
