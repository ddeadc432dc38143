#pragma once

#include "foundation/testing/RandomSeed.h"

#include <cstdint>
#include <random>
#include <string>

namespace wordloom::testing {

// Seeded randomized tests. The seed is fixed (derived from the test's name)
// unless SEED gives another; ITERATIONS and OPERATIONS lengthen a run. The
// seed is printed and every failure message carries it, so a run can be
// repeated exactly.
using tamb::testing::RandomRunSettings;

// Reads SEED / ITERATIONS / OPERATIONS, falling back to the given defaults,
// and prints the seed.
RandomRunSettings randomRunSettings(const char *testName, int defaultIterations, int defaultOperations);
// The same with `defaultSeed` as the seed unless SEED gives another.
using tamb::testing::randomRunSettings;

class Random {
public:
    explicit Random(std::uint64_t seed) : m_engine(seed) {}
    // Uniform in [low, high].
    std::int64_t between(std::int64_t low, std::int64_t high)
    {
        return std::uniform_int_distribution<std::int64_t>(low, high)(m_engine);
    }
    bool chance(double probability) { return std::uniform_real_distribution<double>(0, 1)(m_engine) < probability; }
    template <typename T, std::size_t N>
    const T &pick(const T (&items)[N])
    {
        return items[std::size_t(between(0, std::int64_t(N) - 1))];
    }
    std::mt19937_64 &engine() { return m_engine; }

private:
    std::mt19937_64 m_engine;
};

// A random UTF-16 text drawn from an alphabet weighted towards the cases a
// text engine gets wrong: line breaks (LF, CR, CRLF), tabs, spaces,
// combining marks, surrogate pairs and emoji sequences.
std::u16string randomText(Random &random, int maxUnits, bool withLineBreaks = true);

} // namespace wordloom::testing
