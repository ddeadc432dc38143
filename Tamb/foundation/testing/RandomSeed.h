#pragma once

#include <cstdint>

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

} // namespace tamb::testing
