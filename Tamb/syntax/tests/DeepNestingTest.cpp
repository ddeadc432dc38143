// A band of a file nested thousands of levels deep is coloured by a walk
// that enters a bounded number of nodes, whatever the depth; what that walk
// colours is what the whole walk colours there, and the rest is plain.

#include "syntax/CaptureColors.h"
#include "syntax/DocumentFacts.h"
#include "syntax/Injections.h"
#include "syntax/QueryLoaders.h"
#include "syntax/QueryPredicates.h"
#include "syntax/SpanCollection.h"
#include "syntax/TextPositions.h"
#include "syntax/TreeSitterHighlighter.h"

#include "MemoryHighlightView.h"

#include "WordloomLanguages/CodeLanguage.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace tamb::syntax;
using DeepLanguage = wordloom::TreeSitterLanguage;

namespace {

std::string repeated(const std::string &piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

struct DeepCase {
    const char *name;
    DeepLanguage language;
    std::string (*text)(int levels);
};

const DeepCase kDeepCases[] = {
    {"LuaTables", DeepLanguage::lua, [](int n) { return "t = " + repeated("{", n) + "1" + repeated("}", n) + "\n"; }},
    {"LuaTablesOfStrings", DeepLanguage::lua, [](int n) { return "t = " + repeated("{\"s\", ", n) + "1" + repeated("}", n) + "\n"; }},
    {"JsonArrays", DeepLanguage::json, [](int n) { return repeated("[\"a\", ", n) + "1" + repeated("]", n) + "\n"; }},
    {"SqlSubqueries", DeepLanguage::sql, [](int n) { return "SELECT " + repeated("(SELECT ", n) + "1" + repeated(")", n) + ";\n"; }},
    {"PhpArrays", DeepLanguage::php, [](int n) { return "<?php\n$a = " + repeated("['k' => ", n) + "1" + repeated("]", n) + ";\n"; }},
    {"YamlFlowLists", DeepLanguage::yaml, [](int n) { return "a: " + repeated("[b, ", n) + "1" + repeated("]", n) + "\n"; }},
    {"BashSubstitutions", DeepLanguage::bash, [](int n) { return "echo " + repeated("$(echo ", n) + "true" + repeated(")", n) + "\n"; }},
    {"MakeFunctions", DeepLanguage::make, [](int n) { return "X := " + repeated("$(strip ", n) + "a" + repeated(")", n) + "\n"; }},
    {"PythonBrackets", DeepLanguage::python, [](int n) { return "x = " + repeated("(f(", n) + "1" + repeated("))", n) + "\n"; }},
    {"CBrackets", DeepLanguage::c, [](int n) { return "int x = " + repeated("(f(", n) + "1" + repeated("))", n) + ";\n"; }},
    // The same nest, a level a line.
    {"LuaTablesALevelALine", DeepLanguage::lua, [](int n) { return "t = " + repeated("{\"s\",\n", n) + "1" + repeated("}\n", n); }},
};

struct ParsedDeep {
    // The text is made before `source`, which views it: the predicates
    // read the file's own characters.
    ParsedDeep(const DeepCase &deep, int levels)
        : text([&] {
              const std::string ascii = deep.text(levels);
              return std::u16string(ascii.begin(), ascii.end());
          }())
    {
        const wordloom::CodeLanguage &language = wordloom::CodeLanguage::of(deep.language);
        const TSLanguage *grammar = language.grammar();
        if (!grammar) return;
        parser = ts_parser_new();
        ts_parser_set_language(parser, grammar);
        tree = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                               static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE);
        query = loadHighlightsQuery(language, grammar);
        if (query) {
            predicates = QueryPredicates::forQuery(query);
            colors = captureColorTable(query.get(), tamb::syntax::testing::lightTheme());
        }
    }
    ~ParsedDeep()
    {
        if (tree) ts_tree_delete(tree);
        if (parser) ts_parser_delete(parser);
    }
    std::ptrdiff_t length() const { return static_cast<std::ptrdiff_t>(text.size()); }

    // The colour each unit of `band` is painted with by `spans`, laid on in
    // painting order.
    std::vector<std::optional<tamb::RGBColor>> painted(const std::vector<ResolvedSpan> &spans, TextRange band) const
    {
        std::vector<std::optional<tamb::RGBColor>> units(static_cast<size_t>(band.length));
        for (const ResolvedSpan &span : spans) {
            for (int64_t at = std::max<int64_t>(span.range.location, band.location); at < std::min<int64_t>(span.range.end(), band.end()); ++at)
                units[static_cast<size_t>(at - band.location)] = span.color;
        }
        return units;
    }
    // Every match of the query over the whole tree, in painting order.
    std::vector<ResolvedSpan> wholeWalk() const
    {
        std::vector<ResolvedSpan> spans;
        TSQueryCursor *cursor = ts_query_cursor_new();
        ts_query_cursor_exec(cursor, query.get(), ts_tree_root_node(tree));
        TSQueryMatch match;
        while (ts_query_cursor_next_match(cursor, &match)) {
            if (!predicates->evaluate(match, source, nullptr)) continue;
            for (uint16_t i = 0; i < match.capture_count; ++i) {
                auto color = colors.find(match.captures[i].index);
                if (color != colors.end())
                    spans.push_back({nodeRange(match.captures[i].node), color->second, match.captures[i].index, match.pattern_index});
            }
        }
        ts_query_cursor_delete(cursor);
        sortForPainting(spans);
        return spans;
    }
    // Nodes the band's walk entered.
    uint64_t visitedBy(TextRange band) const
    {
        uint64_t visited = 0;
        BandMatchSink sink;
        sink.take = [](const TSQueryMatch &) {};
        sink.taken = [] { return size_t(0); };
        sink.dropFrom = [](size_t) {};
        sink.visited = &visited;
        walkBandMatches(query, tree, length(), band, sink);
        return visited;
    }

    std::u16string text;
    U16TextSource source{text};
    TSParser *parser = nullptr;
    TSTree *tree = nullptr;
    wordloom::QueryHandle query;
    std::shared_ptr<const QueryPredicates> predicates;
    CaptureColorTable colors;
};

class DeepNesting : public ::testing::TestWithParam<DeepCase> {};

} // namespace

// The whole file, its first units and its last (where Ctrl+End shows it)
// as bands: a band's walk enters no more nodes at 10,000 levels than at
// 3,000 (the whole walk of such a nest takes seconds for most grammars).
TEST_P(DeepNesting, ABandsWalkEntersNoMoreNodesTheDeeperTheNest)
{
    const DeepCase &deep = GetParam();
    ParsedDeep shallower(deep, 3000), deeper(deep, 10000);
    ASSERT_TRUE(deeper.tree && deeper.query) << "the build compiles every grammar and its queries";
    const auto bands = [](const ParsedDeep &parsed) {
        const std::ptrdiff_t n = parsed.length();
        return std::vector<TextRange>{{0, n}, {0, std::min<std::ptrdiff_t>(n, 2000)}, {n - 2000, 2000}};
    };
    const std::vector<TextRange> shallowerBands = bands(shallower), deeperBands = bands(deeper);
    for (size_t i = 0; i < deeperBands.size(); ++i) {
        const uint64_t near = shallower.visitedBy(shallowerBands[i]), far = deeper.visitedBy(deeperBands[i]);
        EXPECT_LE(far, near + 400) << deep.name << " band " << i << ": " << far << " steps at 10,000 levels against " << near << " at 3,000";
        EXPECT_LT(far, 20000u) << deep.name << " band " << i;
    }
}

// A nest of 400 levels, bands over all of it, at its two ends and inside
// it: each unit the band's spans colour has the whole walk's colour there,
// and the units of the nest's first levels, and of the outer levels of a
// band in its middle, are coloured as the whole walk colours them.
TEST_P(DeepNesting, WhatABandColoursIsTheWholeWalksColourAndTheRestPlain)
{
    const DeepCase &deep = GetParam();
    ParsedDeep parsed(deep, 400);
    ASSERT_TRUE(parsed.tree && parsed.query) << "the build compiles every grammar and its queries";
    const std::vector<ResolvedSpan> whole = parsed.wholeWalk();
    const std::ptrdiff_t n = parsed.length();
    for (const TextRange band : {TextRange{0, n}, TextRange{0, std::min<std::ptrdiff_t>(n, 300)}, TextRange{n - 300, 300},
                                 TextRange{n / 2 - 50, 100}, TextRange{n * 7 / 8 - 50, 100}}) {
        const std::vector<ResolvedSpan> spans = hostSpans(parsed.query, *parsed.predicates, parsed.colors, parsed.tree, parsed.source, band, nullptr);
        const auto expected = parsed.painted(whole, band), actual = parsed.painted(spans, band);
        for (size_t i = 0; i < actual.size(); ++i) {
            if (!actual[i]) continue;
            ASSERT_EQ(actual[i], expected[i]) << deep.name << ": unit " << band.location + std::ptrdiff_t(i) << " of band " << band.location << "+" << band.length;
        }
        // The first levels lie well within the walk's depth, and so do the
        // outer levels of a band in the middle of the nest: its walk starts
        // a few levels above them, not at the nest's top.
        if (band.location == 0 || band.location == n / 2 - 50) {
            for (size_t i = 0; i < 20 && i < actual.size(); ++i)
                ASSERT_EQ(actual[i], expected[i]) << deep.name << ": unit " << band.location + std::ptrdiff_t(i) << " near the start of band " << band.location;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Grammars, DeepNesting, ::testing::ValuesIn(kDeepCases),
                         [](const ::testing::TestParamInfo<DeepCase> &info) { return std::string(info.param.name); });

namespace {

const char kMarkdownPage[] = "# Title\n\nSome *text* and `code`.\n\n```js\nconst a = 1; // one\n```\n\n```python\ndef f(x):\n    return x\n```\n\n"
                             "[ref]: http://x\n# Title\n\nSome *text* and `code`.\n\n> ```js\n> const a = 1; // one\n> ```\n> [in]: /q\n\n"
                             "- a\n  ```python\n  def f(x):\n  ```\n\n  [item]: /i\n<div>\nhtml\n</div>\n";

// A Markdown text parsed, with its injections query and its text to read.
struct MarkdownSearches {
    MarkdownSearches(const DeepCase &deep, int levels)
        : parsed(deep, levels)
        , injections(loadInjectionsQuery(DeepLanguage::markdown, language.grammar()))
    {
    }
    const wordloom::CodeLanguage &language = wordloom::CodeLanguage::of(DeepLanguage::markdown);
    ParsedDeep parsed;
    wordloom::QueryHandle injections;
    // The parse's own source reads its text before it is filled in.
    U16TextSource source{parsed.text};
};

std::string blocksString(const std::vector<FoundInjection> &found)
{
    std::string text;
    for (const FoundInjection &injection : found) {
        text += std::to_string(injection.block.range.location) + "+" + std::to_string(injection.block.range.length) + " " + injection.block.language +
                " over " + std::to_string(injection.extent.location) + "+" + std::to_string(injection.extent.length) + "; ";
    }
    return text;
}

// The labels a cursor over the whole tree finds meeting `within`.
std::string labelsOfAWholeWalk(const ParsedDeep &parsed, TextRange within)
{
    const wordloom::QueryHandle query = wordloom::compileQuery(ts_tree_language(parsed.tree), "(link_label) @def");
    std::string text;
    TSQueryCursor *cursor = ts_query_cursor_new();
    ts_query_cursor_set_byte_range(cursor, byteOffset(within.location), byteOffset(within.end()));
    ts_query_cursor_exec(cursor, query.get(), ts_tree_root_node(parsed.tree));
    TSQueryMatch match;
    while (ts_query_cursor_next_match(cursor, &match)) {
        const TextRange label = nodeRange(match.captures[0].node);
        if (label.end() <= within.location || label.location >= within.end()) continue;
        text += std::to_string(label.location) + "+" + std::to_string(label.length) + "; ";
    }
    ts_query_cursor_delete(cursor);
    return text;
}

std::string labelsString(const std::vector<ReferenceDefinition> &definitions)
{
    std::string text;
    for (const ReferenceDefinition &definition : definitions) text += std::to_string(definition.label.location) + "+" + std::to_string(definition.label.length) + "; ";
    return text;
}

} // namespace

// The searches a key's carry runs over the lines it changed, on the last
// line of a Markdown nest 10,000 block quotes deep (the grammar keeps 254;
// the rest is one paragraph of 10,000 marks): they find its inline text
// without entering its words and marks.
TEST(DeepMarkdown, TheSearchesAroundAKeyEnterNoWordOfAParagraph)
{
    const MarkdownSearches markdown({"MarkdownQuotes", DeepLanguage::markdown, [](int n) { return repeated("> ", n) + "*deep* `text`\n"; }}, 10000);
    ASSERT_TRUE(markdown.parsed.tree && markdown.injections);
    const ParsedDeep &parsed = markdown.parsed;
    const U16TextSource &source = markdown.source;
    const wordloom::QueryHandle &injections = markdown.injections;
    const TextRange line{0, static_cast<std::ptrdiff_t>(parsed.length())};
    uint64_t walked = 0;
    const std::vector<FoundInjection> found = findInjectionsWithin(injections, parsed.tree, source, DeepLanguage::markdown, line, &walked);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().block.language, "markdown_inline");
    EXPECT_GT(found.front().block.range.length, 19000) << "the paragraph of the quotes past the grammar's depth";
    EXPECT_LT(walked, 2000u) << "nodes the injections' search entered";
    walked = 0;
    EXPECT_TRUE(findReferenceDefinitions(parsed.tree, source, markdown.language.grammar(), line, &walked).empty());
    EXPECT_LT(walked, 2000u) << "nodes the definitions' search entered";
}

// Over every stretch of a page of headings, paragraphs, quotes, lists,
// fences, definitions and HTML, the Markdown searches that do not enter a
// paragraph's words find what a walk of the whole tree finds there.
TEST(DeepMarkdown, TheSearchesFindWhatAWholeWalkFinds)
{
    const MarkdownSearches markdown({"MarkdownPage", DeepLanguage::markdown, [](int) { return std::string(kMarkdownPage); }}, 1);
    ASSERT_TRUE(markdown.parsed.tree && markdown.injections);
    const ParsedDeep &parsed = markdown.parsed;
    const U16TextSource &source = markdown.source;
    const wordloom::QueryHandle &injections = markdown.injections;
    const std::ptrdiff_t n = parsed.length();
    for (std::ptrdiff_t from = 0; from <= n; ++from) {
        for (std::ptrdiff_t to = from; to <= n; to += 1 + (to - from) / 2) {
            const TextRange within{from, to - from};
            // Without a host the search walks the whole tree.
            std::vector<FoundInjection> whole = findInjectionsWithin(injections, parsed.tree, source, std::nullopt, within);
            ASSERT_EQ(blocksString(findInjectionsWithin(injections, parsed.tree, source, DeepLanguage::markdown, within)), blocksString(whole))
                << "injections within " << from << "+" << to - from;
            ASSERT_EQ(labelsString(findReferenceDefinitions(parsed.tree, source, markdown.language.grammar(), within)), labelsOfAWholeWalk(parsed, within))
                << "definitions within " << from << "+" << to - from;
        }
    }
}
