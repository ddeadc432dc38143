// The settings file grown to 100 MB (a hostile or runaway list in it): a
// small change is saved, as every change is, on the store's own queue,
// while the main thread keeps reading settings as the views do. No read
// may wait for the save: the file is made from a snapshot, not under the
// lock the readers take.
//
//   build/bench/tamb_foundation_bench --benchmark_filter=SettingsFile
//
// Counters (milliseconds): longest_read (the longest single read of a
// setting while a save ran), save_call (the longest setValue call),
// write (the time a save took to reach the disk), file_mb.
#include "../BenchTemporaryFolder.h"
#include "foundation/DefaultsStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace tamb;
using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void BM_SavesWhileTheSettingsFileHolds100MB(benchmark::State &state)
{
    benchsupport::TemporaryFolder folder("tamb-defaults-bench");
    const std::string path = folder.path() + "/defaults.json";
    {
        DefaultsStore seed(path);
        JSONValue::Array huge;
        huge.reserve(1'000'000);
        for (int k = 0; k < 1'000'000; ++k)
            huge.emplace_back("/home/someone/projects/a-rather-long-folder-name/src/module_" + std::to_string(k) + "/file.ts");
        seed.setValue("recentFiles", JSONValue(std::move(huge)));
        benchmark::DoNotOptimize(seed.synchronize());
    }
    DefaultsStore::Options options;
    options.writeDelay = std::chrono::milliseconds(0);
    DefaultsStore store(path, options);
    double longestRead = 0, longestSave = 0, longestWrite = 0;
    int round = 0;
    for (auto _ : state) {
        const auto asked = Clock::now();
        store.setInteger("windowCount", ++round);
        const auto returned = Clock::now();
        longestSave = std::max(longestSave, millisecondsBetween(asked, returned));
        // Reads go on while the save runs, until it reached the disk; the
        // store's own question counts as a read too.
        for (;;) {
            const auto before = Clock::now();
            benchmark::DoNotOptimize(store.integer("windowCount"));
            const bool unwritten = store.hasUnwrittenChanges();
            longestRead = std::max(longestRead, millisecondsBetween(before, Clock::now()));
            if (!unwritten) break;
            std::this_thread::yield();
        }
        longestWrite = std::max(longestWrite, millisecondsBetween(returned, Clock::now()));
    }
    state.counters["longest_read"] = longestRead;
    state.counters["save_call"] = longestSave;
    state.counters["write"] = longestWrite;
    state.counters["file_mb"] = double(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_SavesWhileTheSettingsFileHolds100MB)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
