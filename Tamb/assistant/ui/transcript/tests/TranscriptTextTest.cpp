/*
 * Checks the functions that turn messages, tool output and lost conversations into plain text. Two
 * tests take two routes to one result: output given in pieces against the same output joined, and
 * readRows against stripReadLineNumbers plus a join. Literal expectations beside them fix the
 * actual limits and wording. The replay tests build role and content pairs, look at single turns
 * through replayTurnText and at whole replays, where the newest turns that fit stand between a
 * fixed header and closing.
 */
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/ContextReplay.h"
#include "assistant/ui/transcript/TranscriptText.h"
#include "assistant/ui/transcript/tests/TranscriptTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using namespace transcript_testing;

// Line feeds stand between lines and not after the last, so lines(3) has two and lines(0) is
// empty.
std::string lines(int count, const std::string &line = "x")
{
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? "\n" : "") + line;
    return text;
}

TEST(TranscriptTextTest, ToolOutputIsCutAt200LinesAnd16000Characters)
{
    EXPECT_EQ(truncatedToolOutput(std::string(16000, 'a')), std::string(16000, 'a'));
    // A line past the limit is dropped whole, so one line of 16,001 characters leaves nothing but
    // the notice, its line feed first.
    EXPECT_EQ(truncatedToolOutput(std::string(16001, 'a')), "\n\xE2\x80\xA6 1 more line \xE2\x80\x94 Copy for the full output");
    // Characters, not bytes: 16,000 accented letters fit.
    const std::string accents = [] {
        std::string text;
        // Each letter is an e with a combining mark, three bytes and two code points counted as
        // one character, 48,000 bytes in all.
        for (int i = 0; i < 16000; ++i) text += "e\xCC\x81";
        return text;
    }();
    EXPECT_EQ(truncatedToolOutput(accents), accents);
    EXPECT_EQ(truncatedToolOutput(lines(200)), lines(200));
    EXPECT_EQ(truncatedToolOutput(lines(201)), lines(200) + "\n\xE2\x80\xA6 1 more line \xE2\x80\x94 Copy for the full output");
    EXPECT_EQ(truncatedToolOutput(lines(203)), lines(200) + "\n\xE2\x80\xA6 3 more lines \xE2\x80\x94 Copy for the full output");
    // Lines are kept while the running total stays within 16,000.
    EXPECT_EQ(truncatedToolOutput(lines(3, std::string(7000, 'b'))),
              lines(2, std::string(7000, 'b')) + "\n\xE2\x80\xA6 1 more line \xE2\x80\x94 Copy for the full output");
    // Blank lines at the start go but the first line's indentation stays; at the end all white
    // space goes.
    EXPECT_EQ(truncatedToolOutput("\n\r\n  indented\nlast  \n\n "), "  indented\nlast");
    EXPECT_EQ(truncatedToolOutput("\n\n"), "");
}

TEST(TranscriptTextTest, AnOutputInPiecesIsCutAsTheirJoinIs)
{
    const std::string seven(7000, 'b');
    struct Case {
        const char *name;
        std::vector<std::string> pieces;
    };
    // The command and the output with a blank line between them, as three pieces, so limits and
    // trimming can fall on either side or on the seam.
    const auto over = [](std::string head, std::string output) { return std::vector<std::string>{std::move(head), "\n\n", std::move(output)}; };
    // The accent and carriage return cases sit about the limit. 15,997 letters, a carriage return
    // and line feed counted as one, a second line feed and x make 16,000; one letter more makes
    // 16,001. That pair is split between two pieces, so counting each piece by itself would give
    // another total.
    const std::vector<Case> cases = {
        {"a short command over a short output", over("ls -la", "a\nb")},
        {"edges trimmed in the command and in the output", over("\n\r\n  make all  ", "built  \n\n \xE3\x80\x80")},
        {"the line limit inside the command", over(lines(250, "step"), "done")},
        {"the line limit inside the output", over(lines(150, "step"), lines(100, "row"))},
        {"the line limit on the blank line", over(lines(200, "step"), "done")},
        {"the character limit inside the command", over(lines(3, seven), "done")},
        {"the character limit inside the output", over("run", lines(3, seven))},
        {"the character limit at the seam", over(std::string(15998, 'c'), "x")},
        {"a long single-line output", over("run", std::string(20000, 'o'))},
        {"an output that trims to nothing", over("cat empty.txt", "  \n\t \n")},
        {"a command ending in blank lines", over("build\n\n\n", "out")},
        {"a command ending in blank lines over an output that trims to nothing", over("build\n\n", " \n ")},
        {"a command of blank lines", over("\n\n", "out")},
        {"an empty command", over("", "out")},
        {"a carriage return before the seam", over(std::string(15997, 'a') + "\r", "x")},
        {"a carriage return before the seam, over the limit", over(std::string(15998, 'a') + "\r", "x")},
        {"accented letters about the limit", over("e\xCC\x81", [] {
             std::string text;
             for (int i = 0; i < 15997; ++i) text += "e\xCC\x81";
             return text;
         }())},
        {"line separators at the edges", over("\xE2\x80\xA8\xC2\x85" "cmd", "out\xE2\x80\xA9")},
        {"megabytes of lines on both sides", over(lines(40000, "line of the command"), lines(40000, "line of the output"))},
        {"an output alone", {lines(300, "row")}},
        {"a command alone", {"\nmake\n"}},
        {"pieces that meet within a line", {"ab", "cd", lines(250)}},
    };
    for (const Case &c : cases) {
        std::vector<std::string_view> views(c.pieces.begin(), c.pieces.end());
        std::string joined;
        for (const std::string &piece : c.pieces) joined += piece;
        // The expected text comes from the single string overload, so this proves agreement; the
        // test above pins the limits.
        EXPECT_EQ(truncatedToolOutput(std::span<const std::string_view>(views)), truncatedToolOutput(joined)) << c.name;
    }
}

TEST(TranscriptTextTest, ReadLineNumbers)
{
    const auto [numbers, texts] = stripReadLineNumbers("     1\tint x;\n    12\t\tindented\nab\tc\n\tlead\n");
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "12", "", ""}));
    EXPECT_EQ(texts, (std::vector<std::string>{"int x;", "\tindented", "ab\tc", "\tlead"}));
    // A Unicode digit is a number too; no last empty line.
    const auto [arabic, arabicTexts] = stripReadLineNumbers("\xD9\xA3\tthree\n");
    EXPECT_EQ(arabic, (std::vector<std::string>{"\xD9\xA3"}));
    EXPECT_EQ(arabicTexts, (std::vector<std::string>{"three"}));
}

// The rows a read shows are its lines, numbered as they are stripped, each
// without its carriage returns, joined with line feeds.
TEST(TranscriptTextTest, ReadRowsAreTheStrippedLinesJoined)
{
    const std::vector<std::string> reads = {
        "     1\tint x;\n    12\t\tindented\nab\tc\n\tlead\n",
        "\xD9\xA3\tthree\n",
        "     1\tfirst\r\n     2\tsecond\r\r\n     3\t\r\n",
        "   \tonly spaces\n1 2\tspaced digits\n12  \ttrailing\n1\xD9\xA3\tmixed\nx1\tnot a number\n",
        "",
        "no line feed",
        "a\n\n",
        "\n",
    };
    for (const std::string &read : reads) {
        SCOPED_TRACE(read);
        const auto [numbers, lines] = stripReadLineNumbers(read);
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i) {
            // A copy to strip: all trailing carriage returns go, not only one, as the doubled one
            // after "second" needs.
            std::string line = lines[i];
            while (!line.empty() && line.back() == '\r') line.pop_back();
            joined += (i ? "\n" : "") + line;
        }
        const ReadRows rows = readRows(read);
        EXPECT_EQ(rows.numbers, numbers);
        EXPECT_EQ(rows.text, joined);
    }
    const ReadRows crlf = readRows("     1\tfirst\r\n     2\tsecond\r\r\n");
    EXPECT_EQ(crlf.numbers, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(crlf.text, "first\nsecond");
    // A prefix of spaces alone is removed and gives no number, the space inside "1 2" stays and
    // those after 12 go; x1 is no number, so its line keeps the prefix and tab.
    const ReadRows odd = readRows("   \tonly spaces\n1 2\tspaced\n12  \ttrailing\nx1\tnone\n");
    EXPECT_EQ(odd.numbers, (std::vector<std::string>{"", "1 2", "12", ""}));
    EXPECT_EQ(odd.text, "only spaces\nspaced\ntrailing\nx1\tnone");
}

TEST(TranscriptTextTest, MessageTexts)
{
    auto chat = message({ContentBlock::text("  Hello "), ContentBlock::thinking("hidden"),
                         ContentBlock::toolUse("1", "Bash", JSONValue::object()),
                         ContentBlock::toolResult("1", "<tool_use_error> bad </tool_use_error>", true), ContentBlock::text(" "),
                         ContentBlock::image("image/png", "AAAA")});
    // Plain text joins the text blocks untrimmed with a line feed, so the blank one still adds its
    // space.
    EXPECT_EQ(messagePlainText(*chat), "  Hello \n ");
    // The copy text trims the text, skips the blank block, takes the error tags off the tool
    // result and fences it.
    EXPECT_EQ(messageCopyText(*chat), "Hello\n\n```\nbad\n```");
    EXPECT_EQ(messageImageBlocks(*chat), (std::vector<std::string>{"AAAA"}));
    EXPECT_EQ(messageSummaryText(*chat), "Hello");
    auto blank = message({ContentBlock::text(" \n ")});
    EXPECT_EQ(messageSummaryText(*blank), "");
    TurnFailure failure;
    failure.text = "It broke";
    // With no visible text the failure stands in, and the stored summary set below goes before it.
    blank->setFailure(failure);
    EXPECT_EQ(messageSummaryText(*blank), "It broke");
    EXPECT_EQ(messageCopyText(*blank), "It broke");
    blank->setSummary("Stored");
    EXPECT_EQ(messageSummaryText(*blank), "Stored");
    auto peer = message({});
    peer->setPeerMessage(PeerMessage{"uds:/x.sock", std::nullopt, std::nullopt, "From afar", std::nullopt, {}, std::nullopt});
    EXPECT_EQ(messageCopyText(*peer), "From afar");
    auto wakeup = message({});
    wakeup->setWakeup(WakeupNotice{std::string("check CI"), Date::fromReference(0), Date::fromReference(0), std::nullopt});
    EXPECT_TRUE(messageCopyText(*wakeup).starts_with("Woke up at "));
    EXPECT_TRUE(messageCopyText(*wakeup).ends_with(": check CI"));
    EXPECT_EQ(paragraphs("\n\nOne\n\n\nTwo\n\n"), (std::vector<std::string>{"One", "Two"}));
    // Text of line feeds alone comes back whole as one paragraph instead of an empty list.
    EXPECT_EQ(paragraphs("\n\n\n\n"), (std::vector<std::string>{"\n\n\n\n"}));
}

std::pair<Role, std::vector<ContentBlock>> turn(Role role, std::vector<ContentBlock> content) { return {role, std::move(content)}; }

constexpr std::string_view header =
    "[Recovered context. This conversation's earlier session was lost, so its history below is a condensed replay \xE2\x80\x94 "
    "text only, with tool calls named but their output omitted. Treat it as a summary of what was said, not as verified "
    "state: re-read files and re-check anything you rely on. Don't redo work it describes as already done.]";
constexpr std::string_view closing = "\n\n[End of recovered context. The user's message follows.]";
// The literal is split after the ellipsis because the e of "earlier" is a hexadecimal digit and
// would be read into the \xA6 escape.
constexpr std::string_view omitted = "\n\n[\xE2\x80\xA6" "earlier turns omitted\xE2\x80\xA6]";

TEST(ContextReplayTest, Turns)
{
    EXPECT_EQ(lostSessionContextReplay({turn(Role::User, {ContentBlock::text(" Hi ")})}),
              std::string(header) + "\n\nUser: Hi" + std::string(closing));
    // Thinking and images leave no text, and with no turn left there is no replay, not even the
    // header.
    EXPECT_EQ(lostSessionContextReplay({turn(Role::Assistant, {ContentBlock::thinking("x"), ContentBlock::image("a", "b")})}), std::nullopt);
    // An empty file_path falls through to path, and the 100-character command is cut to 60 and an
    // ellipsis.
    EXPECT_EQ(replayTurnText(Role::Assistant, {ContentBlock::text("Done"), ContentBlock::toolUse("1", "Read", JSONValue::parse(R"({"file_path":"","path":"/src"})")),
                                               ContentBlock::toolUse("2", "Bash", JSONValue::parse(R"({"command":")" + std::string(100, 'c') + R"("})"))}),
              "Assistant: Done\n(ran Read(/src), Bash(" + std::string(60, 'c') + "\xE2\x80\xA6))");
    EXPECT_EQ(replayTurnText(Role::User, {ContentBlock::text(std::string(1501, 'a'))}),
              "User: " + std::string(1500, 'a') + " [\xE2\x80\xA6truncated]");
    EXPECT_EQ(toolCallLabel("Task", JSONValue::object()), "Task");
}

TEST(ContextReplayTest, TheNewestTurnsWithinTheBudget)
{
    // A hundred turns of 118 characters cost 120 each: exactly the budget.
    const auto users = [](size_t count) {
        std::vector<std::pair<Role, std::vector<ContentBlock>>> turns;
        for (size_t i = 0; i < count; ++i) {
            std::string line(112, 'u');
            // Four digits replace four letters, so the length stays 112 and each turn can be told
            // apart. With "User: " and the two line feeds before it a turn costs 120.
            line.replace(0, 4, std::to_string(1000 + i));
            turns.push_back(turn(Role::User, {ContentBlock::text(line)}));
        }
        return turns;
    };
    // The header and closing write "user" in lower case, so they add nothing to a count of "User:
    // ".
    const auto count = [](const std::string &text, std::string_view what) {
        size_t found = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
        return found;
    };
    const std::string exact = *lostSessionContextReplay(users(100));
    EXPECT_EQ(count(exact, "User: "), 100u);
    EXPECT_EQ(exact.find(omitted), std::string::npos);
    EXPECT_TRUE(exact.starts_with(std::string(header) + "\n\nUser: 1000"));
    EXPECT_TRUE(exact.ends_with(std::string(closing)));
    // One more turn: the oldest is dropped and the marker says so.
    const std::string over = *lostSessionContextReplay(users(101));
    EXPECT_EQ(count(over, "User: "), 100u);
    EXPECT_TRUE(over.starts_with(std::string(header) + std::string(omitted) + "\n\nUser: 1001"));
    // A newest turn too long for the budget keeps its last 12,000 characters.
    std::vector<ContentBlock> tools;
    // Each call gives 60 letters inside Read(), 66 characters, and a separator of two, so 300 of
    // them pass 20,000. The text is plain ASCII, which lets substr below count bytes as
    // characters.
    for (int i = 0; i < 300; ++i) tools.push_back(ContentBlock::toolUse("t", "Read", JSONValue::parse(R"({"file_path":")" + std::string(60, 'p') + R"("})")));
    const std::string longTurn = *replayTurnText(Role::Assistant, tools);
    const std::string cut = *lostSessionContextReplay({turn(Role::Assistant, tools)});
    const std::string expected = std::string(header) + std::string(omitted) + "\n\n" + longTurn.substr(longTurn.size() - 12000) + std::string(closing);
    // Compared as a bool, so a failure does not print two texts of over 12,000 characters.
    EXPECT_TRUE(cut == expected);
}

} // namespace
} // namespace tamb
