/*
 * Turns the agent's JSON into a list of content blocks, in arrival order, and into events handed
 * to the caller through `yield`. Stream events feed the live deltas and the token counts, while
 * whole messages and tool results append to the shared block list. The first typed stream event
 * sets `streaming`, which silences the text, thinking and tool-start events of whole messages, so
 * a message's stream events must be applied before the message itself. Counts for the message in
 * progress move into the turn's total at message_stop. No method here clears the blocks, the flag
 * or that total, so they carry over from message to message.
 */
#include "assistant/ui/transcript/TurnBuilder.h"

#include "foundation/Graphemes.h"

#include <algorithm>
#include <limits>

namespace tamb {

namespace {

// The agent's numbers are not trusted to stay small: sums and products
// stick at the ends of the range instead of wrapping.
int64_t saturatingAdd(int64_t a, int64_t b)
{
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // A sum overflows only when both operands have the same sign, so the sign of `b` alone tells
    // which end was passed.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t saturatingMultiply(int64_t a, int64_t b)
{
    int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    // Neither factor can be zero after an overflow, so differing signs mean the true product lies
    // below the range and equal signs mean above it.
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

// Missing and of the wrong type both come back as null, so callers need a single test.
const JSONValue *objectMember(const JSONValue &value, std::string_view key)
{
    const JSONValue *member = value.find(key);
    return member && member->isObject() ? member : nullptr;
}

const JSONValue::Array *arrayMember(const JSONValue &value, std::string_view key)
{
    const JSONValue *member = value.find(key);
    return member ? member->asArray() : nullptr;
}

int64_t integerOrZero(const JSONValue &object, std::string_view key) { return object.integer(key).value_or(0); }

} // namespace

// Text and tool names become lines in the order of their parts, so "a", a reference to Read and
// "b" give "a\nRead\nb". Images go to a separate list, which loses their place among the lines.
// Null content, or content neither string nor array, gives an empty result.
FlattenedToolResult flattenToolResultContent(const JSONValue *content)
{
    FlattenedToolResult flattened;
    if (!content) return flattened;
    if (auto plain = content->asString()) {
        flattened.text = std::move(*plain);
        return flattened;
    }
    const JSONValue::Array *parts = content->asArray();
    if (!parts) return flattened;
    std::vector<std::string> lines;
    for (const JSONValue &part : *parts) {
        const std::optional<std::string> type = part.string("type");
        if (!type) continue;
        if (*type == "text") {
            if (auto text = part.string("text")) lines.push_back(std::move(*text));
        } else if (*type == "tool_reference") {
            if (auto name = part.string("tool_name")) lines.push_back(std::move(*name));
        } else if (*type == "image") {
            const JSONValue *source = objectMember(part, "source");
            // Only inline base64 data is kept; an image with another source, or without its media
            // type or data, is left out silently.
            if (!source || source->string("type") != std::optional<std::string>("base64")) continue;
            auto mediaType = source->string("media_type");
            auto data = source->string("data");
            if (mediaType && data) flattened.images.emplace_back(std::move(*mediaType), std::move(*data));
        }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) flattened.text += '\n';
        flattened.text += lines[i];
    }
    return flattened;
}

int64_t TurnBuilder::outputEstimate() const
{
    // The larger figure wins, and the division rounds down: with 100 completed tokens, none
    // reported and 10 characters, the estimate is 102; once 5 are reported it is 105.
    return saturatingAdd(completedOutputTokens, std::max(messageOutputTokens, messageChars / 4));
}

void TurnBuilder::applyAssistantMessage(const JSONValue &message, const Yield &yield)
{
    if (!message.isObject()) return;
    if (auto model = message.string("model")) yield(assistant_event::ResolvedModel{*model});
    if (const JSONValue *usage = objectMember(message, "usage")) {
        const int64_t context = saturatingAdd(saturatingAdd(integerOrZero(*usage, "input_tokens"),
                                                            integerOrZero(*usage, "cache_read_input_tokens")),
                                              integerOrZero(*usage, "cache_creation_input_tokens"));
        // A message without usable input counts sums to zero and must not wipe the figure from an
        // earlier message.
        if (context > 0) {
            contextTokens = context;
            yield(assistant_event::ContextTokens{context});
        }
    }
    const JSONValue::Array *content = arrayMember(message, "content");
    if (!content) return;
    // One flag for the whole message, so several unreadable elements are reported by a single
    // event after the loop.
    bool unread = false;
    for (const JSONValue &element : *content) {
        const std::optional<std::string> type = element.string("type");
        // Reasoning the agent keeps sealed has nothing to show anyone.
        if (type == std::optional<std::string>("redacted_thinking")) continue;
        if (!type) {
            unread = true;
        } else if (*type == "text") {
            std::string text = element.string("text").value_or("");
            // The line break that parts this text from what came before goes
            // to the live reply only: the block keeps the agent's own text.
            const bool follows = !blocks.empty();
            blocks.push_back(ContentBlock::text(text));
            if (!streaming) yield(assistant_event::TextDelta{follows ? "\n" + text : std::move(text)});
        } else if (*type == "thinking") {
            std::string text = element.string("thinking").value_or("");
            // Empty thinking leaves no block and is not counted as unread.
            if (text.empty()) continue;
            blocks.push_back(ContentBlock::thinking(text, element.string("signature")));
            if (!streaming) yield(assistant_event::ThinkingDelta{std::move(text)});
        } else if (*type == "tool_use") {
            const std::string name = element.string("name").value_or("tool");
            const JSONValue *input = element.find("input");
            ContentBlock block = ContentBlock::toolUse(element.string("id").value_or(""), name, input ? *input : JSONValue::object());
            blocks.push_back(block);
            // Sent whether or not the turn streams, because stream events announce only a tool's
            // name and never carry its block.
            yield(assistant_event::ToolBlock{std::move(block)});
            // The next streamed text block then opens without a leading line break.
            emittedText = false;
            if (!streaming) yield(assistant_event::ToolUseStarted{name});
        } else {
            unread = true;
        }
    }
    // A block of a kind this version cannot show is said, not lost quietly.
    if (unread) yield(assistant_event::OutputDropped{DroppedOutputNotice::Reason::UnknownShape});
}

void TurnBuilder::applyStreamEvent(const JSONValue &event, const Yield &yield)
{
    const std::optional<std::string> type = event.string("type");
    if (!type) return;
    streaming = true;
    if (*type == "content_block_start") {
        const JSONValue *block = objectMember(event, "content_block");
        if (!block) return;
        const std::string blockType = block->string("type").value_or("");
        if (blockType == "tool_use") {
            yield(assistant_event::ToolUseStarted{block->string("name").value_or("tool")});
        } else if (blockType == "text") {
            // Separates two streamed text blocks that have no tool use between them.
            if (emittedText) yield(assistant_event::TextDelta{"\n"});
        } else if (blockType == "thinking") {
            // The empty delta announces thinking before any of its text arrives.
            yield(assistant_event::ThinkingDelta{""});
        }
    } else if (*type == "content_block_delta") {
        const JSONValue *delta = objectMember(event, "delta");
        if (!delta) return;
        const std::string deltaType = delta->string("type").value_or("");
        if (deltaType == "text_delta") {
            std::string text = delta->string("text").value_or("");
            if (text.empty()) return;
            emittedText = true;
            messageChars = saturatingAdd(messageChars, graphemeCount(text));
            yield(assistant_event::TextDelta{std::move(text)});
            // The figure is the turn's running total, not an increment.
            yield(assistant_event::Usage{outputEstimate()});
        } else if (deltaType == "thinking_delta") {
            std::string text = delta->string("thinking").value_or("");
            if (text.empty()) return;
            messageChars = saturatingAdd(messageChars, graphemeCount(text));
            yield(assistant_event::ThinkingDelta{std::move(text)});
            yield(assistant_event::Usage{outputEstimate()});
        }
    } else if (*type == "message_delta") {
        const JSONValue *usage = objectMember(event, "usage");
        const std::optional<int64_t> output = usage ? usage->integer("output_tokens") : std::nullopt;
        if (!output) return;
        // The reported count replaces the previous one, and a message_delta without a count leaves
        // it alone.
        messageOutputTokens = *output;
        yield(assistant_event::Usage{saturatingAdd(completedOutputTokens, *output)});
    } else if (*type == "message_stop") {
        // A reported count wins here even when the character estimate is larger: 400 characters
        // with 60 reported tokens add 60, not 100. Both counters then restart at zero, or the next
        // message would count this one again.
        completedOutputTokens = saturatingAdd(completedOutputTokens, messageOutputTokens > 0 ? messageOutputTokens : messageChars / 4);
        messageOutputTokens = 0;
        messageChars = 0;
    }
}

void TurnBuilder::applyToolResults(const JSONValue &message, const Yield &yield)
{
    const JSONValue::Array *content = arrayMember(message, "content");
    if (!content) return;
    for (const JSONValue &element : *content) {
        if (element.string("type") != std::optional<std::string>("tool_result")) continue;
        FlattenedToolResult flattened = flattenToolResultContent(element.find("content"));
        ContentBlock result = ContentBlock::toolResult(element.string("tool_use_id").value_or(""), std::move(flattened.text),
                                                       element.boolean("is_error").value_or(false));
        // The result goes in ahead of its images, and the images follow it directly, which keeps
        // them next to the call they came from.
        blocks.push_back(result);
        yield(assistant_event::ToolBlock{std::move(result)});
        for (auto &[mediaType, data] : flattened.images) {
            ContentBlock image = ContentBlock::image(std::move(mediaType), std::move(data));
            blocks.push_back(image);
            yield(assistant_event::ToolBlock{std::move(image)});
        }
    }
}

void TurnBuilder::applyThinkingEstimate(const JSONValue &line, const Yield &yield)
{
    const std::optional<int64_t> estimate = line.integer("estimated_tokens");
    if (!estimate) return;
    // Stored as characters so that the division in `outputEstimate` gives the tokens back: an
    // estimate of 50 becomes 200 characters, and 40 more streamed characters make it 60 tokens.
    // Taking the maximum keeps a lower or negative estimate from reducing the count.
    messageChars = std::max(messageChars, saturatingMultiply(*estimate, 4));
    yield(assistant_event::Usage{outputEstimate()});
}

} // namespace tamb
