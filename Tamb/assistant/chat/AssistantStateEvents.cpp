// The turn's event loop: each event of the stream applied to the live reply
// and the chat, in order, on the main thread.

#include <algorithm>
#include <cmath>

#include "assistant/accounts/UsageService.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/SlashCommandCatalog.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "assistant/model/StatusCaptions.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "foundation/Clock.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

using namespace chat_detail;
namespace ev = assistant_event;

namespace {
using PK = TurnPhase::Kind;

// A message without a phase matches no kind, so callers need no check of their own.
bool phaseIs(const ChatMessage &message, std::initializer_list<PK> kinds)
{
    if (!message.phase()) return false;
    return std::find(kinds.begin(), kinds.end(), message.phase()->kind) != kinds.end();
}

// "2 agents, 1 shell": per kind in a fixed order.
std::string foregroundSummary(const std::vector<AssistantForegroundTask> &tasks)
{
    using K = AssistantBackgroundTask::Kind;
    // The order of this table is the order of the words in the text, whatever the order of the
    // tasks. Each word must form its plural with a plain "s".
    const std::pair<K, const char *> words[] = {
        {K::Agent, "agent"}, {K::Shell, "shell"}, {K::Workflow, "workflow"}, {K::Other, "task"}, {K::Scheduled, "schedule"}};
    std::string text;
    for (const auto &[kind, word] : words) {
        const auto count = std::count_if(tasks.begin(), tasks.end(), [&](const auto &t) { return t.kind == kind; });
        if (!count) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(count) + " " + word + (count == 1 ? "" : "s");
    }
    return text;
}
} // namespace

// Callers fill in only the field that makes the row special; the role and the finished state are
// set here. The splice gets the task's live reply along with its separator and replaceable state,
// since the row enters the chat while that reply is still being written.
void AssistantState::insertTurnNotice(const std::shared_ptr<TurnTask> &task, ChatMessage::Init notice)
{
    notice.role = Role::Assistant;
    notice.isStreaming = false;
    spliceMessage(newMessage(std::move(notice)), task->live, task->separatorPending, task->startPhase(), task->liveMessageReplaceable);
}

// Tells whether a model reported by the turn must give way to the user's choice. Without the flag,
// reports are accepted. With it, a report passes only if its canonical ID equals the model in use:
// with A in use, a report of B is ignored, and so is one with no canonical ID.
bool AssistantState::pickOutranksReport(const std::string &reportedModel) const
{
    if (!m_choices.pickOutranksTurnReports) return false;
    const std::optional<std::string> reported = canonicalModelID(reportedModel);
    // The model the chat would run now: the picked one, else the
    // account's default.
    return !reported || *reported != modelInUse();
}

// Takes reports of two strengths. An unresolved one, from the start of a session, only fills an
// empty resolvedModel. A resolved one names the model of the reply, overwrites both fields and may
// add a row about the change.
void AssistantState::applyModelReport(const std::shared_ptr<TurnTask> &task, const std::string &id, bool resolved)
{
    if (id.starts_with("<") || pickOutranksReport(id)) return;
    if (!resolved) {
        if (!m_choices.resolvedModel) observe(m_choices.resolvedModel, std::optional(id), Field::ResolvedModel);
        return;
    }
    // Both the IDs and their labels must differ: two IDs shown under one label would give a row
    // saying that A changed to A. The first report of a chat has nothing to compare with and adds
    // no row.
    if (m_choices.lastReplyModel && *m_choices.lastReplyModel != id && availableModelLabel(*m_choices.lastReplyModel) != availableModelLabel(id)) {
        ChatMessage::Init notice;
        notice.modelChange = ModelChangeNotice{availableModelLabel(*m_choices.lastReplyModel), availableModelLabel(id), std::nullopt};
        insertTurnNotice(task, std::move(notice));
    }
    // Must follow the notice, which still reads the previous model from this field.
    observe(m_choices.lastReplyModel, std::optional(id), Field::LastReplyModel);
    observe(m_choices.resolvedModel, std::optional(id), Field::ResolvedModel);
}

void AssistantState::applyRateLimitPhase(const std::shared_ptr<TurnTask> &task, const RateLimitStatus &status)
{
    // Once a stop is under way, a late limit report must not replace the phase that shows it.
    if (m_turnState.stopping) return;
    // Only "queued" shows the wait. Other statuses end that wait if it is showing and leave the
    // rest alone, so a routine report during writing does not turn the phase back to Waiting.
    if (status.status == "queued") setPhase(TurnPhase::rateLimited(usageWindowLabel(status.limitType)), *task->live);
    else if (phaseIs(*task->live, {PK::RateLimited})) setPhase(TurnPhase::plain(PK::Waiting), *task->live);
}

void AssistantState::applyForegroundTasks(const std::shared_ptr<TurnTask> &task, std::vector<AssistantForegroundTask> tasks)
{
    // The list is kept current even during a stop; only the phase changes below are held back.
    observe(m_agentWork.foregroundWork.tasks, std::move(tasks), Field::ForegroundWork);
    if (m_turnState.stopping) return;
    const auto &current = m_agentWork.foregroundWork.tasks;
    // Several tasks are summed up by kind, so two agents and a shell read "2 agents, 1 shell". A
    // single task shows its own description, which says more than "1 agent". An empty list resets
    // only the phase that the summary had set.
    if (current.size() >= 2) setPhase(TurnPhase::runningTasks(foregroundSummary(current)), *task->live);
    else if (current.size() == 1) setPhase(TurnPhase::runningTool(current.front().description), *task->live);
    else if (phaseIs(*task->live, {PK::RunningTasks})) setPhase(TurnPhase::plain(PK::Waiting), *task->live);
}

void AssistantState::noteRunningVersion(const std::string &reported)
{
    // Two numbers at least: "2" alone says nothing of a release.
    const std::optional<CLIVersion> version = CLIVersion::read(reported);
    if (!version || version->components.size() < 2) return;
    const ProviderKind kind = providerKind();
    if (kind == ProviderKind::Claude) return;
    const AgentCLI &cli = kind == ProviderKind::Codex ? AgentCLI::codex() : AgentCLI::claude();
    // Kept in a named local because the trimmed view below points into its command; a view into a
    // temporary would dangle.
    const AgentRunner current = runner();
    const std::string_view command = trimmed(current.command, WhiteSpace::Unicode);
    // Versions are noted per command the agent runs through, and an empty or blank command goes
    // under "local". A command of "  box " is noted as "box".
    m_hub->updates().noteRunningVersion(*version, cli, command.empty() ? std::string("local") : std::string(command));
}

void AssistantState::applyEvent(const std::shared_ptr<TurnTask> &task, AssistantEvent &&event)
{
    // Events may still be queued when a turn is cancelled or has left streaming; dropping them
    // here keeps them out of a reply that is already settled.
    if (task->cancelled || task->stage != TurnTask::Stage::Streaming) return;
    ChatMessage &live = *task->live;
    // Evaluated at each use, so a change of permission mode in mid-turn shows in the next thinking
    // phase.
    const auto thinkingPhase = [this] {
        return TurnPhase::plain(effectivePermissionMode() == AssistantPermissionMode::Plan ? PK::Planning : PK::Thinking);
    };
    // The event is visited by mutable reference, so the branches can move its contents out, and it
    // must not be read afterwards. A return inside a branch leaves only the visitor. An event type
    // without a branch compiles and does nothing.
    std::visit(
        [&](auto &e) {
            using E = std::decay_t<decltype(e)>;
            // What streams in is saved as it comes (on the save's debounce),
            // so a crash or a kill keeps the reply so far with the turn.
            if constexpr (std::is_same_v<E, ev::TextDelta>) {
                live.appendText(e.text);
                // An explicit word from the stream decides whether this is the final answer.
                // Without one, text after a tool use counts as final: text, tool, text shows
                // Writing, the tool's phase, then Finishing.
                const bool final = task->lastIsFinalAnswer ? *task->lastIsFinalAnswer : task->sawToolUse;
                setPhase(TurnPhase::plain(final ? PK::Finishing : PK::Writing), live);
                if (!loading) scheduleDraftSave();
            } else if constexpr (std::is_same_v<E, ev::ThinkingDelta>) {
                // An empty delta adds no text but still proves that the model is thinking, so the
                // phase moves either way.
                if (!e.text.empty()) live.appendThinking(e.text);
                setPhase(thinkingPhase(), live);
                if (!loading) scheduleDraftSave();
            } else if constexpr (std::is_same_v<E, ev::ToolUseStarted>) {
                setPhase(TurnPhase::runningTool(e.name), live);
                // Read by the text branch, which takes text after this point for the final answer
                // unless told otherwise.
                task->sawToolUse = true;
            } else if constexpr (std::is_same_v<E, ev::ToolBlock>) {
                live.appendBlock(std::move(e.block));
                if (!loading) {
                    keepStoredFormOf(live);
                    scheduleDraftSave();
                }
            } else if constexpr (std::is_same_v<E, ev::Usage>) {
                // The counter never falls below the tokens kept on the task: with 500 kept, a
                // report of 120 still shows 500, and one of 640 shows 640.
                live.setLiveTokens(std::max(e.outputTokens, task->keptTokens));
                // Token counts show that the model is at work, which ends the waiting phases.
                // Phases that say more, such as Writing or AwaitingApproval, stay.
                if (phaseIs(live, {PK::Retrying, PK::Starting, PK::Reconnecting, PK::Waiting})) setPhase(thinkingPhase(), live);
            } else if constexpr (std::is_same_v<E, ev::ContextTokens>) {
                // Only corrects the input size of existing stats; before the first ones there is
                // nothing to correct and the report is dropped. The change is made on a copy so
                // that observe receives the old and the new value apart.
                if (m_usageReadings.lastStats) {
                    TurnStats stats = *m_usageReadings.lastStats;
                    stats.inputTokens = e.tokens;
                    observe(m_usageReadings.lastStats, std::optional(stats), Field::LastStats);
                }
            } else if constexpr (std::is_same_v<E, ev::TokenBreakdownEvent>) {
                observe(m_usageReadings.tokenBreakdown, std::optional(e.breakdown), Field::TokenBreakdown);
            } else if constexpr (std::is_same_v<E, ev::ReplyPhase>) {
                // An event without a value leaves the phase as it is but clears the stored answer,
                // so the following text is judged by tool use again.
                if (e.isFinalAnswer) setPhase(TurnPhase::plain(*e.isFinalAnswer ? PK::Finishing : PK::Writing), live);
                task->lastIsFinalAnswer = e.isFinalAnswer;
            } else if constexpr (std::is_same_v<E, ev::ResolvedModel>) {
                applyModelReport(task, e.model, true);
            } else if constexpr (std::is_same_v<E, ev::ModelRerouted>) {
                // A reroute gives its own reason, so it writes its row directly. Both model fields
                // are then set to the new model, and a later ResolvedModel with the same ID adds
                // no second row.
                ChatMessage::Init notice;
                notice.modelChange = ModelChangeNotice{availableModelLabel(e.from), availableModelLabel(e.to), e.reason};
                insertTurnNotice(task, std::move(notice));
                observe(m_choices.lastReplyModel, std::optional(e.to), Field::LastReplyModel);
                observe(m_choices.resolvedModel, std::optional(e.to), Field::ResolvedModel);
            } else if constexpr (std::is_same_v<E, ev::ForkPoint>) {
                m_backendSession.lastForkPoint = e.id;
            } else if constexpr (std::is_same_v<E, ev::BackendSession>) {
                // Saved at once instead of on the debounce: a crash in between would leave a saved
                // chat that does not know its back-end session.
                m_backendSession.backendSessionID = e.id;
                m_backendSession.conversationStarted = true;
                persistAtOnce();
            } else if constexpr (std::is_same_v<E, ev::LiveTurn>) {
                m_backendSession.liveTurnID = e.id;
                persistAtOnce();
            } else if constexpr (std::is_same_v<E, ev::SessionModel>) {
                // A session that names its model is up, so the start-up phases end here. The model
                // counts as unresolved, since no reply has come from it yet.
                if (phaseIs(live, {PK::Starting, PK::Reconnecting})) setPhase(TurnPhase::plain(PK::Waiting), live);
                applyModelReport(task, e.model, false);
            } else if constexpr (std::is_same_v<E, ev::CliVersion>) {
                noteRunningVersion(e.version);
            } else if constexpr (std::is_same_v<E, ev::ResolvedPermissionMode>) {
                adoptReportedPermissionMode(e.mode, e.replayed);
            } else if constexpr (std::is_same_v<E, ev::TurnSummary>) {
                live.setSummary(e.text);
                // A turn being stopped by the user does not ask for attention, though its summary
                // is still kept.
                if (e.needsAction && !m_turnState.stopping) setNeedsAction(true);
            } else if constexpr (std::is_same_v<E, ev::RateLimit>) {
                // The status goes to three places: this chat's reading, the shared usage record
                // under the account this turn runs on, and the phase.
                observe(m_usageReadings.rateLimit, std::optional(e.status), Field::RateLimit);
                m_usage->record(e.status, displayedModelName(), turnAccountID());
                applyRateLimitPhase(task, e.status);
            } else if constexpr (std::is_same_v<E, ev::PermissionRequest>) {
                std::vector<AssistantPermissionRequest> requests = m_cards.pendingPermissions;
                // A request the chat already shows (a card restored from disk
                // whose turn was taken up again) is replaced by the live one:
                // two cards for one request would answer it twice.
                auto shown = std::find_if(requests.begin(), requests.end(), [&](const auto &r) { return r.id == e.request.id; });
                if (shown != requests.end()) *shown = std::move(e.request);
                else requests.push_back(std::move(e.request));
                // The list is edited as a copy and handed to the setter in one piece, here and
                // when a request is cancelled.
                setPendingPermissions(std::move(requests));
                setPhase(TurnPhase::plain(PK::AwaitingApproval), *task->live);
            } else if constexpr (std::is_same_v<E, ev::QuestionRequest>) {
                setPendingQuestion(std::move(e.request));
                // Progress belongs to the question before; kept, it would be applied to the new
                // one.
                setQuestionProgress(std::nullopt);
                setPhase(TurnPhase::plain(PK::AwaitingAnswer), *task->live);
            } else if constexpr (std::is_same_v<E, ev::PermissionCancelled>) {
                std::vector<AssistantPermissionRequest> requests = m_cards.pendingPermissions;
                std::erase_if(requests, [&](const auto &r) { return r.id == e.id; });
                setPendingPermissions(std::move(requests));
                // The phase leaves AwaitingApproval only with the last card: if one of two
                // requests is cancelled, the chat still waits for the other.
                if (m_cards.pendingPermissions.empty() && phaseIs(*task->live, {PK::AwaitingApproval}))
                    setPhase(TurnPhase::plain(PK::Waiting), *task->live);
            } else if constexpr (std::is_same_v<E, ev::Retrying>) {
                setPhase(TurnPhase::retrying(e.attempt, e.of, e.reason), live);
            } else if constexpr (std::is_same_v<E, ev::Checklist>) {
                // An empty checklist removes the plan instead of leaving one without items.
                live.setPlan(e.items.empty() ? std::nullopt : std::optional(std::move(e.items)));
                if (!loading) scheduleDraftSave();
            } else if constexpr (std::is_same_v<E, ev::Notice>) {
                showNotice(e.text);
            } else if constexpr (std::is_same_v<E, ev::Compacted>) {
                const CompactSummary summary = e.summary;
                ChatMessage::Init notice;
                notice.compact = summary;
                insertTurnNotice(task, std::move(notice));
                // A failed compaction still gets its row, but the context kept its size, so the
                // stats and the task's marks are left alone.
                if (!summary.error) {
                    if (m_usageReadings.lastStats) {
                        TurnStats stats = *m_usageReadings.lastStats;
                        stats.inputTokens = summary.postTokens;
                        observe(m_usageReadings.lastStats, std::optional(stats), Field::LastStats);
                    }
                    // Both marks are for the Complete branch, which falls back on them when the
                    // turn's own stats carry no input count.
                    task->compactedThisTurn = true;
                    task->tokensAfterCompaction = summary.postTokens;
                }
                // Cleared after a failure too; the reading is empty until a new one arrives.
                observe(m_usageReadings.contextUsage, std::optional<ContextUsage>(), Field::ContextUsage);
            } else if constexpr (std::is_same_v<E, ev::Complete>) {
                // Stats are optional, but the completion below is recorded with or without them.
                if (e.stats) {
                    TurnStats stats;
                    // Measured from the creation of the live message. The clock can be set back
                    // during a turn, so a negative span becomes 0; 2.5 seconds give 2500.
                    stats.durationMs = std::llround(std::max(0.0, now().secondsSince(live.created())) * 1000.0);
                    // Zero means that no input size was reported. The size after a compaction in
                    // this turn comes next, then that of the previous stats, then 0: a report of 0
                    // after compacting to 12000 gives 12000, not the larger size from before.
                    if (e.stats->inputTokens != 0) stats.inputTokens = e.stats->inputTokens;
                    else if (task->compactedThisTurn) stats.inputTokens = task->tokensAfterCompaction;
                    else stats.inputTokens = m_usageReadings.lastStats ? m_usageReadings.lastStats->inputTokens : 0;
                    stats.outputTokens = e.stats->outputTokens;
                    stats.costUSD = e.stats->costUSD;
                    // A turn that names no context window keeps the one last known.
                    stats.contextWindow = e.stats->contextWindow ? e.stats->contextWindow
                                                                 : (m_usageReadings.lastStats ? m_usageReadings.lastStats->contextWindow : std::nullopt);
                    live.setStats(stats);
                    observe(m_usageReadings.lastStats, std::optional(stats), Field::LastStats);
                }
                // Only recorded here; nothing in this branch ends the turn or changes its stage.
                task->completion = TurnTask::Completion{e.message.role, std::move(e.message.content), std::move(e.stopReason)};
            } else if constexpr (std::is_same_v<E, ev::BackgroundTasks>) {
                applyBackgroundTaskList(std::move(e.tasks));
            } else if constexpr (std::is_same_v<E, ev::BackgroundTaskProgress>) {
                BackgroundWorkState work = m_agentWork.backgroundWork;
                work.updateProgress(e.id, e.progress, now());
                setBackgroundWork(std::move(work));
            } else if constexpr (std::is_same_v<E, ev::Scheduled>) {
                // Saved only when applying the schedules reports true, so a repeated list need not
                // cost a write.
                if (applySchedules(std::move(e.schedules))) persistAtOnce();
            } else if constexpr (std::is_same_v<E, ev::ForegroundTasks>) {
                applyForegroundTasks(task, std::move(e.tasks));
            } else if constexpr (std::is_same_v<E, ev::BackgroundTaskFinished>) {
                // Not every finished task yields a row; without one the chat is left as it is.
                if (auto row = finishedTaskRow(std::move(e.notice))) insertTurnNotice(task, std::move(*row));
            } else if constexpr (std::is_same_v<E, ev::PeerMessageEvent>) {
                // Marks a turn the agent began by itself because of a peer's message; a message
                // that hands back a task does not count. This comes before the duplicate test, so
                // a message already in the chat still sets the mark.
                if (task->kind == AssistantTurnKind::Unsolicited && !e.message.handbackTaskID) task->peerWake = true;
                // A message delivered again is recognised by its ID and gets no second row. One
                // with a missing or empty ID cannot be matched and is always added.
                if (e.message.msgID && !e.message.msgID->empty()) {
                    const bool known = std::any_of(m_messages.begin(), m_messages.end(), [&](const auto &m) {
                        return m->peerMessage() && m->peerMessage()->msgID == e.message.msgID;
                    });
                    if (known) return;
                }
                ChatMessage::Init row;
                row.peerMessage = std::move(e.message);
                insertTurnNotice(task, std::move(row));
            } else if constexpr (std::is_same_v<E, ev::WokeUp>) {
                ChatMessage::Init row;
                row.wakeup = std::move(e.notice);
                insertTurnNotice(task, std::move(row));
            } else if constexpr (std::is_same_v<E, ev::SlashCommands>) {
                // Kept with the context it belongs to: a chat whose account or
                // workspace changes stops offering another context's commands.
                m_usageReadings.reportedSlashCommandContext = slashCommandContext();
                // The catalog must be given the commands before the next line moves them out of
                // the event.
                SlashCommandCatalog::shared().record(e.commands, *m_usageReadings.reportedSlashCommandContext);
                observe(m_usageReadings.reportedSlashCommands, std::optional(std::move(e.commands)), Field::ReportedSlashCommands);
            } else if constexpr (std::is_same_v<E, ev::TaskSuggested>) {
                // A suggestion repeated under the same ID is ignored, and the one already shown
                // keeps its content and place.
                if (std::any_of(m_agentWork.taskSuggestions.begin(), m_agentWork.taskSuggestions.end(), [&](const auto &s) { return s.id == e.suggestion.id; }))
                    return;
                auto suggestions = m_agentWork.taskSuggestions;
                suggestions.push_back(std::move(e.suggestion));
                setTaskSuggestions(std::move(suggestions));
            } else if constexpr (std::is_same_v<E, ev::TaskSuggestionWithdrawn>) {
                auto suggestions = m_agentWork.taskSuggestions;
                // An unknown ID removes nothing, so withdrawing a suggestion twice does no harm.
                std::erase_if(suggestions, [&](const auto &s) { return s.id == e.id; });
                setTaskSuggestions(std::move(suggestions));
            } else if constexpr (std::is_same_v<E, ev::Requesting>) {
                // A new request means waiting, unless the current phase tells the user more or
                // needs them: Writing becomes Waiting, while AwaitingApproval and Retrying stay.
                if (!live.phase()
                    || !phaseIs(live, {PK::Retrying, PK::RunningTasks, PK::RateLimited, PK::AwaitingApproval, PK::AwaitingAnswer,
                                       PK::Compacting, PK::Stopping}))
                    setPhase(TurnPhase::plain(PK::Waiting), live);
            } else if constexpr (std::is_same_v<E, ev::Starting>) {
                // Reconnecting already includes the start of the process and says why it happens,
                // so it is not overwritten.
                if (!phaseIs(live, {PK::Reconnecting})) setPhase(TurnPhase::plain(PK::Starting), live);
            } else if constexpr (std::is_same_v<E, ev::Compacting>) {
                setPhase(TurnPhase::plain(PK::Compacting), live);
            } else if constexpr (std::is_same_v<E, ev::OutputDropped>) {
                // Once a turn for each reason: a flood of broken lines is one
                // row. Each refused request is a row of its own: the agent went
                // on without what it asked.
                if (!e.refused && !task->droppedOutputShown.insert(e.reason).second) return;
                ChatMessage::Init row;
                // A refused request never reaches the set of shown reasons, so it does not use up
                // its reason: a broken line with the same reason still gets its one row.
                row.droppedOutput = DroppedOutputNotice{e.reason, e.refused};
                insertTurnNotice(task, std::move(row));
            }
        },
        event);
}

} // namespace tamb
