// The character matcher with positions (for highlighting) over the best
// matches of the byte ranker, on the benchmark's 100,000 generated paths.
//
//   build/bench/tamb_fuzzy_positions_bench

#include "GeneratedPaths.h"

#include "foundation/FuzzyMatcher.h"
#include "foundation/FuzzyPathRanker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using fuzzybench::PathIndex;
using fuzzybench::pathIndex;
using tamb::FuzzyRankedPath;
using tamb::fuzzyMatch;
using tamb::fuzzyMatchBytes;

using fuzzybench::scoreAll;
using fuzzybench::setPerPath;
using fuzzybench::timeScoringEveryPath;

// Scores every path of the shared index, then copies out the best count of them, best first. Fewer
// come back when fewer paths match.
std::vector<std::string> topPaths(std::string_view query, std::size_t count)
{
    const PathIndex &index = pathIndex();
    std::vector<FuzzyRankedPath> matches;
    scoreAll(index, query, matches);
    // partial_sort must not be given a middle past the end, so a query with 50 matches keeps 50 of
    // the 200 asked for.
    const std::size_t keep = std::min(count, matches.size());
    // Only the first keep matches end up in order; the rest are left in no particular order, and
    // nothing below reads them.
    std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(keep), matches.end(), tamb::isRankedBefore);
    std::vector<std::string> paths;
    // Here entry is a position in index.entries, which leads to the path's text.
    for (std::size_t i = 0; i < keep; ++i) paths.emplace_back(index.path(index.entries[matches[i].entry]));
    return paths;
}

// The character matcher with positions over the top 200, for highlighting.
void BM_FuzzyMatchTop200(benchmark::State &state, std::string query)
{
    // Scoring and ordering happen before the timed loop, which leaves only the matching with
    // positions in it.
    const std::vector<std::string> paths = topPaths(query, 200);
    for (auto _ : state) {
        for (const std::string &path : paths) benchmark::DoNotOptimize(fuzzyMatch(query, path));
    }
    setPerPath(state, static_cast<double>(paths.size()), "time_per_path");
}
// The number in each name is the query's length: 1, 3 and 8 characters.
BENCHMARK_CAPTURE(BM_FuzzyMatchTop200, query1, std::string("s"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FuzzyMatchTop200, query3, std::string("idx"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FuzzyMatchTop200, query8, std::string("srcutils"))->Unit(benchmark::kMicrosecond);

// One keystroke end to end on one thread: score all, keep the best 200,
// positions for them.
void BM_KeystrokeTop200(benchmark::State &state, std::string query)
{
    // The callback gets the matches still unordered and does the rest of the keystroke on them.
    // Unlike topPaths, it makes no list of path strings first: each path goes from the index
    // straight to fuzzyMatch.
    timeScoringEveryPath(state, query, [&query](const PathIndex &index, std::vector<FuzzyRankedPath> &matches) {
        const std::size_t keep = std::min<std::size_t>(200, matches.size());
        std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(keep), matches.end(), tamb::isRankedBefore);
        for (std::size_t i = 0; i < keep; ++i)
            benchmark::DoNotOptimize(fuzzyMatch(query, index.path(index.entries[matches[i].entry])));
    });
}
BENCHMARK_CAPTURE(BM_KeystrokeTop200, query1, std::string("s"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeystrokeTop200, query3, std::string("idx"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeystrokeTop200, query8, std::string("srcutils"))->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
