/*
 * Pins how wrapped and plain texts are parsed, how a hand-back's report is cut out, and how
 * headings and highlight blocks are worded. The parsing cases sit in a table run through one loop,
 * the others are direct comparisons. The last test sets the process's time zone, because the
 * highlight stamp is written in local time.
 */
#include "assistant/ui/side/PeerMessage.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

const Date kNow = Date::fromReference(1000);

TEST(PeerMessageTest, ReadsTheWrapper)
{
    // A row without `from` expects parse to return nothing. A row with `from` must also have
    // `body`, as the loop dereferences both.
    struct Row {
        const char *text;
        std::optional<std::string> fallback;
        std::optional<std::string> from;
        std::optional<std::string> body;
        std::optional<std::string> name;
    };
    // The edge cases: a tag without ">" gives nothing despite the fallback, the last of two `from`
    // values wins, and an empty wrapper still makes a message with an empty body. In from="a>b"
    // the first ">" ends the tag, so the value is left unterminated, the sender stays empty and
    // the rest becomes body.
    const std::vector<Row> rows = {
        {"note <cross-session-message from=\"uds:/a/review.sock\" from-name=\"Review\">  hi  </cross-session-message> tail", "x",
         "uds:/a/review.sock", "hi", "Review"},
        {"<cross-session-message from=\"a\">no closing tag", std::nullopt, "a", "no closing tag", std::nullopt},
        {"<cross-session-message from=\"a\"", "x", std::nullopt, std::nullopt, std::nullopt},
        {"<cross-session-message>body", std::nullopt, "", "body", std::nullopt},
        {"<cross-session-message from=\"a\" from=\"b\">  \n </cross-session-message>", std::nullopt, "b", "", std::nullopt},
        {"<cross-session-message from=\"a>b\">rest", std::nullopt, "", "b\">rest", std::nullopt},
        {"   \n ", "x", std::nullopt, std::nullopt, std::nullopt},
        {" plain ", "sender", "sender", "plain", std::nullopt},
        {" plain ", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        // Every Unicode blank trims, the no-break and the wide spaces too.
        {"<cross-session-message from=\"a\">\xC2\xA0hi\xE2\x80\x83</cross-session-message>", std::nullopt, "a", "hi", std::nullopt},
        {"\xE2\x80\x83\xC2\xA0", "sender", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row &row : rows) {
        // The row's text is printed with a failure, which tells the rows apart.
        SCOPED_TRACE(row.text);
        const auto message = PeerMessage::parse(row.text, row.fallback, std::string("m1"), kNow);
        if (!row.from) {
            EXPECT_FALSE(message);
            continue;
        }
        // Ends the test on an empty result, since the lines below dereference it.
        ASSERT_TRUE(message);
        EXPECT_EQ(message->from, *row.from);
        EXPECT_EQ(message->text, *row.body);
        EXPECT_EQ(message->fromName, row.name);
        EXPECT_EQ(message->msgID, "m1");
        EXPECT_FALSE(message->handbackTaskID);
    }
}

TEST(PeerMessageTest, ExtractsTheHandbackReport)
{
    // The lines with text are indented by 4 and 6 spaces, so 4 is the common indent. The blank
    // line with 2 spaces becomes empty, and "two" keeps its 2 extra spaces.
    EXPECT_EQ(PeerMessage::handbackReport("[Subagent hand-back] done.\nThe report follows:\n    one\n  \n      two\n"), "one\n\n  two");
    // A tab is not counted as indent, so the common indent is 0 and nothing is dropped from either
    // line; the spaces before "one" go in the final trim.
    EXPECT_EQ(PeerMessage::handbackReport("[Subagent hand-back]\nThe report follows:\n    one\n\ttwo"), "one\n\ttwo");
    // Without the report marker the whole text is trimmed and the hand-back marker stays in it.
    EXPECT_EQ(PeerMessage::handbackReport("  [Subagent hand-back] no start  "), "[Subagent hand-back] no start");
    EXPECT_EQ(PeerMessage::handbackReport(" just text "), "just text");
}

TEST(PeerMessageTest, HeadingsAndHighlightContext)
{
    const auto message = [](std::string from, std::optional<std::string> name, std::optional<std::string> task) {
        PeerMessage peer;
        peer.from = std::move(from);
        peer.fromName = std::move(name);
        peer.handbackTaskID = std::move(task);
        return peer;
    };
    // A task id decides the wording before the sender is looked at. An empty name counts as no
    // name, and "uds:" has no socket name to show, so the address itself is the label.
    const std::vector<std::pair<PeerMessage, std::string>> headings = {
        {message("task-1", "Indexer", "task-1"), "Background agent \u201cIndexer\u201d reported back"},
        {message("task-1", "", "task-1"), "Background agent reported back"},
        {message("uds:/tmp/review.sock", "Review", std::nullopt), "Review messaged this chat"},
        {message("uds:/tmp/review.sock", std::nullopt, std::nullopt), "session review messaged this chat"},
        {message("uds:", "", std::nullopt), "uds: messaged this chat"},
    };
    for (const auto &[peer, heading] : headings) EXPECT_EQ(peer.title(), heading);

    setenv("TZ", "UTC", 1);
    // setenv changes just the environment; tzset makes the C library take the zone over, which
    // localtime_r need not do by itself.
    tzset();
    const Date at = Date::fromUnix(1700000000); // 2023-11-14 22:13 UTC
    EXPECT_EQ(highlightContextBlock("the passage", at),
              "[Highlighted in this chat at 2023-11-14 22:13 \u2014 context for the message immediately below]\nthe passage");
    EXPECT_EQ(joinWithHighlightContext(std::nullopt, std::nullopt, at), std::nullopt);
    // An empty note is returned as an empty string, distinct from the none above.
    EXPECT_EQ(joinWithHighlightContext(std::string(), std::nullopt, at), std::string());
    EXPECT_EQ(joinWithHighlightContext(std::string("note"), std::string("p"), at), "note\n\n" + highlightContextBlock("p", at));
    EXPECT_EQ(joinWithHighlightContext(std::nullopt, std::string("p"), at), highlightContextBlock("p", at));
}

} // namespace
} // namespace tamb
