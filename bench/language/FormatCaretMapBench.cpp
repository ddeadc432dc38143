// The caret map a save builds from a formatter's rewrite: a 20,000-line
// script through the project's real prettier (compact code spread out over
// many lines), and a rewrite of 20,000 lines that no diff can pair up, so
// the whole 500,000-unit budget is spent and the fallbacks finish the map.
// Anchor, in the same run: one myersFlags line diff of the same texts with
// the same budget.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/LineDiff.h"
#include "foundation/Spawn.h"
#include "language/formatting/FormatCaretMap.h"

namespace {

using namespace tamb;

// An empty `after` marks a rewrite that failed; `run` and `anchor` both test for it and skip
// instead of timing an empty text.
struct Pair {
    std::string before, after;
};

std::string compactScript(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
    {
        const std::string number = std::to_string(i);
        text.append("function f").append(number).append("(a,b){if(a>b){return {x:a*").append(number).append(",y:[b,1,2]}}else{return null}}\n");
    }
    return text;
}

const Pair &prettierRewrite()
{
    // Built on the first call and kept for the process, so the map and its anchor get the same
    // texts and node runs once, before any timed loop. A failed run is kept too and not tried
    // again.
    static const Pair pair = [] {
        Pair made{compactScript(20000), {}};
        SpawnRequest request;
        request.executable = "/usr/bin/node";
        std::string prettier(TAMB_BENCH_SOURCE_DIR);
        prettier.append("/node_modules/prettier/bin/prettier.cjs");
        // The text arrives on standard input; prettier takes the parser from this name, and no
        // such file has to exist.
        request.arguments = {prettier, "--stdin-filepath", "bench.js"};
        request.environment = currentEnvironment();
        CaptureOptions options;
        options.input = made.before;
        options.timeout = std::chrono::seconds(120);
        auto run = runAndCaptureBlocking(request, options);
        // Output is taken only from a normal exit with code 0, so a partial rewrite from a failed
        // or timed-out run is never measured.
        if (run && run->status.exited && run->status.code == 0) made.after = std::move(run->standardOutput);
        return made;
    }();
    return pair;
}

const Pair &budgetSpender()
{
    static const Pair pair = [] {
        // The fixed seed gives the same letters on every run, which keeps timings comparable.
        std::mt19937 random(5);
        Pair made;
        for (int i = 0; i < 20000; ++i) {
            // Both sides draw from one generator in turn, so line i of `before` and line i of
            // `after` hold unrelated letters.
            for (int k = 0; k < 60; ++k) made.before.push_back(char('a' + random() % 26));
            for (int k = 0; k < 60; ++k) made.after.push_back(char('a' + random() % 26));
            made.before += "\n";
            made.after += "\n";
        }
        return made;
    }();
    return pair;
}

// The views point into `text`, which must outlive them. Each line keeps its newline, and a last
// line without one still counts: "a\nb" gives "a\n" and "b", an empty text gives none.
std::vector<std::string_view> linesOf(const std::string &text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            lines.emplace_back(text.data() + start, i + 1 - start);
            start = i + 1;
        }
    if (start < text.size()) lines.emplace_back(text.data() + start, text.size() - start);
    return lines;
}

void run(benchmark::State &state, const Pair &pair)
{
    if (pair.after.empty()) {
        state.SkipWithError("prettier did not run: install the node packages (npm ci)");
        return;
    }
    for (auto _ : state) {
        auto map = FormatCaretMap::make(pair.before, pair.after);
        benchmark::DoNotOptimize(map);
    }
    state.counters["lines"] = double(linesOf(pair.after).size());
}

void anchor(benchmark::State &state, const Pair &pair)
{
    if (pair.after.empty()) {
        state.SkipWithError("prettier did not run");
        return;
    }
    const auto before = linesOf(pair.before), after = linesOf(pair.after);
    // Splitting and interning stay outside the loop, so the anchor times the diff over integer
    // keys alone.
    const auto [oldKeys, newKeys] = internLines<std::string_view>(before, after);
    for (auto _ : state) {
        // Made anew for each pass, so every diff starts with the full allowance.
        DiffBudget budget;
        budget.remaining = FormatCaretMap::diffBudget;
        auto flags = myersFlags<int32_t>(std::span<const int32_t>(oldKeys), std::span<const int32_t>(newKeys), budget);
        benchmark::DoNotOptimize(flags);
    }
}

void CaretMapPrettierRewrite(benchmark::State &state) { run(state, prettierRewrite()); }
void CaretMapBudgetSpent(benchmark::State &state) { run(state, budgetSpender()); }
void AnchorLineDiffPrettierRewrite(benchmark::State &state) { anchor(state, prettierRewrite()); }
void AnchorLineDiffBudgetSpent(benchmark::State &state) { anchor(state, budgetSpender()); }

BENCHMARK(CaretMapPrettierRewrite)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(AnchorLineDiffPrettierRewrite)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(CaretMapBudgetSpent)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(AnchorLineDiffBudgetSpent)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

BENCHMARK_MAIN();
