/*
 * Checks the natural string order and the case-insensitive search against small fixed samples. The
 * order is judged by its sign alone, and each row runs in both directions, so a comparison that
 * contradicts itself when the arguments are swapped fails too.
 */
#include "foundation/NaturalOrder.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

TEST(NaturalOrder, DigitRunsByValueLettersWithoutCaseBytesLast)
{
    struct Row {
        const char *a, *b;
        int order;
    };
    const Row rows[] = {
        {"1.9", "1.10", -1},     {"feature2", "feature10", -1}, {"Alpha", "zeta", -1}, {"alpha", "Alpha", 1},
        {"a007", "a7", -1},      {"same", "same", 0},           {"ab", "abc", -1},     {"", "a", -1},
        {"release", "Release", 1},
    };
    for (const Row &row : rows) {
        const int order = localizedStandardCompare(row.a, row.b);
        // Folds the result to -1, 0 or 1: a returned 7 gives 1 - 0 = 1, so the rows don't depend
        // on the magnitude.
        EXPECT_EQ((order > 0) - (order < 0), row.order) << row.a << " vs " << row.b;
        const int reverse = localizedStandardCompare(row.b, row.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -row.order) << row.b << " vs " << row.a;
    }
}

TEST(NaturalOrder, CaseInsensitiveContains)
{
    EXPECT_TRUE(localizedCaseInsensitiveContains("origin/Feature", "orig"));
    EXPECT_TRUE(localizedCaseInsensitiveContains("origin/Feature", "FEAT"));
    EXPECT_TRUE(localizedCaseInsensitiveContains("anything", ""));
    EXPECT_FALSE(localizedCaseInsensitiveContains("main", "mains"));
    EXPECT_FALSE(localizedCaseInsensitiveContains("", "a"));
}

} // namespace
} // namespace tamb
