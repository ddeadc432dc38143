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

} // namespace

// Many copies of a sample side by side, so that the root has hundreds of
// children; bands of random place and size, from a few units to several
// statements, starting and ending anywhere (inside a token too).
TEST_P(BandColours, BandSpansAreTheWholeTextSpansThere)
{
    const BandCase &c = GetParam();
    const std::uint64_t seed = tamb::testing::randomSeed("BandColours", 20261217);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const wordloom::CodeLanguage &language = wordloom::CodeLanguage::of(c.language);
    const TSLanguage *grammar = language.grammar();
    ASSERT_NE(grammar, nullptr);
    const std::string sample = fixtureText(c.file);
    ASSERT_FALSE(sample.empty()) << c.file;
    std::string ascii;
    while (ascii.size() < 30000) ascii += sample;
    const std::u16string text(ascii.begin(), ascii.end());
    U16TextSource source(text);

    TSParser *parser = ts_parser_new();
    ASSERT_TRUE(ts_parser_set_language(parser, grammar));
    TSTree *tree = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                                   static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE);
    ASSERT_NE(tree, nullptr);
    auto query = loadHighlightsQuery(language, grammar);
    ASSERT_TRUE(query) << c.file;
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
        ASSERT_EQ(actual, expected) << "missing:" << missing << "\n" << c.file << ": seed " << seed << " round " << round << " band " << band.location << "+"
                                    << band.length;
    }
    ts_tree_delete(tree);
    ts_parser_delete(parser);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BandColours, ::testing::ValuesIn(kBandCases),
                         [](const ::testing::TestParamInfo<BandCase> &info) {
                             std::string name;
                             for (const char *p = info.param.file; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });
