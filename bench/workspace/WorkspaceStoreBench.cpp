// The workspace state store's heavy moments: the launch decode of every
// stored record (once per run, on the main thread) and the encode of the
// whole map (once per burst of saves, on the write queue), for a full
// store of 30 records with 100 remembered files each.

#include <benchmark/benchmark.h>

#include "workspace/WorkspaceStore.h"

namespace {

using namespace tamb;

// Builds the map the benchmarks below work on. The roots differ by record number, so the loop
// leaves one entry per record, stateLimit in all.
WorkspaceStore::StateMap fullStore()
{
    WorkspaceStore::StateMap states;
    for (int record = 0; record < int(WorkspaceStore::stateLimit); ++record) {
        WorkspaceState state;
        const std::string root = "/home/user/projects/project-" + std::to_string(record);
        PersistedPane pane;
        for (int tab = 0; tab < 12; ++tab) {
            PersistedTab stored;
            stored.path = root + "/src/module-" + std::to_string(tab) + ".cpp";
            pane.openTabs.push_back(stored);
        }
        pane.activeTabIndex = 3;
        // Both panes are copies of the same twelve tabs, so a record stores 24 tabs but only 12
        // distinct paths.
        state.panes = {pane, pane};
        state.layout = PersistedLayout::split("horizontal", {0.5, 0.5}, {PersistedLayout::leaf(0), PersistedLayout::leaf(1)});
        for (int file = 0; file < 100; ++file) {
            const std::string path = root + "/src/file-" + std::to_string(file) + ".cpp";
            // The numbers grow with the file index, so the entries differ: file 2 gets 80, 35.0
            // and the pairs {80, 0} and {170, 12}.
            state.files[path] = FileViewState{file * 40, file * 17.5, {{file * 40, 0}, {file * 40 + 90, 12}}, file * 40, 2.5};
            state.fileMRU.push_back(path);
        }
        for (int task = 0; task < 5; ++task)
            state.runTasks.push_back(RunTask::make(std::nullopt, "make target-" + std::to_string(task), "Target", true));
        state.lastSaved = Date::fromReference(770000000 + record);
        states[root] = state;
    }
    return states;
}

void encodeAndSerialize(benchmark::State &run)
{
    // Built before the loop, so the timing covers only the encoding and serializing.
    const auto states = fullStore();
    size_t bytes = 0;
    for (auto _ : run) {
        const std::string text = WorkspaceStore::encode(states).serialize();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    run.counters["bytes"] = double(bytes);
}
BENCHMARK(encodeAndSerialize)->Unit(benchmark::kMillisecond);

void parseAndDecode(benchmark::State &run)
{
    const std::string text = WorkspaceStore::encode(fullStore()).serialize();
    for (auto _ : run) {
        const JSONValue value = JSONValue::parse(text);
        size_t decoded = 0;
        // Dereferencing asObject() relies on the text having come from encode() above. Summing
        // hasValue() gives every decoded record a use, so the work can't be optimized away.
        for (const auto &[key, record] : *value.asObject()) decoded += WorkspaceState::fromJSON(record).hasValue();
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(parseAndDecode)->Unit(benchmark::kMillisecond);

void touchFullHistory(benchmark::State &run)
{
    // Copies the record, because the map is a temporary that dies at the end of this statement.
    WorkspaceState state = fullStore().begin()->second;
    int next = 0;
    for (auto _ : run) {
        // The state carries over between rounds: the first 150 bring new paths, and round 151
        // returns to /touched/0, so longer runs mostly touch known paths.
        const std::string path = "/touched/" + std::to_string(next++ % 150);
        state.files[path] = FileViewState{};
        state.touchFileMRU(path);
    }
}
BENCHMARK(touchFullHistory);

} // namespace

BENCHMARK_MAIN();
