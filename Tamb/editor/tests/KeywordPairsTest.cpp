// Keyword and tag pairs read from real parses: `|` is the caret, «» the
// keyword at it and ‹› its partner.

#include "editor/commands/KeywordPairs.h"

#include "WordloomLanguages/CodeLanguage.h"

#include <gtest/gtest.h>

#include <string>

namespace tamb::editor {
namespace {

// Parses small sources with tree-sitter and checks which two ranges matchKeywordPair returns for a
// caret. A row's marked text is split by parsePairCase into clean text, caret and expected ranges,
// keywordPairIn parses the clean text and asks for the pair, and the test compares both ranges in
// order. Offsets are in UTF-16 units of the clean text throughout.
struct PairCase {
    const char *what;
    wordloom::TreeSitterLanguage language;
    const char16_t *marked;
};

// The text without marks, the caret, and the two marked ranges.
struct ParsedPairCase {
    std::u16string text;
    // Stays -1 when the row has no caret mark, which the test rejects before parsing.
    std::ptrdiff_t caret = -1;
    // First the keyword at the caret, then its partner; empty means that no pair is expected.
    std::optional<std::pair<TextRange, TextRange>> expected;
};

// Marks add nothing to the text, so its size so far is the offset of the mark. In «i|f» at the
// start, the marks fall at 0, 1 and 2, which gives caret 1 and the range {0, 2}.
ParsedPairCase parsePairCase(std::u16string_view marked)
{
    ParsedPairCase parsed;
    std::ptrdiff_t currentStart = -1, partnerStart = -1;
    TextRange current, partner;
    for (const char16_t unit : marked) {
        const auto here = std::ptrdiff_t(parsed.text.size());
        switch (unit) {
        case u'|': parsed.caret = here; break;
        case u'«': currentStart = here; break;
        case u'»': current = {currentStart, here - currentStart}; break;
        case u'‹': partnerStart = here; break;
        case u'›': partner = {partnerStart, here - partnerStart}; break;
        default: parsed.text += unit;
        }
    }
    // Only the opening « decides whether a pair is expected; partner marks alone would be ignored.
    if (currentStart >= 0) parsed.expected = std::pair{current, partner};
    return parsed;
}

std::optional<std::pair<TextRange, TextRange>> keywordPairIn(wordloom::TreeSitterLanguage language, const std::u16string &text,
                                                             std::ptrdiff_t caret)
{
    TSParser *parser = ts_parser_new();
    ts_parser_set_language(parser, wordloom::CodeLanguage::grammarFor(language));
    // The parser takes the length in bytes, hence two for each UTF-16 unit, while the caret below
    // stays in units.
    TSTree *tree = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                                   uint32_t(text.size() * 2), TSInputEncodingUTF16LE);
    // Nodes point into the tree, so the match must be done before the tree is deleted; the
    // returned ranges are plain numbers and outlive it.
    auto pair = matchKeywordPair(ts_tree_root_node(tree), language, caret);
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    return pair;
}

TEST(KeywordPairs, BlocksPairTheirKeywordsAndTags)
{
    using L = wordloom::TreeSitterLanguage;
    // In an if chain the partner is the next branch keyword, not the opening one: elsif goes to
    // else, and else goes to end.
    const PairCase rows[] = {
        {"a Ruby method body", L::ruby, u"«def» f\n  x| = 1\n‹end›\n"},
        {"a Ruby elsif pairs with else", L::ruby, u"if a\n  1\n«el|sif» b\n  2\n‹else›\n  3\nend\n"},
        {"a Ruby else pairs with end", L::ruby, u"if a\n  1\nelsif b\n  2\n«el|se»\n  3\n‹end›\n"},
        {"the innermost Ruby block", L::ruby, u"def f\n  «if» a\n    |x\n  ‹end›\nend\n"},
        {"a bash loop ends in done", L::bash, u"«while» true; do\n  echo |x\n‹done›\n"},
        {"a bash if pairs with elif", L::bash, u"«i|f» true; then\n  a\n‹elif› false; then\n  b\nelse\n  c\nfi\n"},
        {"an HTML element's tag names", L::html, u"<div><«p»>h|i</‹p›></div>\n"},
        {"a void element takes the enclosing one", L::html, u"<«div»><br|></‹div›>\n"},
        {"a Lua function", L::lua, u"«function» f()\n  return |1\n‹end›\n"},
        {"a Lua elseif", L::lua, u"if a then\n  x()\n«else|if» b then\n  y()\n‹end›\n"},
        {"outside every block", L::ruby, u"x = |1\n"},
        {"a language without pairs", L::python, u"if a:\n    |b\n"},
    };
    for (const PairCase &row : rows) {
        SCOPED_TRACE(row.what);
        const ParsedPairCase parsed = parsePairCase(row.marked);
        ASSERT_GE(parsed.caret, 0);
        const auto pair = keywordPairIn(row.language, parsed.text, parsed.caret);
        ASSERT_EQ(pair.has_value(), parsed.expected.has_value());
        // Both sides are empty here, since the assertion above made them agree, and there is
        // nothing to dereference.
        if (!pair) continue;
        EXPECT_EQ(pair->first, parsed.expected->first);
        EXPECT_EQ(pair->second, parsed.expected->second);
    }
}

TEST(KeywordPairs, NoLanguageOrABadOffsetGivesNothing)
{
    const std::u16string text = u"def f\nend\n";
    EXPECT_FALSE(keywordPairIn(wordloom::TreeSitterLanguage::ruby, text, -1));
    // Cut to 32 bits this offset would become 0, which lies on def and has a partner, so a
    // narrowing conversion would show up as a pair.
    EXPECT_FALSE(keywordPairIn(wordloom::TreeSitterLanguage::ruby, text, std::ptrdiff_t(1) << 33));
    TSParser *parser = ts_parser_new();
    ts_parser_set_language(parser, wordloom::CodeLanguage::grammarFor(wordloom::TreeSitterLanguage::ruby));
    TSTree *tree = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                                   uint32_t(text.size() * 2), TSInputEncodingUTF16LE);
    // The helper needs a language to pick its grammar, so the parse is done by hand here. Caret 2
    // is inside def: only the absent language can explain an empty result.
    EXPECT_FALSE(matchKeywordPair(ts_tree_root_node(tree), std::nullopt, 2));
    ts_tree_delete(tree);
    ts_parser_delete(parser);
}

} // namespace
} // namespace tamb::editor
