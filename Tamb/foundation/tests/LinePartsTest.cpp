/*
 * Checks two ways of cutting a text into string views: allParts keeps empty pieces and takes a
 * separator of any length, while nonEmptyParts drops them and takes a single character. A table
 * runs both on the same input, and separate tests cover longer separators and views that point
 * into the caller's text.
 */
#include "foundation/LineUtilities.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tamb {
namespace {

using Views = std::vector<std::string_view>;

struct PartsCase {
    const char *name;
    std::string_view text;
    char separator;
    Views all;
    Views nonEmpty;
};

void PrintTo(const PartsCase &c, std::ostream *out) { *out << c.name; }

class LineParts : public ::testing::TestWithParam<PartsCase> {};

TEST_P(LineParts, SplitAtEachSeparator)
{
    const PartsCase &c = GetParam();
    // The length 1 is given outright because the separator may be NUL, which would otherwise read
    // as an end of string.
    EXPECT_EQ(allParts(c.text, std::string_view(&c.separator, 1)), c.all);
    EXPECT_EQ(nonEmptyParts(c.text, c.separator), c.nonEmpty);
}

// N separators give N + 1 parts, so ":::" yields four empty ones and the empty text yields one.
// The NUL row passes its length of 5, as a view built from the bare literal would stop at the
// first byte.
INSTANTIATE_TEST_SUITE_P(Parts, LineParts,
                         ::testing::Values(PartsCase{"Empty", "", ':', {""}, {}},
                                           PartsCase{"NoSeparator", "abc", ':', {"abc"}, {"abc"}},
                                           PartsCase{"Doubled", "a::b", ':', {"a", "", "b"}, {"a", "b"}},
                                           PartsCase{"AtBothEnds", ":a:", ':', {"", "a", ""}, {"a"}},
                                           PartsCase{"OnlySeparators", ":::", ':', {"", "", "", ""}, {}},
                                           PartsCase{"NulBytes", std::string_view("\0a\0\0b", 5), '\0', {"", "a", "", "b"},
                                                     {"a", "b"}}),
                         [](const ::testing::TestParamInfo<PartsCase> &info) { return std::string(info.param.name); });

TEST(AllParts, TakeASeparatorOfAnyLength)
{
    EXPECT_EQ(allParts("GET / HTTP\r\nHost: x\r\n", "\r\n"), (Views{"GET / HTTP", "Host: x", ""}));
    EXPECT_EQ(allParts("a\rb", "\r\n"), (Views{"a\rb"}));
    EXPECT_EQ(allParts("a | b || c |  | d", " | "), (Views{"a", "b || c", "", "d"}));
}

TEST(AllParts, PointIntoTheText)
{
    const std::string text = "one.two";
    const Views parts = allParts(text, ".");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].data(), text.data());
    // "one" takes 3 bytes and the separator 1, so the second part begins at offset 4.
    EXPECT_EQ(parts[1].data(), text.data() + 4);
}

} // namespace
} // namespace tamb
