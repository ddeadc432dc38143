// The windowed walk for string and comment spans against the plain
// recursive walk over every node, on real parses.

#include "foundation/testing/RandomSeed.h"
#include "editor/host/EditorPassiveHighlights.h"

#include "syntax/TextPositions.h"

#include "WordloomLanguages/CodeLanguage.h"

#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include <cstdlib>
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

TEST(StringAndCommentSpans, WindowedWalkMatchesTheWholeWalk)
{
    ParsedSpansText parsed(wordloom::TreeSitterLanguage::python, flatPythonModule(600));
    ASSERT_TRUE(parsed.tree) << "the build compiles every grammar, Python's among them";
    const TSNode root = ts_tree_root_node(parsed.tree);
    const std::ptrdiff_t n = parsed.length();

    // Edges: empty text ends, the whole text, empty windows, windows
    // starting inside a string, a comment, a line break.
    const auto inString = static_cast<std::ptrdiff_t>(parsed.text.find(u"')'")) + 1;
    const auto inComment = static_cast<std::ptrdiff_t>(parsed.text.find(u"# note")) + 3;
    const auto atBreak = static_cast<std::ptrdiff_t>(parsed.text.find(u'\n', size_t(n / 2)));
    const TextRange rows[] = {{0, 0}, {0, n}, {n, 0}, {0, 1}, {n - 1, 1}, {n / 2, 0}, {inString, 1},
                              {inString, 4000}, {inComment, 0}, {inComment, 2}, {atBreak, 1}, {atBreak + 1, 8000}};
    for (const auto &window : rows)
        EXPECT_EQ(stringAndCommentSpansInWindow(root, window), parsed.everyNode(window))
            << "window " << window.location << "+" << window.length;

    const auto seed = static_cast<unsigned>(tamb::testing::randomSeed("SpansWindow", 24));
    std::mt19937 random(seed);
    for (int i = 0; i < 200; ++i) {
        const auto start = std::uniform_int_distribution<std::ptrdiff_t>(0, n)(random);
        const auto length = std::uniform_int_distribution<std::ptrdiff_t>(0, std::min<std::ptrdiff_t>(n - start, 9000))(random);
        const TextRange window{start, length};
        ASSERT_EQ(stringAndCommentSpansInWindow(root, window), parsed.everyNode(window))
            << "SEED=" << seed << ", window " << start << "+" << length;
    }
}

// A second grammar with nested comments and strings in brackets.
TEST(StringAndCommentSpans, WindowedWalkMatchesInC)
{
    std::u16string text;
    for (int i = 0; i < 300; ++i)
        text += u"int f(void) { g(\")\", ')'); /* ( */ return h(\"{\" /* } */); } // tail (\n";
    ParsedSpansText parsed(wordloom::TreeSitterLanguage::c, text);
    ASSERT_TRUE(parsed.tree) << "the build compiles every grammar, C's among them";
    const std::ptrdiff_t n = parsed.length();
    for (std::ptrdiff_t start = 0; start < n; start += 97)
        for (const std::ptrdiff_t length : {std::ptrdiff_t(0), std::ptrdiff_t(13), std::ptrdiff_t(500)}) {
            const TextRange window{start, std::min(length, n - start)};
            ASSERT_EQ(stringAndCommentSpansInWindow(ts_tree_root_node(parsed.tree), window), parsed.everyNode(window))
                << "window " << window.location << "+" << window.length;
        }
}

} // namespace
} // namespace tamb
