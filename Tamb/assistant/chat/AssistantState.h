#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agents/AgentRunner.h"
#include "assistant/accounts/AssistantAccount.h"
#include "agents/AssistantCredential.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/chat/ChatChoices.h"
#include "assistant/chat/ChatCards.h"
#include "assistant/chat/ChatSendQueue.h"
#include "assistant/chat/ChatComposer.h"
#include "assistant/chat/ChatTaskToken.h"
#include "assistant/chat/ChatTurnState.h"
#include "assistant/chat/ChatAgentWork.h"
#include "assistant/chat/NextMoveSuggestion.h"
#include "assistant/chat/ChatUsageReadings.h"
#include "assistant/chat/ChatTitleState.h"
#include "assistant/chat/ChatNotices.h"
#include "assistant/chat/ChatSaving.h"
#include "assistant/chat/ChatBackendSession.h"
#include "assistant/chat/ChatLinks.h"
#include "assistant/chat/ChatPresentation.h"
#include "assistant/chat/ChatRecords.h"
#include "assistant/chat/ComposerUndo.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/model/AssistantSessionSummary.h"
#include "assistant/config/AssistantEffort.h"
#include "assistant/config/AssistantPermissionMode.h"
#include "assistant/config/SlashCommandCatalog.h"
#include "assistant/model/AssistantEvent.h"
#include "assistant/model/AssistantProvider.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/model/PermissionRequests.h"
#include "assistant/model/SlashCommand.h"
#include "assistant/model/TurnStatus.h"
#include "assistant/ui/transcript/GroupSlot.h"
#include "assistant/ui/background/BackgroundWork.h"
#include "assistant/ui/composer/ComposerDrop.h"
#include "assistant/ui/background/AssistantSuggester.h"
#include "assistant/ui/transcript/ProseFindEngine.h"
#include "foundation/ask/SelectionAskContext.h"
#include "editor/model/OpenLanding.h"
#include "foundation/Observable.h"

namespace tamb {

class AssistantHub;
class UsageService;
class WorkItem;
namespace claude_errors { struct OutdatedAgentVersions; }

// The two tints of a chat's status mark.
enum class AssistantStateTint { Attention, Activity };

// One assistant chat: its messages, composer queue, the account, model,
// effort and modes it runs with, its open cards and its running turn.
//
// Main thread only; every completion and timer of the chat runs on the hub's
// queue. Made with make() and held by shared_ptr: the chat's tasks hold it
// weakly and do nothing once it is gone.
//
// Observed fields notify `changed` only when an equal-comparable value
// really changes; `messages`, `attachments`, `queued`, `pendingPermissions`,
// `pendingQuestion` and `stablePoint` notify on every write. Change hooks
// run after every write of their field.
class AssistantState : public std::enable_shared_from_this<AssistantState> {
public:
    enum class Field {
        ChosenModel, ModelPicked, PrePlanMode, ChosenPermissionMode, PermissionModePicked, ChosenEffort, EffortPicked,
        FastMode, PickedAccountID, ResolvedModel, LastReplyModel, ReportedPermissionMode,
        Messages, UnreadAnchorID, RevealAnchorRequest, StablePoint, Draft, SelectionDropCount, Attachments, Queued,
        QueueHeld, EditingQueuedID, QueuedDrag, IsResponding, PendingPermissions, PendingQuestion, QuestionProgress,
        PlanProgress, BackgroundWork, Schedules, ScheduledJustEnded, ForegroundWork, TaskSuggestions,
        ShownTaskSuggestionID, Suggestion, LastStats, ContextUsage, TokenBreakdown, ContextUsageLoading, OpenUsageTick,
        ExpandContextOnUsageOpen, UsagePopoverAccountID, RateLimit, ReportedSlashCommands, SettledDraftTitle,
        GeneratedTitle, ErrorText, AuthFailure, OutdatedCLI, NoticeText, NeedsAction, QueuedDragFrame,
        OpenPermissionsTick, ExpandedUserBubbles, StatusGlyphLifted, StatusStatsLifted, ComposerDropHover
    };

    // Why an account cannot serve the chat's session.
    enum class AccountRefusal { Backend, Runner, Store, Unusable };
    struct AccountChoice {
        AssistantAccount account;
        bool isCurrent = false;
        std::optional<AccountRefusal> refusal;
    };

    // The agent's background work as the chat keeps it.
    using BackgroundWorkState = tamb::BackgroundWorkState;

    struct StablePoint {
        std::string token;
        int messageCount = 0;
    };

    static constexpr int maxAttachments = 8;
    static constexpr double interruptGrace = 5.0;
    static constexpr int maxTokens = 16000;
    static constexpr int persistMessageLimit = 100;
    static constexpr int historyLimit = 50;
    static constexpr int refusalSentenceCap = 200;
    static constexpr int titleStorageCap = 200;
    static constexpr int titleDisplayCap = 80;
    static constexpr double noticeLifetime = 6.0;
    // How many editor-tool rounds one turn may run before the chat ends it.
    static constexpr int maxToolContinuations = 25;

    static std::shared_ptr<AssistantState> make(std::shared_ptr<AssistantHub> hub);
    ~AssistantState();
    AssistantState(const AssistantState &) = delete;
    AssistantState &operator=(const AssistantState &) = delete;

    AssistantHub &hub() const { return *m_hub; }
    UsageService &usage() const { return *m_usage; }
    Signal<Field> changed;
    // The launcher badge may need a new count (a turn started or ended, the
    // unread mark, background work or the open cards changed); the
    // application recounts it over every chat's wantsAttention() and tint().
    Signal<> badgeChanged;
    // The first card opened: while the application is inactive it asks for
    // the user's attention once (informational).
    Signal<> attentionRequested;

    // --- Workspace link (installed by the workspace model) ---------------
    ChatLinks &links() { return m_links; }
    const ChatLinks &links() const { return m_links; }
    using LinkedFile = ChatLinks::LinkedFile;

    // --- Identity and backend session -------------------------------------
    std::string conversationID;
    // The back-end session the chat drives.
    ChatBackendSession &backendSession() { return m_backendSession; }
    const ChatBackendSession &backendSession() const { return m_backendSession; }
    const std::optional<StablePoint> &stablePoint() const { return m_stablePoint; }
    void setStablePoint(std::optional<StablePoint> point);
    std::optional<int> stableMessageCount() const;

    // --- Choices (model, effort, modes, account) --------------------------
    const std::string &chosenModel() const { return m_choices.chosenModel; }
    bool modelPicked() const { return m_choices.modelPicked; }
    const std::optional<AssistantPermissionMode> &prePlanMode() const { return m_choices.prePlanMode; }
    AssistantPermissionMode chosenPermissionMode() const { return m_choices.chosenPermissionMode; }
    bool permissionModePicked() const { return m_choices.permissionModePicked; }
    AssistantEffort chosenEffort() const { return m_choices.chosenEffort; }
    bool effortPicked() const { return m_choices.effortPicked; }
    bool fastMode() const { return m_choices.fastMode; }
    void setFastMode(bool value);
    const std::optional<std::string> &pickedAccountID() const { return m_choices.pickedAccountID; }
    const std::optional<std::string> &resolvedModel() const { return m_choices.resolvedModel; }
    const std::optional<std::string> &lastReplyModel() const { return m_choices.lastReplyModel; }
    // The mode the agent last reported, shown beside the chosen one.
    const std::optional<AssistantPermissionMode> &reportedPermissionMode() const { return m_choices.reportedPermissionMode; }

    // The choices as made, and the agent's reports of them; write them
    // through the operations below (they notify the chat's watchers).
    ChatChoices &choices() { return m_choices; }
    const ChatChoices &choices() const { return m_choices; }
    void resetChoices();
    // Derived values.
    ProviderKind providerKind() const;
    std::vector<AssistantModel> availableModels() const;
    std::string effectiveModel() const;
    std::string modelInUse() const;
    std::optional<std::string> canonicalModelID(const std::string &id) const;
    std::string availableModelLabel(const std::string &id) const;
    std::string displayedModelName() const;
    AssistantModel currentModel() const;
    std::string requestModelID() const;
    AssistantEffort effectiveEffort() const;
    std::optional<std::string> requestEffort() const;
    AssistantSessionFlags requestFlags() const;
    AssistantPermissionMode effectivePermissionMode() const;
    std::vector<AssistantPermissionMode> offeredPermissionModes() const;
    // Operations.
    void chooseModel(const std::string &id);
    AssistantEffort setEffort(AssistantEffort effort);
    void setPermissionMode(AssistantPermissionMode mode, bool remember);
    void adoptReportedPermissionMode(AssistantPermissionMode mode, bool replayed);
    void restorePrePlanMode();

    // --- Accounts -----------------------------------------------------------
    std::string accountID() const;
    AssistantAccount account() const;
    std::optional<AssistantAccount> pickedAccount() const;
    std::optional<AccountRefusal> accountRefusal(const AssistantAccount &account) const;
    std::vector<AccountChoice> accountChoices() const;
    std::string refusalExplanation(AccountRefusal refusal) const;
    void pickAccount(const std::string &id);
    bool accountChangeWaitsForAnswer() const;
    void openUsagePopover(bool expandContext, const std::optional<std::string> &accountID);
    void clearUsagePopoverAccount();
    void refreshPopoverUsage(bool force);
    // Redeems a banked usage reset (a listed credit, or none for one the
    // count holds) of a Codex account of the store; nothing for any other.
    void useResetCredit(const std::optional<std::string> &creditID, const std::string &accountID);
    void readUsage(const AssistantAccount &account, bool force, double maxAge);
    void refreshContextUsage();
    void recordAuthFailure(const std::string &message);
    std::optional<std::pair<std::string, std::string>> authFailureNotice() const;
    void clearAuthFailure();
    const std::optional<std::string> &authFailure() const { return m_notices.authFailure; }
    int openUsageTick() const { return m_usageReadings.openUsageTick; }
    bool expandContextOnUsageOpen() const { return m_usageReadings.expandContextOnUsageOpen; }
    const std::optional<std::string> &usagePopoverAccountID() const { return m_usageReadings.usagePopoverAccountID; }
    const std::optional<ContextUsage> &contextUsage() const { return m_usageReadings.contextUsage; }
    bool contextUsageLoading() const { return m_usageReadings.contextUsageLoading; }

    // --- Provider binding ---------------------------------------------------
    // A fresh provider description on every read; none for the Messages API
    // without a key (and for kinds whose back-end is not available).
    std::shared_ptr<AssistantProvider> provider() const;
    // The system text of a request on `chosen`, built fresh from the window's
    // current root, active file and tabs.
    std::string systemPrompt(const AssistantProvider &chosen) const;
    std::pair<std::optional<std::string>, AssistantCredential> launchCredential() const;
    // A Codex chat's account fetches its model lineup when it is due (an
    // hour after the last check); nothing for other kinds.
    void refreshCodexLineup();
    // Asks the model catalog for this chat's account lineup when it is due
    // (Claude Code chats only).
    void refreshClaudeLineup();
    AgentRunner runner() const;
    void backendSessionConfig();

    // --- Messages and view state ------------------------------------------
    const std::vector<std::shared_ptr<ChatMessage>> &messages() const { return m_messages; }
    void setMessages(std::vector<std::shared_ptr<ChatMessage>> messages);
    void appendMessage(std::shared_ptr<ChatMessage> message);
    bool isViewing = false;
    bool isWindowKey = true;
    bool isPaneActive = false;
    const std::optional<std::string> &unreadAnchorID() const { return m_unreadAnchorID; }
    void setUnreadAnchorID(std::optional<std::string> id);
    const std::optional<std::string> &revealAnchorRequest() const { return m_revealAnchorRequest; }
    void setRevealAnchorRequest(std::optional<std::string> id);
    // User bubbles the reader unfolded, by message id.
    const std::set<std::string> &expandedUserBubbles() const { return m_presentation.expandedUserBubbles(); }
    void setExpandedUserBubbles(std::set<std::string> ids);
    // What the views that show the chat measured and installed; see
    // ChatPresentation.
    ChatPresentation &presentation() { return m_presentation; }
    const ChatPresentation &presentation() const { return m_presentation; }
    // The status mark above the composer is lifted off its row (observed).
    bool statusGlyphLifted() const { return m_presentation.statusGlyphLifted(); }
    void setStatusGlyphLifted(bool lifted);
    bool statusStatsLifted() const { return m_presentation.statusStatsLifted(); }
    void setStatusStatsLifted(bool lifted);

    // --- Composer and send queue ---------------------------------------------
    const std::string &draft() const { return m_composer.draft; }
    void setDraft(std::string text);
    // What the composer holds; the draft and attachments change only
    // through the operations here (they notify the chat's watchers).
    ChatComposer &composer() { return m_composer; }
    const ChatComposer &composer() const { return m_composer; }
    // Ends browsing the sent history: no position, nothing stashed.
    void forgetStashedDraft();
    // Puts the draft stashed when browsing began back in the composer and ends browsing.
    void restoreStashedDraft();
    int selectionDropCount() const { return m_composer.selectionDropCount; }
    const std::vector<AssistantAttachment> &attachments() const { return m_composer.attachments; }
    void setAttachments(std::vector<AssistantAttachment> attachments);
    // The composer's own undo stack (attachments and insertions); every load
    // of the composer and every send empties it.
    ComposerUndo composerUndo;
    const std::vector<PendingMessage> &queued() const { return m_sendQueue.queued; }
    void setQueued(std::vector<PendingMessage> queued);
    bool queueHeld() const { return m_sendQueue.queueHeld; }
    void setQueueHeld(bool held);
    const std::optional<std::string> &editingQueuedID() const { return m_sendQueue.editingQueuedID; }
    void setEditingQueuedID(std::optional<std::string> id);
    const std::optional<QueuedDrag> &queuedDrag() const { return m_sendQueue.queuedDrag; }
    void setQueuedDrag(std::optional<QueuedDrag> drag);
    // Where the composer draws the row being dragged; the chat only keeps it.
    const ChatRect &queuedDragFrame() const { return m_presentation.queuedDragFrame(); }
    void setQueuedDragFrame(ChatRect frame);
    static constexpr double queuedRowHeight = 40;  // a row never measured
    static constexpr double queuedDropBand = 6;     // hysteresis of a drag's landing
    static std::string queuedRowKey(const std::string &id);

    // Opens a queued message in the composer for editing in place; false
    // when it is not (or no longer) queued.
    bool beginQueuedEdit(const std::string &id);
    // Leaves the edit unchanged: the stashed composer comes back and the
    // queue drains; false when no edit was open.
    bool cancelQueuedEdit();
    // The queue as the composer lists it: without the message under edit.
    std::vector<PendingMessage> visibleQueue() const;
    bool canReorderQueue() const;
    std::vector<QueuedSlot> queuedSlots() const;
    // Where row `rowIndex` of `slots`, moved `translation` points down from
    // its place, would land. A row must be passed by queuedDropBand points
    // before it counts, and cleared back by as much before it stops
    // counting, so the landing does not flicker at a boundary.
    static QueuedDrag::Landing queuedDropLanding(int rowIndex, const std::vector<QueuedSlot> &slots,
                                                 const QueuedDrag::Landing &current, double translation);
    bool dropQueuedDrag();
    // Moves a queued message before `before` (to the end without one);
    // false, writing nothing, when the order would not change.
    bool moveQueued(const std::string &id, const std::optional<std::string> &before);

    // --- Composer draft, insertions and attachments -------------------------
    void appendToDraft(const std::string &text, const std::string &actionName);
    void insertQuote(const std::string &text);
    void insertPaths(const std::vector<std::string> &paths);
    // Attaches an encoded picture (PNG, JPEG, ...): decoded, scaled to at
    // most maxAttachmentSide and encoded as PNG off the main thread, in
    // submission order; then stored in the image store. A picture that
    // cannot be decoded (or declares more pixels than the decoder may
    // allocate), and any beyond maxAttachments, is left out silently.
    void attachImage(std::string encoded);
    // The same for an image file, read away from the main thread: only a
    // regular file of at most maxImageFileBytes.
    void attachImageFile(std::string path);
    static constexpr long long maxImageFileBytes = 25LL * 1024 * 1024;
    static constexpr int maxAttachmentSide = 1568;
    // Pictures still being prepared by attachImage.
    int pendingAttachments() const { return m_composer.pendingAttachments; }
    void addAttachment(AssistantAttachment attachment, int index, const std::string &actionName);
    void removeAttachment(int index, const std::string &actionName);
    void removeAttachmentWithID(const std::string &id);
    bool removeLastAttachment();
    std::optional<std::string> composerPlaceholder() const;
    const std::optional<ChatRange> &carriedSelection() const { return m_composer.carriedSelection; }
    void carryComposerSelection();
    // The carried selection, cleared as it is taken.
    std::optional<ChatRange> takeCarriedSelection();
    // The selection kept for 1 s for the next composer that mounts.
    // What a drag hovering over the chat's pane would do in its composer
    // (observed); none while nothing hovers.
    const std::optional<ComposerDrop> &composerDrop() const { return m_presentation.composerDrop(); }
    void setComposerDrop(std::optional<ComposerDrop> drop);
    // The mounted composer's focus hook; see focusComposer. It is the
    // views' state, kept in the presentation record.
    ComposerFocus &composerFocus() { return m_presentation.composerFocus(); }
    const ComposerFocus &composerFocus() const { return m_presentation.composerFocus(); }
    using FocusTiming = ComposerFocus::FocusTiming;
    void focusComposer();
    void releaseComposerFocus(const std::string &owner);

    // --- Sending ----------------------------------------------------------------
    // No images (nullopt) marks a composer send: the composer's attachments
    // travel with the text.
    void send(const std::string &text, const std::optional<std::string> &selection = std::nullopt,
              const std::optional<std::vector<AssistantAttachment>> &images = std::nullopt);
    void sendNextQueued();
    bool canSendNextQueued() const;
    // Why no message can go out now (no agent, no API key, no back-end):
    // the text the error line shows; nothing when one can.
    std::optional<std::string> sendRefusal() const;
    void removeQueued(const std::string &id);
    void commitQueuedEdit(const std::optional<std::string> &text = std::nullopt,
                          const std::optional<std::vector<AssistantAttachment>> &images = std::nullopt,
                          const std::optional<std::string> &selection = std::nullopt);
    void settleRestoredCards();
    void clearSuggestion();

    // --- Turn control -------------------------------------------------------------
    bool isResponding() const { return m_turnState.isResponding; }
    bool hasTurn() const { return bool(m_turn); }
    std::optional<AssistantTurnKind> turnKind() const;
    const TurnSpans &turns() const { return m_turnState.turns; }
    // The running turn's bookkeeping; the turn loop writes it.
    ChatTurnState &turnState() { return m_turnState; }
    const ChatTurnState &turnState() const { return m_turnState; }

    void startTurn(std::shared_ptr<AssistantProvider> provider, AssistantTurnKind kind,
                   const std::optional<std::string> &editorContext);

    // --- Turns the back-end starts, replies nobody received ------------------------
    // While idle the chat waits for a turn the agent starts by itself (it
    // becomes a turn of the chat) and for a reply that was dropped (a
    // truncated-reply notice stands for it). Armed at a turn's end and
    // after a stop; a turn's start cancels both.
    void armExpectation();
    void armDroppedReplyWatch();
    void cancelDeliveryWatches();
    void showTruncatedReplyNotice();
    bool hasExpectation() const { return bool(m_turnState.expectation); }
    bool hasDroppedReplyWatch() const { return bool(m_turnState.droppedReplyWatch); }
    void closeOpenCards();
    void setPhase(const TurnPhase &phase, ChatMessage &message);
    void setLivePhase(const TurnPhase &phase);

    // --- Stop -----------------------------------------------------------------------
    void stopHoldingQueue(bool hold);
    void requestStop();
    void stop();
    bool hasInterruptFallback() const { return bool(m_turnState.interruptFallback); }

    // --- Cards ------------------------------------------------------------------------
    const std::vector<AssistantPermissionRequest> &pendingPermissions() const { return m_cards.pendingPermissions; }
    void setPendingPermissions(std::vector<AssistantPermissionRequest> requests);
    const std::optional<AssistantQuestionRequest> &pendingQuestion() const { return m_cards.pendingQuestion; }
    void setPendingQuestion(std::optional<AssistantQuestionRequest> request);
    const std::optional<AssistantQuestionProgress> &questionProgress() const { return m_cards.questionProgress; }
    void setQuestionProgress(std::optional<AssistantQuestionProgress> progress);
    const std::optional<PlanCardProgress> &planProgress() const { return m_cards.planProgress; }
    void setPlanProgress(std::optional<PlanCardProgress> progress);

    void answerPermissionVerdict(const std::string &cardID, PermissionVerdict verdict);
    void answerPermission(const std::string &cardID, const PlanDecision &decision);
    AssistantPermissionMode planApprovalMode() const;
    PlanCardProgress planCardProgress(const std::string &cardID) const;
    void answerQuestion(const std::map<std::string, AssistantAnswer> &answers);
    void dismissQuestion();
    // A card answered after the chat switched accounts: the old agent gets
    // `refuse` (a denial, a cancel), the turn stops, and the answer goes to
    // the new account in a message; true when so (or for a restored card).
    bool answerCardUnderOtherAccount(bool isRestored, const std::function<void()> &refuse);
    bool answerCardUnderOtherAccount(bool isRestored, const AssistantPermissionRequest &request);
    void carryPermissionVerdict(const AssistantPermissionRequest &request, PermissionVerdict verdict);
    // Removes the pending request `cardID` names and clears what it held up; nothing when none is pending.
    std::optional<AssistantPermissionRequest> takePendingPermission(const std::string &cardID);
    // An allowed plan approval while in plan mode moves on to the mode the verdict asks for.
    void leavePlanAfterVerdict(const AssistantPermissionRequest &request, PermissionVerdict verdict);
    // Empties the send queue, lets it run again and ends any edit or browse of it.
    void dropQueue();
    void answerPlanInMessage(const PlanDecision &decision);
    void clearPlanProgress(const std::optional<std::string> &cardID);
    // Whether the transcript offers Resume under a message: only under the
    // last one, and not while a turn runs.
    bool canResumeAfterLimit(const std::string &messageID) const;
    // Stops the turn, drops the transcript and the chat's transient state,
    // and starts a fresh conversation with default choices. The draft stays.
    void clearConversation();

    // --- Background work and suggestions -----------------------------------------
    const BackgroundWorkState &backgroundWork() const { return m_agentWork.backgroundWork; }
    void setBackgroundWork(BackgroundWorkState work);
    void clearBackgroundWork();
    const std::vector<AssistantSchedule> &schedules() const { return m_agentWork.schedules; }
    // Each schedule that still matters now, with its current wake-up, in
    // the order of schedules(): a wake-up or cron fire whose window closed
    // during the running turn (or one that ended under 60 s ago) is still
    // owed.
    std::vector<std::pair<AssistantSchedule, AssistantScheduledWakeup>> dueSchedules() const;
    // Replaces the agent's schedules; true when they changed.
    bool applySchedules(std::vector<AssistantSchedule> schedules);
    const std::vector<AssistantBackgroundTask> &scheduledJustEnded() const { return m_agentWork.scheduledJustEnded; }
    // The schedule rows the pill lists, earliest fire first.
    std::vector<AssistantBackgroundTask> scheduleTasks() const;
    // Changes whenever the pill's content does.
    std::string backgroundPillKey() const;
    // What closing the chat's tab would stop or leave unread, as the
    // close-chat question says it; none when the tab closes without asking.
    std::optional<std::string> closeWarning() const;
    void stopBackgroundTask(const std::string &id);
    // The agent's latest list of its background tasks; true when it changed.
    bool applyBackgroundTaskList(std::vector<AssistantBackgroundTask> tasks);
    // The transcript row of a background task's end, for a task the user
    // acted on; none otherwise (the agent's reply speaks of the rest).
    std::optional<ChatMessage::Init> finishedTaskRow(BackgroundTaskNotice notice);
    // What the agent said between turns (its background work), shown
    // without a turn.
    void applyReport(std::vector<AssistantEvent> report);
    bool isRunningForegroundTool(const std::string &toolUseID) const;
    // Asks the agent to send running tool tasks (all, or those of one tool
    // call) to the background; true when the request went out.
    bool backgroundRunningTasks(const std::optional<std::string> &toolUseID);
    void stopForegroundTask(const std::string &toolUseID);
    const AssistantForegroundWork &foregroundWork() const { return m_agentWork.foregroundWork; }
    // The agent's work beside the turn as the chat keeps it; written through
    // the operations here (they notify the chat's watchers).
    ChatAgentWork &agentWork() { return m_agentWork; }
    const ChatAgentWork &agentWork() const { return m_agentWork; }
    const std::vector<AssistantTaskSuggestion> &taskSuggestions() const { return m_agentWork.taskSuggestions; }
    void setTaskSuggestions(std::vector<AssistantTaskSuggestion> suggestions);
    const std::optional<std::string> &shownTaskSuggestionID() const { return m_agentWork.shownTaskSuggestionID; }
    void setShownTaskSuggestionID(std::optional<std::string> id);
    std::optional<std::pair<AssistantTaskSuggestion, int>> shownTaskSuggestion() const;
    void stepTaskSuggestion(int delta);
    void setTaskSuggestionsFolded(bool folded);
    void dismissTaskSuggestion(const std::string &id);
    void setTaskWorktree(bool enabled);
    const std::optional<std::string> &suggestion() const { return m_nextMove.suggestion; }
    // The next move offered after a turn and the verdict that chose it.
    NextMoveSuggestion &nextMove() { return m_nextMove; }
    const NextMoveSuggestion &nextMove() const { return m_nextMove; }
    void offerSuggestion(const std::string &text, const std::string &reason, ChatMessage *message = nullptr);
    // Next-move decisions after a turn.
    enum class TurnOutcome { Stopped, Limited, Failed, Completed };
    void resumeOrRetryPlan(TurnOutcome outcome, std::optional<AssistantTurnKind> kind, ChatMessage *reply = nullptr);
    // Records a next-move decision: its verdict line on the chat and on
    // `message` (else the newest assistant message), and the text as the
    // suggestion when it is not empty.
    void setSuggestion(const std::optional<std::string> &text, const AssistantSuggester::Verdict &verdict,
                       ChatMessage *message = nullptr);
    // After a reply that ended well: starts the one suggestion task for it,
    // cancelling the one before. Nothing without reply text, an earlier
    // user message or a provider.
    void startSuggestion(const ChatMessage &reply);
    bool hasSuggestionTask() const { return bool(m_nextMove.suggestionTask); }

    // --- Usage and reports ----------------------------------------------------------------
    const std::optional<TurnStats> &lastStats() const { return m_usageReadings.lastStats; }
    const std::optional<TokenBreakdown> &tokenBreakdown() const { return m_usageReadings.tokenBreakdown; }
    const std::optional<RateLimitStatus> &rateLimit() const { return m_usageReadings.rateLimit; }
    const std::optional<std::vector<SlashCommand>> &reportedSlashCommands() const { return m_usageReadings.reportedSlashCommands; }

    // --- Slash commands ---------------------------------------------------------------------
    // True when the text was one of the chat's own commands and was handled;
    // false when it goes to the agent as a message.
    bool runSlashCommand(const std::string &text);
    std::vector<SlashCommand> offeredSlashCommands() const;
    SlashCommandCatalog::Context slashCommandContext() const;
    void compact();
    // Raised to ask the composer for the permissions sheet.
    int openPermissionsTick() const { return m_cards.openPermissionsTick; }
    void runModelCommand(const std::string &argument);
    void runEffortCommand(const std::string &argument);
    void runModeCommand(const std::string &argument);
    // A slash command's change took: clears the error line and saves.
    void slashChangeApplied();
    void runFastCommand(const std::string &argument);
    void runRenameCommand(const std::string &argument);
    void runMemoryCommand(const std::string &argument);

    // --- Selection and side questions --------------------------------------------------
    // The find bar's engine over the chat's transcript; the transcript view
    // that shows the chat is its target while mounted.
    const std::shared_ptr<ProseFindEngine> proseFindEngine = std::make_shared<ProseFindEngine>();
    // The text selected in the transcript, readied for a prompt.
    std::optional<SelectionAskContext> selectionContext() const;
    // Nothing when a side question may be asked, else the sentence to show.
    std::optional<std::string> sideQuestionBlocker() const;
    std::optional<Date> usageLimitResetDate() const;

    // --- Title, notices, errors, attention --------------------------------------------------
    std::string title() const;
    bool isUntitled() const;
    std::optional<std::string> userMessageText(Role role) const;
    const std::string &settledDraftTitle() const { return m_titleState.settledDraftTitle; }
    void scheduleDraftTitle();
    void settleDraftTitle();
    const std::optional<std::string> &generatedTitle() const { return m_titleState.generatedTitle; }
    void setGeneratedTitle(std::optional<std::string> title);
    void requestTitle();
    const std::optional<std::string> &errorText() const { return m_notices.errorText; }
    void setErrorText(std::optional<std::string> text);
    // Shows that the chat's saved transcript could not be read (`text`
    // names the file kept): the error line says so, and keeps saying so
    // across launches (the chat's record holds it) until the user closes
    // the line or the tab.
    void showReadFailure(const std::string &text);
    // The read failure the chat shows now, if any.
    std::optional<std::string> shownReadFailure() const;
    const std::optional<OutdatedCLIPrompt> &outdatedCLI() const { return m_notices.outdatedCLI; }
    void setOutdatedCLI(std::optional<OutdatedCLIPrompt> prompt);

    // --- Agent updates --------------------------------------------------------------------------
    // The outdated-agent card: dropped once the agent was updated far
    // enough elsewhere; its Update button (one update however often it is
    // pressed; a failing or timed-out update stays on the card).
    void recheckOutdatedCLI();
    void updateOutdatedCLI();
    // The chat's screen was shown: the outdated-agent card is re-checked,
    // the agent availability and the account's model lineup are refreshed
    // when due, and the plan usage is read when its reading is old.
    void screenShown();
    // The card is settled by an update that reached `version`.
    // The agent of the outdated-agent card is now at least the version it
    // asked for: the card goes and, when idle, the last message is sent again.
    void noteAgentUpdated(const CLIVersion &version);
    void resendLastMessage();
    // The stale-agent offer in the transcript, its buttons, and the offer
    // in the chat's menu.
    std::optional<CLIUpdateCheck::Staleness> staleCLI() const;
    void updateStaleCLI();
    void dismissStaleCLI();
    std::optional<CLIUpdateCheck::Staleness> agentUpdateOffer() const;
    const std::optional<std::string> &noticeText() const { return m_notices.noticeText; }
    void showNotice(const std::string &text, double lifetimeSeconds = noticeLifetime);
    bool needsAction() const { return m_notices.needsAction; }
    void setNeedsAction(bool value);
    bool wantsAttention() const;
    bool markUnread(const std::string &messageID);
    std::optional<AssistantStateTint> tint() const;

    // --- Saving ---------------------------------------------------------------------------------
    bool loading = false;
    // A change to what the chat stores asks for a save a second after the
    // last change, and no later than draftSaveLongestWait after the first
    // one not yet saved: a reply that streams on, or a draft typed without
    // a pause, reaches the disk as it goes.
    static constexpr double draftSaveQuiet = 1.0;
    static constexpr double draftSaveLongestWait = 1.9;
    void scheduleDraftSave();
    void flushDraftSave();
    bool hasPendingDraftSave() const { return bool(m_saving.draftSaveWork); }

    // The transcript's count of display blocks per message; see
    // ChatPresentation.
    using BlockCount = ChatPresentation::BlockCount;

    // What the chat's saves keep between writes.
    ChatSaving &saving() { return m_saving; }
    const ChatSaving &saving() const { return m_saving; }

    // The stored form of the chat: with `whole`, every message (reusing the
    // saved form of messages whose persistVersion has not moved); else the
    // first `upTo`. At most the last persistMessageLimit saved messages.
    PersistedAssistantSession snapshot(int upTo, bool whole);
    // A record when anything a record holds changed since the last one.
    std::optional<PersistedAssistantSession> persistIfChanged();
    // Saves the chat now and puts it at the top of the Recent list.
    void persistNow();
    // The error line says so while the chat is not saved: the transcript
    // store refuses its folder, or the last write of this chat failed (the
    // store tries again, and the line goes once a write worked).
    void sayIfNotSaved();
    std::string persistenceSignature();
    std::string recentMessagesSignature() const;
    std::optional<PersistedAssistantRequest> persistedRequest() const;
    PersistedAssistantRequest::Permission persistedPermission(const AssistantPermissionRequest &card) const;
    std::optional<PersistedTurnInFlight> persistedTurnInFlight(const std::vector<std::shared_ptr<ChatMessage>> &messages) const;
    PersistedAssistantMessage persistedMessage(const ChatMessage &message);
    // The stored form of the message's blocks from `from` on, appended.
    void appendStoredBlocks(const ChatMessage &message, size_t from, std::vector<ContentBlock> &stored);
    // Every stored field of the message but its content.
    static void storeFieldsOf(const ChatMessage &message, PersistedAssistantMessage &saved);
    // Brings the memo's stored form of a streaming reply up to its blocks as
    // they join it, so that the save at the turn's end stores only what
    // came after the last of them, not a turn of thousands of calls at once.
    void keepStoredFormOf(const ChatMessage &message);
    // The image's key in the store, storing it when it has none yet.
    std::optional<std::string> imageKey(const std::string &base64, const std::function<std::optional<std::string>()> &bytes);
    // The same for a composer or queued image.
    std::optional<std::string> attachmentKey(const AssistantAttachment &image);
    // The chat needs the stored image as long as it lives (and until its
    // last save is written): the store's cap never deletes it.
    void holdImage(const std::string &key);

    // The composer's history: the texts sent in this chat (trimmed, no
    // compaction notices, no immediate repeats), then the queued messages.
    using HistoryEntry = std::variant<std::string, PendingMessage>;
    std::vector<HistoryEntry> historyEntries() const;
    // One step back (older) or forward; true when the composer changed.
    bool stepHistory(bool back);
    // The sent part of the history, oldest first.
    std::vector<std::string> sentHistory() const;
    void loadComposer(const std::string &text, std::vector<AssistantAttachment> images);

    // Stops and clears the chat, then rebuilds it from its stored record, or
    // as a fresh empty chat without one; `history` replaces the hub's Recent
    // list. Nothing asks for a save meanwhile.
    void restore(const std::optional<PersistedAssistantSession> &record,
                 const std::optional<std::vector<AssistantSessionSummary>> &history = std::nullopt);
    bool canFork() const;
    // The fork command: an error line when there is nothing to fork yet,
    // else hands the command's text to onFork.
    void forkChat(const std::string &text);
    // The record a new tab restores to continue this chat: the snapshot cut
    // at the stable point, made a fork (titled by `text` when not blank).
    PersistedAssistantSession forkRecord(const std::string &text);
    std::shared_ptr<ChatMessage> restoredMessage(const PersistedAssistantMessage &saved);
    void restoreSessionIdentity(const PersistedAssistantSession &record);
    std::vector<AssistantAttachment> restoredAttachments(const std::optional<std::vector<PersistedAssistantAttachment>> &saved);
    std::vector<PendingMessage> restoredQueue(const std::optional<std::vector<PersistedPendingMessage>> &saved);
    // Reads the restored composer and queued images on the image queue and
    // hands their bytes over; those that cannot be read or do not make a
    // picture are dropped then.
    void loadRestoredImages();
    void takeRestoredImages(const std::set<std::string> &asked, std::map<std::string, AssistantAttachment> &loaded);
    void restorePendingRequest(const std::optional<PersistedAssistantRequest> &saved);
    void restoreUnreadState(const PersistedAssistantSession &record);
    SavedScroll restoredScroll(const std::optional<PersistedScrollPosition> &saved) const;
    // Whether the chat's transcript offers the summary mode (Claude Code chats).
    bool offersSummaryMode() const;
    // The bytes of a stored image; nothing for a malformed key or a missing file.
    std::optional<std::string> readImage(const std::string &key) const;
    // The condensed replay of the conversation so far, for the first turn of
    // a session that lost the old one; nothing when there is nothing to replay.
    std::optional<std::string> contextRecap(bool leaveOutTrailingUser = false) const;
    // Reconnects a restored chat with what its back-end still holds: the
    // stored background work, schedules and acted-on tasks (a record without
    // schedules but with an old single wake-up gets that one) come back only
    // when the agent process survived the restart; a turn saved in flight
    // is taken up or marked stopped, restored cards are re-attached, and
    // the delivery watches are armed. Returns at once; the provider is
    // asked from the main queue.
    void restoreBackgroundWork(const PersistedAssistantSession &record);
    // Takes up the saved turn through the provider; `done(true)` when a
    // turn was taken up. A turn that already runs wins over the saved one.
    void resumeInterruptedTurn(std::function<void(bool)> done);
    // Records in the transcript that the saved turn ended with the restart
    // (nothing while a card waits for the user's answer).
    void markTurnStoppedByRestart();
    // Re-attaches restored cards to the back-end's live requests.
    void reattachCards(std::shared_ptr<AssistantProvider> provider, std::function<void()> done);
    std::optional<RestoredBackendSession> restoredBackendSession() const;
    // The tasks the background pill shows as just ended: the ended schedule
    // rows when there are any, else the ended background tasks.
    const std::vector<AssistantBackgroundTask> &justEndedTasks() const;
    // The model id a record saves as the chat's model choice.
    std::string savedModelChoice() const;

    // --- Helpers other subsystems call ------------------------------------------------------
    void failTurn(const std::string &failureText, const std::shared_ptr<ChatMessage> &live, AssistantTurnKind kind,
                  const std::optional<OutdatedCLIPrompt> &prompt);
    void clearForkFields();
    void markStablePoint();
    void startFreshConversation();
    void resumeBackendSession(const std::string &failureText);
    // Whether a finished reply only repeats the usage-limit text the
    // previous reply (or failure) already shows, so the loop can drop it.
    bool repeatsUsageLimitNotice(const std::string &limitText, const std::vector<ContentBlock> &content,
                                 const std::string &replyID) const;
    bool isUsageLimitText(const std::string &text) const;
    bool isSignInFailureText(const std::string &text) const;
    bool isMissingSessionText(const std::string &text) const;

    // --- Turn loop support, side questions, editor tools ---------------------------------
    // Puts `message` into the transcript while `current` streams: closes the
    // reply (dropping it when it holds nothing, trimming a trailing
    // paragraph break when `trimBreak`), appends the message and opens a new
    // streaming reply with `phase` after it, which becomes `current`.
    // `trimBreak` is false afterwards and `opened` true.
    void spliceMessage(std::shared_ptr<ChatMessage> message, std::shared_ptr<ChatMessage> &current, bool &trimBreak,
                       const std::optional<TurnPhase> &phase, bool &opened);
    // The banked usage-limit resets the account can still use (expired
    // credits left out); nothing when none.
    std::optional<long long> usableResetCount(const std::string &accountID) const;
    // Whether a model the running turn reports is to be ignored because the
    // user picked another model while it ran.
    bool pickOutranksReport(const std::string &reportedModel) const;
    // Asks a question about this chat without it joining the transcript;
    // when the back-end has no answer for a started conversation, its
    // session is prewarmed and asked once more. `done` runs exactly once,
    // on the main thread.
    void askSideQuestion(const std::string &question, const std::vector<SideExchange> &exchanges,
                         std::function<void(std::optional<SideAnswer>)> done);
    // The request that brings the chat's back-end session back without
    // sending anything.
    AssistantRequest prewarmRequest(const AssistantProvider &chosen) const;
    // Runs a reply's tool calls in order against the window's folder (read
    // once, before the first) and appends one user message with their
    // results; nothing when the reply called no tool. `done` runs once on
    // the main thread (at once when there is no call), unless the chat is
    // gone by then.
    void runEditorTools(const std::vector<ContentBlock> &content, std::function<void()> done);

private:
    // Makes an attachment on the image queue and adds it on the main thread,
    // unless the composer is full by then.
    void prepareAttachment(std::function<std::optional<AssistantAttachment>()> make);
    struct TurnTask;
    using TaskToken = ChatTaskToken;
    struct SuggestionInputs;
    static void runSuggestion(SuggestionInputs inputs, std::weak_ptr<AssistantState> chat, std::shared_ptr<TaskToken> token);
    enum class AgentCheck { NotHandled, Retry, Handled };

    explicit AssistantState(std::shared_ptr<AssistantHub> hub);
    void initialize();

    template<class T> void observe(T &storage, T value, Field field);
    void notify(Field field) { changed.emit(field); }
    void setIsResponding(bool value);
    void cardsDidChange(bool hadCards);
    void updateDockBadge();
    void persistAtOnce();
    std::shared_ptr<WorkItem> after(double seconds, std::function<void(AssistantState &)> work);
    Date now() const;
    std::shared_ptr<ChatMessage> newMessage(ChatMessage::Init init) const;
    void removeMessage(const ChatMessage *message);
    bool containsMessage(const ChatMessage *message) const;
    const AssistantModel *findAvailableModel(const std::string &id) const;
    void retuneLiveSession();
    void retunePermissionMode(AssistantPermissionMode previous);
    void setChosenPermissionMode(AssistantPermissionMode mode);

    // The turn.
    void runTurn(const std::shared_ptr<TurnTask> &task);
    void openStream(const std::shared_ptr<TurnTask> &task);
    void applyEvent(const std::shared_ptr<TurnTask> &task, AssistantEvent &&event);
    void streamEnded(const std::shared_ptr<TurnTask> &task, const std::optional<AssistantError> &failure);
    void streamFinished(const std::shared_ptr<TurnTask> &task);
    void settleFinishedStream(const std::shared_ptr<TurnTask> &task, std::optional<std::string> failureText);
    void streamFailed(const std::shared_ptr<TurnTask> &task, const std::string &description);
    void endTurnAfterLastStream(const std::shared_ptr<TurnTask> &task, const StopReason &stopReason);
    void restartTurn(const std::shared_ptr<TurnTask> &task, bool afterRetry);
    void turnCancelled(const std::shared_ptr<TurnTask> &task);
    // The runner of a stopped turn returns: its end steps run.
    void leaveCancelledTurn(const std::shared_ptr<TurnTask> &task);
    void returnFromRunner(const std::shared_ptr<TurnTask> &task);
    void finishTurnTask(const std::shared_ptr<TurnTask> &task);
    void cancelTurnTask(const std::shared_ptr<TurnTask> &task);
    // Decides, after probing the installed agent, whether a turn the agent
    // refused as too old is retried once, ends on the outdated-agent card,
    // or is left to the caller. `then` runs on the main thread, at most once
    // (never when the turn was stopped meanwhile).
    void handleAgentRefusal(const std::string &failureText, const std::shared_ptr<TurnTask> &task,
                            std::function<void(AgentCheck)> then);
    void agentRefusalProbed(const std::string &failureText, const std::shared_ptr<TurnTask> &task, const AgentCLI &cli,
                            const AgentRunner &agentRunner, const claude_errors::OutdatedAgentVersions &versions,
                            const std::optional<CLIVersion> &installed, std::function<void(AgentCheck)> then);
    void runTurnTools(const std::shared_ptr<TurnTask> &task, Role role, const std::vector<ContentBlock> &content);
    void removeMessagesWithID(const std::string &id);
    // A new, empty assistant reply that streams live, appended.
    std::shared_ptr<ChatMessage> appendLiveReply(const std::optional<TurnPhase> &phase);
    AssistantRequest buildRequest(const std::shared_ptr<TurnTask> &task) const;
    std::string turnAccountID() const;
    void insertTurnNotice(const std::shared_ptr<TurnTask> &task, ChatMessage::Init notice);
    void applyModelReport(const std::shared_ptr<TurnTask> &task, const std::string &id, bool resolved);
    void applyRateLimitPhase(const std::shared_ptr<TurnTask> &task, const RateLimitStatus &status);
    void applyForegroundTasks(const std::shared_ptr<TurnTask> &task, std::vector<AssistantForegroundTask> tasks);
    // The running agent said which version it is: the update check learns it.
    void noteRunningVersion(const std::string &reported);

    std::shared_ptr<AssistantHub> m_hub;
    std::unique_ptr<UsageService> m_usage;
    // An agent update raised a version: lineups and the card are checked again.
    Connection m_agentUpdates;

    std::optional<StablePoint> m_stablePoint;
    ChatLinks m_links;
    ChatBackendSession m_backendSession;
    ChatChoices m_choices;

    ChatPresentation m_presentation;

    std::vector<std::shared_ptr<ChatMessage>> m_messages;
    std::optional<std::string> m_unreadAnchorID;
    std::optional<std::string> m_revealAnchorRequest;

    ChatSendQueue m_sendQueue;
    ChatComposer m_composer;

    struct RunningTurn {
        AssistantTurnKind kind;
        std::shared_ptr<TurnTask> task;
    };
    std::optional<RunningTurn> m_turn;


    ChatTurnState m_turnState;
    ChatCards m_cards;
    ChatAgentWork m_agentWork;

    NextMoveSuggestion m_nextMove;

    ChatUsageReadings m_usageReadings;
    ChatTitleState m_titleState;

    ChatNotices m_notices;
    ChatSaving m_saving;
    using SavedMessage = ChatSaving::SavedMessage;
    void armDraftSave(double seconds);
};

std::ostream &operator<<(std::ostream &out, AssistantState::Field field);

// The first non-empty line of a text (any line break), trimmed, else the
// text itself; cut to the title storage cap in characters.
std::string titleLine(std::string_view text);

// Which open chat runs each conversation, so that the same saved chat
// opened twice does not drive one agent session from two places. Owners are
// held weakly: a chat that is gone no longer blocks its id. Main thread.
class LiveConversations {
public:
    // False when another live chat owns the id.
    static bool claim(const std::string &conversationID, const std::shared_ptr<AssistantState> &owner);
    static void release(const std::string &conversationID, const AssistantState *owner);
};

// The argument of `command` ("/model", lower case) on a composer line: ""
// for the bare command, nothing when the line is not that command.
std::optional<std::string> slashCommandArgument(std::string_view line, std::string_view command);
// The kinds among tasks with their counts, in the order agent, shell,
// workflow, other, scheduled; kinds without a task left out.
std::vector<std::pair<AssistantBackgroundTask::Kind, int>> backgroundTaskKindCounts(const std::vector<AssistantBackgroundTask> &tasks);
// "2 agents, 1 shell".
std::string backgroundTaskSummary(const std::vector<std::pair<AssistantBackgroundTask::Kind, int>> &counts);
// The earliest fire time among tasks, as a short time of day; none when no
// task has one.
std::optional<std::string> earliestFireTimeText(const std::vector<AssistantBackgroundTask> &tasks);
// What the schedule rows among tasks come to: "a wake-up scheduled for
// 3:45 PM", "2 scheduled tasks, the next at 9:00 AM"; none without a fire
// time.
std::optional<std::string> scheduledWorkPhrase(const std::vector<AssistantBackgroundTask> &tasks);
// A title from a text: trimmed, cut to 200 characters; nothing when blank.
std::optional<std::string> trimmedSnippet(std::string_view text);

// Whether a message is worth saving: every user message, and an assistant
// message with content or anything a notice row shows.
bool isPersistable(const ChatMessage &message);
// A tool input as a chat file keeps it: strings over 1000 characters cut
// with a marker, credentials scrubbed; structure unchanged.
JSONValue truncatedForSave(const JSONValue &value);

} // namespace tamb
