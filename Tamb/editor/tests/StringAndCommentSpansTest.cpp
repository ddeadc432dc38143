// The place-by-place string and comment test against the plain recursive
// walk over every node, on real parses.

#include "foundation/testing/RandomSeed.h"
#include "editor/host/EditorPassiveHighlights.h"
#include "editor/commands/BracketMatch.h"

#include "syntax/TextPositions.h"

#include "WordloomLanguages/CodeLanguage.h"

#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>

namespace tamb {
namespace {

struct ParsedSpansText {
    ParsedSpansText(wordloom::TreeSitterLanguage language, std::u16string source) : text(std::move(source))
    {
        grammar = wordloom::CodeLanguage::grammarFor(language);
        if (!grammar) return;
        parser = ts_parser_new();
        ts_parser_set_language(parser, grammar);
        tree = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                               static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE);
    }
    ~ParsedSpansText()
    {
        if (tree) ts_tree_delete(tree);
        if (parser) ts_parser_delete(parser);
    }
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> everyNode(TextRange window) const
    {
        std::vector<std::pair<int64_t, int64_t>> ranges;
        syntax::stringAndCommentRanges(ts_tree_root_node(tree), window.end(), window.location, ranges);
        return {ranges.begin(), ranges.end()};
    }
    std::ptrdiff_t length() const { return static_cast<std::ptrdiff_t>(text.size()); }

    std::u16string text;
    const TSLanguage *grammar = nullptr;
    TSParser *parser = nullptr;
    TSTree *tree = nullptr;
};

std::u16string flatPythonModule(int functions)
{
    std::u16string text = u"\"\"\"A module (with a docstring).\"\"\"\n\n";
    for (int i = 0; i < functions; ++i) {
        const std::u16string n = std::u16string(u"0123456789").substr(static_cast<size_t>(i % 10), 1);
        text += u"def f" + n + u"(value):  # note (" + n + u"\n";
        text += u"    return {\"k\": [value, '" + n + u")', f\"{value}(\"]}\n\n";
        if (i % 7 == 3) text += u"x = (\n    1,  # inside\n    2)\n";
    }
    return text;
}

// The place-by-place test agrees with the spans of the whole text, for
// places asked outward from a caret as a bracket scan asks them, for
// places asked out of order, and in a second grammar.
TEST(StringAndCommentSpans, ThePlaceTestAgreesWithTheSpans)
{
    ParsedSpansText python(wordloom::TreeSitterLanguage::python, flatPythonModule(600));
    std::u16string c;
    for (int i = 0; i < 300; ++i) c += u"int f(void) { g(\")\", ')'); /* ( */ return h(\"{\" /* } */); } // tail (\n";
    ParsedSpansText cText(wordloom::TreeSitterLanguage::c, c);
    const auto seed = static_cast<unsigned>(tamb::testing::randomSeed("SpansPlaceTest", 24));
    std::mt19937 random(seed);
    for (const ParsedSpansText *parsed : {&python, &cText}) {
        ASSERT_TRUE(parsed->tree) << "the build compiles every grammar";
        const std::ptrdiff_t n = parsed->length();
        const auto spans = parsed->everyNode({0, n});
        const TSNode root = ts_tree_root_node(parsed->tree);
        for (int round = 0; round < 40; ++round) {
            const auto caret = std::uniform_int_distribution<std::ptrdiff_t>(0, n)(random);
            const std::function<bool(std::ptrdiff_t)> test = stringAndCommentTest(root);
            // Back from the caret, then on from it, as a scan goes; then
            // anywhere.
            std::vector<std::ptrdiff_t> places;
            for (std::ptrdiff_t i = caret; i >= 0 && caret - i < 3000; i -= 1 + round % 5) places.push_back(i);
            for (std::ptrdiff_t i = caret; i < n && i - caret < 3000; i += 1 + round % 3) places.push_back(i);
            for (int k = 0; k < 50; ++k) places.push_back(std::uniform_int_distribution<std::ptrdiff_t>(-2, n + 2)(random));
            for (const std::ptrdiff_t place : places)
                ASSERT_EQ(test(place), editor::offsetInSpans(place, spans)) << "SEED=" << seed << ", caret " << caret << ", place " << place;
        }
    }
}

// A nest thousands of levels deep with a string at every level, asked
// back from its end as a bracket scan from a caret after it asks: each
// answer agrees with the spans of the whole text, and the places are
// found by going up and down the nest a few nodes each, not by a descent
// through the whole nest for every place.
TEST(StringAndCommentSpans, APlaceTestInADeepNestMovesAFewNodesAPlace)
{
    constexpr int kLevels = 3000;
    std::u16string lua = u"t = ";
    for (int i = 0; i < kLevels; ++i) lua += u"{\"(\", ";
    lua += u"1";
    for (int i = 0; i < kLevels; ++i) lua += u"}";
    lua += u"\n";
    ParsedSpansText parsed(wordloom::TreeSitterLanguage::lua, lua);
    ASSERT_TRUE(parsed.tree) << "the build compiles every grammar";
    const std::ptrdiff_t n = parsed.length();
    const auto spans = parsed.everyNode({0, n});
    ASSERT_EQ(spans.size(), static_cast<size_t>(kLevels)) << "a string a level";
    uint64_t steps = 0;
    const std::function<bool(std::ptrdiff_t)> test = stringAndCommentTest(ts_tree_root_node(parsed.tree), &steps);
    int asked = 0;
    for (std::ptrdiff_t place = n; place >= 0; --place, ++asked)
        ASSERT_EQ(test(place), editor::offsetInSpans(place, spans)) << "place " << place;
    EXPECT_LT(steps, static_cast<uint64_t>(asked) * 16) << steps << " nodes for " << asked << " places " << kLevels << " levels deep";
}

} // namespace
} // namespace tamb
