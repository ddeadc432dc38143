/*
 * Tables of inputs and expected results pin down lenient and strict percent-decoding and
 * percent-encoding. Both decoders read the same rows, so each row shows where they differ. Encoded
 * rows are decoded again, which ties the two directions together.
 */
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
    // A percent sign without two hex digits after it stays as text in the lenient read and fails
    // the strict one: in "%%41" the first sign stays and "%41" becomes "A".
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

TEST(PercentEncoding, EncodesAllButTheUnreservedAndTheKeptBytes)
{
    using namespace std::string_literals;
    const std::tuple<std::string, const char *, const char *> rows[] = {
        // text, also kept, encoded
        {"/home/a b/\u00e9.txt", "/", "/home/a%20b/%C3%A9.txt"},
        {"Az09-._~", "", "Az09-._~"},
        {"a/b:c@d", "", "a%2Fb%3Ac%40d"},
        {"a/b:c@d", "/:@", "a/b:c@d"},
        {"100%#?", "/", "100%25%23%3F"},
        {"\0\x7f\xff"s, "/", "%00%7F%FF"},
        {"", "/", ""},
    };
    for (const auto &[text, kept, encoded] : rows) {
        EXPECT_EQ(percentEncoded(text, kept), encoded) << text;
        EXPECT_EQ(percentDecoded(encoded), text) << text;
    }
}

} // namespace
} // namespace tamb
