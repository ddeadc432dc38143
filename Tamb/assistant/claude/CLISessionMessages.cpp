// CLISession: the message switch that turns the agent's stream-json output
// into the events of the open turn. Runs on the stdout reader with the
// session's lock held.

#include "assistant/claude/CLISession.h"

#include "assistant/claude/ClaudeStreamJSON.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Dispatch.h"
#include "foundation/Utf8.h"
#include "foundation/VisibleEscapes.h"

namespace tamb {

using namespace claude_json;

namespace {

// Counts the content blocks of one type inside the line's message. The turn's count of unanswered
// tool calls is kept with it.
long long countContent(const JSONValue &line, std::string_view type)
{
    return static_cast<long long>(messageContentBlocks(line.find("message"), type).size());
}

// Kinds of line the agent writes that carry nothing a turn shows: passed
// over without a word, unlike a kind nobody knows. `command_lifecycle`
// tells where a sent message stands (queued, started, completed or
// cancelled), which the turn's own lines already show.
bool passedOver(std::string_view type)
{
    return type == "keep_alive" || type == "tool_progress" || type == "auth_status" || type == "command_lifecycle";
}

} // namespace

void CLISession::handleMessage(const JSONValue &message, const std::string &type, const std::shared_ptr<TurnSink> &sink)
{
    // Any line that reaches a Send turn stops the follow-up watchdog, even one of a kind that is
    // passed over further down, because this runs before the type is looked at.
    if (sink->kind == AssistantTurnKind::Send && m_followupWatchdog) {
        m_followupWatchdog->cancel();
        m_followupWatchdog.reset();
    }
    TurnSink &turn = *sink;
    const TurnBuilder::Yield yield = turn.yielder();

    if (type == "assistant") {
        if (auto uuid = nonEmptyString(message, "uuid")) turn.yield(assistant_event::ForkPoint{*uuid});
        // Goes up by one for each tool_use block and comes down with the tool_result blocks of
        // user lines. Three calls followed by a line with two results leave one outstanding.
        turn.awaitingTools += countContent(message, "tool_use");
        const JSONValue empty = JSONValue::object();
        const JSONValue *inner = message.find("message");
        noteScheduleWakeupLocked(inner ? *inner : empty, turn);
        // The cron bookkeeping gets the whole line, not just the inner message as the wake-up
        // check does, since it also reads a member that lies beside the message.
        noteCronToolsLocked(message, type, turn);
        turn.builder.applyAssistantMessage(inner ? *inner : empty, yield);
    } else if (type == "stream_event") {
        if (const JSONValue *event = objectMember(message, "event")) turn.builder.applyStreamEvent(*event, yield);
    } else if (type == "user") {
        if (auto peer = readPeerMessage(message, now())) {
            if (peer->handbackTaskID) {
                // The sender's name is cleared first and then taken from the live background task
                // with the handed-back id. If no live task matches, the event goes out without a
                // name.
                peer->fromName.reset();
                for (const AssistantBackgroundTask &task : m_liveBackgroundTasks)
                    if (task.id == *peer->handbackTaskID) peer->fromName = task.description;
            }
            turn.yield(assistant_event::PeerMessageEvent{std::move(*peer)});
            return; // a peer message leaves the silence clock alone
        }
        // The floor of zero guards against results whose calls were not counted in this turn,
        // which would otherwise push the count negative and hide later calls.
        turn.awaitingTools = std::max(0LL, turn.awaitingTools - countContent(message, "tool_result"));
        noteCronToolsLocked(message, type, turn);
        if (const JSONValue *inner = message.find("message")) turn.builder.applyToolResults(*inner, yield);
        settleForegroundTools(message, turn);
    } else if (type == "rate_limit_event") {
        if (auto status = parseRateLimitInfo(message)) turn.yield(assistant_event::RateLimit{std::move(*status)});
    } else if (type == "system") {
        handleSystemMessage(message, sink);
    } else if (type == "control_request") {
        handleCanUseTool(message, sink);
    } else if (type == "control_cancel_request") {
        if (auto requestID = message.string("request_id")) turn.yield(assistant_event::PermissionCancelled{*requestID});
    } else if (type == "result") {
        handleResult(message, sink);
    } else if (!passedOver(type)) {
        // An unknown kind is noted and otherwise ignored. Its name comes from outside, so it is
        // cut to at most 80 bytes and escaped before it enters the notice.
        noteDroppedLineLocked(DroppedOutputNotice::Reason::UnknownShape, "unknown type \"" + visibleEscapes(utf8PrefixWithin(type, 80)) + "\"", {});
    }
    // Marks the latest sign of life for the silence clock. Lines of unknown and passed-over kinds
    // count too, since they also show that the agent is still writing.
    m_lastLineStamp = now();
}

void CLISession::handleSystemMessage(const JSONValue &message, const std::shared_ptr<TurnSink> &sink)
{
    TurnSink &turn = *sink;
    // Checked for system lines of any subtype. The raw mode is stored before it is mapped, so a
    // mode with no mapping yields no event but is still remembered, and a repeat of it is not
    // handled again.
    if (auto mode = message.string("permissionMode"); mode && *mode != m_storedPermissionMode) {
        m_storedPermissionMode = *mode;
        if (auto mapped = permissionModeFromCLI(*mode)) turn.yield(assistant_event::ResolvedPermissionMode{*mapped, false});
    }
    const std::string subtype = message.string("subtype").value_or("");
    if (subtype == "init") {
        if (auto model = message.string("model")) turn.yield(assistant_event::SessionModel{*model});
        if (auto version = message.string("claude_code_version")) turn.yield(assistant_event::CliVersion{*version});
        if (const JSONValue *commands = message.find("slash_commands"); commands && commands->isArray()) {
            std::vector<std::string> names;
            // Names are all or nothing: a single entry that is not a string suppresses the event.
            // The commands_changed branch is more lenient and just leaves out entries that are not
            // objects.
            bool allTexts = true;
            for (const JSONValue &item : *commands->asArray()) {
                if (auto name = item.asString()) names.push_back(*name);
                else allTexts = false;
            }
            if (allTexts) turn.yield(assistant_event::SlashCommands{SlashCommand::fromNames(names)});
        }
    } else if (subtype == "commands_changed") {
        if (const JSONValue *commands = message.find("commands"); commands && commands->isArray()) {
            std::vector<JSONValue> objects;
            for (const JSONValue &item : *commands->asArray())
                if (item.isObject()) objects.push_back(item);
            turn.yield(assistant_event::SlashCommands{parseSlashCommands(objects)});
        }
    } else if (subtype == "post_turn_summary") {
        if (auto detail = nonEmptyString(message, "status_detail"))
            turn.yield(assistant_event::TurnSummary{*detail, nonEmptyString(message, "needs_action").has_value()});
    } else if (subtype == "thinking_tokens") {
        turn.builder.applyThinkingEstimate(message, turn.yielder());
    } else if (subtype == "background_tasks_changed") {
        std::vector<AssistantBackgroundTask> tasks = backgroundTasksOf(message);
        // The ids are collected before the list is moved into the event below. They are needed
        // afterwards to take tasks that now run in the background out of the foreground list.
        std::set<std::string> ids;
        for (const AssistantBackgroundTask &task : tasks) ids.insert(task.id);
        setLiveTasksLocked(tasks);
        turn.yield(assistant_event::BackgroundTasks{std::move(tasks)});
        if (turn.foreground.removeAll(ids)) turn.yield(assistant_event::ForegroundTasks{turn.foreground.tasks});
    } else if (subtype == "task_started" || subtype == "task_progress") {
        // A start line may already carry progress fields, so it goes through the progress step
        // first and is then registered as a foreground task.
        applyTaskProgress(message, turn);
        if (subtype == "task_started") applyTaskStarted(message, turn);
    } else if (subtype == "task_notification") {
        const auto taskID = message.string("task_id");
        bool wasForeground = false;
        if (taskID) {
            // Has to be asked before the removal, which would make the answer false. A task that
            // finishes in the foreground just leaves that list; others are reported as finished
            // background tasks.
            wasForeground = turn.foreground.contains(*taskID);
            if (turn.foreground.remove(*taskID)) turn.yield(assistant_event::ForegroundTasks{turn.foreground.tasks});
        }
        if (!wasForeground) applyTaskNotification(message, turn);
    } else if (subtype == "api_error") {
        if (auto retry = retryStatus(message)) turn.yield(assistant_event::Retrying{retry->first, retry->second});
    } else if (subtype == "status") {
        applyStatus(message, turn);
    } else if (subtype == "compact_boundary") {
        CompactSummary summary = compactSummary(message);
        // The context size is replaced only after a compaction without error that reports a
        // positive count, so a missing figure does not reset it to zero.
        if (!summary.error && summary.postTokens > 0) turn.builder.contextTokens = summary.postTokens;
        turn.yield(assistant_event::Compacted{std::move(summary)});
    }
}

// Gathers whatever figures and texts the line offers. If nothing was filled in, the value still
// equals a default one and no event is sent, so a bare start line causes no empty update.
void CLISession::applyTaskProgress(const JSONValue &line, TurnSink &sink)
{
    const auto taskID = line.string("task_id");
    if (!taskID) return;
    AssistantBackgroundProgress progress;
    if (const JSONValue *usage = objectMember(line, "usage")) {
        progress.tokens = usage->integer("total_tokens");
        progress.toolUses = usage->integer("tool_uses");
        progress.durationMs = usage->integer("duration_ms");
    }
    progress.subagentType = line.string("subagent_type");
    progress.detail = nonEmptyString(line, "description");
    progress.lastToolName = nonEmptyString(line, "last_tool_name");
    if (progress == AssistantBackgroundProgress{}) return;
    sink.yield(assistant_event::BackgroundTaskProgress{*taskID, std::move(progress)});
}

void CLISession::applyTaskStarted(const JSONValue &line, TurnSink &sink)
{
    const auto taskID = line.string("task_id");
    if (!taskID) return;
    AssistantForegroundTask task;
    task.id = *taskID;
    task.toolUseID = nonEmptyString(line, "tool_use_id");
    task.type = line.string("task_type").value_or("");
    task.kind = AssistantBackgroundTask::kindForType(task.type);
    task.description = line.string("description").value_or("");
    // The event carries the complete foreground list rather than the new task alone, and goes out
    // only if add reports a change.
    if (sink.foreground.add(std::move(task))) sink.yield(assistant_event::ForegroundTasks{sink.foreground.tasks});
}

void CLISession::applyTaskNotification(const JSONValue &line, TurnSink &sink)
{
    if (auto notice = taskNoticeOf(line)) sink.yield(assistant_event::BackgroundTaskFinished{std::move(*notice)});
}

void CLISession::applyStatus(const JSONValue &line, TurnSink &sink)
{
    // Any text in status ends the handling here, including values that match neither case. The
    // compaction result below is therefore looked at only on lines without a status text.
    if (auto status = line.string("status")) {
        if (*status == "compacting") sink.yield(assistant_event::Compacting{});
        else if (*status == "requesting") sink.yield(assistant_event::Requesting{});
        return;
    }
    if (!line.find("compact_result")) return;
    auto error = nonEmptyString(line, "compact_error");
    // Only a failed compaction is reported from here. A successful one reaches the turn through
    // the compact_boundary line, which has the token counts.
    if (!error) return;
    CompactSummary summary;
    summary.error = std::move(error);
    sink.yield(assistant_event::Compacted{std::move(summary)});
}

void CLISession::settleForegroundTools(const JSONValue &line, TurnSink &sink)
{
    if (sink.foreground.tasks.empty()) return;
    bool removed = false;
    // The removal stands on the left of the "or" on purpose: with removed first, short-circuiting
    // would skip the remaining results after the first hit and leave their tasks in the list.
    for (const JSONValue &block : messageContentBlocks(line.find("message"), "tool_result"))
        if (auto toolUseID = block.string("tool_use_id")) removed = sink.foreground.removeForToolUse(*toolUseID) || removed;
    if (removed) sink.yield(assistant_event::ForegroundTasks{sink.foreground.tasks});
}

} // namespace tamb
