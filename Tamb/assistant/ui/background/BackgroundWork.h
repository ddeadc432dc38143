#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/Date.h"
#include "foundation/RawValues.h"

namespace tamb {

// The sub-agent labels that name no kind of their own ("general-purpose",
// "general purpose", "claude", in any case).
namespace SubagentLabel {
bool isGeneric(std::string_view label);
// What a card shows of an agent's kind: trimmed, its dashes as spaces; none
// for a kind that is missing, blank or generic.
std::optional<std::string> chip(const std::optional<std::string> &kind);
} // namespace SubagentLabel

// Work an agent runs outside (or beside) the current turn, as it reports it.

struct AssistantBackgroundProgress {
    std::optional<std::string> subagentType;
    std::optional<std::string> detail;
    std::optional<std::string> lastToolName;
    std::optional<long long> tokens;
    std::optional<long long> toolUses;
    std::optional<long long> durationMs;
    friend bool operator==(const AssistantBackgroundProgress &, const AssistantBackgroundProgress &) = default;
};

struct AssistantScheduledWakeup {
    Date earliest;
    Date until;
    std::optional<std::string> reason;
    std::optional<Date> firesAt;
    std::optional<std::string> cronJobID;
    friend bool operator==(const AssistantScheduledWakeup &, const AssistantScheduledWakeup &) = default;
};

// When a session's turns ran: the open one, and the last closed one.
struct TurnSpans {
    struct Span {
        Date start;
        Date end;
        bool contains(Date moment) const { return start <= moment && moment <= end; }
        friend bool operator==(const Span &, const Span &) = default;
    };
    std::optional<Date> openedAt;
    std::optional<Span> last;

    // The span a moment belongs to: the open turn (when it opened no later
    // than the moment), else the last closed turn when the moment lies less
    // than 60 s after its end, else nothing.
    std::optional<Span> span(Date moment) const;
    // Closes the open span at the moment (never before it opened).
    void close(Date moment);
    friend bool operator==(const TurnSpans &, const TurnSpans &) = default;
};

// A parsed five-field cron expression (minute, hour, day of month, month,
// weekday). Numbers, "*", ranges, lists and steps; no names.
struct CronSchedule {
    std::set<int> minutes, hours, days, months, weekdays;
    bool anyDay = false;
    bool anyWeekday = false;

    static std::optional<CronSchedule> parse(std::string_view text);
    static std::optional<std::set<int>> parseField(std::string_view text, int lowest, int highest);
    // The pieces of an expression as written, split at white space.
    static std::vector<std::string_view> pieces(std::string_view text);
    // Digits with an optional leading "+", as a platform integer parser reads them.
    static std::optional<int> readDecimal(std::string_view text);
    // The first whole minute after the minute holding `moment` that matches,
    // in the local time zone; nothing within 366 days.
    std::optional<Date> nextFire(Date moment) const;
    friend bool operator==(const CronSchedule &, const CronSchedule &) = default;
};

struct AssistantBackgroundTask;

struct AssistantCronJob {
    std::string id;
    std::string cron; // five fields
    std::string prompt;
    bool recurring = false;
    Date createdAt;
    std::optional<Date> lastFiredAt;

    static constexpr double recurringMaxAge = 604800;
    static constexpr double recurringLateFraction = 0.5;
    static constexpr double recurringLateCap = 1800;
    static constexpr std::string_view pillTaskPrefix = "scheduled-cron-";

    // The job's next wake-up window after `now`; nothing when the cron text
    // does not parse or the job is past its lifetime.
    std::optional<AssistantScheduledWakeup> nextWakeup(Date now) const;
    // The wake-up due at `now`: with a turn span, a fire whose window closed
    // while that turn ran is still owed.
    std::optional<AssistantScheduledWakeup> effectiveWakeup(Date now, const std::optional<TurnSpans::Span> &span) const;
    bool hasNextWakeup(Date now, const std::optional<TurnSpans::Span> &span) const
    {
        return effectiveWakeup(now, span).has_value();
    }
    // The job's row among the pill's tasks, for its wake-up `wakeup`
    // (normally its own next one): "scheduled-cron-" and the id, the first
    // line of the prompt, the fire time (else the window's earliest moment
    // plus 5 s, up to a whole minute) and the cron text as written.
    AssistantBackgroundTask pillTask(const AssistantScheduledWakeup &wakeup) const;
    friend bool operator==(const AssistantCronJob &, const AssistantCronJob &) = default;
};

// A wake-up or a cron job.
using AssistantSchedule = std::variant<AssistantScheduledWakeup, AssistantCronJob>;

// What is left of a schedule after it fired at `moment`: nothing for a
// wake-up or a one-shot job; a recurring job with `lastFiredAt` set while it
// has a wake-up left.
std::optional<AssistantSchedule> scheduleAfterFiring(const AssistantSchedule &schedule, Date moment);

// The key a pending schedule is kept and replaced under: "cron:" and the
// job's id for a cron job, "wakeup" for the (single) wake-up.
std::string scheduleID(const AssistantSchedule &schedule);

struct AssistantBackgroundTask {
    enum class Kind { Agent, Shell, Workflow, Other, Scheduled };

    std::string id;
    Kind kind = Kind::Other;
    std::string type; // the agent's own task type
    std::string description;
    AssistantBackgroundProgress progress;
    std::optional<Date> startedAt;
    std::optional<Date> firesAt;
    // A cron job's row: the job's cron expression as the agent wrote it.
    std::optional<std::string> schedule;

    // What the task is doing: the latest detail line, else its description.
    const std::string &headline() const { return progress.detail ? *progress.detail : description; }
    // Seconds since `startedAt` (fractional); none without a start.
    std::optional<double> runningTime(Date now) const;
    // A schedule row's line: "fires in 3m 5s" (or "firing…" once due),
    // after the cron text and " · " when there is one; none without a fire
    // time.
    std::optional<std::string> scheduleLine(Date now) const;

    // "local_bash" -> shell, "local_agent"/"remote_agent" -> agent,
    // "local_workflow" -> workflow, anything else -> other.
    static Kind kindForType(std::string_view type)
    {
        if (type == "local_bash") return Kind::Shell;
        if (type == "local_agent" || type == "remote_agent") return Kind::Agent;
        if (type == "local_workflow") return Kind::Workflow;
        return Kind::Other;
    }
    friend bool operator==(const AssistantBackgroundTask &, const AssistantBackgroundTask &) = default;
};

inline std::string_view rawValue(AssistantBackgroundTask::Kind kind)
{
    switch (kind) {
    case AssistantBackgroundTask::Kind::Agent: return "agent";
    case AssistantBackgroundTask::Kind::Shell: return "shell";
    case AssistantBackgroundTask::Kind::Workflow: return "workflow";
    case AssistantBackgroundTask::Kind::Other: return "other";
    case AssistantBackgroundTask::Kind::Scheduled: return "scheduled";
    }
    return "other";
}

inline std::optional<AssistantBackgroundTask::Kind> backgroundTaskKindFromRaw(std::string_view raw)
{
    using K = AssistantBackgroundTask::Kind;
    return memberForRaw({K::Agent, K::Shell, K::Workflow, K::Other, K::Scheduled}, raw);
}

// One tool task of the current turn.
struct AssistantForegroundTask {
    std::string id;
    std::optional<std::string> toolUseID;
    AssistantBackgroundTask::Kind kind = AssistantBackgroundTask::Kind::Other;
    std::string type;
    std::string description;
    friend bool operator==(const AssistantForegroundTask &, const AssistantForegroundTask &) = default;
};

// The tool tasks of the running turn, some of which the agent may send to
// the background. A new turn starts empty.
struct AssistantForegroundWork {
    std::vector<AssistantForegroundTask> tasks;
    std::set<std::string> backgrounded;

    // False, adding nothing, when the id was backgrounded or is listed.
    bool add(AssistantForegroundTask task);
    bool remove(const std::string &id);
    bool removeForToolUse(const std::string &toolUseID);
    bool removeAll(const std::set<std::string> &ids);
    bool contains(const std::string &id) const;
};

// A count of seconds as 42s, 3m 5s or 1h 2m 3s; a negative count reads 0s.
std::string elapsedText(long long seconds);

// A token count in little space: up to 999 as it is, then whole thousands
// ("1k", halves away from zero), then whole millions ("1M", "5000M").
std::string compactCount(long long count);

// What a background task reported of its progress, as its pill and its
// finished row show it: "12k tokens" while the tokens are known, then
// "1 tool" or "3 tools" while the tool uses are.
std::vector<std::string> statParts(const AssistantBackgroundProgress &progress);

} // namespace tamb
