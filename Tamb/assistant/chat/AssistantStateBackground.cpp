// Background work, schedules, foreground tools and task suggestions as a
// chat keeps them: rows and captions for the pill, requests to the agent,
// and clearing when the back-end is gone.

#include <algorithm>
#include <cmath>
#include <iterator>

#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "assistant/chat/ChatListUpkeep.h"
#include "foundation/ShortTime.h"

namespace tamb {

using namespace chat_detail;

namespace {

using Kind = AssistantBackgroundTask::Kind;
// Counts are gathered in this order, so it also fixes the order of words in the summary and of
// entries in kindSignature. A kind left out of this list would be counted nowhere.
constexpr Kind kindOrder[] = {Kind::Agent, Kind::Shell, Kind::Workflow, Kind::Other, Kind::Scheduled};

std::string_view kindWord(Kind kind)
{
    switch (kind) {
    case Kind::Agent: return "agent";
    case Kind::Shell: return "shell";
    case Kind::Workflow: return "workflow";
    case Kind::Other: return "task";
    case Kind::Scheduled: return "scheduled task";
    }
    // The switch has no default, so a value outside the enumerators falls through to the same word
    // as Other.
    return "task";
}

// Makes one pass over the tasks per kind and leaves out kinds with no tasks. Shell, agent, shell
// gives {Agent, 1}, {Shell, 2}: the order comes from kindOrder, not from the input.
template<class Task> std::vector<std::pair<Kind, int>> countKinds(const std::vector<Task> &tasks)
{
    std::vector<std::pair<Kind, int>> counts;
    for (Kind kind : kindOrder) {
        const int count = int(std::count_if(tasks.begin(), tasks.end(), [kind](const Task &t) { return t.kind == kind; }));
        if (count > 0) counts.emplace_back(kind, count);
    }
    return counts;
}

// When a wake-up without a fire time will fire: 5 s after its earliest
// moment, on the next whole minute.
Date wakeupFireTime(const AssistantScheduledWakeup &wakeup)
{
    if (wakeup.firesAt) return *wakeup.firesAt;
    // With an earliest moment of 100 s, 105 / 60 rounds up to 2 and the result is 120 s. With 115
    // s the sum is exactly 120 and stays there, since ceil leaves a whole minute alone.
    const double unix = wakeup.earliest.unixTime() + 5;
    return Date::fromUnix(std::ceil(unix / 60) * 60);
}

} // namespace

std::vector<std::pair<Kind, int>> backgroundTaskKindCounts(const std::vector<AssistantBackgroundTask> &tasks) { return countKinds(tasks); }

std::optional<std::string> earliestFireTimeText(const std::vector<AssistantBackgroundTask> &tasks)
{
    // Tasks without a fire time are passed over. If none has one, the result is nullopt rather
    // than an empty text, and callers use that to drop the phrase altogether.
    std::optional<Date> earliest;
    for (const AssistantBackgroundTask &task : tasks)
        if (task.firesAt && (!earliest || *task.firesAt < *earliest)) earliest = task.firesAt;
    if (!earliest) return std::nullopt;
    return shortTimeText(earliest->unixTime());
}

// Builds a noun phrase that closeWarning sets after "This chat has". Rows of other kinds are
// filtered out first, so their fire times affect neither the count nor the time. The result is
// nullopt when no scheduled row carries a fire time, even if there are such rows.
std::optional<std::string> scheduledWorkPhrase(const std::vector<AssistantBackgroundTask> &tasks)
{
    std::vector<AssistantBackgroundTask> rows;
    std::copy_if(tasks.begin(), tasks.end(), std::back_inserter(rows), [](const auto &t) { return t.kind == Kind::Scheduled; });
    const std::optional<std::string> time = earliestFireTimeText(rows);
    if (!time) return std::nullopt;
    const size_t count = rows.size();
    // This is the id that scheduleTasks gives a wake-up row; the two strings must stay equal, or
    // wake-ups would be worded as ordinary scheduled tasks.
    const bool wakeup = std::any_of(rows.begin(), rows.end(), [](const auto &t) { return t.id == "scheduled-wakeup"; });
    if (wakeup) {
        if (count == 1) return "a wake-up scheduled for " + *time;
        if (count == 2) return "a wake-up and a scheduled task, the next at " + *time;
        // The wake-up is itself one of the rows, so it is taken off the count: three rows read "a
        // wake-up and 2 scheduled tasks".
        return "a wake-up and " + std::to_string(count - 1) + " scheduled tasks, the next at " + *time;
    }
    if (count == 1) return "a scheduled task at " + *time;
    return std::to_string(count) + " scheduled tasks, the next at " + *time;
}

// Joins the counts in the order given: {Agent, 1}, {Shell, 2} becomes "1 agent, 2 shells". The
// plural is a plain "s" on the end, so each word in kindWord has to form its plural that way. No
// counts give an empty string.
std::string backgroundTaskSummary(const std::vector<std::pair<Kind, int>> &counts)
{
    std::string summary;
    for (const auto &[kind, count] : counts) {
        if (!summary.empty()) summary += ", ";
        summary += std::to_string(count) + " " + std::string(kindWord(kind)) + (count == 1 ? "" : "s");
    }
    return summary;
}

// --- The background-work record ------------------------------------------------------------

bool BackgroundWorkState::apply(std::vector<AssistantBackgroundTask> reported, Date now)
{
    // The sizes are compared first because std::equal walks the second list only by the length of
    // the first. Position matters, so the same tasks in another order count as a change. A report
    // that matches in id, type and description leaves the whole record as it was, justEnded
    // included.
    const bool same = reported.size() == tasks.size() &&
                      std::equal(reported.begin(), reported.end(), tasks.begin(), [](const auto &a, const auto &b) {
                          return a.id == b.id && a.type == b.type && a.description == b.description;
                      });
    if (same) return false;
    // Two empty lists have already returned as the same, so tasks holds at least one entry here.
    // The old list is kept only when the last work ends; a report that still has tasks clears it.
    if (reported.empty()) justEnded = tasks;
    else justEnded.clear();
    // The ids of the new report decide what survives. Tasks that are gone must be retired before
    // the old list is replaced below.
    std::set<std::string> ids;
    for (const AssistantBackgroundTask &task : reported) ids.insert(task.id);
    for (const AssistantBackgroundTask &task : tasks)
        if (!ids.contains(task.id)) retire(task);
    // Side records are dropped along with their tasks, so a later task that reuses an id starts
    // without old progress, start time or stopping mark.
    std::erase_if(progress, [&](const auto &entry) { return !ids.contains(entry.first); });
    std::erase_if(starts, [&](const auto &entry) { return !ids.contains(entry.first); });
    std::erase_if(stopping, [&](const std::string &id) { return !ids.contains(id); });
    for (AssistantBackgroundTask &task : reported) {
        // Progress is kept by id outside the list, because the replacement list would otherwise
        // lose it. This also picks up progress that arrived before the task was first listed.
        if (const auto found = progress.find(task.id); found != progress.end()) task.progress = found->second;
        Date start = now;
        // A start already on record wins over the reported one, and the current time is the last
        // resort. A task first seen at 100 s without a start therefore still shows 100 s when it
        // is reported again at 160 s.
        if (const auto found = starts.find(task.id); found != starts.end()) start = found->second;
        else if (task.startedAt) start = *task.startedAt;
        starts[task.id] = start;
        task.startedAt = start;
    }
    tasks = std::move(reported);
    return true;
}

void BackgroundWorkState::retire(const AssistantBackgroundTask &task)
{
    // An id retired before keeps its place in the order and only has its record replaced. Pushing
    // it again would leave a duplicate in retiredOrder, and trimming the first copy would erase
    // the record too early.
    if (!retired.contains(task.id)) retiredOrder.push_back(task.id);
    retired[task.id] = task;
    // The oldest ids go first, from the map and the order list together, so both keep holding the
    // same ids.
    while (retiredOrder.size() > retiredLimit) {
        retired.erase(retiredOrder.front());
        retiredOrder.erase(retiredOrder.begin());
    }
}

void BackgroundWorkState::updateProgress(const std::string &id, const AssistantBackgroundProgress &update, Date now)
{
    // The subscript creates an entry even for an id that is not in the list. It waits there for
    // apply, which attaches it if the next changed report names the task and erases it otherwise.
    AssistantBackgroundProgress &stored = progress[id];
    // Only fields that the update carries are written, so a partial update leaves earlier values
    // standing.
    if (update.subagentType) stored.subagentType = update.subagentType;
    if (update.detail) stored.detail = update.detail;
    if (update.lastToolName) stored.lastToolName = update.lastToolName;
    if (update.tokens) stored.tokens = update.tokens;
    if (update.toolUses) stored.toolUses = update.toolUses;
    if (update.durationMs) {
        stored.durationMs = update.durationMs;
        // A start only ever moves earlier, and only by more than a second.
        const Date derived = now.addingSeconds(-double(*update.durationMs) / 1000);
        // At 1000 s, a duration of 90000 ms gives a start of 910 s. A known start of 950 s moves
        // back to 910 s, while one of 910.5 s stays, which keeps small differences between updates
        // from shifting the shown time.
        const auto known = starts.find(id);
        if (known == starts.end() || derived < known->second.addingSeconds(-1)) starts[id] = derived;
    }
    // The list holds its own copies of progress and start, so the matching task is brought up to
    // date as well. An id that is not listed changes just the side records.
    for (AssistantBackgroundTask &task : tasks) {
        if (task.id != id) continue;
        task.progress = stored;
        const auto start = starts.find(id);
        task.startedAt = start == starts.end() ? std::nullopt : std::optional<Date>(start->second);
        break;
    }
}

void BackgroundWorkState::markStopping(const std::string &id)
{
    // A mark is accepted only for a listed task. apply later erases it when a changed report no
    // longer names that task.
    if (std::any_of(tasks.begin(), tasks.end(), [&](const auto &t) { return t.id == id; })) stopping.insert(id);
}

// Writes each kind's raw value followed by its count, joined with commas. Replacing one task by
// another of the same kind leaves the text unchanged; backgroundPillKey builds on that.
std::string BackgroundWorkState::kindSignature() const
{
    std::string signature;
    for (const auto &[kind, count] : backgroundTaskKindCounts(tasks)) {
        if (!signature.empty()) signature += ",";
        signature += std::string(rawValue(kind)) + std::to_string(count);
    }
    return signature;
}

// Unlike kindSignature, this changes when one task replaces another or when the order changes,
// because it lists the ids as they stand.
std::string BackgroundWorkState::idSignature() const
{
    std::string signature;
    for (const AssistantBackgroundTask &task : tasks) {
        if (!signature.empty()) signature += ",";
        signature += task.id;
    }
    return signature;
}

const std::vector<AssistantBackgroundTask> &AssistantState::justEndedTasks() const
{
    // Ended schedules take precedence over ended background tasks. Both can be filled after
    // clearBackgroundWork, and then the schedules are the ones returned.
    return m_agentWork.scheduledJustEnded.empty() ? m_agentWork.backgroundWork.justEnded : m_agentWork.scheduledJustEnded;
}

// --- Schedules ---------------------------------------------------------------------------

std::vector<AssistantBackgroundTask> AssistantState::scheduleTasks() const
{
    std::vector<AssistantBackgroundTask> rows;
    for (const auto &[schedule, wakeup] : dueSchedules()) {
        // A cron job builds its own row; the other kind of schedule gets one made by hand below.
        if (const auto *job = std::get_if<AssistantCronJob>(&schedule)) {
            rows.push_back(job->pillTask(wakeup));
            continue;
        }
        AssistantBackgroundTask row;
        row.id = "scheduled-wakeup";
        row.kind = Kind::Scheduled;
        row.type = "scheduled_wakeup";
        // The fire time has to be set before the description, which dereferences it. Both
        // therefore show the same moment, including the rounding for a wake-up without an exact
        // time.
        row.firesAt = wakeupFireTime(wakeup);
        row.description = "Wake-up at " + shortTimeText(row.firesAt->unixTime());
        rows.push_back(std::move(row));
    }
    // backgroundPillKey reads the front row as the next to fire, so the rows must be sorted before
    // they are returned.
    sortByNextFire(rows);
    return rows;
}

// The checks run from a turn in progress, through background tasks and schedules, to an unread
// reply, and the first that applies gives the whole text. A chat that is responding while tasks
// run mentions only the turn. Nullopt means there is nothing to warn about.
std::optional<std::string> AssistantState::closeWarning() const
{
    if (isResponding()) {
        if (!pendingPermissions().empty() || pendingQuestion())
            return "This chat is waiting on your answer. Closing the tab ends the turn; the conversation \u2014 and the card \u2014 come "
                   "back from Recent.";
        return "This chat is still working. Closing the tab stops the turn; the conversation stays in Recent.";
    }
    if (const size_t running = backgroundWork().tasks.size(); running > 0) {
        const std::string noun = running == 1 ? "a background task" : std::to_string(running) + " background tasks";
        return "This chat is still running " + noun + ". Closing the tab stops " + (running == 1 ? "it" : "them") +
               "; the conversation stays in Recent.";
    }
    const std::vector<AssistantBackgroundTask> scheduled = scheduleTasks();
    // The pronoun counts all rows from scheduleTasks, while the phrase counts those of the
    // scheduled kind.
    if (const std::optional<std::string> phrase = scheduledWorkPhrase(scheduled))
        return "This chat has " + *phrase + ". Closing the tab cancels " + (scheduled.size() == 1 ? "it" : "them") +
               "; the conversation stays in Recent.";
    if (wantsAttention()) return "This chat has a reply you haven\u2019t read yet. Closing the tab moves the conversation to Recent.";
    return std::nullopt;
}

// Combines the kinds and counts of the running tasks with the time of the first schedule. It uses
// the displayed time text, so a shift that does not alter that text leaves the key alone.
std::string AssistantState::backgroundPillKey() const
{
    std::string key = m_agentWork.backgroundWork.kindSignature();
    const std::vector<AssistantBackgroundTask> rows = scheduleTasks();
    if (!rows.empty() && rows.front().firesAt) key += "|wakeup " + shortTimeText(rows.front().firesAt->unixTime());
    return key;
}

bool AssistantState::applySchedules(std::vector<AssistantSchedule> schedules)
{
    if (schedules == m_agentWork.schedules) return false;
    // The old rows have to be built before observe replaces the schedules, since scheduleTasks
    // works from the current state.
    std::vector<AssistantBackgroundTask> previousRows = scheduleTasks();
    observe(m_agentWork.schedules, std::move(schedules), Field::Schedules);
    // The old rows count as just ended only when no schedule and no background task is left. In
    // every other case the earlier record is cleared, so justEndedTasks does not report stale
    // schedules.
    if (scheduleTasks().empty() && m_agentWork.backgroundWork.tasks.empty())
        observe(m_agentWork.scheduledJustEnded, std::move(previousRows), Field::ScheduledJustEnded);
    else
        observe(m_agentWork.scheduledJustEnded, {}, Field::ScheduledJustEnded);
    return true;
}

void AssistantState::clearBackgroundWork()
{
    cancelDeliveryWatches();
    // Starting from a new record drops progress, starts, stopping marks and retired tasks in one
    // go; just the list that was running is carried over as justEnded.
    BackgroundWorkState cleared;
    cleared.justEnded = m_agentWork.backgroundWork.tasks;
    setBackgroundWork(std::move(cleared));
    m_agentWork.userActedTasks.clear();
    // This comes after the background tasks are cleared, because applySchedules fills its
    // just-ended rows only when that list is empty too.
    applySchedules({});
}

// --- Stopping and backgrounding ------------------------------------------------------------

void AssistantState::stopBackgroundTask(const std::string &id)
{
    const auto &tasks = m_agentWork.backgroundWork.tasks;
    if (std::none_of(tasks.begin(), tasks.end(), [&](const auto &t) { return t.id == id; })) return;
    auto chosen = provider();
    if (!chosen) return;
    // The change is made on a copy and handed to setBackgroundWork rather than written into the
    // state directly.
    BackgroundWorkState work = m_agentWork.backgroundWork;
    work.markStopping(id);
    setBackgroundWork(std::move(work));
    // Remembering the id lets finishedTaskRow add a row when the finish notice comes in. Without
    // it that notice would be dropped.
    m_agentWork.userActedTasks.insert(id);
    // The agent's next task report removes the task; the answer is not needed.
    chosen->stopTask(conversationID, id, [](bool) {});
}

bool AssistantState::applyBackgroundTaskList(std::vector<AssistantBackgroundTask> tasks)
{
    BackgroundWorkState work = m_agentWork.backgroundWork;
    // An unchanged report stops here, so repeated reports cause neither an update nor a save.
    if (!work.apply(std::move(tasks), now())) return false;
    setBackgroundWork(std::move(work));
    persistAtOnce();
    return true;
}

std::optional<ChatMessage::Init> AssistantState::finishedTaskRow(BackgroundTaskNotice notice)
{
    // The erase both tests and uses up the mark: a task the user did not act on gets no row, and a
    // second notice for the same task gets none either.
    if (!m_agentWork.userActedTasks.erase(notice.taskID)) return std::nullopt;
    auto known = std::find_if(m_agentWork.backgroundWork.tasks.begin(), m_agentWork.backgroundWork.tasks.end(),
                              [&](const auto &t) { return t.id == notice.taskID; });
    // The task may already have left the list, for instance when a task report came earlier in the
    // same batch. The notice then keeps the kind, detail and duration it arrived with.
    if (known != m_agentWork.backgroundWork.tasks.end()) {
        notice.kind = known->kind;
        notice.detail = known->progress.detail ? known->progress.detail : std::optional(known->description);
        // A task started 2.5 s ago gives 2500 ms. The lower bound turns a start that lies after
        // the current time into 0 instead of a negative duration.
        if (!notice.durationMs && known->startedAt)
            notice.durationMs = std::llround(std::max(0.0, now().secondsSince(*known->startedAt)) * 1000.0);
    }
    ChatMessage::Init row;
    row.backgroundTask = std::move(notice);
    return row;
}

void AssistantState::applyReport(std::vector<AssistantEvent> report)
{
    // Events are handled in their order, which matters because a task list can remove the very
    // task that a later notice looks up. Other kinds of event are ignored here.
    for (AssistantEvent &said : report) {
        if (auto *tasks = std::get_if<assistant_event::BackgroundTasks>(&said)) {
            applyBackgroundTaskList(std::move(tasks->tasks));
        } else if (auto *finished = std::get_if<assistant_event::BackgroundTaskFinished>(&said)) {
            std::optional<ChatMessage::Init> row = finishedTaskRow(std::move(finished->notice));
            if (!row) continue;
            row->role = Role::Assistant;
            row->isStreaming = false;
            appendMessage(newMessage(std::move(*row)));
            persistAtOnce();
        }
    }
}

bool AssistantState::isRunningForegroundTool(const std::string &toolUseID) const
{
    // Foreground tasks count as running only during a turn, so entries left in the list after it
    // do not match.
    if (!m_turnState.isResponding) return false;
    const auto &tasks = m_agentWork.foregroundWork.tasks;
    return std::any_of(tasks.begin(), tasks.end(), [&](const auto &t) { return t.toolUseID == toolUseID; });
}

bool AssistantState::backgroundRunningTasks(const std::optional<std::string> &toolUseID)
{
    // True means that a request was sent, not that it succeeded: the provider's answer is ignored.
    if (providerKind() != ProviderKind::ClaudeCodeStreaming || !m_turnState.isResponding || m_agentWork.foregroundWork.tasks.empty()) return false;
    auto chosen = provider();
    if (!chosen) return false;
    // Without a tool-use id every foreground task is marked as acted on, so each can get a row
    // when it finishes in the background.
    for (const auto &task : m_agentWork.foregroundWork.tasks)
        if (!toolUseID || task.toolUseID == toolUseID) m_agentWork.userActedTasks.insert(task.id);
    chosen->backgroundTasks(conversationID, toolUseID, [](bool) {});
    return true;
}

void AssistantState::stopForegroundTask(const std::string &toolUseID)
{
    const auto &tasks = m_agentWork.foregroundWork.tasks;
    const auto found = std::find_if(tasks.begin(), tasks.end(), [&](const auto &t) { return t.toolUseID == toolUseID; });
    if (found == tasks.end()) return;
    auto chosen = provider();
    if (!chosen) return;
    // The caller knows the tool-use id, but the provider is asked to stop by task id, hence the
    // lookup above.
    chosen->stopTask(conversationID, found->id, [](bool) {});
}

// --- Task suggestions -------------------------------------------------------------------------

std::optional<std::pair<AssistantTaskSuggestion, int>> AssistantState::shownTaskSuggestion() const
{
    if (m_agentWork.taskSuggestions.empty()) return std::nullopt;
    // The index is returned with the suggestion so that stepTaskSuggestion can move from it. When
    // the remembered id is no longer in the list, the first suggestion stands in at index 0.
    for (size_t i = 0; i < m_agentWork.taskSuggestions.size(); ++i)
        if (m_agentWork.taskSuggestions[i].id == m_agentWork.shownTaskSuggestionID) return std::pair(m_agentWork.taskSuggestions[i], int(i));
    return std::pair(m_agentWork.taskSuggestions.front(), 0);
}

void AssistantState::stepTaskSuggestion(int delta)
{
    const auto shown = shownTaskSuggestion();
    const int count = int(m_agentWork.taskSuggestions.size());
    if (!shown || count < 2) return;
    // In C++ the remainder of a negative number is negative, so the count is added before the
    // second remainder. With three suggestions, stepping -1 from index 0 gives -1, then 2, the
    // last one.
    const int index = ((shown->second + delta) % count + count) % count;
    setShownTaskSuggestionID(m_agentWork.taskSuggestions[size_t(index)].id);
    flushDraftSave();
}

void AssistantState::setTaskSuggestionsFolded(bool folded)
{
    // all_of is true for an empty list, so having no suggestions returns here as well as having
    // them all in the wanted state.
    if (std::all_of(m_agentWork.taskSuggestions.begin(), m_agentWork.taskSuggestions.end(), [&](const auto &s) { return s.folded == folded; })) return;
    std::vector<AssistantTaskSuggestion> suggestions = m_agentWork.taskSuggestions;
    for (auto &suggestion : suggestions) suggestion.folded = folded;
    setTaskSuggestions(std::move(suggestions));
}

void AssistantState::dismissTaskSuggestion(const std::string &id)
{
    std::vector<AssistantTaskSuggestion> suggestions = m_agentWork.taskSuggestions;
    // If the shown suggestion is the one removed, shownTaskSuggestion falls back to the first that
    // remains.
    std::erase_if(suggestions, [&](const auto &s) { return s.id == id; });
    setTaskSuggestions(std::move(suggestions));
}

void AssistantState::setTaskWorktree(bool enabled)
{
    // The choice is kept in the hub rather than in this chat, so it is compared and set there.
    if (m_hub->taskWorktree() == enabled) return;
    m_hub->setTaskWorktree(enabled);
    persistAtOnce();
}

} // namespace tamb
