#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assistant/config/AssistantPermissionMode.h"
#include "assistant/model/AssistantEvent.h"
#include "assistant/model/AssistantProvider.h"
#include "assistant/model/TranscriptNotices.h"
#include "assistant/model/TurnStatus.h"
#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/side/PeerMessage.h"
#include "foundation/Date.h"
#include "foundation/JSONValue.h"

namespace tamb {

class TurnSink;

// The `claude` stream-json protocol as this application speaks it: the
// lines it writes, and lenient readers for what the agent writes. A member
// that is missing or of another JSON type counts as absent; no reader
// throws. Plain functions; any thread.
namespace claude_json {

// Small lenient readers shared by the session and the provider.
// The member under `key` when it is an object.
const JSONValue *objectMember(const JSONValue &value, std::string_view key);
// The string under `key`, an empty one counting as absent.
std::optional<std::string> nonEmptyString(const JSONValue &value, std::string_view key);

inline constexpr std::string_view approvedPlanHookID = "tamb-approved-plan";
inline constexpr std::string_view approvedPlanContext =
    "Plan mode saved this plan outside the repo. If the user asked for a plan doc, write the approved plan into the repo now "
    "as that doc, and don't implement unless they asked.";

// A control request of this application: {"type":"control_request",
// "request_id":..., "request":{fields..., "subtype":...}} and a line feed.
// The operation's subtype wins over a field of that name.
std::string controlRequestLine(const std::string &requestID, const std::string &subtype, JSONValue::Object fields = {});
// A success answer to one of the agent's control requests, with a line feed.
std::string controlResponseLine(const std::string &requestID, JSONValue response);
// The protocol's error answer to one of the agent's control requests that
// cannot be served (an unknown subtype, a malformed request), with a line
// feed: the agent stops waiting and reads `message`.
std::string controlErrorLine(const std::string &requestID, std::string_view message);
// The members of the `initialize` request: the in-process MCP server and the
// plan hook.
JSONValue::Object initializeFields();
// The answer to a `hook_callback` request's `request` object.
JSONValue hookCallbackResponse(const JSONValue &request);

// Content items of `message` (a message object, or anything) whose type is `type`.
std::vector<JSONValue> messageContentBlocks(const JSONValue *message, std::string_view type);
// The text standing for a tool call's input on a permission card.
std::optional<std::string> permissionDetail(std::string_view toolName, const JSONValue &input);
// Whether a `result` line ends the waiting turn.
bool resultBelongsToTurn(const JSONValue &result, const TurnSink &sink);
long long modelUsageInputTotal(const JSONValue &entry);
std::optional<TurnStats> turnStats(const JSONValue &result, long long inputTokens);
std::optional<std::string> parentToolUseID(const JSONValue &line);
// Whether a line opens a turn nobody waits for (unsolicited or continuation):
// the agent's reply, or the start of its own turn.
bool isTurnTraffic(std::string_view type, const std::optional<std::string> &subtype);
std::optional<SideAnswer> parseSideAnswer(const JSONValue &answer);
// (attempt, of) of an "api_error" line.
std::optional<std::pair<int, int>> retryStatus(const JSONValue &line);
CompactSummary compactSummary(const JSONValue &line);
// The task list of a "background_tasks_changed" line (items without an id skipped).
std::vector<AssistantBackgroundTask> backgroundTasksOf(const JSONValue &line);
// The finished-task notice of a "task_notification" line; none without a
// task id, or when the agent keeps it out of the transcript.
std::optional<BackgroundTaskNotice> taskNoticeOf(const JSONValue &line);
// "system/init, assistant ×2, result/success" (at most 200 lines looked at).
std::string bufferedLineSummary(const std::vector<std::string> &lines);
// The turn-end marker written to the log.
std::string turnEndText(std::string_view reason, const TurnSink &sink, const JSONValue &message);
// A failed stdin write, for the log.
std::string describeWriteError(int errorNumber);

// The deny text of a plan card kept in planning.
std::string planFeedbackText(const std::optional<std::string> &feedback);
// A `user` line that carries a message from another chat or a sub-task's
// hand-back; nothing for any other line.
std::optional<PeerMessage> readPeerMessage(const JSONValue &line, Date now);

// A wake-up asked for by a ScheduleWakeup tool input at `now`.
std::optional<AssistantScheduledWakeup> wakeupFromToolInput(const JSONValue &input, Date now);
// The job a CronCreate call made, from its input and structured result.
std::optional<AssistantCronJob> cronJobFromToolCall(const JSONValue &input, const JSONValue &result, Date moment);

// The agent's permission-mode words: manual is "default".
std::string cliPermissionMode(AssistantPermissionMode mode);
// A mode the agent reports: "default" is manual; "manual" and unknown words
// give nothing.
std::optional<AssistantPermissionMode> permissionModeFromCLI(std::string_view word);

// The case name of an event, for log lines.
std::string_view eventName(const AssistantEvent &event);

} // namespace claude_json
} // namespace tamb
