// Diff documents: the computed document of a 10,000-line file with 100
// scattered one-line edits, of a 100,000-line file with one edit (the line
// limit), and of 900 changed lines in a row (near the cost limit); the line
// diff alone on the first case's keys; and the parse of git's unified diff
// for the first case.

#include <benchmark/benchmark.h>

#include "editor/diff/LineDiff.h"
#include "git/diff/DiffCompute.h"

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

} // namespace

BENCHMARK_MAIN();
