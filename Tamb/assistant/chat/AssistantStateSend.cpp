// Sending a message, the send queue's small operations, and the card answers.

#include <algorithm>

#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "foundation/WhiteSpace.h"
#include "assistant/chat/CardReplies.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Dispatch.h"
#include "foundation/Uuid.h"

namespace tamb {

using namespace chat_detail;

namespace {
constexpr const char *kNoAPIKey = "No API key set. Add one in Assistant settings.";
constexpr const char *kNoCodexBackend = "Codex chats are not available in this version of Tamb.";

// The pending question, taken off the chat with its progress, its unread
// anchor and the chat's need for action, whether it is answered or dismissed.
AssistantQuestionRequest takePendingQuestion(AssistantState &chat)
{
    // The card is copied first because the setters below clear the chat's own. Both callers check
    // that a question is pending, which this dereference relies on.
    AssistantQuestionRequest request = *chat.pendingQuestion();
    chat.setPendingQuestion(std::nullopt);
    chat.setQuestionProgress(std::nullopt);
    chat.setUnreadAnchorID(std::nullopt);
    chat.setNeedsAction(false);
    return request;
}

} // namespace

// --- Sending ------------------------------------------------------------------------

void AssistantState::send(const std::string &rawText, const std::optional<std::string> &selection,
                          const std::optional<std::vector<AssistantAttachment>> &images)
{
    // Absent images mean the composer is sending. A present but empty list, as the card replies
    // pass, means a message without pictures that leaves the composer alone.
    const bool composerSend = !images.has_value();
    std::string text = std::string(trimmed(rawText, WhiteSpace::Unicode));
    const std::vector<AssistantAttachment> pictures = composerSend ? m_composer.attachments : *images;
    // Nothing has been touched yet, so an empty send leaves the chat exactly as it was.
    if (text.empty() && pictures.empty()) return;

    setUnreadAnchorID(std::nullopt);
    setNeedsAction(false);
    const auto emptyComposer = [this] {
        setAttachments({});
        composerUndo.removeAllActions();
    };

    if (composerSend) {
        AssistantHub::recordSentLine(text, offeredSlashCommands());
        observe(m_composer.selectionDropCount, m_composer.selectionDropCount + 1, Field::SelectionDropCount);
        // While a queued message is being edited, the composer's text replaces that message
        // instead of adding a new one. The commit may drain the queue and so call send again, but
        // with images present, so it cannot come back into this branch.
        if (m_sendQueue.editingQueuedID) {
            commitQueuedEdit(text, pictures, selection);
            forgetStashedDraft();
            emptyComposer();
            return;
        }
    }

    // A running turn takes no second message, so text, pictures and selection are stored as they
    // are now. The text keeps its typed slash form, and sendNextQueued brings it back through this
    // method later.
    if (m_turnState.isResponding) {
        m_sendQueue.queued.push_back(PendingMessage{Uuid::random().toString(), text, pictures, selection});
        notify(Field::Queued);
        setQueuedDrag(std::nullopt);
        if (!loading) scheduleDraftSave();
        if (composerSend) emptyComposer();
        return;
    }

    // "/name …" or "$name …" of one of the chat's skills goes out in the
    // skill's invocation form; a queued message is expanded only now.
    text = SlashCommand::expandSkill(text, offeredSlashCommands());
    setErrorText(std::nullopt);
    ++m_choices.tuningGeneration;
    clearAuthFailure();
    setOutdatedCLI(std::nullopt);
    if (m_notices.noticeExpiry) m_notices.noticeExpiry->cancel();
    m_notices.noticeExpiry.reset();
    observe(m_notices.noticeText, std::optional<std::string>(), Field::NoticeText);
    settleRestoredCards();
    // From here the send counts as a fresh start: the old error, notice, restored cards and queue
    // hold are gone even if the refusal check below turns the message down.
    setQueueHeld(false);
    clearSuggestion();

    // A refused composer send returns before the composer is emptied, so its pictures stay there
    // for another try.
    if (std::optional<std::string> refusal = sendRefusal()) {
        setErrorText(std::move(refusal));
        return;
    }
    auto chosen = provider();

    ChatMessage::Init init;
    init.role = Role::User;
    // Pictures go into the message ahead of the text. Bytes in memory are used first, and the
    // image store is read only when there are none.
    for (const auto &image : pictures) {
        std::string data;
        if (!image.data.empty()) {
            data = base64(image.data);
        } else if (const auto key = m_saving.attachmentKeys.find(image.id); key != m_saving.attachmentKeys.end()) {
            // A restored picture sent before the image queue handed its
            // bytes over.
            if (std::optional<std::string> bytes = readImage(key->second)) data = base64(*bytes);
        }
        // The saved message names the image by the key it already has.
        if (const auto key = m_saving.attachmentKeys.find(image.id); key != m_saving.attachmentKeys.end()) m_saving.imageKeys.emplace(data, key->second);
        // This move gives the encoded data away, so the key lookup that files a copy of it has to
        // come first.
        init.content.push_back(ContentBlock::image(image.mediaType, std::move(data)));
    }
    // A message of pictures alone gets no empty text block.
    if (!text.empty()) init.content.push_back(ContentBlock::text(text));
    appendMessage(newMessage(std::move(init)));
    // The pictures were copied out at the start, so clearing the composer's attachments cannot
    // touch the message just appended.
    if (composerSend) emptyComposer();

    // The waiting draft save is dropped because the chat is persisted right here, with the new
    // message already in it and before the turn starts.
    if (m_saving.draftSaveWork) m_saving.draftSaveWork->cancel();
    m_saving.draftSaveWork.reset();
    persistAtOnce();
    startTurn(std::move(chosen), AssistantTurnKind::Send, selection);
}

// Gives the first reason why no message can go out now, or nothing when one can. It changes no
// state, so both send and sendNextQueued can ask before they commit to anything.
std::optional<std::string> AssistantState::sendRefusal() const
{
    const ProviderKind kind = providerKind();
    if (auto blocker = m_hub->settings().blocker(kind, runner().command)) {
        // Only a missing CLI that describes itself gets its own text; every other blocker is
        // reported as a missing key.
        if (blocker->kind == AssistantSettings::Blocker::Kind::MissingCLI && blocker->cli) return blocker->cli->notFoundMessage();
        return std::string(kNoAPIKey);
    }
    // Settings may raise no blocker while there is still no provider, so that is tested
    // separately. Passing this check is what lets send move its provider into the turn.
    if (!provider()) return std::string(kind == ProviderKind::Codex ? kNoCodexBackend : kNoAPIKey);
    return std::nullopt;
}

// Tests the same queue conditions as sendNextQueued but not the refusal. With no edit open the
// optional is empty and differs from any id, so the last comparison passes. The emptiness test
// must stay ahead of front().
bool AssistantState::canSendNextQueued() const
{
    return !m_turnState.isResponding && !m_sendQueue.queueHeld && !m_sendQueue.queued.empty() && m_sendQueue.queued.front().id != m_sendQueue.editingQueuedID;
}

void AssistantState::sendNextQueued()
{
    if (m_turnState.isResponding || m_sendQueue.queueHeld || m_sendQueue.queued.empty()) return;
    // Only an edit of the first message blocks the queue. With A and B queued, editing B lets A go
    // out, while editing A holds both, so B never overtakes A.
    if (m_sendQueue.editingQueuedID && m_sendQueue.queued.front().id == *m_sendQueue.editingQueuedID) return;
    // A message that cannot go out (no agent, no key, no back-end) stays
    // first in line, with the reason on the error line.
    if (std::optional<std::string> refusal = sendRefusal()) {
        // The check comes before the message is taken off the queue; if only send refused it, the
        // message would already be gone.
        setErrorText(std::move(refusal));
        return;
    }
    // Copied because the erase below destroys the original, and erased before the send so that the
    // same message cannot be picked twice.
    PendingMessage next = m_sendQueue.queued.front();
    m_sendQueue.queued.erase(m_sendQueue.queued.begin());
    notify(Field::Queued);
    setQueuedDrag(std::nullopt);
    if (!loading) scheduleDraftSave();
    // The images are passed even when the list is empty, so send does not mistake this for a
    // composer send and clear what the user is typing.
    send(next.text, next.selection, next.images);
}

void AssistantState::removeQueued(const std::string &id)
{
    // The message goes before the edit ends: ending an edit drains the
    // queue, and a message being removed must never be sent by that drain.
    std::erase_if(m_sendQueue.queued, [&](const PendingMessage &m) { return m.id == id; });
    notify(Field::Queued);
    // The open edit belongs to the message just removed, so it ends too; edits of other messages
    // go on.
    if (m_sendQueue.editingQueuedID == id) cancelQueuedEdit();
    setQueuedDrag(std::nullopt);
    if (!loading) scheduleDraftSave();
    // A hold left on an empty queue would stop the next message queued there from going out.
    if (m_sendQueue.queued.empty()) setQueueHeld(false);
}

// Writes an edit back into its queued message and lets the queue move on. Text or images that are
// not given are read from the composer.
void AssistantState::commitQueuedEdit(const std::optional<std::string> &text, const std::optional<std::vector<AssistantAttachment>> &images,
                                      const std::optional<std::string> &selection)
{
    if (!m_sendQueue.editingQueuedID) return;
    const std::string id = *m_sendQueue.editingQueuedID;
    // The edit is closed before the drain at the end, since sendNextQueued refuses to send a first
    // message that is still being edited. The id was copied for the lookup below.
    setEditingQueuedID(std::nullopt);
    const std::string newText = std::string(trimmed(text.value_or(m_composer.draft), WhiteSpace::Unicode));
    const std::vector<AssistantAttachment> newImages = images.value_or(m_composer.attachments);
    auto found = std::find_if(m_sendQueue.queued.begin(), m_sendQueue.queued.end(), [&](const PendingMessage &m) { return m.id == id; });
    // An edit emptied of both text and pictures leaves the queued message as it was, and one whose
    // message has left the queue writes nothing.
    if (found != m_sendQueue.queued.end() && (!newText.empty() || !newImages.empty())) {
        const auto write = [this] {
            notify(Field::Queued);
            setQueuedDrag(std::nullopt);
            if (!loading) scheduleDraftSave();
        };
        // Each field is announced on its own while the iterator stays in use, so nothing reached
        // from these notifications may add or remove queued messages.
        found->text = newText;
        write();
        found->images = newImages;
        write();
        // Without a new selection the message keeps the one it was queued with.
        if (selection) {
            found->selection = selection;
            write();
        }
    }
    // Runs even when nothing was written, because the edit itself may have been what kept the
    // first message waiting.
    sendNextQueued();
}

void AssistantState::settleRestoredCards()
{
    // One live request among the restored ones keeps the whole list. The emptiness test is needed
    // because all_of is true for an empty list, which would clear the plan progress for no card.
    if (!m_cards.pendingPermissions.empty()
        && std::all_of(m_cards.pendingPermissions.begin(), m_cards.pendingPermissions.end(), [](const auto &r) { return r.isRestored; })) {
        setPendingPermissions({});
        setPlanProgress(std::nullopt);
    }
    if (m_cards.pendingQuestion && m_cards.pendingQuestion->isRestored) {
        assistantLog("a send settles the restored question card — dropping it");
        setPendingQuestion(std::nullopt);
        setQuestionProgress(std::nullopt);
    }
}

// --- Card answers ------------------------------------------------------------------------

void AssistantState::clearPlanProgress(const std::optional<std::string> &cardID)
{
    // No id clears whatever progress there is; an id clears it only if the progress belongs to
    // that card.
    if (!cardID || (m_cards.planProgress && m_cards.planProgress->requestID == *cardID)) setPlanProgress(std::nullopt);
}

// Returns true when the answer can no longer go to the request itself and the caller must send it
// as a message; false means the caller answers the card directly.
bool AssistantState::answerCardUnderOtherAccount(bool isRestored, const std::function<void()> &refuse)
{
    // A restored card is neither refused nor does it stop the running turn.
    if (isRestored) {
        assistantLog(std::string("a restored card is answered in a message") + (m_turnState.isResponding ? " — queued behind the running turn" : ""));
        return true;
    }
    // Without both recorded accounts no switch can be established, so the card is answered
    // normally.
    if (!m_turnState.inFlightAccountID || !m_turnState.turnStartAccountID) return false;
    const std::string current = accountID();
    // Matching either account is enough. If the turn started under A and is in flight under A, an
    // answer under B goes on to the denial below.
    if (current == *m_turnState.inFlightAccountID || current == *m_turnState.turnStartAccountID) return false;
    assistantLog("a card is answered under another account — denying it and stopping the turn");
    if (refuse) refuse();
    closeOpenCards();
    setNeedsAction(false);
    // A live turn that is not yet stopping is asked to stop; in every other state stop() is called
    // outright.
    if (m_turnState.isResponding && m_turn && !m_turnState.stopping) requestStop();
    else stop();
    showNotice("Continuing as " + account().displayName() + ".");
    return true;
}

bool AssistantState::answerCardUnderOtherAccount(bool isRestored, const AssistantPermissionRequest &request)
{
    // The request is captured by reference, which holds because the refusal is called, if at all,
    // before this call returns.
    return answerCardUnderOtherAccount(isRestored, [&request] {
        if (request.respond) request.respond(PermissionVerdict::Deny);
    });
}

// Takes one card off the list and returns a copy. An id that is no longer listed gives nothing, so
// answering the same card twice has no second effect.
std::optional<AssistantPermissionRequest> AssistantState::takePendingPermission(const std::string &cardID)
{
    auto found = std::find_if(m_cards.pendingPermissions.begin(), m_cards.pendingPermissions.end(), [&](const auto &r) { return r.id == cardID; });
    if (found == m_cards.pendingPermissions.end()) return std::nullopt;
    AssistantPermissionRequest request = *found;
    std::vector<AssistantPermissionRequest> rest = m_cards.pendingPermissions;
    // The position found in the live list is applied to its copy, which is still identical at this
    // point.
    rest.erase(rest.begin() + (found - m_cards.pendingPermissions.begin()));
    setPendingPermissions(std::move(rest));
    // `cardID` may name the request just removed: use the copy.
    clearPlanProgress(request.id);
    setUnreadAnchorID(std::nullopt);
    setNeedsAction(false);
    return request;
}

void AssistantState::leavePlanAfterVerdict(const AssistantPermissionRequest &request, PermissionVerdict verdict)
{
    // Only an approved plan in a chat still in Plan mode changes the mode: Allow leads to Manual,
    // AllowAlways to AcceptEdits.
    if (request.isPlanApproval && verdict != PermissionVerdict::Deny && effectivePermissionMode() == AssistantPermissionMode::Plan)
        setPermissionMode(verdict == PermissionVerdict::AllowAlways ? AssistantPermissionMode::AcceptEdits : AssistantPermissionMode::Manual,
                          true);
}

void AssistantState::carryPermissionVerdict(const AssistantPermissionRequest &request, PermissionVerdict verdict)
{
    // The mode changes before the send, so a turn started by the reply already runs in the new
    // mode. The cards still open are dropped along with it.
    leavePlanAfterVerdict(request, verdict);
    setPendingPermissions({});
    send(permissionVerdictReply(request, verdict), std::nullopt, std::vector<AssistantAttachment>());
}

void AssistantState::answerPermissionVerdict(const std::string &cardID, PermissionVerdict verdict)
{
    std::optional<AssistantPermissionRequest> taken = takePendingPermission(cardID);
    if (!taken) return;
    const AssistantPermissionRequest &request = *taken;
    if (answerCardUnderOtherAccount(request.isRestored, request)) {
        carryPermissionVerdict(request, verdict);
        return;
    }
    if (request.respond) request.respond(verdict);
    leavePlanAfterVerdict(request, verdict);
    // While other cards are open the live phase stays as it is; only the last answer moves it.
    if (m_cards.pendingPermissions.empty())
        setLivePhase(verdict != PermissionVerdict::Deny ? TurnPhase::runningTool(request.toolName) : TurnPhase::plain(TurnPhase::Kind::Waiting));
}

void AssistantState::answerPermission(const std::string &cardID, const PlanDecision &decision)
{
    std::optional<AssistantPermissionRequest> taken = takePendingPermission(cardID);
    if (!taken) return;
    const AssistantPermissionRequest &request = *taken;
    if (answerCardUnderOtherAccount(request.isRestored, request)) {
        answerPlanInMessage(decision);
        return;
    }
    // The full decision is preferred. A request that takes only a verdict gets Allow for
    // acceptance in Manual mode, AllowAlways for acceptance in another mode, and Deny for anything
    // else.
    if (request.respondToPlan) {
        request.respondToPlan(decision);
    } else if (request.respond) {
        PermissionVerdict verdict = PermissionVerdict::Deny;
        if (decision.kind == PlanDecision::Kind::Accept)
            verdict = decision.mode == AssistantPermissionMode::Manual ? PermissionVerdict::Allow : PermissionVerdict::AllowAlways;
        request.respond(verdict);
    }
    // Rejecting goes back to the mode from before the plan. Accepting sets the chosen mode only if
    // the chat is still in Plan, so a mode picked meanwhile is kept.
    if (decision.kind == PlanDecision::Kind::Reject) restorePrePlanMode();
    else if (decision.kind == PlanDecision::Kind::Accept && effectivePermissionMode() == AssistantPermissionMode::Plan)
        setPermissionMode(decision.mode, true);
    if (m_cards.pendingPermissions.empty())
        setLivePhase(decision.kind == PlanDecision::Kind::Accept ? TurnPhase::runningTool(request.toolName)
                                                                 : TurnPhase::plain(TurnPhase::Kind::Waiting));
}

AssistantPermissionMode AssistantState::planApprovalMode() const
{
    // The mode from before the plan wins over the account's setting, and is then fitted to what is
    // offered. Plan as the result would approve a plan straight back into planning, so AcceptEdits
    // takes its place.
    AssistantPermissionMode mode = m_choices.prePlanMode.value_or(m_hub->settings().permissionMode(account()));
    mode = fittedPermissionMode(mode, offeredPermissionModes());
    return mode == AssistantPermissionMode::Plan ? AssistantPermissionMode::AcceptEdits : mode;
}

PlanCardProgress AssistantState::planCardProgress(const std::string &cardID) const
{
    // Progress stored for another card does not count; this card then gets a blank one, which is
    // returned but not stored.
    if (m_cards.planProgress && m_cards.planProgress->requestID == cardID) return *m_cards.planProgress;
    PlanCardProgress fresh;
    fresh.requestID = cardID;
    return fresh;
}

void AssistantState::answerQuestion(const std::map<std::string, AssistantAnswer> &answers)
{
    if (!m_cards.pendingQuestion) return;
    // The card comes off the chat before any callback runs, so a second answer finds nothing
    // pending.
    const AssistantQuestionRequest request = takePendingQuestion(*this);
    // Cancelling is how a question is refused under another account; the answers then travel as a
    // written recap instead.
    if (answerCardUnderOtherAccount(request.isRestored, request.cancel)) {
        send(questionAnswersRecap(request, answers), std::nullopt, std::vector<AssistantAttachment>());
        return;
    }
    if (request.respond) request.respond(answers);
    setLivePhase(TurnPhase::runningTool("AskUserQuestion"));
}

void AssistantState::dismissQuestion()
{
    if (!m_cards.pendingQuestion) return;
    // Dismissing skips the account check, since cancelling carries no answer that would have to be
    // sent on.
    const AssistantQuestionRequest request = takePendingQuestion(*this);
    if (request.isRestored) assistantLog("dismissed a restored question card — nothing to tell the backend");
    if (request.cancel) request.cancel();
    setLivePhase(TurnPhase::plain(TurnPhase::Kind::Waiting));
}

} // namespace tamb
