#pragma once

#include <functional>
#include <vector>

#include "assistant/model/AssistantEvent.h"
#include "assistant/model/ContentBlock.h"
#include "foundation/JSONValue.h"

namespace tamb {

// Folds one turn's stream-json output into content blocks and reports what
// a chat shows while the turn runs. With partial messages on, the agent
// writes stream events (deltas) and then the whole assistant message; the
// deltas drive the live text, the whole messages build the blocks, so text
// is never shown twice. Plain value; the caller serialises access.
struct TurnBuilder {
    using Yield = std::function<void(AssistantEvent)>;

    std::vector<ContentBlock> blocks;
    bool streaming = false;   // a stream event was seen in this turn
    bool emittedText = false; // text has streamed since the last tool use
    long long completedOutputTokens = 0;
    long long messageOutputTokens = 0;
    long long messageChars = 0;
    long long contextTokens = 0;

    // The `message` object of an `assistant` line.
    void ingestAssistant(const JSONValue &message, const Yield &yield);
    // The `event` object of a `stream_event` line.
    void ingestStreamEvent(const JSONValue &event, const Yield &yield);
    // The `message` object of a `user` line carrying tool results.
    void ingestToolResults(const JSONValue &message, const Yield &yield);
    // A `thinking_tokens` system line.
    void ingestThinkingTokens(const JSONValue &line, const Yield &yield);

private:
    long long liveOutputEstimate() const;
};

} // namespace tamb
