#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assistant/ui/background/BackgroundWork.h"
#include "foundation/Date.h"
#include "foundation/JSONValue.h"
#include "foundation/Result.h"

namespace tamb {

// Short notices a message can carry besides its reply, stored with it.
// JSON members in field order; optional members left out when absent; a
// missing required member is a decoding error.

struct WakeupNotice {
    std::optional<std::string> reason;
    Date scheduledFor;
    Date wokeAt;
    std::optional<std::string> cronJobID;
    JSONValue toJSON() const;
    static Result<WakeupNotice> fromJSON(const JSONValue &json);
    friend bool operator==(const WakeupNotice &, const WakeupNotice &) = default;
};

struct BackgroundTaskNotice {
    enum class Status { Completed, Failed, Stopped };
    std::string taskID;
    std::optional<std::string> toolUseID;
    Status status = Status::Completed;
    std::optional<AssistantBackgroundTask::Kind> kind;
    std::optional<std::string> detail;
    std::optional<std::string> summary;
    std::optional<std::string> outputFile;
    std::optional<long long> tokens;
    std::optional<long long> toolUses;
    std::optional<long long> durationMs;
    JSONValue toJSON() const;
    static Result<BackgroundTaskNotice> fromJSON(const JSONValue &json);
    friend bool operator==(const BackgroundTaskNotice &, const BackgroundTaskNotice &) = default;
};

std::string_view rawValue(BackgroundTaskNotice::Status status);
std::optional<BackgroundTaskNotice::Status> backgroundTaskStatusFromRaw(std::string_view raw);

struct CompactSummary {
    std::optional<std::string> trigger;
    long long preTokens = 0;
    long long postTokens = 0;
    long long durationMs = 0;
    std::optional<std::string> error;
    JSONValue toJSON() const;
    static Result<CompactSummary> fromJSON(const JSONValue &json);
    friend bool operator==(const CompactSummary &, const CompactSummary &) = default;
};

struct ModelChangeNotice {
    std::string from;
    std::string to;
    std::optional<std::string> reason;
    JSONValue toJSON() const;
    static Result<ModelChangeNotice> fromJSON(const JSONValue &json);
    friend bool operator==(const ModelChangeNotice &, const ModelChangeNotice &) = default;
};

struct SessionResetNotice {
    std::optional<std::string> detail;
    JSONValue toJSON() const;
    static Result<SessionResetNotice> fromJSON(const JSONValue &json);
    friend bool operator==(const SessionResetNotice &, const SessionResetNotice &) = default;
};

// A line of the agent's output that the turn lost, and why: it passed the
// line cap, it could not be read as JSON, or it was of a kind the session
// does not know. {"reason": "overCap" | "undecodable" | "unknownShape"}.
struct DroppedOutputNotice {
    enum class Reason { OverCap, Undecodable, UnknownShape };
    Reason reason = Reason::Undecodable;
    // The agent's request that went unread for `reason` and was refused
    // ("permission request for Bash"); none for a line that asked nothing.
    std::optional<std::string> refused;
    JSONValue toJSON() const;
    static Result<DroppedOutputNotice> fromJSON(const JSONValue &json);
    friend bool operator==(const DroppedOutputNotice &, const DroppedOutputNotice &) = default;
};

std::string_view rawValue(DroppedOutputNotice::Reason reason);
std::optional<DroppedOutputNotice::Reason> droppedOutputReasonFromRaw(std::string_view raw);

// Marks a reply that was cut short: an empty object; any value decodes.
struct TruncatedReplyNotice {
    JSONValue toJSON() const { return JSONValue::object(); }
    static Result<TruncatedReplyNotice> fromJSON(const JSONValue &) { return TruncatedReplyNotice{}; }
    friend bool operator==(const TruncatedReplyNotice &, const TruncatedReplyNotice &) = default;
};

// A follow-up task the agent suggests, shown as a card.
struct AssistantTaskSuggestion {
    std::string id;
    std::string title;
    std::string prompt;
    std::optional<std::string> rationale;
    bool folded = false;

    // The prompt with the worktree instruction: a slash command stays first.
    std::string promptToSend(bool inWorktree) const;
    friend bool operator==(const AssistantTaskSuggestion &, const AssistantTaskSuggestion &) = default;
};

} // namespace tamb
