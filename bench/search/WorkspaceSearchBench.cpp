// Workspace search of a string over this repository, end to end: ripgrep
// started, its JSON stream parsed into results by file, and the state's
// merging on the main thread until the run ends. The anchor is ripgrep
// itself with the same arguments, its output read and dropped. The longest
// single main-thread turn while results stream in is reported as
// "maxMainTurnMs".
//
// The unsaved-buffer overlay: a 10 MB modified buffer of a file in the
// results, edited and searched again after the edit pause. "mainMs" is the
// main thread's time over one such pass, from the edit pass starting until
// its results are shown; the scan itself belongs on a worker.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <deque>
#include <functional>
#include <mutex>
#include <unistd.h>

#include "BenchTemporaryFolder.h"
#include "agents/ChildHandle.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "foundation/testing/WaitingQueue.h"
#include "workspace-tools/search/RipgrepSearch.h"
#include "workspace-tools/search/WorkspaceSearchState.h"

namespace tamb::bench {
// BenchSourceFolder.cpp: the checkout this benchmark searches.
const char *sourceFolder();
} // namespace tamb::bench

namespace {

// The main thread of the benchmark: posted work runs when it drains.
using Posted = tamb::testing::WaitingQueue;

// Runs what arrives at `main` until `done`; returns the longest single turn
// and adds every turn's time to `total` when given.
double drainUntil(Posted &main, const std::function<bool()> &done, double *total = nullptr)
{
    double longest = 0;
    while (!done()) {
        const std::function<void()> work = main.take(std::chrono::milliseconds(50));
        if (!work) continue;
        const auto start = std::chrono::steady_clock::now();
        work();
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longest = std::max(longest, took);
        if (total) *total += took;
    }
    return longest;
}

const std::string kRoot = tamb::bench::sourceFolder();

void rawRipgrep(benchmark::State &state, const char *query)
{
    const std::string executable = tamb::RipgrepSearch::defaultExecutable().value_or("rg");
    for (auto _ : state) {
        tamb::SpawnRequest request;
        request.executable = executable;
        request.arguments = tamb::ripgrepArguments(query, kRoot, {});
        request.workingDirectory = kRoot;
        request.stderrMode = tamb::SpawnRequest::Stdio::Null;
        auto started = tamb::spawnProcess(request);
        if (!started) {
            state.SkipWithError("ripgrep did not start");
            return;
        }
        const int descriptor = started->takeStdout();
        char buffer[65536];
        size_t bytes = 0;
        for (ssize_t count; (count = ::read(descriptor, buffer, sizeof buffer)) > 0;) bytes += size_t(count);
        ::close(descriptor);
        tamb::waitForExitBlocking(started->pid());
        benchmark::DoNotOptimize(bytes);
    }
}

void workspaceSearch(benchmark::State &state, const char *query)
{
    static benchsupport::TemporaryFolder folder("search-bench");
    Posted main{"bench.main"};
    tamb::DefaultsStore defaults(folder.path() + "/defaults.json");
    tamb::ManualClock clock;
    tamb::WorkspaceSearchState search(defaults, clock, main);
    search.setRoot(kRoot);
    search.setQuery(query);
    search.present();
    drainUntil(main, [&] { return !search.isSearching(); });
    double longest = 0;
    int64_t matches = 0;
    for (auto _ : state) {
        search.restartSearch(); // a run at once, without the debounce
        longest = std::max(longest, drainUntil(main, [&] { return !search.isSearching(); }));
        matches = search.matchCount();
    }
    state.counters["maxMainTurnMs"] = longest;
    state.counters["matches"] = double(matches);
}

// About 10 MB of source-like lines with `needles` lines holding the word,
// spread through the text, so that the scan reads all of it.
std::string dirtyBuffer(int needles)
{
    const std::string line = "    const auto value = compute(left, right) + offset * scale; // plain text\n";
    const size_t lines = (10u << 20) / line.size();
    std::string text;
    text.reserve(lines * (line.size() + 8));
    const size_t every = lines / size_t(needles);
    for (size_t i = 0; i < lines; ++i) text += i % every == 0 && i / every < size_t(needles) ? "    needle();\n" : line;
    return text;
}

void overlayWithDirtyBuffer(benchmark::State &state)
{
    static benchsupport::TemporaryFolder folder("search-overlay-bench");
    const std::string root = folder.path() + "/root";
    std::filesystem::create_directories(root);
    const std::string url = root + "/big.cpp";
    std::ofstream(url) << "needle\n";
    Posted main{"bench.main"};
    tamb::DefaultsStore defaults(folder.path() + "/defaults.json");
    tamb::ManualClock clock;
    tamb::WorkspaceSearchState search(defaults, clock, main);
    // Two texts of the buffer, one edit apart in their match counts.
    const std::shared_ptr<const std::string> texts[2] = {std::make_shared<const std::string>(dirtyBuffer(100)),
                                                         std::make_shared<const std::string>(dirtyBuffer(101))};
    int shown = 0;
    search.unsavedURLs = [url] { return std::vector<std::string>{url}; };
    search.unsavedText = [&](const std::string &asked) -> tamb::WorkspaceSearchState::TextReader {
        if (asked != url) return {};
        return [text = texts[shown]] { return text; };
    };
    search.setRoot(root);
    search.setQuery("needle");
    search.present();
    drainUntil(main, [&] { return !search.isSearching() && search.matchCount() == 100; });
    double mainMs = 0, longest = 0;
    for (auto _ : state) {
        shown = 1 - shown;
        const int64_t expected = shown == 0 ? 100 : 101;
        search.noteBufferEdited(url);
        clock.advance(tamb::WorkspaceSearchState::overlayDelay);
        longest = std::max(longest, drainUntil(main, [&] { return search.matchCount() == expected; }, &mainMs));
    }
    state.counters["mainMs"] = benchmark::Counter(mainMs, benchmark::Counter::kAvgIterations);
    state.counters["maxMainTurnMs"] = longest;
}

} // namespace

BENCHMARK(overlayWithDirtyBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(rawRipgrep, rare, "WorkspaceFileIndexRanker")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(workspaceSearch, rare, "WorkspaceFileIndexRanker")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(rawRipgrep, common, "include")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(workspaceSearch, common, "include")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
