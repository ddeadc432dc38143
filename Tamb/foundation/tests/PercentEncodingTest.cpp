#include "foundation/PercentEncoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

namespace tamb {
namespace {

TEST(PercentEncoding, EscapesDecodeAndALenientReadKeepsWhatIsNotOne)
{
    using namespace std::string_literals;
    const std::tuple<const char *, std::string, std::optional<std::string>> rows[] = {
        // text, lenient, strict
        {"a%20b", "a b", "a b"},
        {"%41%62%2f", "Ab/", "Ab/"},
        {"%e2%80%94", "\u2014", "\u2014"},
        {"100%", "100%", std::nullopt},
        {"%4", "%4", std::nullopt},
        {"%zz1", "%zz1", std::nullopt},
        {"%%41", "%A", std::nullopt},
        {"%00", "\0"s, "\0"s},
        {"", "", ""},
    };
    for (const auto &[text, lenient, strict] : rows) {
        EXPECT_EQ(percentDecoded(text), lenient) << text;
        EXPECT_EQ(strictlyPercentDecoded(text), strict) << text;
    }
    EXPECT_EQ(hexDigitValue('f'), 15);
    EXPECT_EQ(hexDigitValue('G'), -1);
}

} // namespace
} // namespace tamb
