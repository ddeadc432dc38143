#include "foundation/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf8Row {
    const char *name;
    std::string bytes;
    bool valid;
};

TEST(Utf8, StrictValidity)
{
    const Utf8Row rows[] = {
        {"empty", "", true},
        {"ascii", "plain text", true},
        {"twoBytes", "caf\xC3\xA9", true},
        {"threeBytes", "\xE2\x82\xAC", true},
        {"fourBytes", "\xF0\x9F\x98\x80", true},
        {"highestScalar", "\xF4\x8F\xBF\xBF", true},
        {"nulByte", std::string("a\0b", 3), true},
        {"strayContinuation", "\x80", false},
        {"invalidLead", "ab\xFF", false},
        {"overlongTwo", "\xC0\xAF", false},
        {"overlongThree", "\xE0\x80\xAF", false},
        {"overlongFour", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"aboveScalarRange", "\xF4\x90\x80\x80", false},
        {"truncatedAtEnd", "a\xE2\x82", false},
        {"missingContinuation", "\xC3z", false},
    };
    for (const auto &row : rows) EXPECT_EQ(tamb::isValidUtf8(row.bytes), row.valid) << row.name;
}

TEST(Utf8, SequenceLengthAtAnIndex)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF";
    EXPECT_EQ(tamb::utf8SequenceLength(text, 0), 1u);
    EXPECT_EQ(tamb::utf8SequenceLength(text, 1), 2u);
    EXPECT_EQ(tamb::utf8SequenceLength(text, 3), 3u);
    EXPECT_EQ(tamb::utf8SequenceLength(text, 6), 4u);
    EXPECT_EQ(tamb::utf8SequenceLength(text, 10), 0u);
    EXPECT_EQ(tamb::utf8SequenceLength(text, 2), 0u); // inside a sequence
}

} // namespace
