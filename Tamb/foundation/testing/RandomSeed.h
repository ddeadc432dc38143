#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace tamb::testing {

// The seed of a randomized test: `fixedSeed` unless the environment variable
// SEED gives another. Printed ("[<testName>] SEED=<n>") and recorded in the
// test's report, so that every failure can be repeated exactly with
// SEED=<n>. A SEED that is not a whole number fails the test.
std::uint64_t randomSeed(const char *testName, std::uint64_t fixedSeed);

// A count from the environment (ITERATIONS, OPERATIONS lengthen a run), or
// `fallback` when the variable is unset. A value that is not a positive
// whole number fails the test and gives `fallback`.
int environmentCount(const char *name, int fallback);

// A randomized run's seed (`randomSeed`) and its lengths: ITERATIONS and
// OPERATIONS from the environment, or the given counts; the counts are
// printed beside the seed.
struct RandomRunSettings {
    std::uint64_t seed;
    int iterations;
    int operations;
};
RandomRunSettings randomRunSettings(const char *testName, std::uint64_t fixedSeed, int iterations, int operations);

// The choices of a randomized run, all drawn from one generator seeded with
// the run's seed, so that the seed repeats the run.
struct RandomPicks {
    explicit RandomPicks(std::uint64_t seed) : engine(seed) {}
    // An index below `n` (n > 0).
    std::size_t index(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine); }
    // True with the probability `p`.
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(engine) < p; }
    std::mt19937_64 engine;
};

} // namespace tamb::testing
