// Per-keystroke cost of ranking the slash menu: 2,000 commands, 200 recent
// names, queries of one to six letters as a user types them. The anchor is
// fuzzyMatch alone over the same 2,000 names; the ranking must stay within
// 1 ms a keystroke.

#include "assistant/config/SlashCommandRanking.h"
#include "foundation/FuzzyMatcher.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace tamb;

// The list is built on the first call and then shared by reference, so both benchmarks and the
// recent names work from the same commands.
const std::vector<SlashCommand> &commands()
{
    static const std::vector<SlashCommand> made = [] {
        static const char *const words[] = {"review", "commit", "compact", "context", "model", "lint", "deploy", "test",
                                            "format", "explain", "refactor", "status", "branch", "merge", "agent", "plan"};
        // The fixed seed draws the same sequence of numbers on each run, which keeps timings
        // comparable.
        std::mt19937 seed(7);
        std::vector<SlashCommand> list;
        for (int i = 0; i < 2000; ++i) {
            SlashCommand command;
            // Sixteen words give only 256 pairs for 2,000 commands; the index at the end keeps
            // repeated pairs distinct.
            command.name = std::string(words[seed() % 16]) + "-" + words[seed() % 16] + std::to_string(i);
            command.description = "Runs " + command.name;
            command.isSkill = i % 3 == 0;
            list.push_back(std::move(command));
        }
        return list;
    }();
    return made;
}

std::vector<std::string> recentNames()
{
    std::vector<std::string> recent;
    // The largest index is 199 * 7 = 1393, so the modulo never wraps and the 200 names are all
    // different.
    for (int i = 0; i < 200; ++i) recent.push_back(commands()[size_t(i * 7 % 2000)].name);
    return recent;
}

// The index equals the number of letters typed: 0 is the empty query, 3 is "com".
const char *const keystrokes[] = {"", "c", "co", "com", "comm", "commi", "commit"};

void BM_RankKeystroke(benchmark::State &state)
{
    const std::vector<std::string> recent = recentNames();
    const std::string query = keystrokes[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(SlashCommandRanking::rank(commands(), query, recent, "/"));
}

void BM_FuzzyMatchAlone(benchmark::State &state)
{
    const std::string query = keystrokes[state.range(0)];
    // One iteration matches all 2,000 names, so its time compares directly with one rank call.
    for (auto _ : state)
        for (const SlashCommand &command : commands()) benchmark::DoNotOptimize(fuzzyMatch(query, command.name));
}

} // namespace

// DenseRange includes both ends: 0 to 6 covers the seven keystrokes, and a higher bound would read
// past the array.
BENCHMARK(BM_RankKeystroke)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FuzzyMatchAlone)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
