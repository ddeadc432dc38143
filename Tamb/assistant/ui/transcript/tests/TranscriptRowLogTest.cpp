/*
 * Pins the strings and hashes that logs use to describe a transcript block. Builders make display
 * items, which a test wraps in a MessageBlock and passes to the label, description, shape and hash
 * functions. A ChatMessage goes along, since a user bubble is empty itself and its counts come
 * from the message.
 */
#include "assistant/ui/transcript/TranscriptRowLog.h"

#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/MessageBlock.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// A missing result is not left out of the description; it logs as result=0.
DisplayItem toolItem(const std::string &name, std::optional<std::string> result = std::nullopt)
{
    DisplayItem::Tool value;
    value.name = name;
    value.title = name;
    value.result = std::move(result);
    return DisplayItem{value};
}

DisplayItem editItem(const std::string &file)
{
    DisplayItem::Edit value;
    value.verb = "Edited";
    value.file = file;
    return DisplayItem{value};
}

TEST(TranscriptRowLog, KindLabelsCollapseAGroupsKindsAndDescriptionsListItsItems)
{
    const MessageBlock group{MessageBlock::Group{{toolItem("Bash"), editItem("a.c"), toolItem("Bash", "ok")}, 0}};
    // The two Bash items share one label, and edit comes first although a tool opens the group, so
    // the label tells neither the number nor the order of the items.
    EXPECT_EQ(blockKindLabel(group), "group[edit+tool(Bash)]");
    const ChatMessage message(ChatMessage::Init{});
    // Here order and duplicates survive: the first Bash has no result and logs 0, the second logs
    // 2 for "ok".
    EXPECT_EQ(blockLogDescription(group, message), "group[tool(Bash,result=0),edit(a.c),tool(Bash,result=2)]");

    struct Case {
        const char *name;
        DisplayItem item;
        const char *kind;
        const char *description;
    };
    DisplayItem::Read read;
    read.file = "big.c";
    read.content = "int a;";
    DisplayItem::Todos todos;
    todos.items = std::vector<TodoItem>(3);
    // Lengths here are characters: the first text takes six bytes, two of them for the accented
    // letter, and logs 5.
    const Case cases[] = {
        {"text counts characters", DisplayItem{DisplayItem::Text{"h\xC3\xA9llo"}}, "item.text", "item.text(5)"},
        {"thinking", DisplayItem{DisplayItem::Thinking{"hmm"}}, "item.thinking", "item.thinking(3)"},
        {"tool with its name", toolItem("Grep", "12345"), "item.tool(Grep)", "item.tool(Grep,result=5)"},
        {"edit", editItem("b.c"), "item.edit", "item.edit(b.c)"},
        {"read", DisplayItem{read}, "item.read", "item.read(big.c,6)"},
        {"todos", DisplayItem{todos}, "item.todos", "item.todos(3)"},
        {"agent", DisplayItem{DisplayItem::Agent{}}, "item.agent", "item.agent"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MessageBlock block{MessageBlock::Item{c.item}};
        EXPECT_EQ(blockKindLabel(block), c.kind);
        EXPECT_EQ(blockLogDescription(block, message), c.description);
    }
}

TEST(TranscriptRowLog, AUserBubbleCountsItsTextLinesAndImages)
{
    ChatMessage::Init init;
    init.role = Role::User;
    // Nine characters are four, a line feed and four; imgBytes is the length of the image string
    // as stored.
    init.content = {ContentBlock::text("four\nfour"), ContentBlock::image("image/png", std::string(1000, 'A'))};
    const ChatMessage message(std::move(init));
    EXPECT_EQ(blockLogDescription(MessageBlock{MessageBlock::UserBubble{}}, message), "userBubble(text=9,lines=2,imgs=1,imgBytes=1000)");
    EXPECT_EQ(blockLogDescription(MessageBlock{MessageBlock::StreamingTail{"abc"}}, message), "streamingTail(len=3)");
    EXPECT_EQ(blockLogDescription(MessageBlock{MessageBlock::ReadBody{"file:///src/big.c", "xy"}}, message), "readBody(big.c,2)");
}

// What the diagnostics say a row's block is, and the shapes of a reply's
// blocks: a streaming tail's, a code block's and a prose run's lengths
// (UTF-8), everything else "other"; the shape hash counts all but a last
// streaming tail, so a tail that only grows keeps it.
TEST(TranscriptRowLog, DiagnosticsNameABlockAndHashTheShapeOfAReply)
{
    const ChatMessage message(ChatMessage::Init{});
    const MessageBlock run{MessageBlock::ProseRun{nullptr, "seed\xC3\xA9"}};
    const MessageBlock tail{MessageBlock::StreamingTail{"h\xC3\xA9llo"}};
    const MessageBlock code{MessageBlock::Code{.language = std::nullopt, .text = "int a;"}};
    const MessageBlock fence{MessageBlock::StreamingCode{.text = "x = 1"}};
    const MessageBlock grep{MessageBlock::Item{toolItem("Grep", "12345")}};
    struct Case {
        const char *name;
        const MessageBlock &block;
        const char *label;
        const char *shape;
    };
    // Shapes count bytes, so the same accented text that a description counts as 5 gives tail:6.
    const Case cases[] = {
        {"prose run", run, "proseRun", "prose:6"},
        {"streaming tail", tail, "streamingTail", "tail:6"},
        {"code", code, "code(len=6)", "code:6"},
        {"streaming fence", fence, "streamingCode(len=5)", "other"},
        {"a card, cut to 24 characters", grep, "item.tool(Grep,result=5)", "other"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(blockDiagnosticLabel(c.block, message), c.label);
        EXPECT_EQ(blockShape(c.block), c.shape);
    }
    // The cut keeps 24 characters, "item.tool(" being 10 and "mcp__server__a" 14; the Grep label
    // above is exactly 24 and stays whole.
    const MessageBlock longer{MessageBlock::Item{toolItem("mcp__server__a_long_tool_name", "1")}};
    EXPECT_EQ(blockDiagnosticLabel(longer, message), "item.tool(mcp__server__a");

    const auto items = [](std::vector<MessageBlock> blocks) {
        std::vector<MessageBlockItem> made;
        for (MessageBlock &block : blocks) made.push_back({.block = std::move(block)});
        return made;
    };
    EXPECT_EQ(blockShapeHash({}), 17);
    // Each block turns the hash h into value + h * 31, starting at 17. A tool card adds 0, giving
    // 527.
    EXPECT_EQ(blockShapeHash(items({grep})), 17 * 31);
    // 527 + 6 = 533 for the code, then 533 * 31 + 5 = 16528: the streaming fence adds its length
    // even though its shape is "other".
    EXPECT_EQ(blockShapeHash(items({code, fence})), (6 + 17 * 31) * 31 + 5);
    // A prose run adds the hash of its text, which can differ between standard libraries and so is
    // computed here. The sum is unsigned, so it wraps instead of overflowing before the cast.
    const int64_t seeded = int64_t(std::hash<std::string>()("seed\xC3\xA9") + uint64_t(17) * 31);
    EXPECT_EQ(blockShapeHash(items({run, tail})), seeded) << "the last tail is left out";
    EXPECT_EQ(blockShapeHash(items({run, MessageBlock{MessageBlock::StreamingTail{"h\xC3\xA9llo, and more"}}})), seeded);
    EXPECT_EQ(blockShapeHash(items({tail, run})), int64_t(std::hash<std::string>()("seed\xC3\xA9") + (6 + uint64_t(17) * 31) * 31))
        << "a tail before other blocks counts";
}

TEST(TranscriptRowLog, LogLinesKeepTheirFormat)
{
    // Times and heights are rounded to whole numbers, 41.6 to 42 and 120.2 to 120.
    EXPECT_EQ(measuredHeightLogLine(3, "bX#1", 41.6, 120.2, "code(len=9)"), "transcript.measuredHeight[3] bX#1 42ms h=120  block=code(len=9)");
    EXPECT_EQ(hostedRenderLogLine(7, "sX", 50, "sX"), "transcript.hostedCell.render[7] sX 50ms  block=sX");
}

} // namespace
} // namespace tamb
