// Saving a chat: its stored record (snapshot), the signature that tells
// whether anything stored changed, and the save that also keeps the window's
// Recent list.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

#include "assistant/chat/AssistantHub.h"
#include "foundation/DecimalText.h"
#include "assistant/chat/AssistantImageStore.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "foundation/Graphemes.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/AssistantTranscripts.h"
#include "assistant/model/SecretScrubber.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Uuid.h"

namespace tamb {

using namespace chat_detail;

namespace {

// Turns a live chat into the record the store writes, and decides when a new one is due.
// persistIfChanged compares a signature of the stored state with the last one and returns a record
// only if they differ; persistNow builds one without comparing and hands it to the store. Both go
// through snapshot, which shares a memo of stored messages with keepStoredFormOf, so that a
// growing reply is converted only from its last stored block on. A new stored field belongs in the
// signature as well as in snapshot, or a change to it alone goes unnoticed.
constexpr size_t kTextCut = 1000;
constexpr std::string_view kCutMarker = "\n\xE2\x80\xA6 [truncated]";
constexpr size_t kRecentListCap = 50;

std::string cutForSave(const std::string &text)
{
    // Cheap test first: a text of at most 1000 bytes has at most 1000 characters.
    if (text.size() <= kTextCut) return text;
    // The limit counts characters, not bytes. 500 characters of 3 bytes each make 1500 bytes, pass
    // the first test and come back whole here without a marker; 1500 ASCII letters keep 1000 and
    // get it.
    std::string head = leadingGraphemes(text, kTextCut);
    if (head.size() == text.size()) return text;
    return head + std::string(kCutMarker);
}

std::string scrubbedCut(const std::string &text) { return scrubSecrets(cutForSave(text)); }

// std::hash need not give the same value in another run of the program, so this serves for
// comparing within one run and must not be stored.
std::string hashText(std::string_view text)
{
    return std::to_string(static_cast<long long>(std::hash<std::string_view>{}(text)));
}

std::string flag(bool value) { return value ? "true" : "false"; }

std::string fixedSeconds(double seconds)
{
    return fixedDecimal(seconds, 6);
}

} // namespace

// A running count for the whole process of the blocks that appendStoredBlocks converted. It is
// handed out by reference, so a caller can also set it back.
size_t &chat_detail::storedBlocksMade()
{
    static size_t made = 0;
    return made;
}

// Tool inputs are saved with long strings cut and credentials scrubbed;
// keys, order and other values stay. What the cut and the scrub leave as it
// was is the input's own, shared with it rather than copied: a chat's saved
// record of a plan of thousands of items holds no second copy of them.
JSONValue truncatedForSave(const JSONValue &value)
{
    if (const JSONValue::Array *array = value.asArray()) {
        std::optional<JSONValue::Array> items;
        for (size_t index = 0; index < array->size(); ++index) {
            JSONValue item = truncatedForSave((*array)[index]);
            // Only while nothing has changed may an equal item be skipped. Once a copy exists
            // every later item has to be added, changed or not, or it would be missing from the
            // result.
            if (!items && item == (*array)[index]) continue;
            // The first changed item starts the copy with all those before it: if item 3 of 5 is
            // the first to change, items 0 to 2 are copied here and 3 and 4 are added by the loop.
            if (!items) items.emplace(array->begin(), array->begin() + std::ptrdiff_t(index));
            items->push_back(std::move(item));
        }
        return items ? JSONValue(std::move(*items)) : value;
    }
    if (const JSONValue::Object *object = value.asObject()) {
        std::optional<JSONValue::Object> members;
        for (auto member = object->begin(); member != object->end(); ++member) {
            JSONValue saved = truncatedForSave(member->second);
            if (!members && saved == member->second) continue;
            // The same scheme as for arrays: the range ends before the current member, which is
            // added below in its saved form.
            if (!members) members.emplace(object->begin(), member);
            members->emplace(member->first, std::move(saved));
        }
        return members ? JSONValue(std::move(*members)) : value;
    }
    if (value.isString()) {
        const std::optional<std::string> text = value.asString();
        // A short text without a credential's marker is kept as it is, with
        // no cut or scrubbed copy made to compare with: an input of
        // thousands of calls is saved at a turn's end on the main thread.
        if (text->size() <= kTextCut && !mayHoldSecrets(*text)) return value;
        std::string saved = scrubbedCut(*text);
        return saved == *text ? value : JSONValue(std::move(saved));
    }
    return value;
}

// Block 3 of a message gives "b", the message id and "#3"; member 2 within that block adds ".2".
// parseTranscriptRowKey reads this form back, so the two have to change together.
std::string transcriptRowKey(const std::string &messageID, long long blockIndex, std::optional<long long> member)
{
    std::string key = "b" + messageID + "#" + std::to_string(blockIndex);
    if (member) key += "." + std::to_string(*member);
    return key;
}

// The whole key has to fit: the leading b, a message id that parses as a UUID, and plain decimal
// numbers. Anything else gives nullopt, and snapshot then saves no scroll position.
std::optional<TranscriptRowKey> parseTranscriptRowKey(std::string_view key)
{
    if (key.size() < 2 || key[0] != 'b') return std::nullopt;
    const size_t hash = key.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    TranscriptRowKey row;
    row.messageID = std::string(key.substr(1, hash - 1));
    if (!Uuid::parse(row.messageID)) return std::nullopt;
    const std::string_view rest = key.substr(hash + 1);
    const size_t dot = rest.find('.');
    const auto number = [](std::string_view digits) -> std::optional<long long> {
        // 18 digits always fit a long long, so the sum below cannot overflow.
        if (digits.empty() || digits.size() > 18) return std::nullopt;
        long long value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    // Without a dot substr takes all of the rest, so the block number is read the same way in both
    // forms.
    const auto block = number(rest.substr(0, dot));
    if (!block) return std::nullopt;
    row.blockIndex = *block;
    if (dot != std::string_view::npos) {
        row.member = number(rest.substr(dot + 1));
        // A dot promises a member: "3." is refused rather than read as block 3.
        if (!row.member) return std::nullopt;
    }
    return row;
}

std::string AssistantState::savedModelChoice() const
{
    const std::string inUse = modelInUse();
    if (!m_backendSession.conversationStarted || inUse != AssistantSettings::placeholderModel(providerKind()) || !m_choices.resolvedModel) return inUse;
    // A started chat on the placeholder keeps the concrete model the agent
    // ran, so the reopened chat does not drift when the default moves on.
    const std::string &reported = *m_choices.resolvedModel;
    if (findAvailableModel(reported)) return reported;
    // A reported model that is not on offer is still kept if the catalog lists it for the account;
    // one that neither knows gives way to the placeholder.
    for (const AssistantModel &model : m_hub->settings().modelCatalog().models(accountID()))
        if (model.id == reported) return reported;
    return inUse;
}

// User messages are kept even when empty; others need content or one of the listed marks. Saved
// indexes count only the messages that pass, so a change here also moves what they point at.
bool isPersistable(const ChatMessage &message)
{
    if (message.role() == Role::User || !message.content().empty()) return true;
    return message.modelChange() || message.compact() || message.sessionReset() || message.backgroundTask() ||
           message.peerMessage() || message.wakeup() || message.summary() || message.stats() ||
           message.truncatedReply() || message.droppedOutput() || message.failure();
}

void AssistantState::holdImage(const std::string &key)
{
    // The insert succeeds only for a new key, so the chat takes one hold on an image however often
    // it turns up.
    if (m_saving.heldImages.insert(key).second) m_hub->imageStore().hold(key);
}

// The key is remembered by the base64 text, and bytes runs only if that text is new, so a picture
// is decoded and stored once. A failure is not remembered, and the next save tries again.
std::optional<std::string> AssistantState::imageKey(const std::string &base64,
                                                    const std::function<std::optional<std::string>()> &bytes)
{
    if (const auto found = m_saving.imageKeys.find(base64); found != m_saving.imageKeys.end()) return found->second;
    const std::optional<std::string> data = bytes();
    if (!data) return std::nullopt;
    const std::optional<std::string> key = m_hub->imageStore().store(*data);
    if (!key) return std::nullopt;
    m_saving.imageKeys[base64] = *key;
    holdImage(*key);
    return key;
}

std::optional<std::string> AssistantState::attachmentKey(const AssistantAttachment &image)
{
    if (const auto found = m_saving.attachmentKeys.find(image.id); found != m_saving.attachmentKeys.end()) return found->second;
    // Stored when it was attached or restored; only a failed store leaves
    // an image to be stored here.
    const std::optional<std::string> key = m_hub->imageStore().store(image.data);
    // The caller leaves an image without a key out of the record, and a later save tries to store
    // it again.
    if (!key) return std::nullopt;
    m_saving.attachmentKeys[image.id] = *key;
    holdImage(*key);
    return key;
}

// Adds exactly one stored block for each live block starting at from, which must not exceed the
// number of blocks. The memo relies on this: the size of its stored list tells where to go on.
void AssistantState::appendStoredBlocks(const ChatMessage &message, size_t from, std::vector<ContentBlock> &stored)
{
    storedBlocksMade() += message.content().size() - from;
    for (const ContentBlock &block : std::span(message.content()).subspan(from)) {
        if (const auto *use = block.as<ContentBlock::ToolUse>()) {
            stored.push_back(ContentBlock::toolUse(use->id, use->name, truncatedForSave(use->input)));
        } else if (const auto *result = block.as<ContentBlock::ToolResult>()) {
            stored.push_back(ContentBlock::toolResult(result->toolUseID, scrubbedCut(result->content), result->isError));
        } else if (const auto *image = block.as<ContentBlock::Image>()) {
            std::string key;
            // An image without data, or one that could not be stored, still gets its block with an
            // empty key, so the blocks after it keep their places.
            if (!image->data.empty())
                key = imageKey(image->data, [&] { return fromBase64(image->data); }).value_or(std::string());
            stored.push_back(ContentBlock::image(image->mediaType, key));
        } else {
            stored.push_back(block);
        }
    }
}

PersistedAssistantMessage AssistantState::persistedMessage(const ChatMessage &message)
{
    PersistedAssistantMessage saved;
    saved.content.reserve(message.content().size());
    appendStoredBlocks(message, 0, saved.content);
    storeFieldsOf(message, saved);
    return saved;
}

// Overwrites all but the content. These fields are cheap to set again, so they are refreshed whole
// even when only the last blocks are converted.
void AssistantState::storeFieldsOf(const ChatMessage &message, PersistedAssistantMessage &saved)
{
    saved.role = message.role();
    saved.stats = message.stats();
    saved.suggestionVerdict = message.suggestionVerdict();
    saved.summary = message.summary();
    saved.compact = message.compact();
    saved.modelChange = message.modelChange();
    saved.sessionReset = message.sessionReset();
    saved.backgroundTask = message.backgroundTask();
    saved.peerMessage = message.peerMessage();
    saved.wakeup = message.wakeup();
    saved.truncatedReply = message.truncatedReply();
    saved.droppedOutput = message.droppedOutput();
    saved.plan = message.plan();
    // A message that did not fail stores no value rather than false.
    saved.failed = message.failed() ? std::optional<bool>(true) : std::nullopt;
    saved.failure = message.failure();
}

void AssistantState::keepStoredFormOf(const ChatMessage &message)
{
    // A plan is copied whole with each store: a reply with one is stored
    // by the save alone.
    if (message.plan()) return;
    const std::vector<ContentBlock> &content = message.content();
    const auto found = m_saving.persistedMessageMemo.find(message.id());
    // The memo can be continued only if the content was not replaced since and its stored list is
    // neither empty nor longer than the live one. Otherwise conversion starts again at block 0.
    const bool fresh = found == m_saving.persistedMessageMemo.end() || found->second.contentReplacements != message.contentReplacements()
        || found->second.saved.content.empty() || found->second.saved.content.size() > content.size();
    if (!fresh && found->second.version == message.persistVersion()) return;
    // Only the blocks since the last (made again: a text may have grown)
    // are stored; an image waits for the save, which stores its picture.
    const size_t from = fresh ? 0 : found->second.saved.content.size() - 1;
    // This test comes before the memo is touched, so returning here leaves the earlier stored form
    // intact for the save to build on.
    if (std::any_of(content.begin() + std::ptrdiff_t(from), content.end(), [](const ContentBlock &block) { return block.as<ContentBlock::Image>(); }))
        return;
    SavedMessage &memo = m_saving.persistedMessageMemo[message.id()];
    if (fresh) memo.saved.content.clear();
    else memo.saved.content.pop_back();
    appendStoredBlocks(message, from, memo.saved.content);
    storeFieldsOf(message, memo.saved);
    memo.version = message.persistVersion();
    memo.contentReplacements = message.contentReplacements();
}

PersistedAssistantRequest::Permission AssistantState::persistedPermission(const AssistantPermissionRequest &card) const
{
    PersistedAssistantRequest::Permission saved;
    saved.id = card.id;
    saved.toolName = card.toolName;
    saved.question = card.question;
    saved.detail = card.detail;
    saved.isPlanApproval = card.isPlanApproval;
    saved.hasAlwaysOption = card.hasAlwaysOption;
    saved.resumePayload = card.resumePayload;
    saved.planFilePath = card.planFilePath;
    // planProgress belongs to one card at most, so the others are saved without it. Its values are
    // written only when they say something: folded, revising, feedback that is not empty, a scroll
    // above 0.
    if (m_cards.planProgress && m_cards.planProgress->requestID == card.id) {
        if (m_cards.planProgress->folded) saved.minimized = true;
        if (m_cards.planProgress->revising) {
            saved.revising = true;
            if (!m_cards.planProgress->feedback.empty()) saved.feedback = m_cards.planProgress->feedback;
        }
        if (m_cards.planProgress->scrollY > 0) saved.scrollY = m_cards.planProgress->scrollY;
    }
    return saved;
}

std::optional<PersistedAssistantRequest> AssistantState::persistedRequest() const
{
    PersistedAssistantRequest request;
    if (!m_cards.pendingPermissions.empty()) {
        request.permissions.emplace();
        for (const AssistantPermissionRequest &card : m_cards.pendingPermissions) request.permissions->push_back(persistedPermission(card));
    }
    if (m_cards.pendingQuestion) {
        PersistedAssistantRequest::Question question;
        question.id = m_cards.pendingQuestion->id;
        question.resumePayload = m_cards.pendingQuestion->resumePayload;
        for (const AssistantQuestion &live : m_cards.pendingQuestion->questions) {
            PersistedAssistantRequest::Question::Item item{live.text, live.header, live.multiSelect, {}};
            for (const AssistantQuestion::Option &option : live.options) item.options.push_back({option.label, option.detail});
            question.questions.push_back(std::move(item));
        }
        request.question = std::move(question);
    }
    // No open card means no request at all, so the record does not carry an empty one.
    if (!request.permissions && !request.question) return std::nullopt;
    // Progress is saved only with the question it was made for; picks left from another question
    // must not be attached to this one.
    if (m_cards.questionProgress && request.question && m_cards.questionProgress->requestID == request.question->id) {
        PersistedAssistantRequest::Progress progress;
        progress.requestID = m_cards.questionProgress->requestID;
        progress.index = m_cards.questionProgress->index;
        for (const auto &[question, labels] : m_cards.questionProgress->picks)
            progress.picks[question] = std::vector<std::string>(labels.begin(), labels.end()); // a set: already sorted
        progress.other = m_cards.questionProgress->other;
        progress.minimized = m_cards.questionProgress->minimized;
        request.progress = std::move(progress);
    }
    return request;
}

std::optional<PersistedTurnInFlight> AssistantState::persistedTurnInFlight(const std::vector<std::shared_ptr<ChatMessage>> &messages) const
{
    if (!m_turnState.isResponding) return std::nullopt;
    PersistedTurnInFlight turn;
    turn.turnID = m_backendSession.liveTurnID;
    // Looks from the newest message back for the first one that will be stored. A reply that is
    // still empty is not in the record, so its streaming state must not be taken for that of the
    // last saved message.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (isPersistable(**it)) {
            turn.lastMessageStreaming = (*it)->isStreaming();
            if (turn.lastMessageStreaming) {
                turn.startedAt = (*it)->streamingSince();
                turn.liveTokens = (*it)->liveTokens();
            }
            break;
        }
    }
    return turn;
}

// With whole set, upTo is ignored and the memo is used and renewed. Otherwise the first upTo
// messages are converted afresh and the memo stays as it is; a negative upTo counts as 0.
PersistedAssistantSession AssistantState::snapshot(int upTo, bool whole)
{
    PersistedAssistantSession record;
    const size_t startCount = whole ? m_messages.size() : std::min(m_messages.size(), size_t(std::max(upTo, 0)));
    const std::vector<std::shared_ptr<ChatMessage>> start(m_messages.begin(), m_messages.begin() + long(startCount));
    std::vector<const ChatMessage *> kept;
    for (const auto &message : start)
        if (isPersistable(*message)) kept.push_back(message.get());
    // The oldest messages go first. From here on kept stands for exactly the messages in the
    // record, in the same order, and the indexes below are places in it.
    if (kept.size() > size_t(persistMessageLimit)) kept.erase(kept.begin(), kept.end() - persistMessageLimit);

    record.conversationID = conversationID;
    record.started = m_backendSession.conversationStarted;
    record.model = m_choices.resolvedModel;
    if (whole) {
        std::map<std::string, SavedMessage> memo;
        for (const ChatMessage *message : kept) {
            const auto old = m_saving.persistedMessageMemo.find(message->id());
            PersistedAssistantMessage saved;
            // The same version means nothing stored has changed since, so no block of this message
            // is converted again.
            if (old != m_saving.persistedMessageMemo.end() && old->second.version == message->persistVersion()) {
                // Taken, not copied: a second message of the same id is made afresh.
                saved = std::move(old->second.saved);
                old->second = {-1, -1, {}};
            } else if (old != m_saving.persistedMessageMemo.end() && old->second.contentReplacements == message->contentReplacements()
                       && !old->second.saved.content.empty() && old->second.saved.content.size() <= message->content().size()) {
                // All but the old last block stand as they were: taken too,
                // and the blocks from that one on stored.
                saved = std::move(old->second.saved);
                old->second = {-1, -1, {}};
                // The pop has to come first: the size left is then the index of the old last
                // block, which is where conversion goes on.
                saved.content.pop_back();
                appendStoredBlocks(*message, saved.content.size(), saved.content);
                storeFieldsOf(*message, saved);
            } else saved = persistedMessage(*message);
            // The record gets a copy before the memo takes the original by move on the next line;
            // the other way round the record would hold an emptied message.
            record.messages.push_back(saved);
            memo[message->id()] = {message->persistVersion(), message->contentReplacements(), std::move(saved)};
        }
        // The new map holds only the messages of this record, so stored forms of removed or cut
        // messages are let go here.
        m_saving.persistedMessageMemo = std::move(memo);
    } else {
        for (const ChatMessage *message : kept) record.messages.push_back(persistedMessage(*message));
    }
    if (!m_composer.draft.empty()) record.draft = m_composer.draft;

    // The result stays unset if there are no images or none could be stored, so the field is then
    // absent from the record and not an empty list.
    const auto savedImages = [this](const std::vector<AssistantAttachment> &images) {
        std::optional<std::vector<PersistedAssistantAttachment>> saved;
        for (const AssistantAttachment &image : images) {
            const std::optional<std::string> key = attachmentKey(image);
            if (!key) continue;
            if (!saved) saved.emplace();
            saved->push_back({*key, image.mediaType});
        }
        return saved;
    };
    record.attachments = savedImages(m_composer.attachments);
    if (!m_sendQueue.queued.empty()) {
        record.queued.emplace();
        for (const PendingMessage &pending : m_sendQueue.queued)
            record.queued->push_back({pending.id, pending.text, savedImages(pending.images), pending.selection});
    }
    record.editingQueuedID = m_sendQueue.editingQueuedID;
    record.updated = Date::fromReference(m_hub->clock().secondsSinceReferenceDate());
    // savedModelChoice may name the concrete model the agent ran instead of the placeholder;
    // record.model holds the reported one in any case.
    record.selectedModel = savedModelChoice();
    record.permissionMode = std::string(rawValue(effectivePermissionMode()));
    record.effort = std::string(rawValue(effectiveEffort()));
    record.fastMode = m_choices.fastMode;
    record.title = m_titleState.generatedTitle;
    record.suggestion = m_nextMove.suggestion;
    record.suggestionVerdict = m_nextMove.suggestionVerdict;
    record.readFailure = shownReadFailure();
    record.sessionStoreDir = m_backendSession.sessionStoreDir;
    record.accountID = m_backendSession.sessionAccountID;
    record.pickedAccountID = m_choices.pickedAccountID;
    // An empty runner is not written to the record, though the signature does tell it from having
    // none.
    if (m_backendSession.sessionRunner && !m_backendSession.sessionRunner->isEmpty()) record.runnerCommand = m_backendSession.sessionRunner->command;
    if (m_backendSession.sessionProviderKind) record.providerKind = std::string(rawValue(*m_backendSession.sessionProviderKind));
    record.backendSessionID = m_backendSession.backendSessionID;
    record.forkParentID = m_backendSession.forkParent;
    record.forkParentBackendID = m_backendSession.forkParentBackendID;
    record.forkCutUUID = m_backendSession.forkCut;
    if (m_stablePoint) record.stableEntryUUID = m_stablePoint->token;
    record.pendingRequest = persistedRequest();
    if (!m_agentWork.taskSuggestions.empty()) {
        record.taskSuggestions.emplace();
        for (const AssistantTaskSuggestion &suggestion : m_agentWork.taskSuggestions)
            record.taskSuggestions->push_back({suggestion.id, suggestion.title, suggestion.prompt, suggestion.rationale,
                                               suggestion.folded ? std::optional<bool>(true) : std::nullopt});
        record.shownTaskSuggestion = m_agentWork.shownTaskSuggestionID;
    }
    if (!m_agentWork.backgroundWork.tasks.empty()) record.backgroundTasks = m_agentWork.backgroundWork.tasks;
    if (!m_agentWork.userActedTasks.empty()) record.userActedTasks = std::vector<std::string>(m_agentWork.userActedTasks.begin(), m_agentWork.userActedTasks.end());
    if (!m_agentWork.schedules.empty()) record.schedules = m_agentWork.schedules;
    // Gets the messages before the filter and the cut; it does its own test for those that will be
    // stored.
    record.inFlightTurn = persistedTurnInFlight(start);

    if (!m_presentation.blockCounts().empty()) {
        std::vector<PersistedBlockCount> counts;
        bool anySignature = false;
        for (const ChatMessage *message : kept) {
            // Each kept message gets an entry, blank if its blocks were never counted, because the
            // list is matched to the messages by position. If all are blank the list is left out.
            PersistedBlockCount count{{}, 0, PersistedBlockCount::currentSplitter};
            if (const auto found = m_presentation.blockCounts().find(message->id()); found != m_presentation.blockCounts().end()) {
                count.signature = found->second.signature;
                count.count = found->second.count;
            }
            anySignature = anySignature || !count.signature.empty();
            counts.push_back(std::move(count));
        }
        if (anySignature) record.blockCounts = std::move(counts);
    }
    // Gives the place in the saved list, not in m_messages: with 20 older messages dropped, the
    // one at place 30 gets index 10. A message that is not in the record gives nullopt, and what
    // points at it is not saved.
    const auto savedIndex = [&](const std::string &id) -> std::optional<long long> {
        for (size_t index = 0; index < kept.size(); ++index)
            if (kept[index]->id() == id) return static_cast<long long>(index);
        return std::nullopt;
    };
    // An unread anchor comes before a requested reveal; the signature chooses in the same order.
    if (const std::optional<std::string> anchor = m_unreadAnchorID ? m_unreadAnchorID : m_revealAnchorRequest)
        record.unreadAnchorIndex = savedIndex(*anchor);
    if (m_notices.needsAction) record.needsAction = true;
    if (authFailureNotice()) {
        record.authFailure = m_notices.authFailure;
        record.authFailureAccountID = m_notices.authFailureAccountID;
    }
    // A position is saved only if its row key parses and its message is in the record.
    if (m_presentation.savedScroll().rowKey) {
        if (const auto row = parseTranscriptRowKey(*m_presentation.savedScroll().rowKey)) {
            if (const auto index = savedIndex(row->messageID)) {
                PersistedScrollPosition scroll{*index, row->blockIndex, row->member, m_presentation.savedScroll().rowOffset, std::nullopt};
                if (m_presentation.savedScroll().mode) scroll.mode = std::string(rawValue(*m_presentation.savedScroll().mode));
                record.scroll = scroll;
            }
        }
    }
    return record;
}

// Reads ids and versions, never the texts, so it stays cheap in a long chat. It counts on
// persistVersion changing with everything of a message that is stored. Two messages A and B give a
// text like "A|3;B|1".
std::string AssistantState::recentMessagesSignature() const
{
    std::string signature;
    const size_t first = m_messages.size() > size_t(persistMessageLimit) ? m_messages.size() - persistMessageLimit : 0;
    for (size_t index = first; index < m_messages.size(); ++index) {
        if (index > first) signature += ";";
        signature += m_messages[index]->id() + "|" + std::to_string(m_messages[index]->persistVersion());
    }
    return signature;
}

namespace {

std::string pendingSignature(const PendingMessage &message)
{
    // The text goes in as its length and hash, so a long queued message does not swell the
    // signature.
    return message.id + "|" + std::to_string(graphemeCount(message.text)) + "|" + hashText(message.text) + "|" +
           (message.selection ? hashText(*message.selection) : std::string("0"));
}

} // namespace

// Joins the pieces in a fixed order; the result is only compared with the one kept from the last
// save. The time in record.updated is left out, since with it the signature would differ from one
// moment to the next. It is not const because attachmentKey may have to store an image first.
std::string AssistantState::persistenceSignature()
{
    std::vector<std::string> pieces;
    pieces.reserve(28);
    pieces.push_back(recentMessagesSignature());
    pieces.push_back(conversationID);
    pieces.push_back(flag(m_backendSession.conversationStarted));
    pieces.push_back(m_choices.resolvedModel.value_or(""));
    pieces.push_back(std::to_string(graphemeCount(m_composer.draft)) + "|" + hashText(m_composer.draft));
    std::string attachmentsText;
    for (const AssistantAttachment &image : m_composer.attachments) {
        const std::optional<std::string> key = attachmentKey(image);
        if (!key) continue;
        if (!attachmentsText.empty()) attachmentsText += ",";
        attachmentsText += *key + "|" + image.mediaType;
    }
    std::string queueText;
    for (const PendingMessage &message : m_sendQueue.queued) {
        if (!queueText.empty()) queueText += ",";
        queueText += pendingSignature(message);
    }
    pieces.push_back(hashText(attachmentsText) + "|" + hashText(queueText));
    pieces.push_back(m_sendQueue.editingQueuedID.value_or(""));
    // Together with resolvedModel, the started flag and the provider kind above and below, this
    // covers what savedModelChoice works from.
    pieces.push_back(modelInUse());
    pieces.push_back(std::string(rawValue(effectivePermissionMode())));
    pieces.push_back(std::string(rawValue(effectiveEffort())));
    pieces.push_back(flag(m_choices.fastMode));
    pieces.push_back(m_titleState.generatedTitle.value_or(""));
    pieces.push_back(m_nextMove.suggestion.value_or(""));
    pieces.push_back(m_nextMove.suggestionVerdict.value_or(""));
    pieces.push_back(shownReadFailure().value_or(""));
    pieces.push_back(m_backendSession.sessionStoreDir.value_or(""));
    pieces.push_back(m_backendSession.sessionAccountID.value_or(""));
    pieces.push_back(m_choices.pickedAccountID.value_or(""));
    // Three cases are kept apart: no runner yet, an empty one written as "local", and one with a
    // command.
    pieces.push_back(!m_backendSession.sessionRunner ? std::string() : m_backendSession.sessionRunner->isEmpty() ? std::string("local") : m_backendSession.sessionRunner->command);
    pieces.push_back((m_backendSession.sessionProviderKind ? std::string(rawValue(*m_backendSession.sessionProviderKind)) : std::string()) + "|" +
                     m_backendSession.backendSessionID.value_or(""));
    const auto turn = persistedTurnInFlight(m_messages);
    // Only the turn id and the streaming flag count; the start time and the token count alone do
    // not call for a new record.
    pieces.push_back(turn ? turn->turnID.value_or("") + "|" + flag(turn->lastMessageStreaming) : std::string());
    pieces.push_back(m_backendSession.forkParent.value_or("") + "|" + m_backendSession.forkParentBackendID.value_or(""));
    pieces.push_back(m_backendSession.forkCut.value_or("") + "|" + (m_stablePoint ? m_stablePoint->token : std::string()));
    std::string suggestions;
    for (const AssistantTaskSuggestion &suggestion : m_agentWork.taskSuggestions) {
        if (!suggestions.empty()) suggestions += ",";
        // The trailing dash marks a folded suggestion, so that folding or unfolding one counts as
        // a change.
        suggestions += suggestion.id + (suggestion.folded ? "-" : "");
    }
    pieces.push_back(suggestions + "|" + m_agentWork.shownTaskSuggestionID.value_or(""));
    pieces.push_back(m_agentWork.backgroundWork.idSignature());
    std::string schedules;
    for (const AssistantSchedule &schedule : m_agentWork.schedules) {
        if (!schedules.empty()) schedules += ",";
        // A cron job is followed by its last firing, so each firing changes the signature; one
        // that has not fired counts as 0. A wakeup is told apart by its due time.
        if (const auto *job = std::get_if<AssistantCronJob>(&schedule))
            schedules += "cron:" + job->id + "@" + fixedSeconds(job->lastFiredAt ? job->lastFiredAt->sinceReferenceDate : 0);
        else
            schedules += "wakeup@" + fixedSeconds(std::get<AssistantScheduledWakeup>(schedule).until.sinceReferenceDate);
    }
    pieces.push_back(schedules);
    pieces.push_back((m_unreadAnchorID ? *m_unreadAnchorID : m_revealAnchorRequest.value_or("")) + "|" + flag(m_notices.needsAction));
    const auto request = persistedRequest();
    // The cards are compared by their whole stored form, so a new pick in a question or a changed
    // plan feedback leads to a save.
    pieces.push_back(hashText(request ? request->toJSON().serialize() : std::string("no cards")) + "|" +
                     std::to_string(m_presentation.blockCounts().size()));
    pieces.push_back(m_presentation.savedScroll().signature());
    // Both values are read without a test, so authFailureNotice must hold only when both are set.
    pieces.push_back(authFailureNotice() ? *m_notices.authFailureAccountID + "|" + hashText(*m_notices.authFailure) : std::string());

    std::string signature;
    for (size_t index = 0; index < pieces.size(); ++index) {
        if (index) signature += "#";
        signature += pieces[index];
    }
    return signature;
}

std::optional<PersistedAssistantSession> AssistantState::persistIfChanged()
{
    // The first call tests whether a source for the scroll place is set, the second asks it. This
    // has to happen before the signature is made, or a scroll would be noticed one call late.
    // Without an answer the last known place stays.
    if (m_presentation.currentScrollPlace())
        if (auto place = m_presentation.currentScrollPlace()()) m_presentation.savedScroll() = *place;
    std::string signature = persistenceSignature();
    if (m_saving.persistedSignature && *m_saving.persistedSignature == signature) return std::nullopt;
    // Noted as soon as the record is handed over, not when it is written: a second call without a
    // change returns nothing, whatever becomes of the first record.
    m_saving.persistedSignature = std::move(signature);
    sayIfNotSaved();
    return snapshot(0, true);
}

void AssistantState::sayIfNotSaved()
{
    static constexpr std::string_view prefix = "This chat is not saved: ";
    AssistantTranscripts &store = m_hub->transcripts();
    // The watch is set up once and then kept, as this runs with every save and again from the
    // watch itself.
    if (!m_saving.saveWatch.isConnected()) {
        // A write fails (or works again) on the store's queue, after the
        // save that asked for it: the chat hears of it there.
        std::weak_ptr<AssistantState> weak = weak_from_this();
        m_saving.saveWatch = store.watchWrites([weak, main = m_hub->queue().handle()](const std::string &id) {
            DispatchQueue::asyncIfAlive(main, [weak, id] {
                const auto chat = weak.lock();
                // The store reports writes of any conversation, and this chat may have moved to
                // another one before the call arrives, so the id is compared only here.
                if (chat && chat->conversationID == id) chat->sayIfNotSaved();
            });
        });
    }
    // A refusal of the store as a whole comes before a failed write of this conversation.
    const std::optional<std::string> why = store.refusal() ? store.refusal() : store.writeFailure(conversationID);
    // The prefix is how the chat knows its own message again: only that one is replaced, or
    // cleared once writing works.
    const bool saying = m_notices.errorText && m_notices.errorText->starts_with(prefix);
    if (!why) {
        if (saying) setErrorText(std::nullopt);
        return;
    }
    // Another error on the line is not covered up; the next save says it.
    if (!m_notices.errorText || saying) setErrorText(std::string(prefix) + *why + ".");
}

void AssistantState::persistNow()
{
    // A chat without messages is neither stored nor listed as recent.
    if (m_messages.empty()) return;
    sayIfNotSaved();
    if (m_presentation.currentScrollPlace())
        if (auto place = m_presentation.currentScrollPlace()()) m_presentation.savedScroll() = *place;
    // The signature is not updated here, so the next persistIfChanged may still return a record
    // for the same state.
    PersistedAssistantSession record = snapshot(0, true);
    AssistantSessionSummary entry;
    entry.conversationID = record.conversationID;
    entry.title = record.displayTitle();
    entry.updated = record.updated;
    entry.backendSessionID = record.backendSessionID;
    // The account the user picked comes before the one the session ran on.
    entry.accountID = record.pickedAccountID ? record.pickedAccountID : record.accountID;
    // A chat that has not yet run with a provider has no kind of its own and is listed under this
    // one.
    entry.providerKind = record.providerKind.value_or(std::string(rawValue(ProviderKind::ClaudeCodeStreaming)));
    entry.opening = record.opening();
    // The record is moved away here, so everything the list entry needs from it has to be read
    // above.
    m_hub->transcripts().save(std::make_shared<StoredChat>(std::move(record)));
    m_hub->recordRecent(std::move(entry));
}

} // namespace tamb
