/*
 * Checks that numbers are written and read with a decimal point while a German locale is in force.
 * Two tables drive it, one for each direction, and each test first makes sure that the locale is
 * active, since otherwise it would prove nothing.
 */
#include "foundation/DecimalText.h"

#include "foundation/testing/GermanNumbers.h"
#include "foundation/testing/RowName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace tamb {
namespace {

struct Written {
    const char *name;
    // A function and not a ready string, so that the conversion runs inside the test, under the
    // German locale, and not while the table is built.
    std::string (*write)();
    const char *expected;
};

// 0.25 and 1234.5 are exact ties in binary and go to the even digit, giving 0.2 and 1234. NaN is
// written as 0.0. Without a digit count, 0.1 shows 17 significant digits.
const Written writtenCases[] = {
    {"OneDigit", [] { return fixedDecimal(12.34, 1); }, "12.3"},
    {"OneDigitRoundsHalfAsPrintfDoes", [] { return fixedDecimal(0.25, 1); }, "0.2"},
    {"NoDigits", [] { return fixedDecimal(1234.5, 0); }, "1234"},
    {"Negative", [] { return fixedDecimal(-0.5, 1); }, "-0.5"},
    {"LargeFixed", [] { return fixedDecimal(1e20, 0); }, "100000000000000000000"},
    {"NotFiniteFixed", [] { return fixedDecimal(std::numeric_limits<double>::quiet_NaN(), 1); }, "0.0"},
    {"GeneralShortest", [] { return generalDecimal(0.1); }, "0.10000000000000001"},
    {"GeneralFew", [] { return generalDecimal(2.5, 6); }, "2.5"},
    {"GeneralExponent", [] { return generalDecimal(1e-7, 6); }, "1e-07"},
};

class DecimalWritten : public ::testing::TestWithParam<Written> {};

// Under a German locale, whose decimal point is a comma, the C library's own
// writer shows it; these do not.
TEST_P(DecimalWritten, ReadsAsInTheCLocaleUnderAGermanOne)
{
    testing::GermanNumbers german;
    ASSERT_TRUE(german.active()) << german.missing();
    char library[32];
    std::snprintf(library, sizeof library, "%.1f", 12.34);
    ASSERT_STREQ(library, "12,3") << "the locale is in force";
    EXPECT_EQ(GetParam().write(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecimalWritten, ::testing::ValuesIn(writtenCases), tamb::testing::RowName());

struct Read {
    const char *name;
    const char *text;
    std::optional<double> whole;
    std::size_t leading;
};

// The whole text must be a number for the first result, while the second counts the characters of
// a number at the start: "12,5" gives none and 2, "7.5s" none and 3. A number too large for a
// double gives neither.
const Read readCases[] = {
    {"Point", "12.5", 12.5, 4},
    {"Signs", "-3", -3.0, 2},
    {"Plus", "+3.25", 3.25, 5},
    {"Exponent", "1e3", 1000.0, 3},
    {"CommaIsNoPoint", "12,5", std::nullopt, 2},
    {"TrailingText", "7.5s", std::nullopt, 3},
    {"Empty", "", std::nullopt, 0},
    {"Word", "abc", std::nullopt, 0},
    {"Infinity", "inf", std::nullopt, 0},
    {"OutOfRange", "1e999", std::nullopt, 0},
};

class DecimalRead : public ::testing::TestWithParam<Read> {};

TEST_P(DecimalRead, ReadsThePointUnderAGermanLocale)
{
    testing::GermanNumbers german;
    ASSERT_TRUE(german.active()) << german.missing();
    const Read &row = GetParam();
    EXPECT_EQ(wholeDecimal(row.text), row.whole);
    const auto leading = leadingDecimal(row.text);
    EXPECT_EQ(leading ? leading->second : 0, row.leading);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecimalRead, ::testing::ValuesIn(readCases), tamb::testing::RowName());

} // namespace
} // namespace tamb
