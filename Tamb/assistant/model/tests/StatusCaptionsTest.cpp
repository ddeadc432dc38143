#include "assistant/model/StatusCaptions.h"
#include "assistant/model/TurnStatus.h"

#include <gtest/gtest.h>

namespace tamb {

TEST(TimedCaption, SwitchPoints)
{
    using K = TurnPhase::Kind;
    const std::string e = "\u2026";
    EXPECT_EQ(TurnPhase::plain(K::Thinking).timedCaption(59.9), "Thinking" + e);
    EXPECT_EQ(TurnPhase::plain(K::Thinking).timedCaption(60), "Still thinking" + e);
    EXPECT_EQ(TurnPhase::plain(K::Waiting).timedCaption(9.99), "Waiting" + e);
    EXPECT_EQ(TurnPhase::plain(K::Waiting).timedCaption(10), "Waiting for the model" + e);
    EXPECT_EQ(TurnPhase::plain(K::Planning).timedCaption(60), "Still planning" + e);
    EXPECT_EQ(TurnPhase::plain(K::Writing).timedCaption(61), "Still writing" + e);
    EXPECT_EQ(TurnPhase::plain(K::Finishing).timedCaption(3600), "Almost done" + e);
    EXPECT_EQ(TurnPhase::retrying(2, 5).timedCaption(0), "Retrying (2/5)" + e);
    EXPECT_EQ(TurnPhase::retrying(1, 0).timedCaption(0), "Retrying" + e);
    EXPECT_EQ(TurnPhase::runningTool("Bash").timedCaption(0), std::nullopt);
    EXPECT_EQ(TurnPhase::runningTasks("2 agents").timedCaption(0), "Running 2 agents" + e);
    EXPECT_EQ(TurnPhase::rateLimited("Weekly").timedCaption(0), "Waiting on the Weekly limit" + e);
    EXPECT_EQ(TurnPhase::plain(K::Starting).timedCaption(0), "Starting a session" + e);
}

TEST(McpToolLabel, Names)
{
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(mcpToolLabel("mcp__tamb__get_editor_context"), (Pair{"Tamb", "Get editor context"}));
    EXPECT_EQ(mcpToolLabel("mcp__GitHub__repos__list_open_prs"), (Pair{"GitHub", "Repos \u25B8 List open prs"}));
    EXPECT_EQ(mcpToolLabel("mcp__tamb__"), std::nullopt);
    EXPECT_EQ(mcpToolLabel("Bash"), std::nullopt);
    EXPECT_EQ(mcpToolLabel("mcp__noseparator"), std::nullopt);
    EXPECT_EQ(mcpToolLabel("mcp____tool"), std::nullopt);
}

namespace {

std::string lines(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i) text += (i > 1 ? "\n" : "") + std::to_string(i);
    return text;
}

} // namespace

TEST(ClipLongOutput, LinesAndCharacters)
{
    EXPECT_EQ(clipLongOutput(lines(12)), lines(12));
    EXPECT_EQ(clipLongOutput(lines(13)), "1\n2\n3\n4\n5\n6\n7\n8\n9\n\u2026 2 more lines \u2026\n12\n13");
    EXPECT_EQ(clipLongOutput("\n\n" + lines(12) + "\n\n  "), lines(12));
    const std::string exact(1200, 'a');
    EXPECT_EQ(clipLongOutput(exact), exact);
    const std::string over = std::string(1000, 'a') + "b" + std::string(200, 'c');
    EXPECT_EQ(clipLongOutput(over), std::string(1000, 'a') + "\n\u2026 1 more characters \u2026\n" + std::string(200, 'c'));
    // User-perceived characters: a family emoji is one character, not seven code points.
    std::string emoji;
    for (int i = 0; i < 1200; ++i) emoji += "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    EXPECT_EQ(clipLongOutput(emoji), emoji);
}

} // namespace tamb
