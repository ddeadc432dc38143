// A frame meter tick against an empty timer callback, both delivered by a
// precise timer through the event loop, the way the display's frames come
// (one turn of the loop each): the meter's work per frame
// (busy time, the ring, a reading every 0.1 s) must cost at most as much
// again as the delivery itself, and allocate nothing.
//
//   build/bench/tamb_frame_meter_bench --benchmark_repetitions=5

#include "foundation/FrameMeter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

} // namespace

void *operator new(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }

namespace {

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "tamb_frame_meter_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void BM_EmptyTimerCallback(benchmark::State &state)
{
    application();
    long ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&ticks] { benchmark::DoNotOptimize(++ticks); });
    timer.start();
    // Each turn of the loop delivers the timer once.
    for (auto _ : state) QCoreApplication::processEvents(QEventLoop::AllEvents);
}
BENCHMARK(BM_EmptyTimerCallback);

void BM_FrameMeterTick(benchmark::State &state)
{
    application();
    tamb::FrameMeter meter;
    meter.busyTracker().start();
    int published = 0;
    meter.onReading = [&published](const tamb::FrameMeterReading &) { ++published; };
    double time = 1000;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(0);
    // The frame's own work is what is counted for allocations.
    QObject::connect(&timer, &QTimer::timeout, &timer, [&meter, &time] {
        time += 1.0 / 60;
        counting = true;
        meter.tick(time, 1.0 / 60);
        counting = false;
    });
    timer.start();
    // A full ring first: every reading below walks a whole second.
    for (int frame = 0; frame < 300; ++frame) QCoreApplication::processEvents(QEventLoop::AllEvents);
    allocations = 0;
    for (auto _ : state) QCoreApplication::processEvents(QEventLoop::AllEvents);
    state.counters["allocations"] = double(allocations.load());
    state.counters["readings"] = double(published);
    if (allocations.load() != 0) state.SkipWithError("a tick allocated");
}
BENCHMARK(BM_FrameMeterTick);

} // namespace

BENCHMARK_MAIN();
