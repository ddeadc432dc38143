/*
 * Defines the messages that carry a chat turn from a back-end to whoever shows it, as plain
 * structs joined in one std::variant. A back-end fills in one struct and passes it on as an
 * AssistantEvent; the receiver picks the case by type, with std::visit or std::get_if. The structs
 * have no behaviour and check nothing, so the meaning of a value rests on its type and on which
 * optional fields are set. They hold their payloads by value, which is why the full definitions
 * are included above.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "assistant/config/AssistantPermissionMode.h"
#include "assistant/model/AssistantModel.h"
#include "assistant/model/ContentBlock.h"
#include "assistant/model/PermissionRequests.h"
#include "assistant/model/SlashCommand.h"
#include "assistant/model/TranscriptNotices.h"
#include "assistant/model/TurnStatus.h"
#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/side/PeerMessage.h"
#include "assistant/ui/transcript/TodoItem.h"

namespace tamb {

// The one vocabulary in which every chat back-end reports what happens
// during a turn. In flight only: never stored, never compared.
namespace assistant_event {
// Has the same shape as ThinkingDelta and Notice. The separate types keep the cases apart, where a
// bare std::string could not tell them from each other.
struct TextDelta { std::string text; };
struct ThinkingDelta { std::string text; };
struct ToolUseStarted { std::string name; };
struct ToolBlock { ContentBlock block; };
struct Usage { long long outputTokens = 0; };
struct ContextTokens { long long tokens = 0; };
struct TokenBreakdownEvent { TokenBreakdown breakdown; };
// Three states: true, false, and empty when the back-end does not say. Test for a value first, as
// empty is not the same as false.
struct ReplyPhase { std::optional<bool> isFinalAnswer; };
struct ResolvedModel { std::string model; };
// An absent reason means none was given, which a receiver can tell from an empty text.
struct ModelRerouted { std::string from; std::string to; std::optional<std::string> reason; };
struct ForkPoint { std::string id; };
struct BackendSession { std::string id; };
struct LiveTurn { std::string id; };
struct SessionModel { std::string model; };
struct CliVersion { std::string version; };
// mode has no initialiser here while replayed has, so give the mode whenever one of these is
// built.
struct ResolvedPermissionMode { AssistantPermissionMode mode; bool replayed = false; };
struct TurnSummary { std::string text; bool needsAction = false; };
struct RateLimit { RateLimitStatus status; };
struct PermissionRequest { AssistantPermissionRequest request; };
struct QuestionRequest { AssistantQuestionRequest request; };
// Carries the id alone, so a receiver that needs more about the request must have kept it from
// before.
struct PermissionCancelled { std::string id; };
// Built without values it has both counts at 0 and an empty reason, so test for those before
// showing "2 of 10" or quoting the reason.
struct Retrying {
    int attempt = 0; // 0 with `of`: the agent gave no count
    int of = 0;
    std::string reason; // the agent's own words for why, when it gave them
};
struct Checklist { std::vector<TodoItem> items; };
struct Notice { std::string text; };
struct Compacted { CompactSummary summary; };
// Values in braces go in the order message, stop reason, stats. The stats may be left out, so a
// receiver must not count on them.
struct Complete { APIMessage message; StopReason stopReason; std::optional<TurnStats> stats; };
// Holds a list of tasks, whereas BackgroundTaskProgress below speaks of one task and names it by
// id.
struct BackgroundTasks { std::vector<AssistantBackgroundTask> tasks; };
struct BackgroundTaskProgress { std::string id; AssistantBackgroundProgress progress; };
struct Scheduled { std::vector<AssistantSchedule> schedules; };
struct ForegroundTasks { std::vector<AssistantForegroundTask> tasks; };
struct BackgroundTaskFinished { BackgroundTaskNotice notice; };
struct PeerMessageEvent { PeerMessage message; };
struct WokeUp { WakeupNotice notice; };
struct SlashCommands { std::vector<SlashCommand> commands; };
struct TaskSuggested { AssistantTaskSuggestion suggestion; };
struct TaskSuggestionWithdrawn { std::string id; };
// This and the two below have no fields: that the event arrives is the whole message.
struct Requesting {};
struct Starting {};
struct Compacting {};
// A line of the agent's output the back-end could not take in; the chat
// shows it once a turn for each reason.
struct OutputDropped {
    DroppedOutputNotice::Reason reason = DroppedOutputNotice::Reason::Undecodable;
    // Empty when no request was refused along with the line.
    std::optional<std::string> refused; // the request refused with the line
};
} // namespace assistant_event

// The 40 cases in their order.
using AssistantEvent = std::variant<
    assistant_event::TextDelta, assistant_event::ThinkingDelta, assistant_event::ToolUseStarted,
    assistant_event::ToolBlock, assistant_event::Usage, assistant_event::ContextTokens,
    assistant_event::TokenBreakdownEvent, assistant_event::ReplyPhase, assistant_event::ResolvedModel,
    assistant_event::ModelRerouted, assistant_event::ForkPoint, assistant_event::BackendSession,
    assistant_event::LiveTurn, assistant_event::SessionModel, assistant_event::CliVersion,
    assistant_event::ResolvedPermissionMode, assistant_event::TurnSummary, assistant_event::RateLimit,
    assistant_event::PermissionRequest, assistant_event::QuestionRequest, assistant_event::PermissionCancelled,
    assistant_event::Retrying, assistant_event::Checklist, assistant_event::Notice, assistant_event::Compacted,
    assistant_event::Complete, assistant_event::BackgroundTasks, assistant_event::BackgroundTaskProgress,
    assistant_event::Scheduled, assistant_event::ForegroundTasks, assistant_event::BackgroundTaskFinished,
    assistant_event::PeerMessageEvent, assistant_event::WokeUp, assistant_event::SlashCommands,
    assistant_event::TaskSuggested, assistant_event::TaskSuggestionWithdrawn, assistant_event::Requesting,
    assistant_event::Starting, assistant_event::Compacting, assistant_event::OutputDropped>;

// Stops the build when the list of cases changes without this number. A new event needs its
// struct, its entry in the variant and a higher count here. The check sees the variant only, so a
// struct declared above but not listed there goes unnoticed.
static_assert(std::variant_size_v<AssistantEvent> == 40);

} // namespace tamb
