// A large completion answer on its way to the popup: 6,000 LSP items
// decoded from the reply's JSON (as the reader thread does), and ranked
// against a typed prefix with the popup's cap (as each keystroke does).
// Both together must stay within a frame, 16 ms.

#include <benchmark/benchmark.h>

#include "foundation/JSONValue.h"
#include "language/CompletionRanking.h"
#include "language/LSPCompletionItem.h"

#include <string>

namespace {

using namespace tamb;

// Items shaped like typescript-language-server's: a label, kind, sort
// text, a text edit, a snippet now and then, and data for resolve.
JSONValue largeAnswer()
{
    static const char *const stems[] = {"get", "set", "handle", "create", "update", "remove", "render", "parse", "format", "load"};
    static const char *const nouns[] = {"Name", "Value", "Item", "Element", "Request", "Response", "Buffer", "Token", "Node", "Event"};
    JSONValue::Array items;
    items.reserve(6000);
    for (int index = 0; index < 6000; ++index) {
        const std::string label = std::string(stems[index % 10]) + nouns[(index / 10) % 10] + std::to_string(index / 100);
        JSONValue item = JSONValue::object({
            {"label", label},
            {"kind", 2 + index % 24},
            {"sortText", index % 3 == 0 ? "11" : "15"},
            {"textEdit", JSONValue::object({{"newText", index % 7 == 0 ? label + "(${1:arg})$0" : label},
                                            {"range", JSONValue::object({{"start", JSONValue::object({{"line", 40}, {"character", 8}})},
                                                                         {"end", JSONValue::object({{"line", 40}, {"character", 11}})}})}})},
            {"insertTextFormat", index % 7 == 0 ? 2 : 1},
            {"data", JSONValue::object({{"file", "/project/src/module.ts"}, {"line", 41}, {"offset", 9}, {"entryNames", JSONValue::array({label})}})},
        });
        items.push_back(std::move(item));
    }
    return JSONValue::object({{"isIncomplete", false}, {"items", JSONValue::array(std::move(items))}});
}

void DecodeSixThousandItems(benchmark::State &state)
{
    const JSONValue answer = largeAnswer();
    for (auto _ : state) benchmark::DoNotOptimize(LSPCompletionResult::fromLSP(&answer));
}
BENCHMARK(DecodeSixThousandItems)->Unit(benchmark::kMillisecond);

void RankSixThousandItems(benchmark::State &state, const char *prefix)
{
    const JSONValue answer = largeAnswer();
    const auto items = LSPCompletionResult::fromLSP(&answer)->items;
    for (auto _ : state) benchmark::DoNotOptimize(CompletionRanking::rank(items, prefix, CompletionRanking::popupCap));
}
BENCHMARK_CAPTURE(RankSixThousandItems, EmptyPrefix, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RankSixThousandItems, PrefixGe, "ge")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RankSixThousandItems, FuzzyPrefix, "gnm")->Unit(benchmark::kMillisecond);

void DecodeAndRankSixThousandItems(benchmark::State &state)
{
    const JSONValue answer = largeAnswer();
    for (auto _ : state) {
        const auto result = LSPCompletionResult::fromLSP(&answer);
        benchmark::DoNotOptimize(CompletionRanking::rank(result->items, "ge", CompletionRanking::popupCap));
    }
}
BENCHMARK(DecodeAndRankSixThousandItems)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
