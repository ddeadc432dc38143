#include <gtest/gtest.h>

#include "foundation/Graphemes.h"

namespace tamb {
namespace {

struct CharacterRow {
    std::string text;
    int64_t count;
    int64_t take;
    std::string leading;
};

TEST(Graphemes, CountAndCutByUserPerceivedCharacters)
{
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // one emoji
    const std::string accented = "e\xCC\x81";                                                              // e + combining acute
    const CharacterRow rows[] = {
        {"", 0, 3, ""},
        {"abc", 3, 2, "ab"},
        {"abc", 3, 3, "abc"},
        {"abc", 3, 10, "abc"},
        {"abc", 3, 0, ""},
        {family + "x", 2, 1, family},
        {accented + accented, 2, 1, accented},
        {"a\r\nb", 3, 2, "a\r\n"}, // CR LF is one character
    };
    for (const CharacterRow &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(graphemeCount(row.text), row.count);
        EXPECT_EQ(leadingGraphemes(row.text, row.take), row.leading);
    }
}

} // namespace
} // namespace tamb
