/*
 * Checks how the line framer cuts, caps and places lines, then how JSON messages are decoded, read
 * and encoded, with no socket or process involved. The framer tests append chunks by hand and take
 * lines out through nextLine, often by way of drain, so where a chunk ends is part of what they
 * test.
 */
#include "wl-supervisor/WireNames.h"
#include "wl-supervisor/WireNames.h"

#include <gtest/gtest.h>

namespace wlsupervisor {
namespace {

// An unfinished line stays in the framer, so a test can append the rest of it and drain again.
std::vector<std::string> drain(LineFramer &framer)
{
    std::vector<std::string> lines;
    while (auto line = framer.nextLine()) lines.push_back(*line);
    return lines;
}

TEST(LineFramer, SplitsLinesIncludingEmptyOnes)
{
    LineFramer framer;
    framer.append(std::string("a\n\nb\n"));
    EXPECT_EQ(drain(framer), (std::vector<std::string>{"a", "", "b"}));
    framer.append("c");
    EXPECT_FALSE(framer.nextLine());
    framer.append("d\n");
    EXPECT_EQ(drain(framer), (std::vector<std::string>{"cd"}));
}

TEST(LineFramer, KeepsExactlyTheCapAndDropsEverythingPastIt)
{
    // Six and four bytes make exactly the cap of 10 and stay. The line feed added in the second
    // half makes 11, and everything goes.
    LineFramer kept(10);
    kept.append("123456");
    kept.append("7890");
    EXPECT_EQ(kept.size(), 10u);

    LineFramer dropped(10);
    dropped.append("123456");
    dropped.append("7890\n");
    EXPECT_EQ(dropped.size(), 0u);
    EXPECT_FALSE(dropped.nextLine());
}

TEST(LineFramer, NeverDecodesTheTailOfAnOverlongLine)
{
    LineFramer framer(10);
    framer.append("0123456789A");                 // over the cap: dropped
    EXPECT_TRUE(framer.isDiscarding());
    // The tail on its own would decode as a message, so it has to be skipped up to its line feed.
    framer.append(R"({"op":"x"})" "\n" "next\n"); // the long line's tail, then a real line
    EXPECT_EQ(drain(framer), (std::vector<std::string>{"next"}));
    EXPECT_FALSE(framer.isDiscarding());
}

TEST(LineFramer, AnOverflowEndingAtALineFeedLosesNoLaterLine)
{
    LineFramer framer(10);
    // These 14 bytes exceed the cap but end in a line feed, so no cut line is left to skip.
    framer.append("0123456789\nxy\n"); // complete lines of an overflowing chunk are lost too
    EXPECT_FALSE(framer.isDiscarding());
    framer.append("ok\n");
    EXPECT_EQ(drain(framer), (std::vector<std::string>{"ok"}));
}

TEST(LineFramer, ResetForgetsADiscardInProgress)
{
    LineFramer framer(4);
    framer.append("abcdef");
    // Without the reset, "hi" would be taken for the rest of "abcdef" and dropped at its line
    // feed.
    framer.reset();
    framer.append("hi\n");
    EXPECT_EQ(drain(framer), (std::vector<std::string>{"hi"}));
}

TEST(LineFramer, PlacesLinesInTheStream)
{
    LineFramer framer;
    // Line feeds count as well: "ab" fills offsets 0 to 2, "cd" 3 to 5, and "ef" 6 and 7.
    EXPECT_EQ(framer.append("ab\ncd\nef"), 6u);   // "ef" begins at 6
    EXPECT_EQ(framer.nextLine(), "ab");
    EXPECT_EQ(framer.lastLineStart(), 0u);
    EXPECT_EQ(framer.nextLine(), "cd");
    EXPECT_EQ(framer.lastLineStart(), 3u);
    EXPECT_EQ(framer.partialLineStart(), 6u);
    EXPECT_FALSE(framer.append("gh"));               // continues "ef"
    EXPECT_EQ(framer.append("\nij\n"), 11u);        // "ij" begins here; the final line feed begins nothing yet
    EXPECT_EQ(framer.nextLine(), "efgh");
    EXPECT_EQ(framer.lastLineStart(), 6u);
    EXPECT_EQ(framer.nextLine(), "ij");
    EXPECT_EQ(framer.lastLineStart(), 11u);
    EXPECT_EQ(framer.append("k\n"), 14u);           // after a line feed, the read begins a line
}

TEST(LineFramer, OffsetsStayTrueAcrossAnOverflow)
{
    LineFramer framer(8);
    EXPECT_EQ(framer.append("0123456789"), 0u); // dropped, tail follows
    // The ten dropped bytes still count, so this chunk starts at 10; "ab" ends the long line and
    // "cd" begins at 13.
    EXPECT_EQ(framer.append("ab\ncd\n"), 13u);
    EXPECT_EQ(framer.nextLine(), "cd");
    EXPECT_EQ(framer.lastLineStart(), 13u);
}

TEST(Message, DecodesOnlyObjects)
{
    EXPECT_FALSE(decodeMessage(""));
    EXPECT_FALSE(decodeMessage("[1,2]"));
    EXPECT_FALSE(decodeMessage("\"op\""));
    EXPECT_FALSE(decodeMessage("{\"op\":"));
    EXPECT_FALSE(decodeMessage("{\"op\":\"\xff\"}"));
    // Very deep nesting has to come back as a refusal too, not exhaust the stack.
    EXPECT_FALSE(decodeMessage(std::string(100000, '[')));
    ASSERT_TRUE(decodeMessage(R"({"op":"list"})"));
}

TEST(Message, FieldReadersTreatAWrongKindAsAbsent)
{
    const Json message = *decodeMessage(
        R"({"s":"text","i":2.9,"n":-3.7,"b":true,"big":1e300,"roles":["a","b"],"mixed":["a",1],"u":18446744073709551615})");
    EXPECT_EQ(stringField(message, "s"), "text");
    EXPECT_FALSE(stringField(message, "i"));
    EXPECT_EQ(integerField(message, "i"), 2);
    EXPECT_EQ(integerField(message, "n"), -3);
    EXPECT_FALSE(integerField(message, "b"));
    // 1e300 is finite but far outside int64_t, and u lies above INT64_MAX; both read as absent
    // instead of being clamped.
    EXPECT_FALSE(integerField(message, "big"));
    EXPECT_FALSE(integerField(message, "u"));
    EXPECT_FALSE(integerField(message, "missing"));
    EXPECT_EQ(numberField(message, "n"), -3.7);
    EXPECT_EQ(stringArrayField(message, "roles"), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(stringArrayField(message, "mixed"));
}

TEST(Message, EncodesCompactlyOnOneLineAndRoundTripsStartTimes)
{
    const double start = 1734380000.123456;
    const std::string line = encodeMessage(Json{{"ok", true}, {"start", start}});
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line.find(' '), std::string::npos);
    // The line feed is cut off before decoding, and the time may differ by less than a millionth.
    EXPECT_LT(std::abs(*numberField(*decodeMessage(line.substr(0, line.size() - 1)), "start") - start), 0.000001);
}

} // namespace
} // namespace wlsupervisor
