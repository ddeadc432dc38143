#pragma once

// The end of every benchmark's main, once its application is made: the
// benchmarks the command line selects are run; an argument Google Benchmark
// does not know ends the run with 1.

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace benchsupport {

// The offscreen platform unless QT_QPA_PLATFORM names another.
inline void useOffscreenUnlessSet()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || !*platform) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

inline int runSelectedBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport
