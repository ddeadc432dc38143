/*
 * Derives a repeatable seed from a test's name and builds random texts out of whole pieces, so
 * surrogate pairs and CRLF are not cut in half.
 */
#include "WordloomTextView/testsupport/RandomTesting.h"


namespace wordloom::testing {

namespace {
// FNV-1a: a fixed seed per test, so two tests do not walk the same sequence.
std::uint64_t nameSeed(const char *name)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char *c = name; *c; ++c)
        hash = (hash ^ std::uint8_t(*c)) * 1099511628211ull;
    return hash % 1000000007ull;
}
} // namespace

RandomRunSettings randomRunSettings(const char *testName, int defaultIterations, int defaultOperations)
{
    return tamb::testing::randomRunSettings(testName, nameSeed(testName), defaultIterations, defaultOperations);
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
    // The length is checked before a piece is added, so the text can pass the target: the longest
    // piece has 5 units, giving at most maxUnits + 4.
    while (text.size() < target) {
        // Without line breaks no chance is drawn, so the same seed then yields another sequence.
        if (withLineBreaks && random.chance(0.18))
            text += random.pick(breaks);
        else
            text += random.pick(pieces);
    }
    return text;
}

} // namespace wordloom::testing
