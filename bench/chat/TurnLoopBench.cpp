// Streams text deltas through a chat's turn loop: the provider yields each
// delta on its stream, the chat's queue delivers it, and the chat applies
// it to the live reply. The cost per delta must not grow with the reply.
//
//   build/bench/tamb_chat_bench
//
// BM_StreamDeltas/N: a whole turn of N deltas (items/s is deltas/s).
// BM_DeltaAtLength/L: one delta into a reply that already holds L deltas.

#include <benchmark/benchmark.h>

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

} // namespace
} // namespace tamb

BENCHMARK_MAIN();
