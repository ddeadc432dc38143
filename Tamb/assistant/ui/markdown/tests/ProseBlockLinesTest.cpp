/*
 * Pins the line rules that prose still being written goes through: a last line whose kind is not
 * settled yet is cut off together with the break before it, and a heading line is rewritten as
 * bold text.
 */
#include "assistant/ui/markdown/ProseBlockLines.h"

#include <gtest/gtest.h>

using namespace tamb;

namespace {

TEST(ProseBlockLines, OpenTrailingLinesAreHeldBack)
{
    EXPECT_EQ(trimOpenTrailingLine("plain\n| a |"), "plain");
    EXPECT_EQ(trimOpenTrailingLine("plain\n  | a"), "plain");
    EXPECT_EQ(trimOpenTrailingLine("plain\n- "), "plain");
    EXPECT_EQ(trimOpenTrailingLine("plain\n12"), "plain");
    EXPECT_EQ(trimOpenTrailingLine("plain\n3. "), "plain");
    EXPECT_EQ(trimOpenTrailingLine("plain\n[ref]: https://x.org"), "plain");
    // A marker with text after it is settled and stays. Two digits could still become a list
    // number, while "1234" is kept as plain text.
    EXPECT_EQ(trimOpenTrailingLine("plain\n3. item"), "plain\n3. item");
    EXPECT_EQ(trimOpenTrailingLine("plain\n1234"), "plain\n1234");
    EXPECT_EQ(trimOpenTrailingLine("- "), "");
    EXPECT_EQ(trimOpenTrailingLine("plain"), "plain");
    EXPECT_FALSE(isBareListMarker("-x"));
    EXPECT_TRUE(isBareListMarker("7)"));
    EXPECT_TRUE(isBareListMarker("*  "));
    EXPECT_FALSE(isBareListMarker("1.x"));
    EXPECT_FALSE(isReferenceDefinitionLine("[a] : x"));
    EXPECT_FALSE(isReferenceDefinitionLine("[a]"));
}

TEST(ProseBlockLines, HeadingsReadAsBoldLines)
{
    EXPECT_EQ(headingLineAsBold("## Plan"), "**Plan**");
    EXPECT_EQ(headingLineAsBold("#tag"), "#tag");
    // An empty title still gets both pairs of asterisks, hence four.
    EXPECT_EQ(headingLineAsBold("# "), "****");
    EXPECT_EQ(headingLineAsBold("plain"), "plain");
}

} // namespace
