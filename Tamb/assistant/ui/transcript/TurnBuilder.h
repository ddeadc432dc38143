#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "assistant/model/AssistantEvent.h"
#include "assistant/model/ContentBlock.h"
#include "foundation/JSONValue.h"

namespace tamb {

// Folds one turn's stream-json output into content blocks and reports what
// a chat shows while the turn runs. With partial messages on, the agent
// writes stream events (deltas) and then the whole assistant message; the
// deltas drive the live text, the whole messages build the blocks, so text
// is never shown twice. A turn that never streams takes its live text from
// the whole messages instead.
//
// Plain value; the caller serialises access. Every operation reads its JSON
// leniently (a member of the wrong type counts as missing), never fails, and
// calls `yield` synchronously in the order the events happen. Counts are
// 64-bit and saturate, so absurd numbers from the agent cannot overflow.
struct TurnBuilder {
    using Yield = std::function<void(AssistantEvent)>;

    std::vector<ContentBlock> blocks;
    bool streaming = false;   // a typed stream event was seen in this turn
    bool emittedText = false; // text has streamed since the last tool use
    int64_t completedOutputTokens = 0;
    int64_t messageOutputTokens = 0;
    int64_t messageChars = 0; // user-perceived characters of the message in progress
    int64_t contextTokens = 0;

    // The `message` object of an `assistant` line.
    void applyAssistantMessage(const JSONValue &message, const Yield &yield);
    // The `event` object of a `stream_event` line.
    void applyStreamEvent(const JSONValue &event, const Yield &yield);
    // The `message` object of a `user` line carrying tool results.
    void applyToolResults(const JSONValue &message, const Yield &yield);
    // A whole `system` line of subtype "thinking_tokens".
    void applyThinkingEstimate(const JSONValue &line, const Yield &yield);

    // What the agent's output for the message in progress is worth so far:
    // the reported tokens, or a token per four characters until reported.
    int64_t outputEstimate() const;
};

struct FlattenedToolResult {
    std::string text;
    std::vector<std::pair<std::string, std::string>> images; // (media type, base64 data)
};

// The text and images of one tool result's `content`: a string, or parts of
// text, tool references and base64 images.
FlattenedToolResult flattenToolResultContent(const JSONValue *content);

} // namespace tamb
