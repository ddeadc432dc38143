/*
 * Reads a randomized test's seed and run lengths from the environment and prints them, so that a
 * run can be repeated. Both readers parse through wholeNumber(); a bad value fails the test but
 * still yields the given default.
 */
#include "foundation/testing/RandomSeed.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace tamb::testing {

namespace {

std::optional<unsigned long long> wholeNumber(const char *text)
{
    // strtoull() accepts a minus sign and wraps: "-1" would become 18446744073709551615.
    if (!text || !*text || *text == '-') return std::nullopt;
    // strtoull() sets errno on overflow but does not clear it on success.
    errno = 0;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // The whole text must be used up: "12x" stops at the x and is refused.
    if (errno != 0 || !end || *end != '\0') return std::nullopt;
    return value;
}

} // namespace

std::uint64_t randomSeed(const char *testName, std::uint64_t fixedSeed)
{
    std::uint64_t seed = fixedSeed;
    if (const char *text = std::getenv("SEED"); text && *text) {
        if (const auto value = wholeNumber(text)) seed = *value;
        else ADD_FAILURE() << "SEED=\"" << text << "\" is not a whole number";
    }
    std::printf("[%s] SEED=%llu\n", testName, static_cast<unsigned long long>(seed));
    // Flushed at once so that the seed is still seen if the test crashes.
    std::fflush(stdout);
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    return seed;
}

RandomRunSettings randomRunSettings(const char *testName, std::uint64_t fixedSeed, int iterations, int operations)
{
    RandomRunSettings settings{randomSeed(testName, fixedSeed), environmentCount("ITERATIONS", iterations),
                               environmentCount("OPERATIONS", operations)};
    std::printf("[%s] ITERATIONS=%d OPERATIONS=%d\n", testName, settings.iterations, settings.operations);
    return settings;
}

int environmentCount(const char *name, int fallback)
{
    const char *text = std::getenv(name);
    if (!text || !*text) return fallback;
    const auto value = wholeNumber(text);
    // The upper bound lies below the largest 32-bit int, 2147483647, so the cast keeps the value.
    if (!value || *value == 0 || *value > 1'000'000'000ull) {
        ADD_FAILURE() << name << "=\"" << text << "\" is not a positive whole number";
        return fallback;
    }
    return static_cast<int>(*value);
}

} // namespace tamb::testing
