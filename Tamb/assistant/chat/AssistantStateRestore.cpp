// Rebuilding a chat from its stored record.

#include <algorithm>

#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantImageStore.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "foundation/Graphemes.h"
#include "foundation/WhiteSpace.h"
#include "assistant/chat/ComposerImages.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/AssistantLog.h"
#include "assistant/model/TranscriptModeOffers.h"
#include "assistant/ui/transcript/ContextReplay.h"
#include "assistant/ui/transcript/MessageRenderSignature.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Uuid.h"

namespace tamb {

using namespace chat_detail;

namespace {

// Applies to each list of attachments by itself: the composer's and that of each queued message.
constexpr size_t kRestoredImageLimit = 8;

// Maps a conversation id to the chat that holds it. The pointers are weak, so an entry does not
// keep a closed chat alive, and an expired one counts as free. The map has no lock, so claim and
// release have to be called from one thread.
std::map<std::string, std::weak_ptr<AssistantState>> &liveOwners()
{
    static std::map<std::string, std::weak_ptr<AssistantState>> owners;
    return owners;
}

} // namespace

// Gives the id to owner unless another living chat has it. Claiming an id one already holds
// succeeds and changes nothing, so a chat can be restored again into the same conversation.
bool LiveConversations::claim(const std::string &conversationID, const std::shared_ptr<AssistantState> &owner)
{
    auto &owners = liveOwners();
    const auto found = owners.find(conversationID);
    if (found != owners.end()) {
        const auto current = found->second.lock();
        if (current && current != owner) return false;
    }
    owners[conversationID] = owner;
    return true;
}

// Removes the entry only if it belongs to owner or its chat is gone, so a chat that lost the claim
// can't free the id of the one that won. The raw pointer serves only for comparison.
void LiveConversations::release(const std::string &conversationID, const AssistantState *owner)
{
    auto &owners = liveOwners();
    const auto found = owners.find(conversationID);
    if (found == owners.end()) return;
    const auto current = found->second.lock();
    if (!current || current.get() == owner) owners.erase(found);
}

std::optional<std::string> AssistantState::readImage(const std::string &key) const
{
    return m_hub->imageStore().read(key);
}

// Turns a stored message into a live one. In the record an image block's data is a key of the
// image store; in the live message it is the picture itself in base64, so each such block is
// exchanged on the way.
std::shared_ptr<ChatMessage> AssistantState::restoredMessage(const PersistedAssistantMessage &saved)
{
    ChatMessage::Init init;
    init.role = saved.role;
    init.content.reserve(saved.content.size());
    for (const ContentBlock &block : saved.content) {
        const auto *image = block.as<ContentBlock::Image>();
        // Text and other blocks, and images without a key, go over unchanged.
        if (!image || image->data.empty()) {
            init.content.push_back(block);
            continue;
        }
        // Stays empty when the store can't give the bytes. The block is added all the same, so the
        // message keeps as many blocks as were saved.
        std::string data;
        if (const std::optional<std::string> bytes = readImage(image->data)) {
            data = base64(*bytes);
            // Remembers which key these bytes came from. This has to happen before data is moved
            // into the block below.
            m_saving.imageKeys[data] = image->data;
            holdImage(image->data);
        }
        init.content.push_back(ContentBlock::image(image->mediaType, std::move(data)));
    }
    init.stats = saved.stats;
    init.summary = saved.summary;
    init.compact = saved.compact;
    init.modelChange = saved.modelChange;
    init.sessionReset = saved.sessionReset;
    init.backgroundTask = saved.backgroundTask;
    init.peerMessage = saved.peerMessage;
    init.wakeup = saved.wakeup;
    init.truncatedReply = saved.truncatedReply;
    init.droppedOutput = saved.droppedOutput;
    init.plan = saved.plan;
    init.failed = saved.failed.value_or(false);
    init.failure = saved.failure;
    auto message = newMessage(std::move(init));
    message->setSuggestionVerdict(saved.suggestionVerdict);
    return message;
}

// Takes over the back-end session of the record and then claims its conversation id. The messages
// must be in place already: the stable point counts them, and the recap for a refused claim is
// made from them.
void AssistantState::restoreSessionIdentity(const PersistedAssistantSession &record)
{
    const bool started = record.started;
    m_backendSession.conversationStarted = started;
    m_backendSession.sessionStoreDir = record.sessionStoreDir;
    m_backendSession.sessionAccountID = record.accountID;
    // Three cases: a stored command is used as it is, a started conversation without one gets the
    // default runner, and one that never started has no runner yet.
    if (record.runnerCommand) m_backendSession.sessionRunner = AgentRunner{*record.runnerCommand};
    else if (started) m_backendSession.sessionRunner = AgentRunner{};
    else m_backendSession.sessionRunner.reset();
    const std::optional<ProviderKind> kind = record.providerKind ? providerKindFromRaw(*record.providerKind) : std::nullopt;
    // A missing kind and one that can't be read are treated alike: ClaudeCodeStreaming for a
    // started conversation, none otherwise. With none, offersSummaryMode goes by the account.
    m_backendSession.sessionProviderKind = kind ? kind : started ? std::optional(ProviderKind::ClaudeCodeStreaming) : std::nullopt;
    m_backendSession.backendSessionID = record.backendSessionID;
    m_backendSession.liveTurnID = record.inFlightTurn ? record.inFlightTurn->turnID : std::nullopt;
    // The fork's origin matters only until the conversation has started; after that it has a
    // session of its own to continue.
    if (started) {
        clearForkFields();
    } else {
        m_backendSession.forkParent = record.forkParentID;
        m_backendSession.forkParentBackendID = record.forkParentBackendID;
        m_backendSession.forkCut = record.forkCutUUID;
    }
    // With no turn in flight the whole restored list is stable, so 12 messages give a stable point
    // at 12. A turn that was cut off leaves no such point, because the end of the list may be a
    // partial reply.
    if (!record.inFlightTurn && record.stableEntryUUID)
        setStablePoint(StablePoint{*record.stableEntryUUID, int(m_messages.size())});
    else
        setStablePoint(std::nullopt);

    // The new id is claimed before the old one is released, so a refused claim gives nothing up.
    // When both are the same the release is skipped, as it would remove the claim just made.
    if (LiveConversations::claim(record.conversationID, shared_from_this())) {
        if (conversationID != record.conversationID) LiveConversations::release(conversationID, this);
        conversationID = record.conversationID;
        return;
    }
    assistantLog("conversation " + record.conversationID + " is already live in another chat" +
                 " \xE2\x80\x94 restoring this copy under a fresh session");
    startFreshConversation();
    clearForkFields();
    // The fresh session has seen none of the messages the chat shows, so their recap is left
    // pending for it.
    m_backendSession.pendingContextRecap = contextRecap();
}

// Makes attachments without their bytes, for the composer and for queued messages. Their empty
// data is the sign by which loadRestoredImages finds them.
std::vector<AssistantAttachment> AssistantState::restoredAttachments(const std::optional<std::vector<PersistedAssistantAttachment>> &saved)
{
    std::vector<AssistantAttachment> images;
    if (!saved) return images;
    // The limit counts stored records, not the images that result: of ten records, of which the
    // third has no file, the first eight are looked at and seven come back.
    for (size_t index = 0; index < saved->size() && index < kRestoredImageLimit; ++index) {
        const PersistedAssistantAttachment &record = (*saved)[index];
        if (!m_hub->imageStore().fileForKey(record.key)) continue;
        // The bytes come from the image queue once the restore is done
        // (loadRestoredImages): reading and decoding a few large photos
        // takes far longer than a frame. The key is all a save needs.
        AssistantAttachment image{Uuid::random().toString(), std::string(), record.mediaType, std::string()};
        // Attachment ids are new at each restore, so this entry is the only link from the
        // attachment to its stored file, for saving and for the loading that follows.
        m_saving.attachmentKeys[image.id] = record.key;
        holdImage(record.key);
        images.push_back(std::move(image));
    }
    return images;
}

// Fills in the bytes that restoredAttachments left out, in three steps: collect ids and keys here,
// read and check the files on the image queue, then hand the result back on the hub's queue to
// takeRestoredImages.
void AssistantState::loadRestoredImages()
{
    std::vector<std::pair<std::string, std::string>> restored; // attachment id, key
    const auto add = [&](const std::vector<AssistantAttachment> &images) {
        for (const AssistantAttachment &image : images)
            if (const auto found = m_saving.attachmentKeys.find(image.id); image.data.empty() && found != m_saving.attachmentKeys.end())
                restored.emplace_back(image.id, found->second);
    };
    add(m_composer.attachments);
    for (const PendingMessage &message : m_sendQueue.queued) add(message.images);
    if (restored.empty()) return;
    // The chat may close while the files are read, hence the weak pointer. The queue and the store
    // are plain pointers into the hub, which must outlive this job.
    std::weak_ptr<AssistantState> weak = weak_from_this();
    DispatchQueue *main = &m_hub->queue();
    const AssistantImageStore *store = &m_hub->imageStore();
    composer_images::imageQueue().async([weak, main, store, restored = std::move(restored)] {
        auto loaded = std::make_shared<std::map<std::string, AssistantAttachment>>();
        for (const auto &[id, key] : restored) {
            std::optional<std::string> bytes = store->read(key);
            // A file that is missing or does not decode gets no entry in loaded, and
            // takeRestoredImages takes that as the order to drop the attachment.
            if (!bytes || !composer_images::decodesAsImage(*bytes)) continue;
            // A restored composer image counts as new for the store's cap.
            store->touch(key);
            AssistantAttachment &image = (*loaded)[id];
            // The copy has to come before the move in the next line, which leaves bytes without
            // its content.
            image.thumbnail = *bytes;
            image.data = std::move(*bytes);
        }
        // The shared map lets the bytes pass through this closure without a copy;
        // takeRestoredImages moves them out of it.
        main->async([weak, loaded, restored] {
            // All the ids that were asked for, the failed ones too. Otherwise a failed image could
            // not be told from one the user added since.
            std::set<std::string> ids;
            for (const auto &entry : restored) ids.insert(entry.first);
            if (auto chat = weak.lock()) chat->takeRestoredImages(ids, *loaded);
        });
    });
}

// Merges the loaded bytes into what the composer and the queue hold now, which may differ from
// what they held when the reading began.
void AssistantState::takeRestoredImages(const std::set<std::string> &asked, std::map<std::string, AssistantAttachment> &loaded)
{
    // Fills the images in place, moving the bytes; what could not be read
    // or does not make a picture goes.
    const auto fill = [&](std::vector<AssistantAttachment> &images) {
        bool dropped = false;
        std::vector<AssistantAttachment> kept;
        kept.reserve(images.size());
        for (AssistantAttachment &image : images) {
            // Images added in the meantime, and those that already have their bytes, pass through
            // untouched.
            if (!asked.count(image.id) || !image.data.empty()) {
                kept.push_back(std::move(image));
                continue;
            }
            const auto found = loaded.find(image.id);
            if (found == loaded.end()) {
                // The key goes with its attachment, or the map would keep an entry for an id that
                // no longer exists.
                m_saving.attachmentKeys.erase(image.id);
                dropped = true;
                continue;
            }
            image.data = std::move(found->second.data);
            image.thumbnail = std::move(found->second.thumbnail);
            kept.push_back(std::move(image));
        }
        images = std::move(kept);
        return dropped;
    };
    // The list is taken out, changed and put back through its setter. Until then the member is in
    // a moved-from state and must not be read.
    std::vector<AssistantAttachment> composer = std::move(m_composer.attachments);
    bool dropped = fill(composer);
    setAttachments(std::move(composer));
    std::vector<PendingMessage> queue = std::move(m_sendQueue.queued);
    bool droppedQueued = false;
    // The operator matters: |= calls fill for each message, while a short-circuiting || would stop
    // at the first drop and leave the images of later messages empty.
    for (PendingMessage &message : queue) droppedQueued |= fill(message.images);
    if (droppedQueued) {
        // A queued message left with nothing goes, as at the restore.
        std::erase_if(queue, [](const PendingMessage &message) { return message.text.empty() && message.images.empty(); });
        // The message being edited may be among those just removed, and its id must not stay
        // behind.
        if (m_sendQueue.editingQueuedID && std::none_of(queue.begin(), queue.end(), [&](const auto &m) { return m.id == *m_sendQueue.editingQueuedID; }))
            setEditingQueuedID(std::nullopt);
    }
    setQueued(std::move(queue));
    // Nothing is left to hold back, and a hold that stayed would catch the next message queued.
    if (m_sendQueue.queued.empty()) setQueueHeld(false);
    dropped = dropped || droppedQueued;
    // The stored draft still lists the dropped images, so it is written again.
    if (dropped && !loading) scheduleDraftSave();
}

// Restores queued messages in their order. Only missing files are noticed here; a file that exists
// but holds no readable picture is found later, by takeRestoredImages.
std::vector<PendingMessage> AssistantState::restoredQueue(const std::optional<std::vector<PersistedPendingMessage>> &saved)
{
    std::vector<PendingMessage> queue;
    if (!saved) return queue;
    for (const PersistedPendingMessage &record : *saved) {
        PendingMessage message{record.id, record.text, restoredAttachments(record.attachments), record.selection};
        // Skips a message that had only pictures when none of their files is there any more.
        if (message.text.empty() && message.images.empty()) continue;
        queue.push_back(std::move(message));
    }
    return queue;
}

// Brings back the cards the chat was waiting on, as they looked. They are marked isRestored, by
// which reattachCards picks the ones to connect to live requests.
void AssistantState::restorePendingRequest(const std::optional<PersistedAssistantRequest> &saved)
{
    if (!saved) return;
    const bool hasPermissions = saved->permissions && !saved->permissions->empty();
    if (!hasPermissions && !saved->question) return;
    if (hasPermissions) {
        std::vector<AssistantPermissionRequest> cards;
        for (const PersistedAssistantRequest::Permission &record : *saved->permissions) {
            AssistantPermissionRequest card;
            card.id = record.id;
            card.toolName = record.toolName;
            card.question = record.question;
            card.detail = record.detail;
            card.isPlanApproval = record.isPlanApproval;
            card.hasAlwaysOption = record.hasAlwaysOption;
            card.resumePayload = record.resumePayload;
            card.planFilePath = record.planFilePath;
            card.isRestored = true;
            // Does nothing and only fills the place until reattachCards puts the live request over
            // this card.
            card.respond = [](PermissionVerdict) {};
            cards.push_back(std::move(card));
        }
        setPendingPermissions(std::move(cards));
        for (const PersistedAssistantRequest::Permission &record : *saved->permissions) {
            // Only one plan progress is held, so the first record with something to show wins. If
            // card A is at its defaults and card B was scrolled to 120, A is passed over and B's
            // progress is set.
            if (!(record.minimized.value_or(false) || record.revising.value_or(false) || record.scrollY.value_or(0) > 0)) continue;
            setPlanProgress(PlanCardProgress{record.id, record.minimized.value_or(false), record.revising.value_or(false),
                                             record.feedback.value_or(""), record.scrollY.value_or(0)});
            break;
        }
    }
    if (saved->question) {
        AssistantQuestionRequest card;
        card.id = saved->question->id;
        for (const PersistedAssistantRequest::Question::Item &item : saved->question->questions) {
            // The ids of questions and options are made anew, so nothing stored can refer to them.
            AssistantQuestion question{Uuid::random().toString(), item.text, item.header, item.multiSelect, {}};
            for (const auto &option : item.options) question.options.push_back({Uuid::random().toString(), option.label, option.detail});
            card.questions.push_back(std::move(question));
        }
        card.resumePayload = saved->question->resumePayload;
        card.isRestored = true;
        card.respond = [](std::map<std::string, AssistantAnswer>) {};
        card.cancel = [] {};
        setPendingQuestion(std::move(card));
        // Progress belongs to one request; that of a different question is ignored, or its picks
        // would show on the wrong card.
        if (saved->progress && saved->progress->requestID == saved->question->id) {
            AssistantQuestionProgress progress;
            progress.requestID = saved->progress->requestID;
            progress.index = int(saved->progress->index);
            // The stored labels become a set, so a label listed twice counts once.
            for (const auto &[question, labels] : saved->progress->picks)
                progress.picks[question] = std::set<std::string>(labels.begin(), labels.end());
            progress.other = saved->progress->other;
            progress.minimized = saved->progress->minimized;
            setQuestionProgress(std::move(progress));
        }
    }
    // The returns above guarantee that at least one card was restored by the time this is reached.
    setNeedsAction(true);
}

// Restores what asks for the user's attention. It needs the messages in place, because the unread
// anchor is stored as a position in their list.
void AssistantState::restoreUnreadState(const PersistedAssistantSession &record)
{
    // Only ever raises the flag: a false in the record must not undo what restorePendingRequest
    // has just set.
    if (record.needsAction.value_or(false)) setNeedsAction(true);
    // The sign-in card the chat showed comes back while its account is
    // still signed out; a sign-in since then has answered it.
    if (record.authFailure && record.authFailureAccountID) {
        const AssistantAccountStore &store = m_hub->settings().accounts();
        const AssistantAccount *failed = store.account(*record.authFailureAccountID);
        if (failed && failed->signedOut == true) {
            observe(m_notices.authFailure, record.authFailure, Field::AuthFailure);
            m_notices.authFailureAccountID = record.authFailureAccountID;
            // The verdict is the store's present one, not one from the record.
            m_notices.authFailureVerdict = store.verdict(failed->id);
        }
    }
    if (!record.unreadAnchorIndex) return;
    const long long index = *record.unreadAnchorIndex;
    // With five messages the positions 0 to 4 are valid; 5 or -1 clears the anchor instead of
    // reading past the list.
    if (index >= 0 && size_t(index) < m_messages.size()) setUnreadAnchorID(m_messages[size_t(index)]->id());
    else setUnreadAnchorID(std::nullopt);
}

// Decides from the kind of the session, if it has one, and only otherwise from the account now in
// use.
bool AssistantState::offersSummaryMode() const
{
    // An account without a kind, or of a kind not known here, counts as Claude Code.
    if (m_backendSession.sessionProviderKind) return *m_backendSession.sessionProviderKind == ProviderKind::ClaudeCodeStreaming;
    const std::optional<std::string> kind = account().kindRawValue;
    // An empty optional equals neither string, so an account without a kind gives true, as an
    // unknown kind does; "claude" and "codex" give false.
    return !(kind == "claude" || kind == "codex");
}

// Turns a stored message position back into a row key, as message ids are not what the record
// refers to. Without a position, or with one outside the restored list, the default scroll is
// returned.
SavedScroll AssistantState::restoredScroll(const std::optional<PersistedScrollPosition> &saved) const
{
    if (!saved || saved->messageIndex < 0 || size_t(saved->messageIndex) >= m_messages.size()) return SavedScroll{};
    SavedScroll scroll;
    scroll.atBottom = false;
    scroll.rowKey = transcriptRowKey(m_messages[size_t(saved->messageIndex)]->id(), saved->blockIndex, saved->member);
    scroll.rowOffset = saved->offset;
    if (saved->mode) scroll.mode = transcriptModeFromRaw(*saved->mode);
    // Covers both a record without a mode and a stored value that can't be read. A mode that was
    // read is used as it stands.
    if (!scroll.mode) {
        const TranscriptMode preferred = m_hub->settings().transcriptMode;
        // The condition covers the whole test before the question mark: a preference for Summary
        // where it is not offered becomes Normal, and any other preference is kept.
        scroll.mode = preferred != TranscriptMode::Summary || offersSummaryMode() ? preferred : TranscriptMode::Normal;
    }
    return scroll;
}

// Replaces the whole chat with the stored one, or with an empty chat when there is none. The order
// counts: first the old turn, session and cards end, then the messages come, then what refers to
// them by position, then the account, model and effort, and last the work that continues from the
// queues.
void AssistantState::restore(const std::optional<PersistedAssistantSession> &stored,
                             const std::optional<std::vector<AssistantSessionSummary>> &history)
{
    // Stays set until the last line, and the saves guarded by it in these methods are held off
    // meanwhile. The memo and the signature describe the previous contents and would be wrong for
    // the new ones.
    loading = true;
    m_saving.persistedMessageMemo.clear();
    m_saving.persistedSignature.reset();
    if (history) m_hub->setHistory(*history);

    // Stop and clear everything the chat held.
    if (m_turn) {
        // Ended on the spot: a cancellation that finished later would end the
        // restored conversation's session and clear its restored work.
        const auto task = m_turn->task;
        // The task was copied out first, so it survives this reset and can still be marked as
        // ended.
        m_turn.reset();
        if (task) {
            // All three marks are set before the stream is cancelled, so code that the
            // cancellation sets off already finds the task over.
            task->cancelled = true;
            task->ended = true;
            task->stage = TurnTask::Stage::Done;
            if (task->stream) task->stream->cancel();
        }
    }
    if (m_turnState.interruptFallback) m_turnState.interruptFallback->cancel();
    m_turnState.interruptFallback.reset();
    m_turnState.stopping = false;
    m_turnState.interruptAcknowledged = false;
    m_titleState.titleTask.reset();
    clearBackgroundWork();
    // Has to come while conversationID is still the old one; restoreSessionIdentity or
    // startFreshConversation changes it further down.
    if (auto chosen = provider()) chosen->endSession(conversationID);
    setIsResponding(false);
    closeOpenCards();
    dropQueue();
    setErrorText(std::nullopt);
    setOutdatedCLI(std::nullopt);
    setNeedsAction(false);
    setRevealAnchorRequest(std::nullopt);
    setUnreadAnchorID(std::nullopt);
    clearSuggestion();
    composerUndo.removeAllActions();
    observe(m_usageReadings.rateLimit, std::optional<RateLimitStatus>(), Field::RateLimit);
    observe(m_agentWork.foregroundWork.tasks, {}, Field::ForegroundWork);
    m_agentWork.foregroundWork.backgrounded.clear();
    if (m_usageReadings.reportedSlashCommands) observe(m_usageReadings.reportedSlashCommands, std::optional<std::vector<SlashCommand>>(), Field::ReportedSlashCommands);
    observe(m_choices.resolvedModel, std::optional<std::string>(), Field::ResolvedModel);
    observe(m_choices.lastReplyModel, std::optional<std::string>(), Field::LastReplyModel);
    m_presentation.blockCounts().clear();

    if (!stored) {
        setMessages({});
        // With no record the chat gets a conversation of its own, and the fields the other branch
        // would fill are emptied one by one.
        startFreshConversation();
        m_backendSession.savedTurn.reset();
        setGeneratedTitle(std::nullopt);
        setTaskSuggestions({});
        setShownTaskSuggestionID(std::nullopt);
        setDraft("");
        setAttachments({});
        observe(m_usageReadings.lastStats, std::optional<TurnStats>(), Field::LastStats);
    } else {
        const PersistedAssistantSession &record = *stored;
        std::vector<std::shared_ptr<ChatMessage>> messages;
        messages.reserve(record.messages.size());
        for (const PersistedAssistantMessage &saved : record.messages) messages.push_back(restoredMessage(saved));
        // Set before the rest of the record, because the block counts, the stable point, the
        // unread anchor and the scroll position all refer to this list by index or size.
        setMessages(std::move(messages));
        // Counts from another block splitter, or for other messages, would
        // misplace rows: the list is taken whole or not at all.
        if (record.blockCounts && record.blockCounts->size() == m_messages.size() &&
            std::all_of(record.blockCounts->begin(), record.blockCounts->end(),
                        [](const PersistedBlockCount &count) { return count.splitter == PersistedBlockCount::currentSplitter; })) {
            // A count is trusted only for content that still renders the same
            // way in the mode the transcript will show.
            const TranscriptMode preferred = m_hub->settings().transcriptMode;
            const TranscriptMode mode = preferred != TranscriptMode::Summary || offersSummaryMode() ? preferred : TranscriptMode::Normal;
            for (size_t index = 0; index < m_messages.size(); ++index) {
                const PersistedBlockCount &count = (*record.blockCounts)[index];
                if (count.signature.empty() || count.signature != messageRenderSignature(*m_messages[index], mode, false, false))
                    continue;
                // The record matches counts to messages by position; from here on they are found
                // by the id of the live message.
                m_presentation.blockCounts()[m_messages[index]->id()] = {count.signature, int(count.count), std::nullopt};
            }
        }
        restoreSessionIdentity(record);
        setGeneratedTitle(record.title);
        setDraft(record.draft.value_or(""));
        setAttachments(restoredAttachments(record.attachments));
        std::vector<PendingMessage> queue = restoredQueue(record.queued);
        // Read before the queue is moved away. The hold keeps the messages from going out before
        // it is known whether the old turn still runs; a resumed turn lifts it.
        const bool holdQueue = !queue.empty();
        setQueued(std::move(queue));
        setQueueHeld(holdQueue);
        // Decides later, in resumeInterruptedTurn, between resuming a turn and releasing it.
        m_backendSession.savedTurn = record.inFlightTurn;
        std::optional<std::string> editing = record.editingQueuedID;
        // restoredQueue may have skipped the message that was being edited, so its id is kept only
        // if the message is there.
        if (editing && std::none_of(m_sendQueue.queued.begin(), m_sendQueue.queued.end(), [&](const PendingMessage &m) { return m.id == *editing; }))
            editing.reset();
        setEditingQueuedID(editing);
        std::optional<TurnStats> stats;
        // Walks from the newest message back and stops at the first that has stats, so a last
        // message without them does not hide those of an earlier reply.
        for (auto it = m_messages.rbegin(); it != m_messages.rend() && !stats; ++it) stats = (*it)->stats();
        observe(m_usageReadings.lastStats, stats, Field::LastStats);
        observe(m_nextMove.suggestion, record.suggestion, Field::Suggestion);
        m_nextMove.suggestionVerdict = record.suggestionVerdict;
        restorePendingRequest(record.pendingRequest);
        restoreUnreadState(record);
        std::vector<AssistantTaskSuggestion> suggestions;
        if (record.taskSuggestions)
            for (const PersistedTaskSuggestion &saved : *record.taskSuggestions)
                suggestions.push_back({saved.id, saved.title, saved.prompt, saved.rationale, saved.folded.value_or(false)});
        setTaskSuggestions(std::move(suggestions));
        setShownTaskSuggestionID(record.shownTaskSuggestion);
    }

    // Needs the restored messages, since the stored position is looked up in their list.
    m_presentation.savedScroll() = stored ? restoredScroll(stored->scroll) : SavedScroll{};
    observe(m_usageReadings.contextUsage, std::optional<ContextUsage>(), Field::ContextUsage);
    observe(m_usageReadings.tokenBreakdown, std::optional<TokenBreakdown>(), Field::TokenBreakdown);
    // Comes before the model, the permission mode and the effort, whose defaults are looked up for
    // the chat's account.
    observe(m_choices.pickedAccountID, stored ? stored->pickedAccountID : std::nullopt, Field::PickedAccountID);
    const std::optional<std::string> selectedModel = stored ? stored->selectedModel : std::nullopt;
    // The chat's own stored model wins over the one in the settings.
    chooseModel(selectedModel.value_or(m_hub->settings().model(account())));
    const std::optional<AssistantPermissionMode> mode =
        stored && stored->permissionMode ? permissionModeFromStored(*stored->permissionMode) : std::nullopt;
    // A stored mode that is missing or can't be read falls back to the account's setting.
    setPermissionMode(mode.value_or(m_hub->settings().permissionMode(account())), false);
    m_choices.agentEnteredPlan = false;
    const std::optional<AssistantEffort> effort = stored && stored->effort ? effortFromRaw(*stored->effort) : std::nullopt;
    // Comes after chooseModel, because the default effort depends on the model in use.
    setEffort(effort.value_or(m_hub->settings().effort(account(), modelInUse())));
    setFastMode(stored ? stored->fastMode.value_or(false) : false);
    // A draft save still waiting was scheduled for the previous contents, so it is cancelled.
    if (m_saving.draftSaveWork) {
        m_saving.draftSaveWork->cancel();
        m_saving.draftSaveWork.reset();
    }
    settleDraftTitle();
    // Uses the session fields and conversation id restored above. It only queues its work, and the
    // answers arrive after this method has returned.
    if (stored) restoreBackgroundWork(*stored);
    // Comes after the composer and the queue are filled, as it collects the images without bytes
    // from both.
    loadRestoredImages();
    // A chat that stood for a transcript that could not be read says so
    // again at every launch, until the user closes its line or its tab.
    m_notices.readFailure.reset();
    if (stored && stored->readFailure) showReadFailure(*stored->readFailure);
    loading = false;
}

// Checks whether a fork is possible and passes the text on; the fork itself is up to onFork. The
// empty chat is tested apart from canFork only to give it a message of its own.
void AssistantState::forkChat(const std::string &text)
{
    if (m_messages.empty()) {
        setErrorText(std::string("Nothing to fork \xE2\x80\x94 this chat is empty."));
        return;
    }
    if (!canFork()) {
        setErrorText(std::string("Nothing to fork yet \xE2\x80\x94 this chat's first reply is still coming."));
        return;
    }
    setErrorText(std::nullopt);
    if (m_links.onFork) m_links.onFork(text);
}

// Makes the record a forked chat starts from. When there is a stable message count the snapshot is
// cut there, so a reply still being written stays out: with a count of 6 it is taken at 6.
PersistedAssistantSession AssistantState::forkRecord(const std::string &text)
{
    const std::optional<int> cut = stableMessageCount();
    PersistedAssistantSession fork =
        (cut ? snapshot(*cut, false) : snapshot(0, true)).forked(Date::fromReference(m_hub->clock().secondsSinceReferenceDate()));
    // Text that leaves nothing after trimming does not replace the title the snapshot brought
    // along.
    if (auto title = trimmedSnippet(text)) fork.title = *title;
    return fork;
}

// An idle chat with messages can be forked. During a reply a stable point is needed, so the first
// reply of a new chat has to end first.
bool AssistantState::canFork() const
{
    if (m_messages.empty()) return false;
    return !m_turnState.isResponding || m_stablePoint.has_value();
}

// Puts the conversation into a replay for a session that does not know it, as after a refused
// claim in restoreSessionIdentity.
std::optional<std::string> AssistantState::contextRecap(bool leaveOutTrailingUser) const
{
    size_t count = m_messages.size();
    // Leaves out one message at most, and only if it is the last: question, reply, question gives
    // the first two. The test for zero comes first because back() must not be called on an empty
    // list.
    if (leaveOutTrailingUser && count > 0 && m_messages.back()->role() == Role::User) --count;
    std::vector<std::pair<Role, std::vector<ContentBlock>>> turns;
    for (size_t index = 0; index < count; ++index) {
        const auto &message = m_messages[index];
        // Notices are the app's own words, not the conversation's.
        if (carriesNotice(*message)) continue;
        turns.emplace_back(message->role(), message->content());
    }
    return lostSessionContextReplay(turns);
}

} // namespace tamb
