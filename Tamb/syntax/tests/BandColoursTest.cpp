// The host colours of a band of a long text are the whole text's colours
// there, however many top-level statements come before it.

#include "syntax/CaptureColors.h"
#include "syntax/QueryLoaders.h"
#include "syntax/QueryPredicates.h"
#include "syntax/TextPositions.h"
#include "syntax/TreeSitterHighlighter.h"

#include "MemoryHighlightView.h"

#include "WordloomLanguages/CodeLanguage.h"

#include "foundation/testing/RandomSeed.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "SyntaxFixtures.h"

using tamb::syntaxtest::fixtureText;

using namespace tamb::syntax;
using tamb::TextRange;
using BandLanguage = wordloom::TreeSitterLanguage;

namespace {

struct BandCase {
    const char *file;
    BandLanguage language;
};

const BandCase kBandCases[] = {
    {"sample.py", BandLanguage::python}, {"sample.ts", BandLanguage::typescript}, {"sample.js", BandLanguage::javascript},
    {"sample.tsx", BandLanguage::tsx},   {"sample.c", BandLanguage::c},           {"sample.cpp", BandLanguage::cpp},
    {"sample.rb", BandLanguage::ruby},   {"sample.rs", BandLanguage::rust},       {"sample.go", BandLanguage::go},
    {"Sample.java", BandLanguage::java}, {"sample.yaml", BandLanguage::yaml},     {"sample.md", BandLanguage::markdown},
    {"sample.sh", BandLanguage::bash},   {"sample.lua", BandLanguage::lua},       {"sample.html", BandLanguage::html},
    {"sample.css", BandLanguage::css},   {"sample.json", BandLanguage::json},     {"sample.toml", BandLanguage::toml},
    {"sample.swift", BandLanguage::swift}, {"sample.ex", BandLanguage::elixir},   {"sample.scss", BandLanguage::scss},
    {"sample.sql", BandLanguage::sql},   {"Makefile", BandLanguage::make},        {"sample.ini", BandLanguage::ini},
    {"Dockerfile", BandLanguage::dockerfile}, {"sample.dart", BandLanguage::dart}, {"sample.m", BandLanguage::objc},
    {"sample.php", BandLanguage::php},
};

using SpanKey = std::tuple<std::ptrdiff_t, std::ptrdiff_t, int64_t, int64_t>;

// The spans meeting `band`, in one order, without the colour's identity.
std::vector<SpanKey> spansMeeting(const std::vector<ResolvedSpan> &spans, TextRange band)
{
    std::vector<SpanKey> kept;
    for (const ResolvedSpan &span : spans) {
        if (span.range.location < band.end() && span.range.end() > band.location && span.range.length > 0) {
            kept.emplace_back(span.range.location, span.range.length, span.index, span.pattern);
        }
    }
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}

// Every coloured capture of every match in the whole tree, one plain walk.
std::vector<ResolvedSpan> plainWholeSpans(const wordloom::QueryHandle &query, const QueryPredicates &predicates,
                                          const CaptureColorTable &colors, const TSTree *tree, const TextSource &text)
{
    std::vector<ResolvedSpan> spans;
    TSQueryCursor *cursor = ts_query_cursor_new();
    ts_query_cursor_exec(cursor, query.get(), ts_tree_root_node(tree));
    TSQueryMatch match;
    while (ts_query_cursor_next_match(cursor, &match)) {
        if (!predicates.evaluate(match, text, nullptr)) continue;
        for (uint16_t i = 0; i < match.capture_count; ++i) {
            auto color = colors.find(match.captures[i].index);
            if (color != colors.end()) {
                spans.push_back({nodeRange(match.captures[i].node), color->second, match.captures[i].index, match.pattern_index});
            }
        }
    }
    ts_query_cursor_delete(cursor);
    return spans;
}

class BandColours : public ::testing::TestWithParam<BandCase> {};

// The samples, and a module whose constant below its imports the tags'
// definition pattern matches from the root.
std::vector<BandCase> shortCases()
{
    std::vector<BandCase> cases(std::begin(kBandCases), std::end(kBandCases));
    cases.push_back({"typed-module.py", BandLanguage::python});
    return cases;
}

class ShortBandColours : public ::testing::TestWithParam<BandCase> {};

} // namespace

namespace {

// Bands of random place and size, from a few units to several statements,
// starting and ending anywhere (inside a token too): the spans meeting each
// are those of a plain walk of the whole tree.
void checkBands(wordloom::TreeSitterLanguage languageID, const std::string &ascii, const char *name, const char *seedName)
{
    const std::uint64_t seed = tamb::testing::randomSeed(seedName, 20261217);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const wordloom::CodeLanguage &language = wordloom::CodeLanguage::of(languageID);
    const TSLanguage *grammar = language.grammar();
    ASSERT_NE(grammar, nullptr);
    const std::u16string text(ascii.begin(), ascii.end());
    U16TextSource source(text);

    TSParser *parser = ts_parser_new();
    ASSERT_TRUE(ts_parser_set_language(parser, grammar));
    TSTree *tree = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                                   static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE);
    ASSERT_NE(tree, nullptr);
    auto query = loadHighlightsQuery(language, grammar);
    ASSERT_TRUE(query) << name;
    auto predicates = QueryPredicates::forQuery(query);
    const CaptureColorTable colors = captureColorTable(query.get(), tamb::syntax::testing::lightTheme());
    const std::vector<ResolvedSpan> whole = plainWholeSpans(query, *predicates, colors, tree, source);

    const auto length = static_cast<std::ptrdiff_t>(text.size());
    for (int round = 0; round < 30; ++round) {
        const std::ptrdiff_t size = std::uniform_int_distribution<std::ptrdiff_t>(1, round % 4 == 0 ? 6000 : 400)(random);
        const std::ptrdiff_t location = std::uniform_int_distribution<std::ptrdiff_t>(0, length - 1)(random);
        const TextRange band{location, std::min(size, length - location)};
        const auto expected = spansMeeting(whole, band);
        const auto actual = spansMeeting(hostSpans(query, *predicates, colors, tree, source, band, nullptr), band);
        std::string missing;
        for (const SpanKey &key : expected) {
            if (!std::binary_search(actual.begin(), actual.end(), key)) {
                missing += " " + std::to_string(std::get<0>(key)) + "+" + std::to_string(std::get<1>(key)) + " pattern "
                         + std::to_string(std::get<3>(key)) + " '" + ascii.substr(static_cast<size_t>(std::get<0>(key)),
                                                                                  static_cast<size_t>(std::min<std::ptrdiff_t>(std::get<1>(key), 30))) + "'";
            }
        }
        ASSERT_EQ(actual, expected) << "missing:" << missing << "\n" << name << ": seed " << seed << " round " << round << " band " << band.location << "+"
                                    << band.length;
    }
    ts_tree_delete(tree);
    ts_parser_delete(parser);
}

} // namespace

// Many copies of a sample side by side, so that the root has hundreds of
// children.
TEST_P(BandColours, BandSpansAreTheWholeTextSpansThere)
{
    const BandCase &c = GetParam();
    const std::string sample = fixtureText(c.file);
    ASSERT_FALSE(sample.empty()) << c.file;
    std::string ascii;
    while (ascii.size() < 30000) ascii += sample;
    checkBands(c.language, ascii, c.file, "BandColours");
}

// A sample as it stands, a file of a screen or two: the root's own matches
// (a definition merged in from the tags starts at a module and takes its
// constants) are found by a walk too short to hand over to the whole
// walk, and the band's statements are still walked for theirs.
TEST_P(ShortBandColours, BandSpansAreTheWholeTextSpansThere)
{
    const BandCase &c = GetParam();
    const std::string sample = fixtureText(c.file);
    ASSERT_FALSE(sample.empty()) << c.file;
    checkBands(c.language, sample, c.file, "BandColours.Short");
}

// One construct of hundreds of members (a class's methods, an object's
// keys, an element's children, a block's lines): the query starts below the
// root, in the construct, and finds the band's members there as the whole
// walk does.
TEST(BandColours, BandSpansInOneConstructOfManyMembersAreTheWholeTextSpansThere)
{
    struct Construct {
        const char *name;
        BandLanguage language;
        const char *head;
        const char *member;
        const char *tail;
    };
    const Construct constructs[] = {
        {"java class", BandLanguage::java, "package p;\n\npublic class Corpus {\n",
         "    // item\n    @Override\n    public static int item(int value) {\n        String name = \"item-\" + value;\n"
         "        return value * 2 + name.length();\n    }\n\n",
         "}\n"},
        {"json object", BandLanguage::json, "{\n  \"items\": {\n",
         "    \"item\": {\"name\": \"item\", \"value\": 12.5, \"on\": true, \"tags\": [\"a\", null]},\n", "    \"last\": 0\n  }\n}\n"},
        {"html element", BandLanguage::html, "<!DOCTYPE html>\n<html>\n<body>\n<ul>\n",
         "  <!-- item -->\n  <li class=\"item\" data-n=\"1\"><a href=\"/x\">Item</a> <em>one</em></li>\n", "</ul>\n</body>\n</html>\n"},
        {"ruby class", BandLanguage::ruby, "module Corpus\n  class Item\n",
         "    # item\n    def name(value = 1)\n      @value = value\n      \"item-#{@value + 1}\" if value > 0\n    end\n\n",
         "  end\nend\n"},
        {"go.mod require", BandLanguage::goMod, "module example.org/corpus\n\ngo 1.21\n\nrequire (\n",
         "\texample.org/dep v1.2.0 // indirect\n", ")\n"},
        {"lua table", BandLanguage::lua, "local M = {\n", "  item = function(value) return value * 2, \"item\" end, -- item\n",
         "}\nreturn M\n"},
        {"c++ namespace", BandLanguage::cpp, "namespace corpus {\n",
         "// A counter.\nclass Counter {\npublic:\n    int next() { return m_value += 1; }\nprivate:\n    int m_value = 0;\n};\n\n",
         "} // namespace corpus\n"},
    };
    for (const Construct &construct : constructs) {
        SCOPED_TRACE(construct.name);
        std::string text = construct.head;
        while (text.size() < 30000) text += construct.member;
        text += construct.tail;
        checkBands(construct.language, text, construct.name, "BandColours.OneConstruct");
    }
}

namespace {

std::string bandCaseName(const ::testing::TestParamInfo<BandCase> &info)
{
    std::string name;
    for (const char *p = info.param.file; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Fixtures, BandColours, ::testing::ValuesIn(kBandCases), bandCaseName);
INSTANTIATE_TEST_SUITE_P(Fixtures, ShortBandColours, ::testing::ValuesIn(shortCases()), bandCaseName);
