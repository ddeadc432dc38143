// Streams text deltas through a chat's turn loop: the provider yields each
// delta on its stream, the chat's queue delivers it, and the chat applies
// it to the live reply. The cost per delta must not grow with the reply.
//
//   build/bench/tamb_chat_bench
//
// BM_StreamDeltas/N: a whole turn of N deltas (items/s is deltas/s).
// BM_DeltaAtLength/L: one delta into a reply that already holds L deltas.
// BM_EndOfATurnOf10000ToolCalls: the main thread's share of the steps a
//   turn of 10,000 tool calls ends with: the next-move suggestion started
//   for the reply (suggestion_ms) and the chat's first save of it (save_ms).

#include <benchmark/benchmark.h>

#include <chrono>

#include "../BenchStreamingChat.h"

namespace tamb {
namespace {

using Bench = benchsupport::StreamingChat;

void delta(Bench &bench) { bench.yield(assistant_event::TextDelta{"word "}); }

void BM_StreamDeltas(benchmark::State &state)
{
    const int64_t deltas = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        Bench bench;
        state.ResumeTiming();
        for (int64_t i = 0; i < deltas; ++i) delta(bench);
        bench.finish();
        benchmark::DoNotOptimize(bench.state->messages().back()->content().size());
    }
    state.SetItemsProcessed(state.iterations() * deltas);
}
BENCHMARK(BM_StreamDeltas)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DeltaAtLength(benchmark::State &state)
{
    Bench bench;
    for (int64_t i = 0; i < state.range(0); ++i) delta(bench);
    for (auto _ : state) delta(bench);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeltaAtLength)->Arg(0)->Arg(2500)->Arg(5000)->Arg(10000)->Iterations(2000);

void BM_EndOfATurnOf10000ToolCalls(benchmark::State &state)
{
    constexpr int calls = 10000;
    double suggestion = 0, save = 0;
    bool suggested = true;
    for (auto _ : state) {
        state.PauseTiming();
        Bench bench;
        ChatMessage::Init user;
        user.role = Role::User;
        user.content.push_back(ContentBlock::text("check every module"));
        ChatMessage::Init reply;
        reply.role = Role::Assistant;
        reply.content.push_back(ContentBlock::text("Checking every module."));
        for (int call = 0; call < calls; ++call) {
            const std::string id = "toolu_" + std::to_string(call);
            reply.content.push_back(ContentBlock::toolUse(id, "Bash", JSONValue::parse("{\"command\":\"grep -n 'offset' src/module_" + std::to_string(call)
                                                                                      + ".ts\",\"description\":\"Search module " + std::to_string(call) + "\"}")));
            reply.content.push_back(ContentBlock::toolResult(id, std::to_string(call + 1) + ":  const offset = " + std::to_string(call) + ";", false));
        }
        reply.content.push_back(ContentBlock::text("Checked 10000 modules."));
        auto answer = std::make_shared<ChatMessage>(std::move(reply));
        bench.state->setMessages({std::make_shared<ChatMessage>(std::move(user)), answer});
        bench.queue.runAll();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        bench.state->startSuggestion(*answer);
        const auto asked = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bench.state->persistIfChanged());
        const auto saved = std::chrono::steady_clock::now();
        suggestion += std::chrono::duration<double, std::milli>(asked - start).count();
        save += std::chrono::duration<double, std::milli>(saved - asked).count();
        state.PauseTiming();
        computeQueue().waitUntilIdleBlocking();
        bench.queue.runAll();
        // The suggestion did run: it has its verdict (the bench's agent
        // answers no one-shot question).
        suggested = suggested && bench.state->nextMove().suggestionVerdict.has_value();
        state.ResumeTiming();
    }
    if (!suggested) state.SkipWithError("no next-move suggestion ran");
    state.counters["suggestion_ms"] = benchmark::Counter(suggestion, benchmark::Counter::kAvgIterations);
    state.counters["save_ms"] = benchmark::Counter(save, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EndOfATurnOf10000ToolCalls)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace tamb

BENCHMARK_MAIN();
