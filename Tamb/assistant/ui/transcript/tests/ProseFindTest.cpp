/*
 * Checks the matcher behind prose find by comparing the ranges it reports with offsets written out
 * by hand. A table of text and query pairs covers literal and pattern search, and a second test
 * covers the cap on matches and the validity of a pattern.
 */
#include "editor/find/ProseMatching.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// Plain pairs let a table row state its ranges as {location, length} and be compared in one step.
std::vector<std::pair<size_t, size_t>> pairs(const std::vector<ProseRange> &ranges)
{
    std::vector<std::pair<size_t, size_t>> out;
    for (const ProseRange &range : ranges) out.emplace_back(range.location, range.length);
    return out;
}

TEST(ProseFindTest, RangesOfLiteralAndPatternQueries)
{
    struct Row {
        const char *name;
        std::u16string text;
        ProseQuery query;
        std::vector<std::pair<size_t, size_t>> ranges;
    };
    // Offsets count UTF-16 units of the text as given, not of a normalised copy: "cafe" plus a
    // combining accent is five units and the composed word four, so one query yields {0, 5} and
    // {6, 4}.
    const std::vector<Row> rows = {
        {"matches never overlap", u"aaaa", {"aa", false, false}, {{0, 2}, {2, 2}}},
        {"case folded unless asked", u"Parser parser PARSER", {"parser", false, false}, {{0, 6}, {7, 6}, {14, 6}}},
        {"case kept when asked", u"Parser parser PARSER", {"parser", true, false}, {{7, 6}}},
        {"empty query", u"text", {"", false, false}, {}},
        {"empty text", u"", {"a", false, false}, {}},
        {"composed query, both forms", u"cafe\u0301 caf\u00e9", {"caf\xc3\xa9", false, false}, {{0, 5}, {6, 4}}},
        {"decomposed query, both forms", u"cafe\u0301 caf\u00e9", {"cafe\xcc\x81", false, false}, {{0, 5}, {6, 4}}},
        {"a base letter does not match its accented form", u"caf\u00e9 cafe\u0301 cafe", {"cafe", false, false}, {{11, 4}}},
        {"UTF-16 offsets past astral characters", u"\U0001F600 ok", {"ok", false, false}, {{3, 2}}},
        {"pattern", u"a1 b22 c333", {"[0-9]+", false, true}, {{1, 1}, {4, 2}, {8, 3}}},
        {"pattern that can match nothing reports only real matches", u"xaax", {"a*", false, true}, {{1, 2}}},
        {"pattern case folded", u"Abc abc", {"abc", false, true}, {{0, 3}, {4, 3}}},
        {"pattern case kept", u"Abc abc", {"abc", true, true}, {{4, 3}}},
        {"pattern that does not compile finds nothing", u"a(b", {"(", false, true}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // With the last argument true, the cap of 1001 does not limit the result.
        EXPECT_EQ(pairs(findMatchRanges(row.text, row.query, 1001, true)), row.ranges);
    }
}

TEST(ProseFindTest, TheCapHoldsOnlyWithoutCountAll)
{
    const std::u16string text(50, u'a');
    EXPECT_EQ(findMatchRanges(text, {"a", false, false}, 3, false).size(), 3u);
    EXPECT_EQ(findMatchRanges(text, {"a", false, false}, 3, true).size(), 50u);
    EXPECT_EQ(findMatchRanges(text, {"a", false, true}, 3, false).size(), 3u);
    EXPECT_EQ(findMatchRanges(text, {"a", false, true}, 3, true).size(), 50u);
    // An opening bracket alone is a broken pattern but an ordinary character in a literal query.
    EXPECT_FALSE(ProseMatcher({"(", false, true}).isValid());
    EXPECT_TRUE(ProseMatcher({"(", false, false}).isValid());
}

} // namespace
} // namespace tamb
