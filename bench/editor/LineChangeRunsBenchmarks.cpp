// The gutter's change marks of a 100,000-line file against its base, with
// few, scattered and many edits, timed beside git's own zero-context diff of
// the same two files (a process start included, as the gutter would pay).

#include <benchmark/benchmark.h>

#include "editor/diff/LineChangeRuns.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string lines(int count, int editEvery)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "    value_" + std::to_string(i) + " = compute(" + std::to_string(i * 7) + ");";
        if (editEvery > 0 && i % editEvery == editEvery / 2) text += " // edited";
        text += "\n";
    }
    return text;
}

struct Files {
    std::filesystem::path folder;
    std::string base, text;
    explicit Files(int editEvery)
        : folder(std::filesystem::temp_directory_path() / ("tamb-linechanges-" + std::to_string(::getpid()) + "-"
                                                           + std::to_string(editEvery)))
        , base(lines(100000, 0))
        , text(lines(100000, editEvery))
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "base") << base;
        std::ofstream(folder / "text") << text;
    }
    ~Files() { std::filesystem::remove_all(folder); }
};

void LineChangeRuns(benchmark::State &state)
{
    const Files files(static_cast<int>(state.range(0)));
    size_t hunks = 0;
    for (auto _ : state) {
        const auto result = tamb::lineChangeRuns(files.base, files.text);
        hunks = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["hunks"] = static_cast<double>(hunks);
}

void GitDiffZeroContext(benchmark::State &state)
{
    const Files files(static_cast<int>(state.range(0)));
    const std::string command = "cd '" + files.folder.string() + "' && git diff --no-index -U0 --no-color base text";
    for (auto _ : state) {
        FILE *pipe = ::popen(command.c_str(), "r");
        char buffer[65536];
        size_t bytes = 0;
        for (size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes += n;
        if (pipe) ::pclose(pipe);
        benchmark::DoNotOptimize(bytes);
    }
}

// Edits every 100,000th line (one), every 1000th (100) and every 100th (1000).
BENCHMARK(LineChangeRuns)->Arg(100000)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(GitDiffZeroContext)->Arg(100000)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
