/*
 * Turns the JSON of one agent turn into content blocks and chat events. Whole assistant messages
 * and tool results append to the blocks in the order they arrive, while stream events yield live
 * text and token usage and add no block. The first stream event sets the streaming flag, and from
 * then on whole messages no longer yield their text or thinking. Token counting spans the methods:
 * characters and reported tokens gather per message until the message's stop event folds them into
 * the completed total.
 */
#include "assistant/ui/TurnBuilder.h"
#include "foundation/Utf8.h"

#include <algorithm>

namespace tamb {

namespace {

// A member of the expected JSON type, else nothing: agent payloads are read
// leniently.
const JSONValue *objectMember(const JSONValue &value, std::string_view key)
{
    const JSONValue *member = value.find(key);
    return member && member->isObject() ? member : nullptr;
}

// A missing member and one that is not an array both come back as null, so callers need a single
// test.
const JSONValue::Array *arrayMember(const JSONValue &value, std::string_view key)
{
    const JSONValue *member = value.find(key);
    return member ? member->asArray() : nullptr;
}

long long integerOrZero(const JSONValue *object, std::string_view key)
{
    return object ? object->integer(key).value_or(0) : 0;
}

// A tool result's content: a text, or blocks of text and images.
void splitToolResultContent(const JSONValue *content, std::string &text, std::vector<ContentBlock> &images)
{
    // Missing content leaves the text empty; the caller still records a result block for the call.
    if (!content) return;
    if (auto plain = content->asString()) {
        text = *plain;
        return;
    }
    const JSONValue::Array *items = content->asArray();
    if (!items) return;
    std::vector<std::string> texts;
    for (const JSONValue &item : *items) {
        const std::string type = item.string("type").value_or("");
        if (type == "text") {
            if (auto piece = item.string("text")) texts.push_back(*piece);
        } else if (type == "image") {
            const JSONValue *source = objectMember(item, "source");
            if (!source) continue;
            std::string data = source->string("data").value_or("");
            // Only an image that carries its data inline becomes a block; a source without data is
            // skipped.
            if (data.empty()) continue;
            images.push_back(ContentBlock::image(source->string("media_type").value_or("image/png"), std::move(data)));
        }
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) text += "\n";
        text += texts[i];
    }
}

} // namespace

// Takes the larger of the reported count and one token per four characters. With 400 characters
// and nothing reported the message counts as 100 tokens; a reported 120 then wins.
long long TurnBuilder::liveOutputEstimate() const
{
    return completedOutputTokens + std::max(messageOutputTokens, messageChars / 4);
}

void TurnBuilder::ingestAssistant(const JSONValue &message, const Yield &yield)
{
    if (auto model = message.string("model")) yield(assistant_event::ResolvedModel{*model});
    const JSONValue *usage = objectMember(message, "usage");
    const long long context = integerOrZero(usage, "input_tokens") + integerOrZero(usage, "cache_read_input_tokens")
        + integerOrZero(usage, "cache_creation_input_tokens");
    // A message without usage sums to 0 and must not overwrite the last known context size.
    if (context > 0) {
        contextTokens = context;
        yield(assistant_event::ContextTokens{context});
    }
    const JSONValue::Array *content = arrayMember(message, "content");
    if (!content) return;
    for (const JSONValue &item : *content) {
        if (!item.isObject()) continue;
        const std::string type = item.string("type").value_or("");
        if (type == "text") {
            const std::string text = item.string("text").value_or("");
            // Read before the push below. Any earlier block, not only a text, makes the shown text
            // start on a new line; the stored block keeps the text without that newline.
            const bool first = blocks.empty();
            blocks.push_back(ContentBlock::text(text));
            if (!streaming) yield(assistant_event::TextDelta{first ? text : "\n" + text});
        } else if (type == "thinking") {
            const std::string text = item.string("thinking").value_or(item.string("text").value_or(""));
            if (text.empty()) continue;
            blocks.push_back(ContentBlock::thinking(text, item.string("signature")));
            if (!streaming) yield(assistant_event::ThinkingDelta{text});
        } else if (type == "tool_use") {
            const std::string name = item.string("name").value_or("tool");
            // A missing or non-object input is replaced by an empty object, so the block's input
            // is an object in either case.
            const JSONValue *input = item.find("input");
            ContentBlock block = ContentBlock::toolUse(item.string("id").value_or(""), name,
                                                       input && input->isObject() ? *input : JSONValue::object());
            blocks.push_back(block);
            yield(assistant_event::ToolBlock{std::move(block)});
            // The next streamed text block then starts without a separating newline.
            emittedText = false;
            if (!streaming) yield(assistant_event::ToolUseStarted{name});
        }
    }
}

void TurnBuilder::ingestStreamEvent(const JSONValue &event, const Yield &yield)
{
    streaming = true;
    const std::string type = event.string("type").value_or("");
    if (type == "content_block_start") {
        const JSONValue *block = objectMember(event, "content_block");
        const std::string blockType = block ? block->string("type").value_or("") : "";
        if (blockType == "tool_use") {
            yield(assistant_event::ToolUseStarted{block->string("name").value_or("tool")});
        } else if (blockType == "text") {
            // Two text blocks with no tool use between them would otherwise run together on
            // screen.
            if (emittedText) yield(assistant_event::TextDelta{"\n"});
        } else if (blockType == "thinking") {
            // The empty delta tells the chat that thinking has begun before any of its text
            // arrives.
            yield(assistant_event::ThinkingDelta{""});
        }
    } else if (type == "content_block_delta") {
        const JSONValue *delta = objectMember(event, "delta");
        if (!delta) return;
        const std::string deltaType = delta->string("type").value_or("");
        if (deltaType == "text_delta") {
            const std::string text = delta->string("text").value_or("");
            if (text.empty()) return;
            emittedText = true;
            // Counts code points, not bytes, so text outside ASCII does not inflate the
            // four-characters-per-token estimate.
            messageChars += codePointCount(text);
            yield(assistant_event::TextDelta{text});
        } else if (deltaType == "thinking_delta") {
            const std::string text = delta->string("thinking").value_or("");
            if (text.empty()) return;
            messageChars += codePointCount(text);
            yield(assistant_event::ThinkingDelta{text});
        } else {
            // Other deltas, such as a tool's partial input, change no count, so no usage is
            // reported for them.
            return;
        }
        yield(assistant_event::Usage{liveOutputEstimate()});
    } else if (type == "message_delta") {
        const JSONValue *usage = objectMember(event, "usage");
        const std::optional<int64_t> output = usage ? usage->integer("output_tokens") : std::nullopt;
        if (!output) return;
        // The reported number replaces the previous one instead of adding to it: reports of 20 and
        // then 50 leave 50.
        messageOutputTokens = *output;
        yield(assistant_event::Usage{completedOutputTokens + messageOutputTokens});
    } else if (type == "message_stop") {
        // Closes the message's count. With nothing reported, 402 characters add 100 tokens; a
        // reported 90 adds 90. Both counters must then be cleared, or the next message would count
        // them again.
        completedOutputTokens += messageOutputTokens < 1 ? messageChars / 4 : messageOutputTokens;
        messageOutputTokens = 0;
        messageChars = 0;
    }
}

void TurnBuilder::ingestToolResults(const JSONValue &message, const Yield &yield)
{
    const JSONValue::Array *content = arrayMember(message, "content");
    if (!content) return;
    for (const JSONValue &item : *content) {
        if (!item.isObject() || item.string("type") != std::optional<std::string>("tool_result")) continue;
        std::string text;
        std::vector<ContentBlock> images;
        splitToolResultContent(item.find("content"), text, images);
        ContentBlock result = ContentBlock::toolResult(item.string("tool_use_id").value_or(""), std::move(text),
                                                       item.boolean("is_error").value_or(false));
        blocks.push_back(result);
        yield(assistant_event::ToolBlock{std::move(result)});
        // Images follow their result as blocks of their own, since the result block holds only
        // text.
        for (ContentBlock &image : images) {
            blocks.push_back(image);
            yield(assistant_event::ToolBlock{std::move(image)});
        }
    }
}

void TurnBuilder::ingestThinkingTokens(const JSONValue &line, const Yield &yield)
{
    const std::optional<int64_t> estimate = line.integer("estimated_tokens");
    if (!estimate) return;
    // Stores the estimate as characters, because the live estimate divides by four: 50 tokens
    // become 200 characters and read back as 50. The maximum keeps a smaller estimate from
    // lowering the count.
    messageChars = std::max(messageChars, 4 * static_cast<long long>(*estimate));
    yield(assistant_event::Usage{liveOutputEstimate()});
}

} // namespace tamb
