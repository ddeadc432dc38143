/*
 * Checks how text is split at a separator, with and without the empty pieces. One table drives
 * both functions over the same inputs, and a separate test checks that the pieces are views into
 * the original text, which comparing contents could not show.
 */
#include "foundation/Pieces.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tamb {
namespace {

using Views = std::vector<std::string_view>;

struct PiecesCase {
    const char *name;
    // The views do not own their characters; the cases below use string literals, which last for
    // the whole program.
    std::string_view text;
    std::string_view separator;
    Views all;
    Views nonEmpty;
};

// GoogleTest finds this by argument lookup and prints the case's name.
void PrintTo(const PiecesCase &c, std::ostream *out) { *out << c.name; }

class PiecesBetween : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(PiecesBetween, SplitsAtEachSeparator)
{
    const PiecesCase &c = GetParam();
    EXPECT_EQ(piecesBetween(c.text, c.separator), c.all);
    EXPECT_EQ(nonEmptyPiecesBetween(c.text, c.separator), c.nonEmpty);
}

// Keeping empty pieces, n separators give n + 1 pieces: ":::" gives four, and empty text gives
// one. A longer separator must match whole, so a lone \r does not split.
INSTANTIATE_TEST_SUITE_P(Pieces, PiecesBetween,
                         ::testing::Values(PiecesCase{"Empty", "", ":", {""}, {}},
                                           PiecesCase{"NoSeparator", "abc", ":", {"abc"}, {"abc"}},
                                           PiecesCase{"Doubled", "a::b", ":", {"a", "", "b"}, {"a", "b"}},
                                           PiecesCase{"AtBothEnds", ":a:", ":", {"", "a", ""}, {"a"}},
                                           PiecesCase{"OnlySeparators", ":::", ":", {"", "", "", ""}, {}},
                                           PiecesCase{"LongSeparator", "GET / HTTP\r\nHost: x\r\n", "\r\n",
                                                      {"GET / HTTP", "Host: x", ""}, {"GET / HTTP", "Host: x"}},
                                           PiecesCase{"LongSeparatorHalfThere", "a\rb", "\r\n", {"a\rb"}, {"a\rb"}}),
                         [](const ::testing::TestParamInfo<PiecesCase> &info) { return std::string(info.param.name); });

TEST(Pieces, PointIntoTheText)
{
    const std::string text = "one.two";
    const Views pieces = piecesBetween(text, ".");
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].data(), text.data());
    // "one" and the dot take four bytes, so the second piece starts at offset 4.
    EXPECT_EQ(pieces[1].data(), text.data() + 4);
}

} // namespace
} // namespace tamb
