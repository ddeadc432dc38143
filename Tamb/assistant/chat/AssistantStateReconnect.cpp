// A restored chat meets what its back-end still holds after a restart: the
// agent process the session keeper carried over may own background tasks
// and schedules, may be in the middle of a turn, and may wait for the answer
// to a card the chat shows restored.

#include <algorithm>

#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "assistant/model/AssistantLog.h"
#include "assistant/model/StatusCaptions.h"
#include "foundation/Dispatch.h"

namespace tamb {

using namespace chat_detail;

namespace {

// Ends up on the last reply, or on a message of its own, through markTurnStoppedByRestart when the
// provider has no turn to give back.
constexpr const char *kStoppedByRestart = "The turn stopped: Tamb restarted while it was running.";

// The stored schedules that still have a fire ahead of now, in their order.
std::vector<AssistantSchedule> liveSchedules(const std::vector<AssistantSchedule> &stored, const std::function<Date()> &now)
{
    // The result may be empty, and restoreBackgroundWork counts that as no schedules at all.
    std::vector<AssistantSchedule> kept;
    for (const AssistantSchedule &schedule : stored) {
        const Date moment = now();
        // What is not a wakeup is read as a cron job by std::get, which throws for another
        // alternative, so a new kind of schedule needs its own branch here.
        if (const auto *wakeup = std::get_if<AssistantScheduledWakeup>(&schedule)) {
            // The comparison is strict: a wakeup whose until is 10:00:00 is kept at 09:59:59 and
            // dropped at 10:00:00.
            if (moment < wakeup->until) kept.push_back(schedule);
        } else if (std::get<AssistantCronJob>(schedule).nextWakeup(moment)) {
            kept.push_back(schedule);
        }
    }
    return kept;
}

} // namespace

// Builds the description of the back-end session from the fields restoreSessionIdentity filled in,
// so it has to run after it. Without a non-empty session id there is nothing to go back to, and
// restoreBackgroundWork then adopts without restoring a session first.
std::optional<RestoredBackendSession> AssistantState::restoredBackendSession() const
{
    if (!m_backendSession.backendSessionID || m_backendSession.backendSessionID->empty()) return std::nullopt;
    RestoredBackendSession session;
    session.backendSessionID = *m_backendSession.backendSessionID;
    // An empty turn id counts as none, so the provider does not receive a blank id as if a turn
    // were running.
    if (m_backendSession.liveTurnID && !m_backendSession.liveTurnID->empty()) session.turnID = m_backendSession.liveTurnID;
    session.storeDir = m_backendSession.sessionStoreDir;
    // The runner the session was started with wins. The account's command, or an empty one, is
    // used only when no runner is known.
    session.runner = m_backendSession.sessionRunner ? *m_backendSession.sessionRunner : AgentRunner{account().command.value_or(std::string())};
    return session;
}

// Chains the steps after a restart, each started from the answer to the one before: restore the
// session if there is one, adopt tasks and schedules, resume or release the turn, re-attach the
// cards. Only the filtering and the early returns happen during the call; the rest runs from the
// hub's queue.
void AssistantState::restoreBackgroundWork(const PersistedAssistantSession &record)
{
    std::vector<AssistantBackgroundTask> tasks = record.backgroundTasks.value_or(std::vector<AssistantBackgroundTask>{});
    std::set<std::string> acted;
    if (record.userActedTasks) acted.insert(record.userActedTasks->begin(), record.userActedTasks->end());
    std::vector<AssistantSchedule> stored;
    // A stored list wins even when it is empty; the single wakeup is read only when the record has
    // no list.
    if (record.schedules) stored = *record.schedules;
    else if (record.scheduledWakeup) stored = {AssistantSchedule(*record.scheduledWakeup)};
    std::vector<AssistantSchedule> schedules = liveSchedules(stored, [this] { return now(); });

    if (!record.started && !record.inFlightTurn && tasks.empty() && acted.empty() && schedules.empty()) return;
    std::shared_ptr<AssistantProvider> chosen = provider();
    if (!chosen) return;
    const std::optional<RestoredBackendSession> session = restoredBackendSession();
    // Read from the chat and not from the record, because restoreSessionIdentity may have put this
    // copy under a fresh conversation. The later steps compare against this value to notice a
    // switch.
    const std::string conversation = conversationID;
    // Weak, so a chat closed before the queue gets here is not kept alive by its own restore.
    std::weak_ptr<AssistantState> weak = weak_from_this();
    // The model the agent reported before the restart. A process that
    // survived it does not report it again (its session began in the
    // previous instance), so the chat keeps it; a new process reports its
    // own on its first turn.
    const std::optional<std::string> reportedModel = record.model;
    const std::string chosenAtRestore = m_choices.chosenModel;

    // Everything after the restore's return: the chat is whole by then, and
    // a user's action in between is caught by the guards below.
    m_hub->queue().async([weak, chosen, session, conversation, tasks = std::move(tasks), schedules = std::move(schedules),
                          acted = std::move(acted), reportedModel, chosenAtRestore]() mutable {
        auto adopt = [weak, chosen, conversation, tasks = std::move(tasks), schedules = std::move(schedules),
                      acted = std::move(acted), reportedModel, chosenAtRestore]() mutable {
            chosen->adoptBackgroundWork(conversation, tasks, schedules, [weak, chosen, conversation, tasks, schedules, acted,
                                                                         reportedModel, chosenAtRestore](bool adopted) mutable {
                const std::shared_ptr<AssistantState> chat = weak.lock();
                // A chat that is gone or shows another conversation stops the whole chain here,
                // the turn and the cards included.
                if (!chat || chat->conversationID != conversation) return;
                // Unless a turn reported a model meanwhile, or the user
                // chose another one.
                if (adopted && reportedModel && !chat->m_choices.resolvedModel && chat->m_choices.chosenModel == chosenAtRestore)
                    chat->observe(chat->m_choices.resolvedModel, reportedModel, Field::ResolvedModel);
                // Without adoption nothing is written, so the work restore() cleared stays
                // cleared. The chain goes on to the interrupted turn either way.
                if (adopted) {
                    BackgroundWorkState work = chat->m_agentWork.backgroundWork;
                    work.apply(tasks, chat->now());
                    chat->setBackgroundWork(std::move(work));
                    chat->applySchedules(schedules);
                    chat->m_agentWork.userActedTasks = std::move(acted);
                    if (!chat->loading && chat->m_links.onPersist) chat->m_links.onPersist();
                }
                if (!tasks.empty())
                    assistantLog("restored " + std::to_string(tasks.size()) + " background task(s) from disk \xE2\x80\x94 " +
                                 (adopted ? "the process survived with them" : "no process left to speak for them, dropping"));
                if (!schedules.empty())
                    assistantLog("restored " + std::to_string(schedules.size()) + " scheduled fire(s) from disk \xE2\x80\x94 " +
                                 (adopted ? "the process survived with them" : "no process left to fire them, dropping"));
                // From here on the task keeps the chat alive to its last step.
                chat->resumeInterruptedTurn([chat](bool resumed) {
                    // A resumed turn arms the watches from its own end steps.
                    if (resumed) return;
                    // Reached also when the user had already begun a turn, since
                    // resumeInterruptedTurn answers false for that too.
                    chat->armExpectation();
                    chat->armDroppedReplyWatch();
                });
            });
        };
        // Adoption runs as the answer to restoreSession, so the provider is asked about tasks only
        // after it has dealt with the session that owns them.
        if (session) chosen->restoreSession(conversation, *session, std::move(adopt));
        else adopt();
    });
}

// Settles the turn the restart cut off. With no saved turn the provider releases what it holds;
// with one it either delivers the turn, which is started again here, or has none, and the chat is
// marked as stopped. done gets true only after a delivered turn was met in the same conversation
// and the card walk has ended.
void AssistantState::resumeInterruptedTurn(std::function<void(bool)> done)
{
    // A turn the user began in the meantime takes precedence, and the provider is not asked for
    // the old one.
    if (m_turnState.isResponding || m_turn) return done(false);
    std::shared_ptr<AssistantProvider> chosen = provider();
    if (!chosen) return done(false);
    auto self = shared_from_this();
    const std::string conversation = conversationID;
    if (!m_backendSession.savedTurn) {
        chosen->releaseHeldTurn(conversation, [self, done = std::move(done)] {
            self->m_backendSession.savedTurn.reset();
            self->m_backendSession.liveTurnID.reset();
            done(false);
        });
        return;
    }
    chosen->resumeTurn(conversation, [self, chosen, conversation, done = std::move(done)](std::optional<DeliveredTurn> turn) {
        if (!turn) {
            // The saved ids go first, because markTurnStoppedByRestart can ask for a save.
            self->m_backendSession.savedTurn.reset();
            self->m_backendSession.liveTurnID.reset();
            self->markTurnStoppedByRestart();
            return done(false);
        }
        if (self->conversationID != conversation) {
            // The user switched conversations meanwhile: nobody reads this turn.
            if (turn->events) turn->events->cancel();
            return done(false);
        }
        // The stream and its account are put in place before startTurn, whose arguments carry only
        // the provider and the kind. If another turn began while the answer was on its way, that
        // one stays and the delivered stream is cancelled.
        if (!self->m_turn) {
            self->m_turnState.deliveredStream = turn->events;
            self->m_turnState.deliveredAccountID = turn->accountID;
            self->startTurn(chosen, turn->kind, std::nullopt);
        } else if (turn->events) {
            turn->events->cancel();
        }
        // restore() holds a non-empty queue; with a turn there again, the hold is lifted.
        self->setQueueHeld(false);
        self->reattachCards(chosen, [done] { done(true); });
    });
}

// Puts the restart failure on the last reply, or on a new message when that reply can't carry it.
// A chat with a pending card is left as it is.
void AssistantState::markTurnStoppedByRestart()
{
    if (!m_cards.pendingPermissions.empty() || m_cards.pendingQuestion) return;
    TurnFailure failure;
    failure.text = clipLongOutput(kStoppedByRestart);
    std::shared_ptr<ChatMessage> target;
    // The newest persistable message alone decides. With a question followed by a partial reply,
    // the reply gets the failure; with the question last, or a reply that already has a failure,
    // target stays null and a message is appended.
    for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it) {
        if (!isPersistable(**it)) continue;
        if ((*it)->role() == Role::Assistant && !(*it)->failure()) target = *it;
        break;
    }
    if (target) {
        target->setFailure(failure);
        target->setFailed(true);
    } else {
        ChatMessage::Init init;
        init.role = Role::Assistant;
        init.failed = true;
        init.failure = failure;
        appendMessage(newMessage(std::move(init)));
    }
    // No save while loading is set, since restore() is then still replacing the chat's contents.
    if (!loading && m_links.onPersist) m_links.onPersist();
}

// Exchanges the restored cards, whose callbacks do nothing, for the live requests the provider
// returns. Each call starts from the answer to the previous one.
void AssistantState::reattachCards(std::shared_ptr<AssistantProvider> chosen, std::function<void()> done)
{
    auto self = shared_from_this();
    const std::string conversation = conversationID;
    // A copy, so the indexes of the walk stay valid while the pending list is replaced or
    // shortened.
    std::vector<AssistantPermissionRequest> restored;
    for (const AssistantPermissionRequest &request : m_cards.pendingPermissions)
        if (request.isRestored) restored.push_back(request);

    // The question comes after every permission card, one provider call at a time.
    auto question = [self, chosen, conversation, done] {
        // Looked at only when its turn comes, as the question may have been answered or replaced
        // during the permission calls.
        if (!self->m_cards.pendingQuestion || !self->m_cards.pendingQuestion->isRestored) return done();
        const AssistantQuestionRequest asked = *self->m_cards.pendingQuestion;
        chosen->reattachQuestion(conversation, asked, [self, conversation, asked, done](std::optional<AssistantQuestionRequest> live) {
            if (!live) return done();
            // The live question replaces the card only if that card is still the one shown, by id,
            // in the same conversation.
            if (self->conversationID == conversation && self->m_cards.pendingQuestion && self->m_cards.pendingQuestion->id == live->id) {
                self->setPendingQuestion(std::move(*live));
            } else {
                assistantLog("the re-attached question " + asked.id + " has no card left to go on (now: " +
                             (self->m_cards.pendingQuestion ? self->m_cards.pendingQuestion->id : std::string("none")) + ")");
            }
            done();
        });
    };
    // Each pending answer holds the step; the step holds itself only weakly.
    auto step = std::make_shared<std::function<void(size_t)>>();
    // A strong capture would make the function own itself, and it would never be freed.
    std::weak_ptr<std::function<void(size_t)>> weakStep = step;
    *step = [self, chosen, conversation, restored, question, done, weakStep](size_t index) {
        if (index >= restored.size()) return question();
        // The lock holds because whoever runs the step owns it: the local step for index 0, and
        // next in the provider's answer for later ones.
        auto next = weakStep.lock();
        const AssistantPermissionRequest &asked = restored[index];
        chosen->reattachPermission(conversation, asked, [self, conversation, asked, index, next, done](
                                                           std::optional<AssistantPermissionRequest> live) {
            // No live request for this card: it stays as restored and the walk goes on. With three
            // cards and no answer for index 1, index 2 is asked next.
            if (!live) return (*next)(index + 1);
            // The card is found again by id in the current list, because its position may have
            // changed since the request went out.
            std::vector<AssistantPermissionRequest> cards = self->m_cards.pendingPermissions;
            auto card = std::find_if(cards.begin(), cards.end(), [&](const auto &c) { return c.id == asked.id; });
            if (self->conversationID != conversation || card == cards.end()) {
                assistantLog("the re-attached " + asked.toolName + " approval " + asked.id + " has no card left to go on");
                return done();
            }
            *card = std::move(*live);
            self->setPendingPermissions(std::move(cards));
            (*next)(index + 1);
        });
    };
    (*step)(0);
}

} // namespace tamb
