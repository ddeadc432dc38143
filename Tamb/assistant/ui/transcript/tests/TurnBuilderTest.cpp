/*
 * Feeds hand-written JSON messages and stream events to a fresh TurnBuilder in each test and
 * checks what comes out on two sides: the events it yields, in order, and the state it keeps, such
 * as blocks, token counts and the character count. The events land in a Recorder, which flattens
 * them to short strings so that a whole sequence compares as one list. State builds up from call
 * to call within a test, so the order of the feeds is part of what is tested. Clearing the
 * recorder's events starts a new phase without resetting the builder.
 */
#include "assistant/ui/transcript/TurnBuilder.h"

#include <gtest/gtest.h>

#include <limits>

namespace tamb {
namespace {

struct Recorder {
    std::vector<AssistantEvent> events;
    // The callback holds a pointer to this recorder, so the recorder must stay in place for as
    // long as the callback may be called.
    TurnBuilder::Yield yield() { return [this](AssistantEvent event) { events.push_back(std::move(event)); }; }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const AssistantEvent &event : events) {
            // The last branch names any event type not listed "other", so an unexpected event
            // still breaks the list comparison instead of vanishing from it.
            std::visit([&](const auto &e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, assistant_event::TextDelta>) out.push_back("text:" + e.text);
                else if constexpr (std::is_same_v<T, assistant_event::ThinkingDelta>) out.push_back("thinking:" + e.text);
                else if constexpr (std::is_same_v<T, assistant_event::ToolUseStarted>) out.push_back("tool:" + e.name);
                else if constexpr (std::is_same_v<T, assistant_event::ToolBlock>) out.push_back("block:" + std::string(rawValue(e.block.kind())));
                else if constexpr (std::is_same_v<T, assistant_event::Usage>) out.push_back("usage:" + std::to_string(e.outputTokens));
                else if constexpr (std::is_same_v<T, assistant_event::ContextTokens>) out.push_back("context:" + std::to_string(e.tokens));
                else if constexpr (std::is_same_v<T, assistant_event::ResolvedModel>) out.push_back("model:" + e.model);
                else if constexpr (std::is_same_v<T, assistant_event::OutputDropped>) out.push_back("dropped:" + std::string(rawValue(e.reason)));
                else out.push_back("other");
            }, event);
        }
        return out;
    }
};

using Names = std::vector<std::string>;

// Model and context size are yielded before the content, and the notice for unknown blocks comes
// after it. The context is the sum of the input counts, here 10 + 5 = 15.
TEST(TurnBuilderTest, WholeMessagesWithoutStreamEventsYieldTheirText)
{
    TurnBuilder builder;
    Recorder recorder;
    builder.applyAssistantMessage(JSONValue::parse(R"({"model":"opus","usage":{"input_tokens":10,"cache_read_input_tokens":5},
        "content":[{"type":"text","text":"Hello"},{"type":"thinking","thinking":""},{"type":"text","text":"again"},
                   {"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}},{"type":"mystery"},{"text":"untyped"}]})"),
                                  recorder.yield());
    // The blocks of no kind it knows are one notice, not lost quietly.
    EXPECT_EQ(recorder.names(), (Names{"model:opus", "context:15", "text:Hello", "text:\nagain", "block:toolUse", "tool:Bash", "dropped:unknownShape"}));
    // The three blocks are the two texts and the tool use: an empty thinking, an unknown type and
    // an entry without a type leave no block. The assertion stops the test before the indexing
    // below could run past the end.
    ASSERT_EQ(builder.blocks.size(), 3u);
    // The line break goes to the live reply only; the block keeps the agent's text.
    EXPECT_EQ(builder.blocks[1].as<ContentBlock::Text>()->text, "again");
    EXPECT_EQ(builder.contextTokens, 15);
    EXPECT_EQ(builder.blocks[2].as<ContentBlock::ToolUse>()->input.string("command"), "ls");
}

TEST(TurnBuilderTest, ATextAfterAnyEarlierBlockStartsOnANewLine)
{
    TurnBuilder builder;
    Recorder recorder;
    // The earlier block is a tool result, put in by a different method, so the line break must
    // depend on state shared between the two and not on text in the same message.
    builder.applyToolResults(JSONValue::parse(R"({"content":[{"type":"tool_result","tool_use_id":"t1","content":"ok"}]})"), recorder.yield());
    builder.applyAssistantMessage(JSONValue::parse(R"({"content":[{"type":"text","text":"Done"}]})"), recorder.yield());
    EXPECT_EQ(recorder.names(), (Names{"block:toolResult", "text:\nDone"}));
    // A message that is not an object does nothing at all.
    recorder.events.clear();
    builder.applyAssistantMessage(JSONValue("text"), recorder.yield());
    EXPECT_TRUE(recorder.events.empty());
}

TEST(TurnBuilderTest, ToolUsesKeepTheirInputAsItCame)
{
    TurnBuilder builder;
    Recorder recorder;
    // The first tool use has no name, id or input, and gets "tool", an empty id and an empty
    // object in their place. The second has a plain string as its input, which is kept as a string
    // and not turned into an object.
    builder.applyAssistantMessage(JSONValue::parse(R"({"content":[{"type":"tool_use"},{"type":"tool_use","id":"t2","name":"Odd","input":"raw"}]})"),
                                  recorder.yield());
    ASSERT_EQ(builder.blocks.size(), 2u);
    const auto *bare = builder.blocks[0].as<ContentBlock::ToolUse>();
    EXPECT_EQ(bare->name, "tool");
    EXPECT_EQ(bare->id, "");
    EXPECT_EQ(bare->input, JSONValue::object());
    EXPECT_EQ(builder.blocks[1].as<ContentBlock::ToolUse>()->input, JSONValue("raw"));
    EXPECT_EQ(recorder.names(), (Names{"block:toolUse", "tool:tool", "block:toolUse", "tool:Odd"}));
}

// A thinking start yields an empty thinking event at once, while the first text start yields
// nothing. An empty text delta, a tool input delta and the message stop yield nothing either. The
// second text start gives the line break, as text has already been streamed.
TEST(TurnBuilderTest, StreamEventsCarryTheLiveTextAndUsage)
{
    TurnBuilder builder;
    Recorder recorder;
    auto feed = [&](const char *json) { builder.applyStreamEvent(JSONValue::parse(json), recorder.yield()); };
    feed(R"({"type":"content_block_start","content_block":{"type":"thinking"}})");
    feed(R"({"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"hmm"}})");
    feed(R"({"type":"content_block_start","content_block":{"type":"text"}})");
    // The estimate is a token for every 4 characters, rounded down: the 3 of "hmm" gave usage 0,
    // and these 8 bring it to 2.
    feed(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"12345678"}})");
    feed(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":""}})");
    feed(R"({"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}})");
    // The reported 7 replaces the estimate of 2, and the stop that follows adds it to the
    // completed tokens.
    feed(R"({"type":"message_delta","usage":{"output_tokens":7}})");
    feed(R"({"type":"message_stop"})");
    feed(R"({"type":"content_block_start","content_block":{"type":"text"}})");
    feed(R"({"type":"content_block_start","content_block":{"type":"tool_use","name":"Read"}})");
    EXPECT_EQ(recorder.names(), (Names{"thinking:", "thinking:hmm", "usage:0", "text:12345678", "usage:2", "usage:7", "text:\n", "tool:Read"}));
    EXPECT_EQ(builder.completedOutputTokens, 7);
    // The whole message that follows builds blocks but repeats no text, no
    // thinking and no tool start; its tool uses still become blocks.
    recorder.events.clear();
    builder.applyAssistantMessage(JSONValue::parse(R"({"content":[{"type":"thinking","thinking":"hmm"},{"type":"text","text":"12345678"},
        {"type":"tool_use","id":"t","name":"Read","input":{}}]})"),
                                  recorder.yield());
    EXPECT_EQ(recorder.names(), (Names{"block:toolUse"}));
    // The stream events added no blocks of their own: all three come from the whole message.
    EXPECT_EQ(builder.blocks.size(), 3u);
    // A tool use cancels the line break of the next streamed text block.
    recorder.events.clear();
    feed(R"({"type":"content_block_start","content_block":{"type":"text"}})");
    EXPECT_TRUE(recorder.events.empty());
}

// An object without a type and a bare string both leave the streaming flag off. Any typed event
// may turn it on, even one like "ping" that yields nothing.
TEST(TurnBuilderTest, EventsWithoutATypeAreIgnoredAndDoNotStartStreaming)
{
    TurnBuilder builder;
    Recorder recorder;
    builder.applyStreamEvent(JSONValue::parse(R"({"delta":{"type":"text_delta","text":"x"}})"), recorder.yield());
    builder.applyStreamEvent(JSONValue("message_stop"), recorder.yield());
    EXPECT_FALSE(builder.streaming);
    builder.applyStreamEvent(JSONValue::parse(R"({"type":"ping"})"), recorder.yield());
    EXPECT_TRUE(builder.streaming);
    EXPECT_TRUE(recorder.events.empty());
}

// The text is 35 bytes long, so a count of bytes or code points would fail here. The literal is
// split before the letter e because a hex escape takes in every hex digit after it, and e is one.
TEST(TurnBuilderTest, CharactersAreUserPerceivedCharacters)
{
    TurnBuilder builder;
    Recorder recorder;
    // Four flags of two regional indicators each, and an accented letter
    // written as a letter and a combining mark: 5 characters, 10 code points.
    const std::string text = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9"
                             "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5" "e\xCC\x81";
    JSONValue event = JSONValue::parse(R"({"type":"content_block_delta","delta":{"type":"text_delta"}})");
    // The text is set on the parsed value, so its bytes reach the builder without passing through
    // the JSON parser.
    event["delta"]["text"] = text;
    builder.applyStreamEvent(event, recorder.yield());
    EXPECT_EQ(builder.messageChars, 5);
}

TEST(TurnBuilderTest, UsageFollowsTheReportedTokensOrTheCharacterEstimate)
{
    TurnBuilder builder;
    Recorder recorder;
    auto feed = [&](const std::string &json) { builder.applyStreamEvent(JSONValue::parse(json), recorder.yield()); };
    // 10 characters, no reported tokens: 2 tokens at the stop.
    feed(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"0123456789"}})");
    // The stop moves the message's tokens into the completed count, 10 / 4 = 2, and sets the
    // characters back to 0 so that the next message is counted afresh.
    feed(R"({"type":"message_stop"})");
    EXPECT_EQ(builder.completedOutputTokens, 2);
    EXPECT_EQ(builder.messageChars, 0);
    // 400 characters, then 50 reported: the report, then the larger reading.
    recorder.events.clear();
    // The first raw literal ends just after the opening quote of the text value and the second
    // begins with its closing quote, so the 400 letters form one JSON string.
    feed(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":")" + std::string(400, 'a') + R"("}})");
    feed(R"({"type":"message_delta","usage":{"output_tokens":50}})");
    feed(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"abcd"}})");
    // Each reading includes the 2 tokens completed before: 2 + 400 / 4 = 102, then 2 + 50 = 52 as
    // reported. The last delta makes 404 characters, or 101 tokens, which is more than 50, so 2 +
    // 101 = 103.
    EXPECT_EQ(recorder.names(), (Names{"text:" + std::string(400, 'a'), "usage:102", "usage:52", "text:abcd", "usage:103"}));
    // A message_delta without an integer count does nothing.
    recorder.events.clear();
    feed(R"({"type":"message_delta","usage":{"output_tokens":"many"}})");
    feed(R"({"type":"message_delta"})");
    EXPECT_TRUE(recorder.events.empty());
}

TEST(TurnBuilderTest, ContextSizeKeepsTheLastPositiveReading)
{
    TurnBuilder builder;
    Recorder recorder;
    // Tokens written to the cache count too: 3 + 4 = 7. The next message adds up to 0, its string
    // count being no number, and the last has no counts, so neither yields an event or replaces
    // the 7.
    builder.applyAssistantMessage(JSONValue::parse(R"({"usage":{"input_tokens":3,"cache_creation_input_tokens":4}})"), recorder.yield());
    builder.applyAssistantMessage(JSONValue::parse(R"({"usage":{"input_tokens":0,"cache_read_input_tokens":"x"}})"), recorder.yield());
    builder.applyAssistantMessage(JSONValue::parse(R"({"usage":{}})"), recorder.yield());
    EXPECT_EQ(recorder.names(), (Names{"context:7"}));
    EXPECT_EQ(builder.contextTokens, 7);
}

// An image becomes a block of its own right after its result, and only if its source is base64 and
// names a media type, so one of the three here survives. The text pieces are joined by line feeds,
// a tool reference giving its tool's name and a text entry without text adding no empty line.
TEST(TurnBuilderTest, ToolResultsBecomeBlocksWithTheirImages)
{
    TurnBuilder builder;
    Recorder recorder;
    builder.applyToolResults(JSONValue::parse(R"({"content":[
        {"type":"tool_result","tool_use_id":"t1","content":"done"},
        {"type":"tool_result","tool_use_id":"t2","is_error":true,"content":[{"type":"text","text":"a"},
            {"type":"image","source":{"type":"base64","media_type":"image/png","data":"AAAA"}},
            {"type":"image","source":{"type":"url","media_type":"image/png","data":"BBBB"}},
            {"type":"image","source":{"type":"base64","data":"CCCC"}},
            {"type":"tool_reference","tool_name":"Grep"},{"type":"text"},{"type":"text","text":"b"}]},
        {"type":"tool_result"},
        {"type":"text","text":"ignored"}]})"),
                             recorder.yield());
    EXPECT_EQ(recorder.names(), (Names{"block:toolResult", "block:toolResult", "block:image", "block:toolResult"}));
    const auto *second = builder.blocks[1].as<ContentBlock::ToolResult>();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->content, "a\nGrep\nb");
    EXPECT_TRUE(second->isError);
    EXPECT_EQ(builder.blocks[2], ContentBlock::image("image/png", "AAAA"));
    // A result with no fields still makes a block, with empty id and content and no error. The
    // plain text entry after it makes none and yields no notice.
    EXPECT_EQ(builder.blocks[3], ContentBlock::toolResult("", "", false));
    // A content that is a plain string is not a list of results.
    recorder.events.clear();
    builder.applyToolResults(JSONValue::parse(R"({"content":"text"})"), recorder.yield());
    EXPECT_TRUE(recorder.events.empty());
}

TEST(TurnBuilderTest, ThinkingEstimatesRaiseTheCharactersAndSaturate)
{
    TurnBuilder builder;
    Recorder recorder;
    builder.messageChars = 120;
    // 100 tokens stand for 400 characters, which replace the 120 and are not added to them. The
    // estimate that is a string changes nothing and yields no usage.
    builder.applyThinkingEstimate(JSONValue::parse(R"({"estimated_tokens":100})"), recorder.yield());
    builder.applyThinkingEstimate(JSONValue::parse(R"({"estimated_tokens":"x"})"), recorder.yield());
    EXPECT_EQ(builder.messageChars, 400);
    EXPECT_EQ(recorder.names(), (Names{"usage:100"}));
    // Absurd counts stick at the top of the range instead of wrapping.
    builder.applyThinkingEstimate(JSONValue::parse(R"({"estimated_tokens":9223372036854775807})"), recorder.yield());
    EXPECT_EQ(builder.messageChars, std::numeric_limits<int64_t>::max());
    // The estimate adds the current message to the completed tokens, so with the completed count
    // one below the top the sum must saturate as well. It is read before the stop, which does the
    // same addition for good.
    builder.completedOutputTokens = std::numeric_limits<int64_t>::max() - 1;
    EXPECT_EQ(builder.outputEstimate(), std::numeric_limits<int64_t>::max());
    builder.applyStreamEvent(JSONValue::parse(R"({"type":"message_stop"})"), recorder.yield());
    EXPECT_EQ(builder.completedOutputTokens, std::numeric_limits<int64_t>::max());
    builder.applyAssistantMessage(JSONValue::parse(R"({"usage":{"input_tokens":9223372036854775807,"cache_read_input_tokens":9}})"),
                                  recorder.yield());
    EXPECT_EQ(builder.contextTokens, std::numeric_limits<int64_t>::max());
}

} // namespace
} // namespace tamb
