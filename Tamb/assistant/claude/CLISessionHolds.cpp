// CLISession: what keeps an idle process alive — background tasks,
// scheduled wake-ups and cron jobs — and the idle watch that lets it go.

#include "assistant/claude/CLISession.h"

#include <chrono>
#include <cmath>

#include "assistant/claude/ClaudeStreamJSON.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb {

using namespace claude_json;

namespace {

// When a wake-up is meant to fire: its fire time, else the minute its
// window centres on.
Date scheduledMoment(const AssistantScheduledWakeup &wakeup)
{
    // An explicit fire time wins. Without one, five seconds are added to the window's start and
    // the sum is rounded up to a whole minute: a start at reference second 100 gives 105, hence
    // 120, while a start at 116 gives 121, hence 180.
    if (wakeup.firesAt) return *wakeup.firesAt;
    return Date::fromReference(std::ceil((wakeup.earliest.sinceReferenceDate + 5) / 60.0) * 60.0);
}

Clock::Duration seconds(double value)
{
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
}

} // namespace

// The stamp moves only when the stored list really changes, so an agent that repeats the same list
// does not extend the hold. backgroundTaskHoldLocked measures its ceiling from this stamp.
void CLISession::setLiveTasksLocked(std::vector<AssistantBackgroundTask> tasks)
{
    if (storeIfChanged(m_liveBackgroundTasks, std::move(tasks))) m_liveTasksStamp = now();
}

// Holds while there are live tasks and their list changed less than taskHoldCeiling seconds ago;
// at exactly the ceiling the hold is over. The task list itself stays as it is, so a later change
// to it starts a fresh hold.
bool CLISession::backgroundTaskHoldLocked() const
{
    if (m_liveBackgroundTasks.empty() || !m_liveTasksStamp) return false;
    if (now().secondsSince(*m_liveTasksStamp) < taskHoldCeiling) return true;
    assistantLog(std::to_string(m_liveBackgroundTasks.size()) + " background task(s) have held this session for "
                 + std::to_string(static_cast<long long>(taskHoldCeiling)) + "s with no level change — letting it go");
    return false;
}

// Removes what is stored under the id, then appends the replacement if there is one. An entry that
// is replaced therefore moves to the end: replacing the first of two leaves the other one in
// front. Passing no replacement is how callers delete.
void CLISession::replaceScheduleLocked(const std::string &id, std::optional<AssistantSchedule> replacement)
{
    std::erase_if(m_pendingSchedules, [&](const AssistantSchedule &schedule) { return scheduleID(schedule) == id; });
    if (replacement) m_pendingSchedules.push_back(std::move(*replacement));
}

void CLISession::noteScheduleWakeupLocked(const JSONValue &message, TurnSink &sink)
{
    // The copy lets a message with several tool calls end in one Scheduled event, sent only if the
    // list differs from what it was before the loop.
    const std::vector<AssistantSchedule> before = m_pendingSchedules;
    for (const JSONValue &block : messageContentBlocks(&message, "tool_use")) {
        if (block.string("name") != std::optional<std::string>("ScheduleWakeup")) continue;
        const JSONValue *inputMember = block.find("input");
        // A missing or non-object input is read as an empty object, so the lookups below need no
        // further check.
        const JSONValue input = inputMember && inputMember->isObject() ? *inputMember : JSONValue::object();
        if (input.boolean("stop") == std::optional<bool>(true)) {
            const bool pending = std::any_of(m_pendingSchedules.begin(), m_pendingSchedules.end(), [](const AssistantSchedule &s) {
                return std::holds_alternative<AssistantScheduledWakeup>(s);
            });
            if (pending) assistantLog("the model ended its loop — dropping the wake-up hold");
            replaceScheduleLocked("wakeup", std::nullopt);
            continue;
        }
        // One instant serves both the calculation and the log, so the seconds logged are counted
        // from the same moment the wake-up was built on.
        const Date moment = now();
        // When the input yields no wake-up, the one already pending stays in place. A valid one
        // goes under the fixed id "wakeup", so it takes the place of its predecessor.
        if (auto wakeup = wakeupFromToolInput(input, moment)) {
            assistantLog("the model scheduled a wake-up — holding the process until "
                         + std::to_string(static_cast<long long>(wakeup->until.secondsSince(moment))) + "s from now");
            replaceScheduleLocked("wakeup", AssistantSchedule{std::move(*wakeup)});
        }
    }
    if (m_pendingSchedules != before) sink.yield(assistant_event::Scheduled{m_pendingSchedules});
}

// Works in two steps. A cron call on an assistant line is only parked in m_cronCalls under its
// tool use id; the schedule list changes when a user line brings the matching result, because
// until then it is not known whether the call succeeded.
void CLISession::noteCronToolsLocked(const JSONValue &line, const std::string &type, TurnSink &sink)
{
    const JSONValue *message = line.find("message");
    if (type == "assistant") {
        for (const JSONValue &block : messageContentBlocks(message, "tool_use")) {
            const auto name = block.string("name");
            const auto id = block.string("id");
            if (!id || (name != std::optional<std::string>("CronCreate") && name != std::optional<std::string>("CronDelete"))) continue;
            const JSONValue *input = block.find("input");
            m_cronCalls[*id] = CronCall{*name, input && input->isObject() ? *input : JSONValue::object(), now()};
        }
        return;
    }
    if (type != "user" || m_cronCalls.empty()) return;
    const std::vector<AssistantSchedule> before = m_pendingSchedules;
    for (const JSONValue &block : messageContentBlocks(message, "tool_result")) {
        const auto toolUseID = block.string("tool_use_id");
        if (!toolUseID) continue;
        auto found = m_cronCalls.find(*toolUseID);
        if (found == m_cronCalls.end()) continue;
        // The call is moved out before the erase, which invalidates the iterator. Erasing it here,
        // ahead of the error check, also means a failed call does not linger in the map.
        const CronCall call = std::move(found->second);
        m_cronCalls.erase(found);
        if (block.boolean("is_error") == std::optional<bool>(true)) continue;
        if (call.name == "CronDelete") {
            if (auto id = call.input.string("id")) replaceScheduleLocked("cron:" + *id, std::nullopt);
            continue;
        }
        // The structured result sits on the line itself, not in the tool_result block. The job is
        // worked out from the time the call was seen, not from the time its result arrived.
        const JSONValue *result = line.find("tool_use_result");
        if (auto job = cronJobFromToolCall(call.input, result ? *result : JSONValue(), call.seen)) {
            assistantLog("the model scheduled cron job " + job->id + " (" + job->cron + ") — holding the process for it");
            const std::string id = "cron:" + job->id;
            replaceScheduleLocked(id, AssistantSchedule{std::move(*job)});
        }
    }
    if (m_pendingSchedules != before) sink.yield(assistant_event::Scheduled{m_pendingSchedules});
}

// Returns the wake-up that still justifies a hold, or nothing once it has passed. A plain wake-up
// counts until its end, and beyond that only if the turn span contains that end.
std::optional<AssistantScheduledWakeup> CLISession::effectiveWakeupLocked(const AssistantSchedule &schedule) const
{
    const Date moment = now();
    const std::optional<TurnSpans::Span> span = m_turns.span(moment);
    if (const auto *wakeup = std::get_if<AssistantScheduledWakeup>(&schedule)) {
        if (moment < wakeup->until) return *wakeup;
        if (span && span->contains(wakeup->until)) return *wakeup;
        return std::nullopt;
    }
    return std::get<AssistantCronJob>(schedule).effectiveWakeup(moment, span);
}

bool CLISession::scheduleHoldLocked()
{
    const size_t before = m_pendingSchedules.size();
    // This check also prunes: schedules with no effective wake-up left are erased from
    // m_pendingSchedules, so asking about the hold changes state.
    std::erase_if(m_pendingSchedules, [&](const AssistantSchedule &schedule) { return !effectiveWakeupLocked(schedule); });
    if (const size_t dropped = before - m_pendingSchedules.size())
        assistantLog(std::to_string(dropped) + " scheduled fire(s) came and went with no turn — dropping the hold");
    return !m_pendingSchedules.empty();
}

// Picks, among the schedules whose window has opened and which are still effective, the one meant
// to fire first. On equal moments the second half of the key decides, so a wake-up (0) beats a
// cron job (1); on fully equal keys the earlier entry stays.
std::optional<std::pair<AssistantSchedule, AssistantScheduledWakeup>> CLISession::dueScheduleLocked() const
{
    const Date moment = now();
    std::optional<std::pair<AssistantSchedule, AssistantScheduledWakeup>> best;
    std::pair<Date, int> bestKey;
    for (const AssistantSchedule &schedule : m_pendingSchedules) {
        auto wakeup = effectiveWakeupLocked(schedule);
        if (!wakeup || moment < wakeup->earliest) continue;
        const std::pair<Date, int> key{scheduledMoment(*wakeup), std::holds_alternative<AssistantCronJob>(schedule) ? 1 : 0};
        if (!best || key < bestKey) {
            best = std::make_pair(schedule, *wakeup);
            bestKey = key;
        }
    }
    return best;
}

void CLISession::startIdleWatchLocked()
{
    // Cancelling the previous timer first keeps a single watch running, with the full idleTimeout
    // counted from now. The callback holds a weak pointer, so a waiting timer does not keep the
    // session alive.
    if (m_idleTask) m_idleTask->cancel();
    m_idleTask = m_clock.schedule(seconds(idleTimeout), claudeTimerQueue(), [weak = weak_from_this()] {
        if (auto session = weak.lock()) session->idleCheck();
    });
}

bool CLISession::isEvictable()
{
    std::lock_guard lock(m_lock);
    if (m_sink) return false;
    if (backgroundTaskHoldLocked()) return false;
    if (scheduleHoldLocked()) return false;
    return true;
}

void CLISession::idleCheck()
{
    {
        std::lock_guard lock(m_lock);
        if (m_closed) return;
        // An open turn settles the matter first, so neither hold is evaluated, and no schedule
        // pruned, while m_sink is set.
        const bool held = m_sink || backgroundTaskHoldLocked() || scheduleHoldLocked();
        if (held) {
            // Opening a turn cancels the watch; while idle it looks again.
            if (!m_sink) startIdleWatchLocked();
            return;
        }
    }
    // The inner block has ended by now, so m_lock is released before close runs.
    close(false);
}

} // namespace tamb
