// One keystroke of quick open over 100,000 paths, as the main thread pays
// for it: the query's change and the refresh that asks the ranker, then the
// ranked rows landing in the state (the ranking itself runs on its queue).
// The anchor is the ranker alone, which is what a keystroke waits for.

#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <map>
#include <random>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "fuzzy/GeneratedPaths.h"
#include "workspace-tools/file-index/WorkspaceFileIndexRanker.h"
#include "workspace-tools/quick-open/PaletteCommand.h"
#include "workspace-tools/quick-open/QuickOpenState.h"
#include "workspace-tools/file-index/tests/HeldQueue.h"

namespace {


std::vector<std::string> generatedPaths(std::size_t count)
{
    std::mt19937 random(7);
    std::vector<std::string> paths;
    paths.reserve(count);
    for (std::size_t i = 0; i < count; ++i) paths.push_back(fuzzybench::generatePath(random));
    return paths;
}

struct QuickOpenWorld {
    tamb::ManualClock clock;
    tamb::testing::HeldQueue scans, rank, main, repair;
    std::vector<std::string> paths;
    tamb::WorkspaceFileIndex index{clock, scans, main, [this](const std::string &) { return paths; }};
    tamb::QuickOpenState state{index, clock, rank, main, &repair};
    explicit QuickOpenWorld(std::size_t count) : paths(generatedPaths(count))
    {
        index.setRoot("/w");
        scans.runAll();
        main.runAll();
        state.present(std::string("/w"), std::nullopt, "");
        main.runAll();
    }
};

const char *const kQueries[] = {"s", "sr", "src", "srcc", "srcco", "srccom", "srccomp", "srccompb"};

// The main thread's share of a keystroke: setting the query, the refresh
// after the pause (a ranking request), and the rows arriving.
void quickOpenKeystrokeMainThread(benchmark::State &state)
{
    QuickOpenWorld world(static_cast<std::size_t>(state.range(0)));
    std::size_t next = 0;
    for (auto _ : state) {
        world.state.setQuery(kQueries[next++ % std::size(kQueries)]);
        world.state.refresh();
        state.PauseTiming();
        world.rank.runAll(); // on the rank queue in the application
        state.ResumeTiming();
        world.main.runAll();
        benchmark::DoNotOptimize(world.state.results().size());
    }
}

// The anchor: the ranking a keystroke waits for.
void quickOpenRankerAlone(benchmark::State &state)
{
    const tamb::WorkspaceFileIndex::FileSet files("/w", generatedPaths(static_cast<std::size_t>(state.range(0))));
    std::size_t next = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(tamb::WorkspaceFileIndexRanker::rank(kQueries[next++ % std::size(kQueries)], files));
}

// The palette filters its whole catalog on every keystroke.
void paletteMatching(benchmark::State &state)
{
    std::vector<tamb::PaletteCommand> commands;
    std::mt19937 random(3);
    for (int i = 0; i < 160; ++i) {
        tamb::PaletteCommand command;
        command.id = "command." + std::to_string(i);
        command.title = fuzzybench::generatePath(random);
        command.aliases = {"alias " + std::to_string(i)};
        commands.push_back(std::move(command));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        auto found = tamb::CommandPalette::matches(kQueries[next++ % std::size(kQueries)], commands);
        if (found.empty()) found = tamb::CommandPalette::nearMatches("srccompbq", commands, 5);
        benchmark::DoNotOptimize(found.size());
    }
}

} // namespace

BENCHMARK(quickOpenRankerAlone)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(quickOpenKeystrokeMainThread)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(paletteMatching)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
