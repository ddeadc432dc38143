// The two parsers of a highlighted document: the main thread's follows the
// language set, parses the window asked for, and the background one frees
// trees on its queue until it is stopped.

#include "syntax/DocumentParsers.h"

#include "WordloomLanguages/CodeLanguage.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <string>

using namespace tamb::syntax;
using wordloom::CodeLanguage;
using wordloom::TreeSitterLanguage;

namespace {

TSTree *parseText(TSParser *parser, const std::string &text)
{
    return ts_parser_parse_string(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
}

} // namespace

// The main thread's parser is of the grammar last set, made again when it
// changes; without a grammar it parses nothing. A window limits the parse to
// it, and a later call without one parses all again.
TEST(DocumentParsers, TheMainThreadsParserFollowsTheLanguageAndWindow)
{
    const TSLanguage *javascript = CodeLanguage::grammarFor(TreeSitterLanguage::javascript);
    const TSLanguage *python = CodeLanguage::grammarFor(TreeSitterLanguage::python);
    ASSERT_NE(javascript, nullptr);
    ASSERT_NE(python, nullptr);

    DocumentParsers parsers;
    ASSERT_NE(parsers.background(), nullptr);
    EXPECT_EQ(ts_parser_language(parsers.sync()), nullptr) << "no language set yet";
    EXPECT_EQ(parseText(parsers.sync(), "let a = 1;\n"), nullptr) << "no grammar: no tree";

    parsers.setLanguage("/tmp/a.js", javascript);
    EXPECT_EQ(ts_parser_language(parsers.sync()), javascript);
    const std::string text = "let a = 1;\nlet b = 2;\n";
    const TSRange window{{1, 0}, {2, 0}, 11, 22};
    uint32_t count = 0;
    const TSRange *ranges = ts_parser_included_ranges(parsers.sync(&window), &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(ranges[0].start_byte, 11u);
    EXPECT_EQ(ranges[0].end_byte, 22u);
    TSTree *windowed = parseText(parsers.sync(&window), text);
    ASSERT_NE(windowed, nullptr);
    EXPECT_EQ(ts_node_start_byte(ts_node_child(ts_tree_root_node(windowed), 0)), 11u) << "only the window parsed";
    ts_tree_delete(windowed);
    ranges = ts_parser_included_ranges(parsers.sync(), &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(ranges[0].start_byte, 0u) << "all of the text again";

    parsers.setLanguage("/tmp/a.py", python);
    EXPECT_EQ(ts_parser_language(parsers.sync()), python);
    parsers.setLanguage("", nullptr);
    EXPECT_EQ(ts_parser_language(parsers.sync()), nullptr);
}

// Trees handed over are freed on the background parser's queue; once it is
// stopped there is none, and what is handed over is freed at once.
TEST(DocumentParsers, ReleasedTreesGoToTheBackgroundParserUntilStopped)
{
    const TSLanguage *javascript = CodeLanguage::grammarFor(TreeSitterLanguage::javascript);
    ASSERT_NE(javascript, nullptr);
    DocumentParsers parsers;
    parsers.setLanguage("/tmp/a.js", javascript);
    parsers.release(SyntaxTree(parseText(parsers.sync(), "let a = 1;\n")));
    parsers.release(BackgroundParser::LocalsOutcome());
    parsers.background()->waitUntilIdleBlocking();
    EXPECT_EQ(parsers.background()->releasedTrees(), 1);

    parsers.stop();
    EXPECT_EQ(parsers.background(), nullptr);
    parsers.release(SyntaxTree(parseText(parsers.sync(), "let b = 2;\n")));
    parsers.stop();
}
