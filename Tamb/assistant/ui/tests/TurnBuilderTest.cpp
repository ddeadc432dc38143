/*
 * Feeds JSON messages to a TurnBuilder and checks two results: the events it yields, in order, and
 * the content blocks it gathers. A Recorder collects the events and flattens them into short
 * strings, so that a whole sequence can be compared at once. The builder keeps state between
 * calls, which matters where streamed text is followed by the whole message that repeats it. Tests
 * therefore use a fresh builder and recorder.
 */
#include "assistant/ui/TurnBuilder.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// The callback from yield() captures this recorder's address, so the recorder must stay in place
// and outlive the callback.
struct Recorder {
    std::vector<AssistantEvent> events;
    TurnBuilder::Yield yield() { return [this](AssistantEvent event) { events.push_back(std::move(event)); }; }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const AssistantEvent &event : events) {
            // An event becomes a prefix plus the one field the tests compare. Event types without
            // a branch turn into "other", so an unexpected event still shows up as a mismatch
            // instead of vanishing.
            std::visit([&](const auto &e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, assistant_event::TextDelta>) out.push_back("text:" + e.text);
                else if constexpr (std::is_same_v<T, assistant_event::ThinkingDelta>) out.push_back("thinking:" + e.text);
                else if constexpr (std::is_same_v<T, assistant_event::ToolUseStarted>) out.push_back("tool:" + e.name);
                else if constexpr (std::is_same_v<T, assistant_event::ToolBlock>) out.push_back("block:" + std::string(rawValue(e.block.kind())));
                else if constexpr (std::is_same_v<T, assistant_event::Usage>) out.push_back("usage:" + std::to_string(e.outputTokens));
                else if constexpr (std::is_same_v<T, assistant_event::ContextTokens>) out.push_back("context:" + std::to_string(e.tokens));
                else if constexpr (std::is_same_v<T, assistant_event::ResolvedModel>) out.push_back("model:" + e.model);
                else out.push_back("other");
            }, event);
        }
        return out;
    }
};

TEST(TurnBuilderTest, WholeMessagesWithoutStreamEventsYieldTheirText)
{
    TurnBuilder builder;
    Recorder recorder;
    // The content holds five entries but gives three blocks: the empty thinking and the unknown
    // type leave neither a block nor an event.
    builder.ingestAssistant(JSONValue::parse(R"({"model":"opus","usage":{"input_tokens":10,"cache_read_input_tokens":5},
        "content":[{"type":"text","text":"Hello"},{"type":"thinking","thinking":""},{"type":"text","text":"again"},
                   {"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}},{"type":"mystery"}]})"),
                            recorder.yield());
    // Context is the sum of fresh and cached input, 10 + 5 = 15. The second text is yielded with a
    // leading newline to part it from the first, and the tool's block comes before the event that
    // names the tool.
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"model:opus", "context:15", "text:Hello", "text:\nagain", "block:toolUse", "tool:Bash"}));
    ASSERT_EQ(builder.blocks.size(), 3u);
    EXPECT_EQ(builder.contextTokens, 15);
    EXPECT_EQ(builder.blocks[2].as<ContentBlock::ToolUse>()->input.string("command"), "ls");
}

TEST(TurnBuilderTest, StreamEventsCarryTheLiveTextAndUsage)
{
    TurnBuilder builder;
    Recorder recorder;
    auto feed = [&](const char *json) { builder.ingestStreamEvent(JSONValue::parse(json), recorder.yield()); };
    // The start of a thinking block yields an empty thinking delta, so a listener learns of it
    // before any text arrives.
    feed(R"({"type":"content_block_start","content_block":{"type":"thinking"}})");
    feed(R"({"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"hmm"}})");
    feed(R"({"type":"content_block_start","content_block":{"type":"text"}})");
    feed(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"12345678"}})");
    // An empty text delta yields nothing, neither text nor a usage estimate.
    feed(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":""}})");
    // The reported output count takes over from the running estimate, which stood at 2 after the
    // eight characters of text. It becomes the completed count checked below.
    feed(R"({"type":"message_delta","usage":{"output_tokens":7}})");
    feed(R"({"type":"message_stop"})");
    // Text was already streamed, so a new text block opens with a newline delta. The first text
    // block had none before it and yields no such newline.
    feed(R"({"type":"content_block_start","content_block":{"type":"text"}})");
    feed(R"({"type":"content_block_start","content_block":{"type":"tool_use","name":"Read"}})");
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"thinking:", "thinking:hmm", "usage:0", "text:12345678", "usage:2",
                                                         "usage:7", "text:\n", "tool:Read"}));
    EXPECT_EQ(builder.completedOutputTokens, 7);
    // The whole message that follows builds blocks but repeats no text.
    recorder.events.clear();
    // This needs the same builder, since it is the earlier stream that makes it keep quiet about
    // the text.
    builder.ingestAssistant(JSONValue::parse(R"({"content":[{"type":"text","text":"12345678"}]})"), recorder.yield());
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(builder.blocks.size(), 1u);
}

TEST(TurnBuilderTest, ToolResultsBecomeBlocksWithTheirImages)
{
    TurnBuilder builder;
    Recorder recorder;
    // A result's content may be a plain string or a list of parts. Text parts are joined with a
    // newline into "a\nb", and the image becomes a block of its own after its result. The text
    // entry beside the results is dropped.
    builder.ingestToolResults(JSONValue::parse(R"({"content":[
        {"type":"tool_result","tool_use_id":"t1","content":"done"},
        {"type":"tool_result","tool_use_id":"t2","is_error":true,"content":[{"type":"text","text":"a"},{"type":"text","text":"b"},
            {"type":"image","source":{"type":"base64","media_type":"image/png","data":"AAAA"}}]},
        {"type":"text","text":"ignored"}]})"),
                              recorder.yield());
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"block:toolResult", "block:toolResult", "block:image"}));
    // The second result is at index 1 because the image it carries follows it. The assertion stops
    // the test before a null pointer is read.
    const auto *second = builder.blocks[1].as<ContentBlock::ToolResult>();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->content, "a\nb");
    EXPECT_TRUE(second->isError);
}

TEST(TurnBuilderTest, ThinkingTokensRaiseTheEstimate)
{
    TurnBuilder builder;
    Recorder recorder;
    // A numeric estimate is reported as usage; one that is not a number yields no event, so a
    // single entry is expected.
    builder.ingestThinkingTokens(JSONValue::parse(R"({"estimated_tokens":25})"), recorder.yield());
    builder.ingestThinkingTokens(JSONValue::parse(R"({"estimated_tokens":"x"})"), recorder.yield());
    EXPECT_EQ(recorder.names(), (std::vector<std::string>{"usage:25"}));
}

} // namespace
} // namespace tamb
