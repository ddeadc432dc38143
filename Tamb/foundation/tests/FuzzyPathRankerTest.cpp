#include "foundation/FuzzyPathRanker.h"
#include "foundation/testing/RandomSeed.h"

#include "foundation/FuzzyMatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace tamb {
namespace {

// The plain ranking the ranker must reproduce: every path scored on one
// thread, all matches sorted.
std::vector<FuzzyRankedPath> rankPlainly(std::string_view query, std::string_view buffer, const std::vector<FuzzyPathEntry> &entries)
{
    std::vector<FuzzyRankedPath> matches;
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        const FuzzyPathEntry &entry = entries[i];
        if (const auto score = fuzzyMatchBytes(query, buffer, entry.start, entry.end, entry.nameStart, entry.stemEnd))
            matches.push_back({*score - entry.penalty, i});
    }
    std::sort(matches.begin(), matches.end(), isRankedBefore);
    return matches;
}

std::string randomPathList(std::mt19937_64 &random, std::size_t count)
{
    const char *segments[] = {"src", "node_modules", "lib", "Utils", "index", "idx", "site-packages", "a", "x_y", "Button-Group", "", "venv"};
    const char *extensions[] = {".ts", ".js", "", ".d.ts", ".lock", ".py"};
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t depth = random() % 6;
        for (std::size_t level = 0; level < depth; ++level) {
            list += segments[random() % std::size(segments)];
            list += '/';
        }
        list += segments[random() % std::size(segments)];
        list += extensions[random() % std::size(extensions)];
        list += '\n';
    }
    return list;
}

// Split over worker threads and ordered by a counting sort, the ranking is
// exactly the plain one: the same scores, ties in entry order, for every
// worker count, query length and limit.
TEST(FuzzyPathRankerTest, RankingEqualsThePlainSortedRanking)
{
    const std::uint64_t seed = tamb::testing::randomSeed("FuzzyPathRanker", 20261217);
    std::mt19937_64 random(seed);
    const std::string list = randomPathList(random, 30'000);
    for (const int workers : {0, 1, 3, 7}) {
        FuzzyPathRanker ranker(workers);
        const std::vector<FuzzyPathEntry> entries = ranker.indexLines(list);
        ASSERT_EQ(entries.size(), 30'000u);
        for (const std::string query : {"s", "idx", "srcutils", "lib", "nmx", "zzz", "a/b", "button"}) {
            const std::vector<FuzzyRankedPath> expected = rankPlainly(query, list, entries);
            std::vector<FuzzyRankedPath> ranked;
            ranker.rank(query, list, entries, ranked);
            ASSERT_EQ(ranked, expected) << "query " << query << ", workers " << workers << ", seed " << seed;
            for (const std::size_t limit : {std::size_t(1), std::size_t(200), expected.size() + 5}) {
                ranker.rank(query, list, entries, ranked, limit);
                const std::size_t kept = std::min(limit, expected.size());
                ASSERT_EQ(ranked, std::vector<FuzzyRankedPath>(expected.begin(), expected.begin() + std::ptrdiff_t(kept)))
                    << "query " << query << ", limit " << limit << ", workers " << workers << ", seed " << seed;
            }
        }
    }
}

// No path scores above its ceiling, whatever bytes its name lacks: queries
// of one to many bytes, with separators (whose runs come with word starts),
// repeated bytes and digits, over paths built from the bytes that steer the
// scoring; names with every query byte too, so the ceilings for a whole
// match in the name are met. A ceiling below a real score would drop a path
// from a picker's best.
TEST(FuzzyPathRankerTest, NoPathScoresAboveItsCeiling)
{
    const std::uint64_t seed = tamb::testing::randomSeed("FuzzyScoreCeiling", 1217);
    std::mt19937_64 random(seed);
    const std::string alphabet = "aAbBlLiI/._- 9\\x";
    const std::string queryBytes = "abli/._-9 x";
    std::size_t matched = 0;
    for (int round = 0; round < 40'000; ++round) {
        std::string query;
        const std::size_t queryLength = 1 + random() % (round % 4 == 0 ? 12 : 4);
        for (std::size_t i = 0; i < queryLength; ++i) query += queryBytes[random() % queryBytes.size()];
        std::string path;
        const std::size_t length = random() % 60;
        for (std::size_t i = 0; i < length; ++i) path += alphabet[random() % alphabet.size()];
        // Often the query itself, or its bytes spread out, in the name.
        if (round % 3 == 0) path += "/" + query;
        if (round % 3 == 1)
            for (char c : query) path += std::string(1, '/') + c + "x";
        const std::string buffer = "zz/" + path + "\n";
        const FuzzyPathEntry entry = fuzzyPathEntry(buffer, 3, 3 + path.size());
        const FuzzyScoreCeiling ceiling(query);
        ASSERT_TRUE(ceiling.isKnown());
        if (const auto score = fuzzyMatchBytes(query, buffer, entry.start, entry.end, entry.nameStart, entry.stemEnd)) {
            ++matched;
            ASSERT_LE(*score - entry.penalty, ceiling(entry))
                << "seed " << seed << ": \"" << query << "\" in \"" << path << "\"";
            ASSERT_LE(ceiling.least() - entry.penalty, ceiling(entry));
            ASSERT_LE(ceiling(entry), ceiling.most() - entry.penalty);
        }
    }
    EXPECT_GT(matched, 10'000u) << "too few matches to check the ceilings";
    EXPECT_FALSE(FuzzyScoreCeiling("").isKnown());
}

// Lines split as a reader of a path list expects, whatever the part
// boundaries: empty lines are empty paths, a final LF adds none, a last line
// without LF counts; the entries match those made one by one.
TEST(FuzzyPathRankerTest, IndexLinesSplitsAtLineFeeds)
{
    struct Row {
        std::string list;
        std::size_t count;
    };
    const Row rows[] = {{"", 0}, {"\n", 1}, {"a", 1}, {"a\n", 1}, {"a\n\nb/c.d", 3}, {"node_modules/x/y.js\nsrc/idx.ts\n", 2}};
    FuzzyPathRanker ranker(3);
    for (const Row &row : rows) {
        const auto entries = ranker.indexLines(row.list);
        ASSERT_EQ(entries.size(), row.count) << row.list;
    }
    std::mt19937_64 random(7);
    const std::string list = randomPathList(random, 50'000);
    const auto entries = ranker.indexLines(list);
    std::size_t start = 0;
    for (const FuzzyPathEntry &entry : entries) {
        const std::size_t end = list.find('\n', start);
        const FuzzyPathEntry one = fuzzyPathEntry(list, start, end);
        ASSERT_EQ(std::tie(entry.start, entry.end, entry.nameStart, entry.stemEnd, entry.penalty),
                  std::tie(one.start, one.end, one.nameStart, one.stemEnd, one.penalty));
        EXPECT_EQ(entry.penalty, pathPenalty(std::string_view(list).substr(start, end - start)));
        start = end + 1;
    }
    EXPECT_EQ(start, list.size());
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

// Straight from the list, the one-off ranking is the indexed one, each
// result naming its line by the line's first byte.
TEST(FuzzyPathRankerTest, RankingLinesEqualsRankingTheirEntries)
{
    std::mt19937_64 random(11);
    std::string list = randomPathList(random, 20'000) + "\n\nlast/line.idx";
    for (const int workers : {0, 5}) {
        FuzzyPathRanker ranker(workers);
        const std::vector<FuzzyPathEntry> entries = ranker.indexLines(list);
        for (const std::string query : {"", "s", "idx", "srcutils", "lib", "zzz", "nodemod", "a/b", "x_y.", "uTils"}) {
            std::vector<FuzzyRankedPath> expected;
            ranker.rank(query, list, entries, expected);
            for (FuzzyRankedPath &match : expected)
                match.entry = entries[match.entry].start;
            std::vector<FuzzyRankedPath> ranked;
            ranker.rankLines(query, list, ranked);
            ASSERT_EQ(ranked, expected) << "query " << query << ", workers " << workers;
            ranker.rankLines(query, list, ranked, 50);
            ASSERT_EQ(ranked, std::vector<FuzzyRankedPath>(expected.begin(), expected.begin() + std::ptrdiff_t(std::min<std::size_t>(50, expected.size()))));
        }
    }
}

// Scores far outside what real paths give (a query spread over paths of
// tens of thousands of bytes) still rank exactly, next to ordinary ones, and
// the ranker counts ordinary scores again on the next call.
TEST(FuzzyPathRankerTest, ExtremeScoresRankExactly)
{
    std::mt19937_64 random(5);
    std::string list = randomPathList(random, 10'000);
    for (const std::size_t gap : {20'000, 40'000, 5})
        list += "a" + std::string(gap, 'x') + "/b.c\n";
    for (const int workers : {0, 3}) {
        FuzzyPathRanker ranker(workers);
        const std::vector<FuzzyPathEntry> entries = ranker.indexLines(list);
        for (const std::string query : {"ab", "idx", "ab"}) {
            const std::vector<FuzzyRankedPath> expected = rankPlainly(query, list, entries);
            std::vector<FuzzyRankedPath> ranked;
            ranker.rank(query, list, entries, ranked);
            ASSERT_EQ(ranked, expected) << "query " << query << ", workers " << workers;
            ranker.rank(query, list, entries, ranked, 3);
            ASSERT_EQ(ranked, std::vector<FuzzyRankedPath>(expected.begin(), expected.begin() + std::ptrdiff_t(std::min<std::size_t>(3, expected.size()))));
        }
        if (workers == 0) {
            std::vector<FuzzyRankedPath> ranked;
            ranker.rank("ab", list, entries, ranked);
            ASSERT_LT(ranked.back().score, -(1 << 16)) << "the list must hold a score outside the counted range";
        }
    }
}

} // namespace
} // namespace tamb
