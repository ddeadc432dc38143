#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/model/AssistantEvent.h"
#include "assistant/model/ContentBlock.h"
#include "foundation/JSONValue.h"

namespace tamb {

// Where a turn's events go, at once and in order. An empty function is no
// sink: the state changes exactly as with one and no event is handed out
// (a one-shot turn collects its reply that way).
using CodexEventSink = std::function<void(AssistantEvent)>;

// Hands the event to the sink, when there is one.
inline void codexEmit(const CodexEventSink &sink, AssistantEvent event)
{
    if (sink)
        sink(std::move(event));
}

// One Codex turn while its server messages are applied: the reply's finished
// blocks, the text and reasoning still streaming in, the token counts, the
// items the turn announced. Owned by the one task that reads the turn's
// messages; no lock.
struct CodexTurnState {
    std::vector<ContentBlock> blocks;
    std::string text;
    std::string reasoning;
    long long outputTokens = 0;
    long long inputTokens = 0;
    std::optional<long long> contextWindow;
    // Items announced by "item/started", by id; approvals look items up here.
    std::map<std::string, JSONValue, std::less<>> startedItems;
    bool compacted = false;
    // Sub-agent thread id → agent name.
    std::map<std::string, std::string, std::less<>> agentNames;

    void flushText();
    void flushReasoning();
    // Reports a compaction once per turn, whichever report comes first.
    void noteCompaction(std::optional<std::string> trigger, const CodexEventSink &sink);
    // Text blocks and pending text joined by line feeds.
    std::string replyText() const;

    // Applies one server message of the turn `turnID`. Returns the turn's
    // `Complete` event for its own "turn/completed", else nothing; that event
    // is never handed to the sink. Malformed members are ignored, never fatal.
    std::optional<AssistantEvent> apply(const JSONValue &message, std::string_view turnID, const CodexEventSink &sink);

    // What a finished item adds to the reply.
    void applyCompletedItem(const JSONValue &item, std::string_view type, const CodexEventSink &sink);
    void appendToolBlocks(ContentBlock toolUse, std::optional<ContentBlock> toolResult, const CodexEventSink &sink);
};

// "final_answer" → true, "commentary" → false, anything else → nothing.
std::optional<bool> codexReplyPhase(const JSONValue &item);

// A token-count object as a breakdown; nothing when total, input and output are all 0.
std::optional<TokenBreakdown> codexTokenBreakdown(const JSONValue &counts);
// The retry an `error` notification with `willRetry` announces: codex's
// own count ("Reconnecting... 2/5") and its reason (the message's words,
// "waiting for network", and `additionalDetails`).
// What a connection puts in a thread's stream for a line of the server's it
// could not read: no message of the server has this shape (no method, no
// id), and the turn shows it as a dropped-output notice.
JSONValue codexDroppedOutputMessage(DroppedOutputNotice::Reason reason);
assistant_event::Retrying codexRetry(std::string_view message, const std::optional<std::string> &details);
TodoItem::Status codexChecklistStatus(const std::optional<std::string> &status);
// The text shown with a model reroute for the server's reason, if known.
std::optional<std::string> codexRerouteReason(const std::optional<std::string> &reason);

// Item conversion helpers.
std::string codexItemID(const JSONValue &item);
std::optional<std::string> codexChangeDiff(const JSONValue &change, std::size_t changeCount);
bool codexChangeIsAdd(const JSONValue &change);
std::optional<std::string> codexCommandDescription(const JSONValue *commandActions);
std::optional<std::string> codexActionSummary(std::string_view type, const std::vector<const JSONValue *> &actions);
std::string codexActionsSentence(const std::vector<std::string> &summaries);
std::optional<std::string> codexDisplayCommand(const JSONValue *commandActions);
std::string codexAgentName(std::string_view path);
struct CodexAgentRunResult {
    std::string content;
    bool isError = false;
};
CodexAgentRunResult codexAgentRunResult(const std::vector<std::string> &receivers, const JSONValue *agentsStates,
                                        const std::optional<std::string> &status);
std::vector<std::string> codexEntryTexts(const JSONValue *entries);
std::vector<std::string> nonEmptyStrings(const std::vector<std::string> &strings);

} // namespace tamb
