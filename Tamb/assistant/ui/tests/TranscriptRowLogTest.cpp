/*
 * Pins the exact text of the transcript's log output: a short kind label for a block, a longer
 * description with sizes, and the timing lines that carry such a description. Blocks are built by
 * hand and passed with a ChatMessage, which supplies the content where the block itself holds
 * none, as for a user bubble. The comparisons are literal, so a change of spacing or rounding in
 * the formatters fails here.
 */
#include "assistant/ui/TranscriptRowLog.h"

#include "assistant/model/ChatMessage.h"
#include "assistant/ui/MessageBlock.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// Leaving out the result stands for a call that has none yet; the description then reports
// result=0.
DisplayItem tool(const std::string &name, std::optional<std::string> result = std::nullopt)
{
    DisplayItem::Tool value;
    value.name = name;
    value.title = name;
    value.result = std::move(result);
    return DisplayItem{value};
}

DisplayItem edit(const std::string &file)
{
    DisplayItem::Edit value;
    value.verb = "Edited";
    value.file = file;
    return DisplayItem{value};
}

TEST(TranscriptRowLog, KindLabelsCollapseAGroupsKindsAndDescriptionsListItsItems)
{
    // The label names Bash once although two items use it, and puts edit first although a tool
    // leads the group, so it does not follow item order. The description keeps both calls in their
    // order, with result lengths 0 for none and 2 for "ok".
    const MessageBlock group{MessageBlock::Group{{tool("Bash"), edit("a.c"), tool("Bash", "ok")}, 0}};
    EXPECT_EQ(blockKindLabel(group), "group[edit+tool(Bash)]");
    const ChatMessage message(ChatMessage::Init{});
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
    todos.items.resize(3);
    // The accented letter takes two bytes in UTF-8, so the first text is six bytes long but must
    // count as 5. The tool case shows that the result's length is logged, not its content.
    const Case cases[] = {
        {"text counts characters", DisplayItem{DisplayItem::Text{"h\xC3\xA9llo"}}, "item.text", "item.text(5)"},
        {"thinking", DisplayItem{DisplayItem::Thinking{"hmm"}}, "item.thinking", "item.thinking(3)"},
        {"tool with its name", tool("Grep", "12345"), "item.tool(Grep)", "item.tool(Grep,result=5)"},
        {"edit", edit("b.c"), "item.edit", "item.edit(b.c)"},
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
    // The text counts 4 + 1 + 4 = 9 characters, newline included, on two lines. The image counts
    // 1000, the length of the data string as given, with no base64 decoding.
    ChatMessage::Init init;
    init.role = Role::User;
    init.content = {ContentBlock::text("four\nfour"), ContentBlock::image("image/png", std::string(1000, 'A'))};
    const ChatMessage message(std::move(init));
    // The bubble block is empty, so these figures come from the message; the tail and the read
    // body carry their own text.
    EXPECT_EQ(blockLogDescription(MessageBlock{MessageBlock::UserBubble{}}, message), "userBubble(text=9,lines=2,imgs=1,imgBytes=1000)");
    EXPECT_EQ(blockLogDescription(MessageBlock{MessageBlock::StreamingTail{"abc"}}, message), "streamingTail(len=3)");
    // The file URL is reduced to its last path component.
    EXPECT_EQ(blockLogDescription(MessageBlock{MessageBlock::ReadBody{"file:///src/big.c", "xy"}}, message), "readBody(big.c,2)");
}

TEST(TranscriptRowLog, LogLinesKeepTheirFormat)
{
    // Milliseconds and height are rounded to whole numbers, 41.6 to 42 and 120.2 to 120. Two
    // spaces stand before "block=".
    EXPECT_EQ(measuredHeightLogLine(3, "bX#1", 41.6, 120.2, "code(len=9)"), "transcript.measuredHeight[3] bX#1 42ms h=120  block=code(len=9)");
    EXPECT_EQ(hostedRenderLogLine(7, "sX", 50, "sX"), "transcript.hostedCell.render[7] sX 50ms  block=sX");
}

} // namespace
} // namespace tamb
