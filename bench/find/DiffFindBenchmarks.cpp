// The diff tab's find over a 200,000-line diff: the directed search one key
// runs, the count capped at 1001 that waits for a pause, and, as the
// anchor, every match of the same query collected without a cap.

#include "editor/find/DiffFindEngine.h"
#include "editor/find/ProseMatching.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int diffLines = 200000;

// A unified diff: hunks of context, removed and added lines.
const std::u16string &largeDiff()
{
    static const std::u16string text = [] {
        std::u16string out = u"diff --git a/big.rs b/big.rs\n--- a/big.rs\n+++ b/big.rs\n";
        for (int i = 0; i < diffLines; ++i) {
            const char16_t digit = char16_t(u'0' + i % 10);
            if (i % 20 == 0) out += u"@@ -" + std::u16string(1, digit) + u",20 +" + std::u16string(1, digit) + u",20 @@\n";
            const char16_t mark = i % 7 == 3 ? u'-' : i % 7 == 4 ? u'+' : u' ';
            out += std::u16string(1, mark) + u"    let value" + std::u16string(1, digit) + u" = compute(index, Offset) + other;\n";
        }
        out += u"+    let needle_at_the_end = 1;\n";
        return out;
    }();
    return text;
}

// The selection a search starts from: the middle of the diff.
class StillText final : public tamb::DiffFindText {
public:
    tamb::TextRange selection{std::ptrdiff_t(largeDiff().size() / 2), 0};
    std::u16string_view findText() const override { return largeDiff(); }
    tamb::TextRange findSelection() const override { return selection; }
    void selectFindMatch(tamb::TextRange) override {}
    void showFindMatches(const std::vector<tamb::TextRange> &) override {}
    void focusFindText() override {}
};

// One key: the engine's search from the anchored selection in the middle,
// for a query found at once, and for one found only at the very end.
void diffFindKey(benchmark::State &state, const char *query)
{
    StillText text;
    // The count it schedules never falls due here.
    tamb::ManualClock clock;
    tamb::ImmediateQueue queue;
    tamb::DiffFindEngine engine(&clock, &queue);
    engine.setTextView(&text);
    engine.search(query); // anchored from here on
    for (auto _ : state) {
        engine.search(query);
        clock.advance(std::chrono::nanoseconds(0));
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::to_string(largeDiff().size()) + " units");
}
BENCHMARK_CAPTURE(diffFindKey, nearby, "compute(index, off")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(diffFindKey, atTheEnd, "needle_at_the_end")->Unit(benchmark::kMillisecond);

// One step back from the middle: the search runs towards the start.
void diffFindStepBack(benchmark::State &state)
{
    const tamb::ProseQuery query{"compute(index, off", false, false};
    const std::ptrdiff_t middle = std::ptrdiff_t(largeDiff().size() / 2);
    for (auto _ : state) benchmark::DoNotOptimize(tamb::DiffFindEngine::findNext(query, largeDiff(), middle, false));
}
BENCHMARK(diffFindStepBack)->Unit(benchmark::kMillisecond);

// The count after the pause: at most 1001 matches.
void diffFindCappedCount(benchmark::State &state)
{
    const tamb::ProseQuery query{"compute(index, off", false, false};
    for (auto _ : state) benchmark::DoNotOptimize(tamb::findMatchRanges(largeDiff(), query, 1001, false));
}
BENCHMARK(diffFindCappedCount)->Unit(benchmark::kMillisecond);

// The anchor: every match of the same query, uncapped, on the same text.
void diffFindAnchorUncapped(benchmark::State &state)
{
    const tamb::ProseQuery query{"compute(index, off", false, false};
    for (auto _ : state) benchmark::DoNotOptimize(tamb::findMatchRanges(largeDiff(), query, 0, true));
}
BENCHMARK(diffFindAnchorUncapped)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
