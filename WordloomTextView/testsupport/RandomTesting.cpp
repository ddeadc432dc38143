#include "WordloomTextView/testsupport/RandomTesting.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace wordloom::testing {

namespace {
long long environmentNumber(const char *name, long long fallback)
{
    const char *value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    char *end = nullptr;
    const long long parsed = std::strtoll(value, &end, 10);
    return end && *end == '\0' ? parsed : fallback;
}
} // namespace

RandomRunSettings randomRunSettings(const char *testName, int defaultIterations, int defaultOperations)
{
    const auto now = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    RandomRunSettings settings{std::uint64_t(environmentNumber("SEED", (long long)(now % 1000000007ull))),
                               int(environmentNumber("ITERATIONS", defaultIterations)),
                               int(environmentNumber("OPERATIONS", defaultOperations))};
    std::printf("[%s] SEED=%llu ITERATIONS=%d OPERATIONS=%d\n", testName, (unsigned long long)settings.seed,
                settings.iterations, settings.operations);
    return settings;
}

std::u16string randomText(Random &random, int maxUnits, bool withLineBreaks)
{
    static const std::u16string pieces[] = {
        u"a", u"b", u"x", u"Z", u"0", u" ", u" ", u"\t", u"é", u"e\u0301", u"\U0001F600", u"\U0001F469\u200D\U0001F4BB",
        u"\u4E2D", u"-", u".",
    };
    static const std::u16string breaks[] = {u"\n", u"\r", u"\r\n"};
    std::u16string text;
    const auto target = std::size_t(random.between(0, maxUnits));
    while (text.size() < target) {
        if (withLineBreaks && random.chance(0.18))
            text += random.pick(breaks);
        else
            text += random.pick(pieces);
    }
    return text;
}

} // namespace wordloom::testing
