// Diff documents: the computed document of a 10,000-line file with 100
// scattered one-line edits, of a 100,000-line file with one edit (the line
// limit), and of 900 changed lines in a row (near the cost limit); the line
// diff alone on the first case's keys; and the parse of git's unified diff
// for the first case. Then the deadline case: a 100,000-line file (under
// 4 MiB) with 500 scattered changed lines, computed, and git's own
// `diff --no-index` of the same pair for comparison (wall time, spawn
// included); and the syntax colouring of a 10,000-line script's diff by
// rows and by whole file.

#include <benchmark/benchmark.h>

#include "foundation/LineDiff.h"
#include "git/GitCommand.h"
#include "git/diff/DiffCompute.h"
#include "git/diff/DiffSyntaxHighlighting.h"
#include "look/palette/SyntaxTheme.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace tamb;

std::string lines(int count, int editEvery, const char *edit)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "    value_" + std::to_string(i) + " = compute(" + std::to_string(i * 7) + ");";
        if (editEvery > 0 && i % editEvery == editEvery / 2) text += edit;
        text += "\n";
    }
    return text;
}

void ComputedScattered(benchmark::State &state)
{
    const auto sides = DiffDocument::Sides::make(lines(10000, 0, ""), lines(10000, 100, " // edited"));
    for (auto _ : state) benchmark::DoNotOptimize(DiffDocument::computed(sides, false));
}
BENCHMARK(ComputedScattered)->Unit(benchmark::kMillisecond);

void ComputedLargestFile(benchmark::State &state)
{
    const auto sides = DiffDocument::Sides::make(lines(100000, 0, ""), lines(100000, 100000, " // edited"));
    for (auto _ : state) benchmark::DoNotOptimize(DiffDocument::computed(sides, false));
}
BENCHMARK(ComputedLargestFile)->Unit(benchmark::kMillisecond);

void ComputedRewrite(benchmark::State &state)
{
    const auto sides = DiffDocument::Sides::make(lines(2000, 0, ""), lines(450, 1, "!") + lines(2000, 0, "").substr(lines(450, 0, "").size()));
    for (auto _ : state) benchmark::DoNotOptimize(DiffDocument::computed(sides, false));
}
BENCHMARK(ComputedRewrite)->Unit(benchmark::kMillisecond);

void LineDiffScattered(benchmark::State &state)
{
    const std::string oldText = lines(10000, 0, ""), newText = lines(10000, 100, " // edited");
    const auto oldLines = DiffCompute::lineRanges(oldText), newLines = DiffCompute::lineRanges(newText);
    DiffCompute::KeyTable table;
    const auto oldKeys = DiffCompute::lineKeys(oldLines, false, table);
    const auto newKeys = DiffCompute::lineKeys(newLines, false, table);
    for (auto _ : state) {
        DiffBudget budget;
        benchmark::DoNotOptimize(lineDiffFlags(oldKeys, newKeys, false, budget));
    }
}
BENCHMARK(LineDiffScattered)->Unit(benchmark::kMillisecond);

void ParseScattered(benchmark::State &state)
{
    const auto sides = DiffDocument::Sides::make(lines(10000, 0, ""), lines(10000, 100, " // edited"));
    const auto document = DiffDocument::computed(sides, false);
    std::string text = "diff --git a/f b/f\n--- a/f\n+++ b/f\n";
    for (const auto &row : document->rows) {
        switch (row.kind) {
        case DiffDocument::Row::Kind::Hunk: text += row.text; break;
        case DiffDocument::Row::Kind::Context: text += " " + row.text; break;
        case DiffDocument::Row::Kind::Removal: text += "-" + row.text; break;
        case DiffDocument::Row::Kind::Addition: text += "+" + row.text; break;
        }
        text += "\n";
    }
    for (auto _ : state) benchmark::DoNotOptimize(DiffDocument::parse(text));
}
BENCHMARK(ParseScattered)->Unit(benchmark::kMillisecond);

const DiffDocument::Sides &deadlinePair()
{
    static const auto sides = DiffDocument::Sides::make(lines(100000, 0, ""), lines(100000, 200, " // edited"));
    return sides;
}

void ComputedDeadlineCase(benchmark::State &state)
{
    const auto &sides = deadlinePair();
    if (sides.newText.size() >= DiffDocument::kMaxTextBytes) state.SkipWithError("the pair is not under 4 MiB");
    // Runs that passed the 0.1 s deadline and gave no document.
    int64_t gaveUp = 0;
    for (auto _ : state) {
        auto document = DiffDocument::computed(sides, false);
        gaveUp += !document;
        benchmark::DoNotOptimize(document);
    }
    state.counters["gaveUp"] = double(gaveUp);
}
BENCHMARK(ComputedDeadlineCase)->Unit(benchmark::kMillisecond)->UseRealTime();

void GitNoIndexDeadlineCase(benchmark::State &state)
{
    const auto &sides = deadlinePair();
    std::string folder = (std::filesystem::temp_directory_path() / "tamb-diff-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::ofstream(folder + "/old.txt", std::ios::binary) << sides.oldText;
    std::ofstream(folder + "/new.txt", std::ios::binary) << sides.newText;
    // The first run also finds git on the login shell's PATH (seconds, once
    // per process); only the diff itself is timed.
    (void)GitCommand::run({"--version"}, folder, GitCommand::kActionTimeout);
    for (auto _ : state) {
        auto output = GitCommand::run({"diff", "--no-index", "--", "old.txt", "new.txt"}, folder, GitCommand::kActionTimeout);
        if (!output || output->status != 1) state.SkipWithError("git diff --no-index failed");
        benchmark::DoNotOptimize(output);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(GitNoIndexDeadlineCase)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string script(int count, int editEvery)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "export function value" + std::to_string(i) + "(x) { return x * " + std::to_string(i) + "; } // note";
        if (editEvery > 0 && i % editEvery == editEvery / 2) text += " edited";
        text += "\n";
    }
    return text;
}

const DiffDocument &scriptDiff()
{
    static const DiffDocument document = *DiffDocument::computed(DiffDocument::Sides::make(script(10000, 0), script(10000, 100)), false);
    return document;
}

void RowColouring(benchmark::State &state)
{
    const SyntaxTheme &theme = SyntaxTheme::current(false);
    for (auto _ : state) benchmark::DoNotOptimize(DiffSyntaxColoring::rowSpans(scriptDiff(), "bench.js", theme));
}
BENCHMARK(RowColouring)->Unit(benchmark::kMillisecond);

void WholeFileColouring(benchmark::State &state)
{
    const SyntaxTheme &theme = SyntaxTheme::current(false);
    for (auto _ : state) {
        DiffSyntaxColoring::IncrementalHighlighter slot;
        benchmark::DoNotOptimize(
            DiffSyntaxColoring::wholeFileSpans(scriptDiff(), *scriptDiff().sides, "bench.js", theme, "", false, nullptr, slot));
    }
}
BENCHMARK(WholeFileColouring)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
