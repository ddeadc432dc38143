/*
 * Translates between the line-delimited JSON of the `claude` process and the application's own
 * types. One group of functions writes control requests and answers, each a single line; another
 * reads agent lines into tasks, notices, statistics, peer messages and schedules; a third words
 * log and feedback texts. The functions keep no state: what they need of the running turn comes in
 * as a TurnSink, and the current time as an argument. Readers mostly answer a missing or mistyped
 * member with an empty result or a default, so a caller must be ready for nothing.
 */
#include "assistant/claude/ClaudeStreamJSON.h"

#include <array>
#include <cmath>
#include <cstring>

#include "assistant/claude/TurnSink.h"
#include "foundation/JoinedText.h"
#include "foundation/WhiteSpace.h"

namespace tamb::claude_json {

// A member of another type is treated like an absent one. The pointer leads into `value` and is
// good only while that is alive and unchanged.
const JSONValue *objectMember(const JSONValue &value, std::string_view key)
{
    const JSONValue *member = value.find(key);
    return member && member->isObject() ? member : nullptr;
}

std::optional<std::string> nonEmptyString(const JSONValue &value, std::string_view key)
{
    auto text = value.string(key);
    if (text && text->empty()) return std::nullopt;
    return text;
}

namespace {

} // namespace

std::string controlRequestLine(const std::string &requestID, const std::string &subtype, JSONValue::Object fields)
{
    JSONValue request(std::move(fields));
    // Set after the fields are moved in, so the argument replaces a "subtype" among them.
    request["subtype"] = subtype;
    JSONValue line = JSONValue::object();
    line["type"] = "control_request";
    line["request_id"] = requestID;
    line["request"] = std::move(request);
    // The line break ends the message; the other side reads one JSON value per line.
    return line.serialize() + "\n";
}

std::string controlResponseLine(const std::string &requestID, JSONValue response)
{
    JSONValue inner = JSONValue::object();
    inner["subtype"] = "success";
    // In an answer the request's ID sits inside "response", whereas controlRequestLine puts it at
    // the top level.
    inner["request_id"] = requestID;
    inner["response"] = std::move(response);
    JSONValue line = JSONValue::object();
    line["type"] = "control_response";
    line["response"] = std::move(inner);
    return line.serialize() + "\n";
}

std::string controlErrorLine(const std::string &requestID, std::string_view message)
{
    JSONValue inner = JSONValue::object();
    inner["subtype"] = "error";
    inner["request_id"] = requestID;
    inner["error"] = message;
    JSONValue line = JSONValue::object();
    line["type"] = "control_response";
    line["response"] = std::move(inner);
    return line.serialize() + "\n";
}

JSONValue::Object initializeFields()
{
    // Asks the agent to call back after its ExitPlanMode tool has run. The callback ID registered
    // here is the one hookCallbackResponse() looks for, so the two must stay the same.
    JSONValue hook = JSONValue::object();
    hook["matcher"] = "ExitPlanMode";
    hook["hookCallbackIds"] = JSONValue::array({JSONValue(approvedPlanHookID)});
    JSONValue hooks = JSONValue::object();
    hooks["PostToolUse"] = JSONValue::array({hook});
    JSONValue::Object fields;
    fields["sdkMcpServers"] = JSONValue::array({JSONValue("tamb")});
    fields["hooks"] = std::move(hooks);
    return fields;
}

JSONValue hookCallbackResponse(const JSONValue &request)
{
    // An unknown callback still gets an answer, an empty object that adds no context.
    if (request.string("callback_id") != std::optional<std::string>(std::string(approvedPlanHookID))) return JSONValue::object();
    JSONValue output = JSONValue::object();
    output["hookEventName"] = "PostToolUse";
    output["additionalContext"] = approvedPlanContext;
    JSONValue answer = JSONValue::object();
    answer["hookSpecificOutput"] = std::move(output);
    return answer;
}

std::vector<JSONValue> messageContentBlocks(const JSONValue *message, std::string_view type)
{
    // The matching blocks are copied, so they outlive the message. A missing message, or content
    // that is plain text and not an array, gives an empty list.
    std::vector<JSONValue> blocks;
    if (!message || !message->isObject()) return blocks;
    const JSONValue *content = message->find("content");
    const JSONValue::Array *items = content ? content->asArray() : nullptr;
    if (!items) return blocks;
    for (const JSONValue &item : *items)
        if (item.isObject() && item.string("type") == std::optional<std::string>(std::string(type))) blocks.push_back(item);
    return blocks;
}

std::optional<std::string> permissionDetail(std::string_view toolName, const JSONValue &input)
{
    std::string_view member;
    if (toolName == "Bash") member = "command";
    else if (toolName == "Read" || toolName == "Edit" || toolName == "Write" || toolName == "MultiEdit" || toolName == "NotebookEdit")
        member = "file_path";
    else if (toolName == "WebFetch" || toolName == "WebSearch") member = input.find("url") ? "url" : "query";
    else if (toolName == "ExitPlanMode") member = "plan";
    // A known tool shows its one member or nothing; it does not fall back to the whole input.
    // Other tools show their input as JSON, unless it is null or an empty object.
    if (!member.empty()) return input.string(member);
    const JSONValue::Object *object = input.asObject();
    if (input.isNull() || (object && object->empty())) return std::nullopt;
    return input.serialize();
}

bool resultBelongsToTurn(const JSONValue &result, const TurnSink &sink)
{
    // The checks run from strongest to weakest, and the first that applies decides. An interrupted
    // turn takes whatever result comes next.
    if (sink.interrupted) return true;
    if (auto uuid = nonEmptyString(result, "user_message_uuid")) {
        // When both sides carry an ID, the comparison settles it. A result that names a message
        // while the sink has no ID is refused by a Send turn, and by any turn still waiting for
        // tools.
        if (sink.messageID) return *sink.messageID == *uuid;
        if (sink.kind == AssistantTurnKind::Send || sink.awaitingTools != 0) return false;
    } else if (sink.awaitingTools != 0) {
        return false;
    }
    if (const JSONValue *origin = objectMember(result, "origin")) {
        if (auto kind = origin->string("kind")) {
            // The result of a task notification belongs to a turn the user did not send, so a Send
            // turn leaves it alone.
            if (*kind == "task-notification") return sink.kind != AssistantTurnKind::Send;
            return true;
        }
    }
    return true;
}

long long modelUsageInputTotal(const JSONValue &entry)
{
    // Cached input is counted beside fresh input: 10 fresh, 200 read from the cache and 30 written
    // to it give 240. A missing count is 0.
    return entry.integer("inputTokens").value_or(0) + entry.integer("cacheReadInputTokens").value_or(0)
        + entry.integer("cacheCreationInputTokens").value_or(0);
}

std::optional<TurnStats> turnStats(const JSONValue &result, long long inputTokens)
{
    // The duration is the one required member; without it there are no statistics at all.
    const auto duration = result.integer("duration_ms");
    if (!duration) return std::nullopt;
    TurnStats stats;
    stats.durationMs = *duration;
    stats.inputTokens = inputTokens;
    if (const JSONValue *usage = objectMember(result, "usage")) stats.outputTokens = usage->integer("output_tokens").value_or(0);
    stats.costUSD = result.number("total_cost_usd");
    if (const JSONValue *modelUsage = objectMember(result, "modelUsage")) {
        // A turn may use several models, and the context window is taken from the one with the
        // most input. With totals of 500 and 12000 the second is chosen; on a tie the earlier
        // entry stays. The test for no choice yet lets an entry with a total of 0 count too.
        const JSONValue *chosen = nullptr;
        long long best = 0;
        for (const auto &[name, entry] : *modelUsage->asObject()) {
            if (!entry.isObject()) continue;
            const long long total = modelUsageInputTotal(entry);
            if (!chosen || total > best) {
                chosen = &entry;
                best = total;
            }
        }
        if (chosen) {
            if (auto window = chosen->integer("contextWindow")) stats.contextWindow = *window;
        }
    }
    return stats;
}

std::optional<std::string> parentToolUseID(const JSONValue &line)
{
    return nonEmptyString(line, "parent_tool_use_id");
}

bool isTurnTraffic(std::string_view type, const std::optional<std::string> &subtype)
{
    if (type == "assistant" || type == "stream_event") return true;
    // Of the agent's system lines only init begins a turn; the others
    // report on work (its background tasks, its status), with or without a
    // turn, and a report after a turn is no new one.
    return type == "system" && subtype == std::optional<std::string>("init");
}

std::vector<AssistantBackgroundTask> backgroundTasksOf(const JSONValue &line)
{
    std::vector<AssistantBackgroundTask> tasks;
    const JSONValue *items = line.find("tasks");
    if (!items || !items->isArray()) return tasks;
    for (const JSONValue &item : *items->asArray()) {
        auto id = item.string("task_id");
        // Without an ID a task could not be matched with later reports, so it is left out; the
        // other members have defaults.
        if (!id) continue;
        AssistantBackgroundTask task;
        task.id = *id;
        task.type = item.string("task_type").value_or("");
        task.kind = AssistantBackgroundTask::kindForType(task.type);
        task.description = item.string("description").value_or("");
        tasks.push_back(std::move(task));
    }
    return tasks;
}

std::optional<BackgroundTaskNotice> taskNoticeOf(const JSONValue &line)
{
    const auto taskID = line.string("task_id");
    if (!taskID) return std::nullopt;
    // The agent marks some notices as not meant for the transcript; they are dropped like those
    // without a task ID.
    if (line.boolean("skip_transcript") == std::optional<bool>(true)) return std::nullopt;
    BackgroundTaskNotice notice;
    notice.taskID = *taskID;
    notice.toolUseID = nonEmptyString(line, "tool_use_id");
    const std::string status = line.string("status").value_or("");
    // Only "failed" and "stopped" are told apart; a missing or unknown status counts as completed.
    notice.status = status == "failed" ? BackgroundTaskNotice::Status::Failed
        : status == "stopped"          ? BackgroundTaskNotice::Status::Stopped
                                       : BackgroundTaskNotice::Status::Completed;
    notice.summary = nonEmptyString(line, "summary");
    notice.outputFile = nonEmptyString(line, "output_file");
    if (const JSONValue *usage = objectMember(line, "usage")) {
        notice.tokens = usage->integer("total_tokens");
        notice.toolUses = usage->integer("tool_uses");
        notice.durationMs = usage->integer("duration_ms");
    }
    return notice;
}

std::optional<SideAnswer> parseSideAnswer(const JSONValue &answer)
{
    auto response = answer.string("response");
    if (!response) return std::nullopt;
    SideAnswer side;
    side.text = *response;
    side.synthetic = answer.boolean("synthetic").value_or(false);
    // The notice needs the fallback model's name. The model that declined is mentioned only if the
    // line names it too.
    if (const JSONValue *fallback = objectMember(answer, "refusal_fallback")) {
        if (auto model = fallback->string("fallback_model")) {
            if (auto original = fallback->string("original_model"))
                side.fallbackNotice = "Answered by " + *model + " — " + *original + " declined this one.";
            else
                side.fallbackNotice = "Answered by " + *model + ".";
        }
    }
    return side;
}

std::optional<std::pair<int, int>> retryStatus(const JSONValue &line)
{
    const auto attempt = line.integer("retryAttempt");
    if (!attempt) return std::nullopt;
    // A missing maximum is reported as 0, so a caller must not take 0 for a real limit.
    return std::make_pair(int(*attempt), int(line.integer("maxRetries").value_or(0)));
}

CompactSummary compactSummary(const JSONValue &line)
{
    const JSONValue *metadata = objectMember(line, "compact_metadata");
    const JSONValue empty = JSONValue::object();
    // Without metadata the reads go to an empty object: the token counts and the duration become 0
    // and the trigger stays empty.
    const JSONValue &source = metadata ? *metadata : empty;
    CompactSummary summary;
    summary.trigger = source.string("trigger");
    summary.preTokens = source.integer("pre_tokens").value_or(0);
    summary.postTokens = source.integer("post_tokens").value_or(0);
    summary.durationMs = source.integer("duration_ms").value_or(0);
    return summary;
}

std::string bufferedLineSummary(const std::vector<std::string> &lines)
{
    std::vector<std::pair<std::string, size_t>> entries;
    // At most 200 lines are parsed, which bounds the work on a long buffer; for 250 lines the text
    // ends in "+50 line(s) unread".
    const size_t looked = std::min<size_t>(lines.size(), 200);
    for (size_t i = 0; i < looked; ++i) {
        // Stays "?" for a line that is no JSON object or has no type.
        std::string label = "?";
        auto parsed = JSONValue::parseStrict(lines[i]);
        if (parsed && parsed->isObject()) {
            if (auto type = parsed->string("type")) {
                label = *type;
                if (auto subtype = parsed->string("subtype")) label += "/" + *subtype;
            }
        }
        // Only neighbouring equal labels are merged, so the order of events stays readable:
        // assistant, assistant, system/init, assistant becomes "assistant ×2, system/init,
        // assistant".
        if (!entries.empty() && entries.back().first == label) ++entries.back().second;
        else entries.emplace_back(std::move(label), 1);
    }
    std::vector<std::string> printed;
    for (const auto &[label, count] : entries) printed.push_back(count >= 2 ? label + " ×" + std::to_string(count) : label);
    if (lines.size() > 200) printed.push_back("+" + std::to_string(lines.size() - 200) + " line(s) unread");
    return joined(printed, ", ");
}

std::string turnEndText(std::string_view reason, const TurnSink &sink, const JSONValue &message)
{
    std::vector<std::string> phrases;
    phrases.push_back("turn ended (" + std::string(reason) + ")");
    phrases.push_back("kind: " + std::string(turnKindName(sink.kind)));
    const auto subtype = message.string("subtype");
    // The phrases show the facts resultBelongsToTurn() decides on. A named result tells whose
    // message it answers, and an unnamed one its origin and the tools still awaited. An empty
    // message adds neither.
    if (auto uuid = nonEmptyString(message, "user_message_uuid")) {
        if (!sink.messageID) phrases.push_back("named: handed (" + *uuid + ")");
        else if (*sink.messageID == *uuid) phrases.push_back("named: ours");
        else phrases.push_back("named: somebody else's (" + *uuid + ")");
        if (subtype) phrases.push_back("subtype: " + *subtype);
    } else if (const JSONValue::Object *members = message.asObject(); members && !members->empty()) {
        phrases.push_back("unnamed");
        const JSONValue *origin = objectMember(message, "origin");
        phrases.push_back("origin: " + (origin ? origin->string("kind").value_or("-") : std::string("-")));
        phrases.push_back("awaitingTools: " + std::to_string(sink.awaitingTools));
        if (subtype) phrases.push_back("subtype: " + *subtype);
    }
    if (sink.interrupted) phrases.push_back("interrupted");
    return joined(phrases, ", ");
}

std::string describeWriteError(int errorNumber)
{
    // For example, error 2 gives "No such file or directory [POSIX 2]".
    return std::string(std::strerror(errorNumber)) + " [POSIX " + std::to_string(errorNumber) + "]";
}

std::string planFeedbackText(const std::optional<std::string> &feedback)
{
    // Feedback of nothing but white space counts as none, so the agent is not promised changes
    // that do not follow.
    const std::string text = feedback ? std::string(trimmed(*feedback, WhiteSpace::Ascii)) : std::string();
    if (!text.empty()) return "The user wants to keep planning. Here's what to change:\n\n" + text;
    return "The user wants to keep planning. Continue refining the plan.";
}

std::optional<PeerMessage> readPeerMessage(const JSONValue &line, Date now)
{
    const JSONValue *origin = objectMember(line, "origin");
    if (!origin) return std::nullopt;
    const auto kind = origin->string("kind");
    // A prefix test: "peer" and any kind that begins with it are accepted.
    if (!kind || kind->rfind("peer", 0) != 0) return std::nullopt;
    const std::optional<std::string> from = origin->string("from");
    const std::optional<std::string> msgID = origin->string("msg_id");
    std::vector<std::string> texts;
    // The content may be a plain string or an array of blocks; of an array only the text blocks
    // are kept. These texts serve where the origin has no usable body.
    if (const JSONValue *message = objectMember(line, "message")) {
        if (const JSONValue *content = message->find("content")) {
            if (auto text = content->asString()) {
                texts.push_back(*text);
            } else if (const JSONValue::Array *items = content->asArray()) {
                for (const JSONValue &item : *items)
                    if (item.isObject() && item.string("type") == std::optional<std::string>("text"))
                        if (auto text = item.string("text")) texts.push_back(*text);
            }
        }
    }
    if (origin->boolean("handback") == std::optional<bool>(true)) {
        // The message's texts stand in only when "body" is absent. A body that is present but
        // empty gives no message.
        const std::string body = origin->string("body").value_or(joined(texts, "\n"));
        if (body.empty()) return std::nullopt;
        // The sending task is named first, then the general sender, then nothing; the same value
        // becomes the task ID of the handback.
        const std::string sender = origin->string("senderTaskId").value_or(from.value_or(""));
        PeerMessage message;
        message.from = sender;
        message.handbackTaskID = sender;
        message.text = PeerMessage::handbackReport(body);
        message.receivedAt = now;
        return message;
    }
    // A blank body is passed over here, and the message's own texts are parsed instead.
    if (auto body = origin->string("body"); body && !trimmed(*body, WhiteSpace::Ascii).empty()) {
        PeerMessage message;
        message.from = from.value_or("");
        message.fromName = origin->string("name");
        message.mode = origin->string("fromMode");
        message.text = std::string(trimmed(*body, WhiteSpace::Ascii));
        message.msgID = msgID;
        message.receivedAt = now;
        return message;
    }
    if (!texts.empty()) return PeerMessage::parse(joined(texts, "\n"), from, msgID, now);
    return std::nullopt;
}

std::optional<AssistantScheduledWakeup> wakeupFromToolInput(const JSONValue &input, Date now)
{
    if (input.boolean("stop") == std::optional<bool>(true)) return std::nullopt;
    const auto delay = input.number("delaySeconds");
    // NaN would pass through both limits below unchanged, so values that are not finite are turned
    // away first.
    if (!delay || !std::isfinite(*delay)) return std::nullopt;
    double seconds = *delay;
    // The delay is held between 60 and 3600 seconds. The window opens 5 seconds early and closes
    // 120 seconds late: a request for 10 seconds becomes 60 and is expected from 55 to 180 seconds
    // after `now`.
    if (seconds > 3600) seconds = 3600;
    if (seconds <= 60) seconds = 60;
    AssistantScheduledWakeup wakeup;
    wakeup.earliest = now.addingSeconds(seconds - 5);
    wakeup.until = now.addingSeconds(seconds + 120);
    if (auto reason = input.string("reason")) {
        std::string text(trimmed(*reason, WhiteSpace::Ascii));
        if (!text.empty()) wakeup.reason = std::move(text);
    }
    return wakeup;
}

std::optional<AssistantCronJob> cronJobFromToolCall(const JSONValue &input, const JSONValue &result, Date moment)
{
    if (!result.isObject()) return std::nullopt;
    const auto id = nonEmptyString(result, "id");
    const auto cron = input.string("cron");
    if (!id || !cron) return std::nullopt;
    AssistantCronJob job;
    job.id = *id;
    job.cron = *cron;
    job.prompt = input.string("prompt").value_or("");
    // What the tool reported goes before what was asked for; if neither says, the job counts as
    // recurring.
    job.recurring = result.boolean("recurring").value_or(input.boolean("recurring").value_or(true));
    job.createdAt = moment;
    // A job with no wake-up left after `moment` is not worth keeping.
    if (!job.hasNextWakeup(moment, std::nullopt)) return std::nullopt;
    return job;
}

std::string cliPermissionMode(AssistantPermissionMode mode)
{
    // The agent's word for the manual mode is "default"; the other modes are written with their
    // raw values. permissionModeFromCLI() reverses this and must change with it.
    if (mode == AssistantPermissionMode::Manual) return "default";
    return std::string(rawValue(mode));
}

std::optional<AssistantPermissionMode> permissionModeFromCLI(std::string_view word)
{
    if (word == "default") return AssistantPermissionMode::Manual;
    // Refused, not passed on as a raw value, because the agent's own word for this mode is
    // "default".
    if (word == "manual") return std::nullopt;
    return permissionModeFromRaw(word);
}

std::string_view eventName(const AssistantEvent &event)
{
    // Indexed by the event's position among its alternatives, so the names must keep the order in
    // which AssistantEvent declares them: index 0 is "textDelta" and index 39 "outputDropped". A
    // new alternative needs its name at the same place and a larger array size.
    static constexpr std::array<std::string_view, 40> names = {
        "textDelta", "thinkingDelta", "toolUseStarted", "toolBlock", "usage", "contextTokens", "tokenBreakdown",
        "replyPhase", "resolvedModel", "modelRerouted", "forkPoint", "backendSession", "liveTurn", "sessionModel",
        "cliVersion", "resolvedPermissionMode", "turnSummary", "rateLimit", "permissionRequest", "questionRequest",
        "permissionCancelled", "retrying", "checklist", "notice", "compacted", "complete", "backgroundTasks",
        "backgroundTaskProgress", "scheduled", "foregroundTasks", "backgroundTaskFinished", "peerMessage", "wokeUp",
        "slashCommands", "taskSuggested", "taskSuggestionWithdrawn", "requesting", "starting", "compacting",
        "outputDropped"};
    return names[event.index()];
}

} // namespace tamb::claude_json
