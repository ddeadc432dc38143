#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/Date.h"

namespace tamb {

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

struct AssistantCronJob {
    std::string id;
    std::string cron; // five fields
    std::string prompt;
    bool recurring = false;
    Date createdAt;
    std::optional<Date> lastFiredAt;
    friend bool operator==(const AssistantCronJob &, const AssistantCronJob &) = default;
};

// A wake-up or a cron job.
using AssistantSchedule = std::variant<AssistantScheduledWakeup, AssistantCronJob>;

struct AssistantBackgroundTask {
    enum class Kind { Agent, Shell, Workflow, Other, Scheduled };

    std::string id;
    Kind kind = Kind::Other;
    std::string type; // the agent's own task type
    std::string description;
    AssistantBackgroundProgress progress;
    std::optional<Date> startedAt;
    std::optional<Date> firesAt;
    std::optional<AssistantSchedule> schedule;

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
    for (K kind : {K::Agent, K::Shell, K::Workflow, K::Other, K::Scheduled})
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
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

} // namespace tamb
