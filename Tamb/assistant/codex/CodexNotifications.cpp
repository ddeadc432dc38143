/*
 * Turns the JSON messages of a Codex server into assistant events and the state of one turn.
 * CodexTurnState::apply picks a branch by the message's method name; the helpers update the
 * gathered text, started items and token counts, and emit events through the sink. Messages have
 * to be applied in the order they arrive, since the end of the turn is built from what the earlier
 * ones left in the state. That end is the one event that is returned instead of emitted, which is
 * how a reading loop knows to stop.
 */
#include "assistant/codex/CodexConnectionIDs.h"
#include "assistant/codex/CodexFailureTexts.h"
#include "assistant/codex/CodexTurnState.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

#include <charconv>

namespace tamb {

namespace {

// The member of the connection's own note of a line it could not read.
constexpr std::string_view droppedOutputKey = "tamb.droppedOutput";

// A static object, so apply can bind a reference to it when a message has no params and the
// helpers need no null check.
const JSONValue &emptyObject()
{
    static const JSONValue empty = JSONValue::object();
    return empty;
}

// A member that is missing or isn't an integer gives the fallback, so a malformed count never
// stops the turn.
long long integerOr(const JSONValue &object, std::string_view key, long long fallback)
{
    const JSONValue *member = object.find(key);
    if (member && member->isInteger())
        return *member->asInteger();
    return fallback;
}

// Unlike integerOr this keeps "not given" apart from zero, so a message without a count leaves the
// earlier count standing.
std::optional<long long> integerMember(const JSONValue &object, std::string_view key)
{
    const JSONValue *member = object.find(key);
    if (member && member->isInteger())
        return *member->asInteger();
    return std::nullopt;
}

// Maps the kind of a started item to the event that shows it, with Codex's kinds translated to the
// tool names the chat uses: a "commandExecution" shows as "Bash", a "fileChange" as "Edit". An
// item without a type or an id is ignored.
void applyItemStarted(CodexTurnState &state, const JSONValue &params, const CodexEventSink &sink)
{
    const JSONValue *item = params.find("item");
    if (!item || !item->isObject())
        return;
    const std::optional<std::string> type = item->string("type");
    const std::optional<std::string> id = item->string("id");
    if (!type || !id)
        return;
    // Kept whatever the kind, before the kind is looked at; a second start with the same id
    // replaces the first.
    state.startedItems[*id] = *item;

    using namespace assistant_event;
    const std::string &kind = *type;
    if (kind == "reasoning") {
        // An empty delta announces the thinking before any of its text has arrived.
        codexEmit(sink, ThinkingDelta{""});
    } else if (kind == "agentMessage") {
        // A message that follows straight on a text block is set apart by a line break. The break
        // goes only to the sink and not into the state's text, so the finished blocks don't carry
        // it.
        if (!state.blocks.empty() && state.blocks.back().kind() == ContentBlock::Kind::Text)
            codexEmit(sink, TextDelta{"\n"});
        codexEmit(sink, ReplyPhase{codexReplyPhase(*item)});
    } else if (kind == "commandExecution") {
        codexEmit(sink, ToolUseStarted{"Bash"});
    } else if (kind == "fileChange") {
        codexEmit(sink, ToolUseStarted{"Edit"});
    } else if (kind == "webSearch") {
        codexEmit(sink, ToolUseStarted{"WebSearch"});
    } else if (kind == "mcpToolCall" || kind == "dynamicToolCall") {
        // These tools go by their own name; without one the kind itself stands in, such as
        // "mcpToolCall".
        codexEmit(sink, ToolUseStarted{item->string("tool").value_or(kind)});
    } else if (kind == "collabAgentToolCall") {
        codexEmit(sink, ToolUseStarted{"Task"});
    } else if (kind == "imageView") {
        codexEmit(sink, ToolUseStarted{"Read"});
    } else if (kind == "sleep") {
        codexEmit(sink, ToolUseStarted{"Sleep"});
    } else if (kind == "subAgentActivity" || kind == "hookPrompt" || kind == "enteredReviewMode"
               || kind == "exitedReviewMode" || kind == "functionCallOutput" || kind == "userMessage") {
        // Nothing to show until they complete, if then.
    } else {
        // A kind unknown here is logged and passed over, so an item the chat can't show doesn't
        // end the turn.
        assistantLog("codex: item kind " + kind + " started (not rendered)");
    }
}

// Reads the context size from "last" but the output count from "total". With 1200 input tokens in
// "last" and 300 output tokens in "total", the sink gets ContextTokens 1200 and Usage 300. Counts
// that are missing leave the state as it was.
void applyTokenUsage(CodexTurnState &state, const JSONValue &params, const CodexEventSink &sink)
{
    const JSONValue *usage = params.find("tokenUsage");
    if (!usage || !usage->isObject())
        return;
    if (const JSONValue *last = usage->find("last"); last && last->isObject()) {
        if (const auto input = integerMember(*last, "inputTokens")) {
            state.inputTokens = *input;
            codexEmit(sink, assistant_event::ContextTokens{*input});
        }
    }
    if (const JSONValue *total = usage->find("total"); total && total->isObject()) {
        if (const auto output = integerMember(*total, "outputTokens")) {
            state.outputTokens = *output;
            codexEmit(sink, assistant_event::Usage{*output});
        }
        if (auto breakdown = codexTokenBreakdown(*total))
            codexEmit(sink, assistant_event::TokenBreakdownEvent{*breakdown});
    }
    // The window has no event of its own; it reaches the chat with the stats of the completed
    // turn.
    if (const auto window = integerMember(*usage, "modelContextWindow"))
        state.contextWindow = *window;
}

// Each update carries the whole list, so the checklist event replaces rather than adds. A missing
// or empty plan still emits an event, with no items.
void applyPlan(const JSONValue &params, const CodexEventSink &sink)
{
    std::vector<TodoItem> items;
    if (const JSONValue *plan = params.find("plan"); plan && plan->isArray()) {
        for (const JSONValue &entry : *plan->asArray()) {
            if (!entry.isObject())
                continue;
            const std::optional<std::string> step = entry.string("step");
            if (!step || step->empty())
                continue;
            items.push_back({*step, codexChecklistStatus(entry.string("status"))});
        }
    }
    codexEmit(sink, assistant_event::Checklist{std::move(items)});
}

// Stricter than the check on "item/" messages: a reroute without a turn id is dropped too. One
// that names the same model on both sides is no change and stays silent.
void applyReroute(const JSONValue &params, std::string_view turnID, const CodexEventSink &sink)
{
    const std::optional<std::string> turn = params.string("turnId");
    if (!turn || *turn != turnID)
        return;
    const std::optional<std::string> to = params.string("toModel");
    const std::optional<std::string> from = params.string("fromModel");
    if (!to || !from || *to == *from)
        return;
    codexEmit(sink, assistant_event::ModelRerouted{*from, *to, codexRerouteReason(params.string("reason"))});
}

// Each error is logged, but only one the server will retry is shown. A turn that fails for good
// tells its reason in "turn/completed".
void applyError(const JSONValue &params, const CodexEventSink &sink)
{
    std::string message = "codex error";
    if (const JSONValue *error = params.find("error"); error && error->isObject())
        message = error->string("message").value_or(message);
    const bool willRetry = params.boolean("willRetry").value_or(false);
    // The first 200 characters, not bytes: a cut never splits a character.
    assistantLog(std::string("codex: error (willRetry=") + (willRetry ? "true" : "false") + "): " + std::string(leadingScalars(message, 200)));
    if (willRetry) {
        const JSONValue *error = params.find("error");
        const std::optional<std::string> details = error && error->isObject() ? error->string("additionalDetails") : std::nullopt;
        codexEmit(sink, codexRetry(message, details));
    }
}

// Gives nothing for the end of another turn, so the caller goes on reading.
std::optional<AssistantEvent> applyTurnCompleted(CodexTurnState &state, const JSONValue &params, std::string_view turnID)
{
    const JSONValue *turn = params.find("turn");
    if (!turn || !turn->isObject())
        return std::nullopt;
    const std::optional<std::string> id = turn->string("id");
    if (!id || *id != turnID)
        return std::nullopt;
    // What is still being gathered is flushed first, because state.blocks is copied into the final
    // message below.
    state.flushText();
    state.flushReasoning();
    // A missing status counts as completed, and any status but "failed" gives an ordinary end of
    // turn.
    const std::string status = turn->string("status").value_or("completed");
    StopReason stopReason = StopReason::endTurn();
    if (status == "failed") {
        const JSONValue *error = turn->find("error");
        stopReason = StopReason::failed(codexErrorText(error && error->isObject() ? error : nullptr));
    }
    TurnStats stats;
    stats.durationMs = integerOr(*turn, "durationMs", 0);
    stats.inputTokens = state.inputTokens;
    stats.outputTokens = state.outputTokens;
    stats.contextWindow = state.contextWindow;
    return AssistantEvent{assistant_event::Complete{APIMessage{Role::Assistant, state.blocks}, stopReason, stats}};
}

} // namespace

// Takes one message for the turn named by turnID. The returned event is not sent to the sink as
// well: the caller has to pass it on.
std::optional<AssistantEvent> CodexTurnState::apply(const JSONValue &message, std::string_view turnID, const CodexEventSink &sink)
{
    const std::optional<std::string> method = message.string("method");
    if (!method) {
        // A message without a method may be the connection's own note, made by
        // codexDroppedOutputMessage. A reason that can't be read back is ignored.
        if (const std::optional<std::string> raw = message.string(droppedOutputKey))
            if (const auto reason = droppedOutputReasonFromRaw(*raw))
                codexEmit(sink, assistant_event::OutputDropped{*reason});
        return std::nullopt;
    }
    const JSONValue *paramsMember = message.find("params");
    const JSONValue &params = paramsMember && paramsMember->isObject() ? *paramsMember : emptyObject();
    // An item of another turn on the same thread is dropped, while one that names no turn is let
    // through. The rfind from position 0 tests only for the prefix.
    if (method->rfind("item/", 0) == 0) {
        if (const auto turn = params.string("turnId"); turn && *turn != turnID)
            return std::nullopt;
    }

    const std::string &name = *method;
    if (name == "item/agentMessage/delta") {
        const std::string delta = params.string("delta").value_or("");
        if (!delta.empty()) {
            // The delta goes both into the state, for the final message, and to the sink, for
            // showing it live.
            text += delta;
            codexEmit(sink, assistant_event::TextDelta{delta});
        }
    } else if (name == "item/reasoning/textDelta" || name == "item/reasoning/summaryTextDelta") {
        const std::string delta = params.string("delta").value_or("");
        if (!delta.empty()) {
            reasoning += delta;
            codexEmit(sink, assistant_event::ThinkingDelta{delta});
        }
    } else if (name == "item/started") {
        applyItemStarted(*this, params, sink);
    } else if (name == "item/completed") {
        const JSONValue *item = params.find("item");
        if (item && item->isObject())
            if (const auto type = item->string("type"))
                applyCompletedItem(*item, *type, sink);
    } else if (name == "thread/tokenUsage/updated") {
        applyTokenUsage(*this, params, sink);
    } else if (name == "turn/plan/updated") {
        applyPlan(params, sink);
    } else if (name == "serverRequest/resolved") {
        if (const JSONValue *requestID = params.find("requestId"))
            codexEmit(sink, assistant_event::PermissionCancelled{codexIDText(*requestID)});
    } else if (name == "model/rerouted") {
        applyReroute(params, turnID, sink);
    } else if (name == "thread/compacted") {
        noteCompaction(params.string("trigger"), sink);
    } else if (name == "error") {
        applyError(params, sink);
    } else if (name == "warning") {
        // Codex's word about the connection or the thread ("Falling back
        // from WebSockets to HTTPS transport…"), shown as the agent's notice.
        if (const std::optional<std::string> warning = params.string("message"); warning && !trimmed(*warning, WhiteSpace::Unicode).empty())
            codexEmit(sink, assistant_event::Notice{*warning});
    } else if (name == "turn/completed") {
        return applyTurnCompleted(*this, params, turnID);
    }
    return std::nullopt;
}

// The note has no "method" member, which is what leads apply to look for this key. The reason
// travels as its raw value and is read back there.
JSONValue codexDroppedOutputMessage(DroppedOutputNotice::Reason reason)
{
    JSONValue message = JSONValue::object();
    message[droppedOutputKey] = std::string(rawValue(reason));
    return message;
}

// Splits Codex's retry message into a count and a reason. "Reconnecting... 2/5" gives attempt 2 of
// 5 and no reason; "Reconnecting... stream lost" with the details "timeout" gives the reason
// "stream lost: timeout" and leaves the count unset.
assistant_event::Retrying codexRetry(std::string_view message, const std::optional<std::string> &details)
{
    assistant_event::Retrying retry;
    std::string_view rest = trimmed(message, WhiteSpace::Unicode);
    // The lead comes with three dots or with the single ellipsis character; at most one is
    // removed.
    for (const std::string_view lead : {std::string_view("Reconnecting..."), std::string_view("Reconnecting\u2026")}) {
        if (rest.substr(0, lead.size()) == lead) {
            rest = trimmed(rest.substr(lead.size()), WhiteSpace::Unicode);
            break;
        }
    }
    // "2/5": codex's own count of its attempts.
    int attempt = 0, of = 0;
    const size_t slash = rest.find('/');
    if (slash != std::string_view::npos) {
        const auto [attemptEnd, attemptError] = std::from_chars(rest.data(), rest.data() + slash, attempt);
        const auto [ofEnd, ofError] = std::from_chars(rest.data() + slash + 1, rest.data() + rest.size(), of);
        // Both numbers have to fill their side of the slash, so "2/5 tries" or "read/write failed"
        // stays whole as the reason. "0/5" and "6/5" are refused as counts, and a number too large
        // for an int fails in from_chars.
        if (attemptError == std::errc() && ofError == std::errc() && attemptEnd == rest.data() + slash && ofEnd == rest.data() + rest.size() &&
            attempt > 0 && of >= attempt) {
            retry.attempt = attempt;
            retry.of = of;
            // The count is taken out of the text so the reason doesn't repeat it.
            rest = {};
        }
    }
    std::string reason(rest);
    if (details && !trimmed(*details, WhiteSpace::Unicode).empty())
        reason += (reason.empty() ? "" : ": ") + std::string(trimmed(*details, WhiteSpace::Unicode));
    retry.reason = std::move(reason);
    return retry;
}

// Missing members count as zero. When total, input and output are all zero there is nothing worth
// reporting, and no breakdown is given, even if one of the other counts is set.
std::optional<TokenBreakdown> codexTokenBreakdown(const JSONValue &counts)
{
    TokenBreakdown breakdown;
    breakdown.input = integerOr(counts, "inputTokens", 0);
    breakdown.cachedInput = integerOr(counts, "cachedInputTokens", 0);
    breakdown.cacheWrite = integerOr(counts, "cacheWriteInputTokens", 0);
    breakdown.output = integerOr(counts, "outputTokens", 0);
    breakdown.reasoning = integerOr(counts, "reasoningOutputTokens", 0);
    breakdown.total = integerOr(counts, "totalTokens", 0);
    if (breakdown.total == 0 && breakdown.input == 0 && breakdown.output == 0)
        return std::nullopt;
    return breakdown;
}

// A missing status compares unequal to both names, so it ends as Pending, like an unknown one.
TodoItem::Status codexChecklistStatus(const std::optional<std::string> &status)
{
    if (status == "completed")
        return TodoItem::Status::Completed;
    if (status == "inProgress")
        return TodoItem::Status::InProgress;
    return TodoItem::Status::Pending;
}

// Puts a known code into words for the chat. An unknown one is only logged, and the reroute is
// then shown without a reason.
std::optional<std::string> codexRerouteReason(const std::optional<std::string> &reason)
{
    if (!reason)
        return std::nullopt;
    if (*reason == "highRiskCyberActivity")
        return "the request was flagged as high-risk cyber activity";
    assistantLog("codex: model rerouted for an unknown reason: " + *reason);
    return std::nullopt;
}

} // namespace tamb
