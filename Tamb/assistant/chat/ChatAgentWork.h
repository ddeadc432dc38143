#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assistant/model/TranscriptNotices.h"
#include "assistant/ui/background/BackgroundWork.h"
#include "foundation/Date.h"

namespace tamb {

// The agent's background work as the chat keeps it.
struct BackgroundWorkState {
    static constexpr size_t retiredLimit = 16;

    // The live tasks, in the order of the latest report.
    std::vector<AssistantBackgroundTask> tasks;
    // Progress per id, kept also for a task not listed yet.
    std::map<std::string, AssistantBackgroundProgress> progress;
    // The start of each task; after a merge exactly the live ids.
    std::map<std::string, Date> starts;
    std::set<std::string> stopping;
    // The tasks that just ended with the work, for the pill's "ended" state.
    std::vector<AssistantBackgroundTask> justEnded;
    // The last record of each task that left the list, oldest first in
    // retiredOrder; at most retiredLimit.
    std::map<std::string, AssistantBackgroundTask> retired;
    std::vector<std::string> retiredOrder;

    // Merges a report of the live tasks (taken at `now`); false, with
    // nothing changed, when it lists the same ids, types and
    // descriptions in the same order.
    bool apply(std::vector<AssistantBackgroundTask> reported, Date now);
    void retire(const AssistantBackgroundTask &task);
    void updateProgress(const std::string &id, const AssistantBackgroundProgress &update, Date now);
    // Marks a live task as asked to stop; an id no live task has
    // changes nothing. The mark goes with the next report without it.
    void markStopping(const std::string &id);
    // Each kind that has live tasks, in kind order, with its count:
    // "agent2,shell1"; empty without tasks.
    std::string kindSignature() const;
    // The live ids in list order, joined by ",".
    std::string idSignature() const;
    friend bool operator==(const BackgroundWorkState &, const BackgroundWorkState &) = default;
};

// What a chat knows of the agent's work beside its turn: the background
// tasks and their progress, the agent's schedules and the scheduled rows
// that just ended, the tool tasks running in the foreground, the task
// suggestions with the one shown, and the tasks the user acted on (whose end
// gets a transcript row).
struct ChatAgentWork {
    BackgroundWorkState backgroundWork;
    std::vector<AssistantSchedule> schedules;
    std::vector<AssistantBackgroundTask> scheduledJustEnded;
    AssistantForegroundWork foregroundWork;
    std::vector<AssistantTaskSuggestion> taskSuggestions;
    std::optional<std::string> shownTaskSuggestionID;
    std::set<std::string> userActedTasks;
};

} // namespace tamb
