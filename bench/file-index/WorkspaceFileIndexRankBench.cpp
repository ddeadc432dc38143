// One keystroke of quick open over a large workspace: the byte pass over the
// packed listing on all cores, then refinement of the best few hundred.

#include <benchmark/benchmark.h>

#include <random>

#include "fuzzy/GeneratedPaths.h"
#include "workspace-tools/file-index/WorkspaceFileIndexRanker.h"

namespace {

const tamb::WorkspaceFileIndex::FileSet &fileSet(std::size_t count)
{
    static std::map<std::size_t, tamb::WorkspaceFileIndex::FileSet> sets;
    auto found = sets.find(count);
    if (found == sets.end()) {
        std::mt19937 random(7);
        std::vector<std::string> paths;
        paths.reserve(count);
        for (std::size_t i = 0; i < count; ++i) paths.push_back(fuzzybench::generatePath(random));
        found = sets.emplace(count, tamb::WorkspaceFileIndex::FileSet("/w", paths)).first;
    }
    return found->second;
}

void rankKeystroke(benchmark::State &state, const char *query)
{
    const auto &files = fileSet(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tamb::WorkspaceFileIndexRanker::rank(query, files));
}

} // namespace

BENCHMARK_CAPTURE(rankKeystroke, short_query, "idx")->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rankKeystroke, long_query, "srccompbutton")->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rankKeystroke, one_letter, "a")->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
