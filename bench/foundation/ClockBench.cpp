// Debounces on a real clock, as each key puts off a few of them (the
// editor's pauses, tab persistence): every call cancels the item it
// scheduled last and schedules one due later.
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace tamb;

void BM_PutOffADebounce(benchmark::State &state)
{
    ImmediateQueue queue;
    auto clock = makeSystemClock();
    std::shared_ptr<WorkItem> pending = clock->schedule(std::chrono::hours(1), queue, [] {});
    for (auto _ : state) {
        pending->cancel();
        pending = clock->schedule(std::chrono::hours(1), queue, [] {});
    }
    pending->cancel();
}
BENCHMARK(BM_PutOffADebounce)->Iterations(200000)->Unit(benchmark::kMicrosecond);

} // namespace
