// The grammars written here (dockerfile, gitignore, ini) accept any text:
// random texts parse to a tree that covers them, and the two purely
// line-oriented ones never need error recovery.

#include "WordloomLanguages/CodeLanguage.h"

#include "foundation/testing/RandomSeed.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <cstdint>
#include <random>
#include <string>

using namespace wordloom;

// Feeds 1000 random texts to each of the three grammars. All draw from one generator, so changing
// the order of the languages or the number of texts changes what the later ones receive.
TEST(LocalGrammars, RandomTextsParse)
{
    const std::uint64_t seed = tamb::testing::randomSeed("LocalGrammars.RandomTextsParse", 20261216);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    // The line feed appears three times among the 26 characters, which makes line breaks frequent.
    const std::string alphabet = "ab =:[]#;!*?/\\\"'$-{},\n\r\t\n\n";
    for (TreeSitterLanguage id : {TreeSitterLanguage::ini, TreeSitterLanguage::gitignore, TreeSitterLanguage::dockerfile}) {
        const TSLanguage *grammar = CodeLanguage::grammarFor(id);
        ASSERT_NE(grammar, nullptr) << rawValue(id);
        TSParser *parser = ts_parser_new();
        ASSERT_TRUE(ts_parser_set_language(parser, grammar));
        int errors = 0;
        for (int i = 0; i < 1000; ++i) {
            std::string text;
            // Lengths run from 0 to 159, so empty texts can occur too.
            const int length = static_cast<int>(random() % 160);
            for (int k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
            // No old tree is passed, so each text is parsed from scratch although the parser is
            // reused.
            TSTree *tree = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
            ASSERT_NE(tree, nullptr);
            errors += ts_node_has_error(ts_tree_root_node(tree)) ? 1 : 0;
            EXPECT_LE(ts_node_end_byte(ts_tree_root_node(tree)), text.size());
            ts_tree_delete(tree);
        }
        // For dockerfile, error nodes are tolerated; only a tree within the text's bounds is
        // required.
        if (id != TreeSitterLanguage::dockerfile) {
            EXPECT_EQ(errors, 0) << rawValue(id);
        }
        ts_parser_delete(parser);
    }
}
