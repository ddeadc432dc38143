#include "assistant/model/SecretScrubber.h"

#include <gtest/gtest.h>

namespace tamb {

struct ScrubRow {
    const char *name;
    std::string input;
    std::string expected;
};

class Scrub : public ::testing::TestWithParam<ScrubRow> {};

TEST_P(Scrub, Replaces)
{
    EXPECT_EQ(scrubSecrets(GetParam().input), GetParam().expected);
}

const std::string kJWTHead = "eyJhbGciOiJIUzI1NiJ9";

INSTANTIATE_TEST_SUITE_P(Rows, Scrub, ::testing::Values(
    ScrubRow{"noMarker", "plain text with sk and eyj", "plain text with sk and eyj"},
    ScrubRow{"markerOnlySevenChars", "key sk-ant-abcdefg end", "key sk-ant-abcdefg end"},
    ScrubRow{"anthropicKey", "key=sk-ant-api03-AbCd_Ef-123456 rest", "key=sk-ant-[redacted] rest"},
    ScrubRow{"openAIProject", "OPENAI=sk-proj-abcdefghijklmnopqrstuv", "OPENAI=sk-[redacted]"},
    ScrubRow{"openAIPlain16", "sk-abcdefghijklmnop", "sk-[redacted]"},
    ScrubRow{"openAIPlain15", "sk-abcdefghijklmno", "sk-abcdefghijklmno"},
    ScrubRow{"jwtTenTenTen", "Bearer " + kJWTHead + ".abcdefghij.0123456789 ok", "Bearer [redacted token] ok"},
    ScrubRow{"jwtNineInLast", kJWTHead + ".abcdefghij.012345678", kJWTHead + ".abcdefghij.012345678"},
    ScrubRow{"refreshAfterBlank", "token rt.1.abcdefghijklmnopqrst", "token rt.[redacted]"},
    ScrubRow{"refreshAfterQuote", "\"rt.12.abcdefghijklmnopqrst\"", "\"rt.[redacted]\""},
    ScrubRow{"refreshAfterColon", "refresh:rt.1.abcdefghijklmnopqrst", "refresh:rt.[redacted]"},
    ScrubRow{"refreshGlued", "xrt.1.abcdefghijklmnopqrst", "xrt.1.abcdefghijklmnopqrst"},
    ScrubRow{"refreshGluedDigit", "9rt.1.abcdefghijklmnopqrst", "9rt.1.abcdefghijklmnopqrst"},
    ScrubRow{"severalKinds", "a sk-ant-12345678 b sk-abcdefghijklmnopq c rt.3.abcdefghijklmnopqr",
             "a sk-ant-[redacted] b sk-[redacted] c rt.[redacted]"},
    ScrubRow{"notJoinedOverLineBreak", "sk-ant-1234\n5678", "sk-ant-1234\n5678"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ScrubSecrets, LongRunsDoNotBlowUp)
{
    const std::string huge = "sk-" + std::string(2'000'000, 'a');
    EXPECT_EQ(scrubSecrets(huge), "sk-[redacted]");
}

} // namespace tamb
