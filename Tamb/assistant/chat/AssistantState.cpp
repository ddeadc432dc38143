/*
 * Holds a chat's state changes: setters write a field, notify watchers and, where the field is
 * stored, ask for a save. Saves leave through the onPersist hook, either at once or through one
 * delayed timer that gathers quick changes. Title, notice and save timers go through after(),
 * which holds the chat weakly, so a late timer finds nothing to do. While `loading` is set, saves
 * are suppressed, so a chat being rebuilt does not write itself back half restored. The rest
 * derives values from that state: the title, the status tint, the schedules still owed and the
 * next move offered after a turn.
 */
#include "assistant/chat/AssistantState.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ostream>

#include "assistant/accounts/AgentCLIVersions.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/accounts/UsageService.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantImageStore.h"
#include "assistant/model/AssistantTranscripts.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "foundation/AsciiCase.h"
#include "foundation/Graphemes.h"
#include "foundation/WhiteSpace.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/AssistantLog.h"
#include "assistant/model/StatusCaptions.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Uuid.h"

namespace tamb {

namespace chat_detail {

// Looks at text blocks alone: a message made of other block kinds, or of whitespace in its text,
// counts as blank.
bool hasNonBlankText(const ChatMessage &message)
{
    for (const auto &block : message.content())
        if (const auto *text = block.as<ContentBlock::Text>(); text && !trimmed(text->text, WhiteSpace::Unicode).empty()) return true;
    return false;
}

// requestTitle() passes over messages for which this is true, so a notice row is not taken for the
// question or the reply.
bool carriesNotice(const ChatMessage &m)
{
    return m.compact() || m.modelChange() || m.sessionReset() || m.backgroundTask() || m.peerMessage() || m.wakeup()
        || m.truncatedReply() || m.droppedOutput();
}

} // namespace chat_detail

using namespace chat_detail;

// --- Creation -----------------------------------------------------------------

std::shared_ptr<AssistantState> AssistantState::make(std::shared_ptr<AssistantHub> hub)
{
    // Creation has two steps because initialize() calls shared_from_this() and weak_from_this(),
    // which work only once a shared_ptr owns the object. The constructor is private, so
    // std::make_shared cannot be used here.
    std::shared_ptr<AssistantState> chat(new AssistantState(std::move(hub)));
    chat->initialize();
    return chat;
}

// m_usage is built from m_hub, so m_hub must stay declared before m_usage in the class: members
// are initialized in declaration order, and `hub` itself is already moved from.
AssistantState::AssistantState(std::shared_ptr<AssistantHub> hub)
    : m_hub(std::move(hub)),
      m_usage(std::make_unique<UsageService>(m_hub->usageStore(), &m_hub->clock(), &m_hub->queue()))
{
    conversationID = Uuid::random().toString();
    // The parameter is unsigned char because std::toupper is undefined for negative values other
    // than EOF.
    std::transform(conversationID.begin(), conversationID.end(), conversationID.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
}

// Runs once, from make(), after the id exists: the conversation is claimed for this chat and the
// hooks into the usage service and the update check are installed.
void AssistantState::initialize()
{
    resetChoices();
    LiveConversations::claim(conversationID, shared_from_this());
    std::weak_ptr<AssistantState> weak = weak_from_this();
    // The chat owns m_usage, so a strong capture in these hooks would form a cycle and the chat
    // would never be freed. Should the chat be gone, the primary account's id is the answer.
    m_usage->accountIDSource = [weak] {
        auto chat = weak.lock();
        return chat ? chat->accountID() : std::string(AssistantAccount::primaryID);
    };
    m_usage->read = [weak](bool force, double maxAge) {
        if (auto chat = weak.lock()) chat->readUsage(chat->account(), force, maxAge);
    };
    // The connection is kept in a member, since the handler is wanted for as long as the chat
    // lives. A raised agent version can change the model lineup and can settle the outdated-agent
    // card, so both are looked at again.
    m_agentUpdates = m_hub->updates().versions().updatesChanged.connect([weak](long long) {
        if (auto chat = weak.lock()) {
            chat->refreshCodexLineup();
            chat->recheckOutdatedCLI();
        }
    });
}

AssistantState::~AssistantState()
{
    // Freeing a chat cancels nothing it handed out, but the timers it owns
    // would only find it gone: drop them now.
    for (auto *item : {&m_saving.draftSaveWork, &m_titleState.draftTitleWork, &m_notices.noticeExpiry, &m_turnState.interruptFallback})
        if (*item) (*item)->cancel();
    // The images stay held until the chat's last save is on disk.
    if (!m_saving.heldImages.empty())
        m_hub->transcripts().afterQueuedWrites([store = &m_hub->imageStore(), keys = std::move(m_saving.heldImages)] {
            // The closure owns the moved key set and captures no chat, because it may run after
            // the destructor has returned.
            for (const std::string &key : keys) store->release(key);
        });
}

// --- Observation ----------------------------------------------------------------

void AssistantState::setStablePoint(std::optional<StablePoint> point)
{
    m_stablePoint = std::move(point);
    notify(Field::StablePoint);
}

// Gives a count only when messages follow the stable point. With 10 messages, a point at 8 yields
// 8; a point at 10 yields nothing, as the whole transcript is already stable.
std::optional<int> AssistantState::stableMessageCount() const
{
    if (m_stablePoint && m_stablePoint->messageCount < int(m_messages.size())) return m_stablePoint->messageCount;
    return std::nullopt;
}

// A real change is saved at once instead of through the delayed draft save. The old value has to
// be read before observe() overwrites it.
void AssistantState::setFastMode(bool value)
{
    const bool old = m_choices.fastMode;
    observe(m_choices.fastMode, value, Field::FastMode);
    if (!loading && old != value && m_links.onPersist) m_links.onPersist();
}

void AssistantState::setMessages(std::vector<std::shared_ptr<ChatMessage>> messages)
{
    m_messages = std::move(messages);
    notify(Field::Messages);
}

void AssistantState::appendMessage(std::shared_ptr<ChatMessage> message)
{
    m_messages.push_back(std::move(message));
    notify(Field::Messages);
}

// Matches by object identity, not by message id, and stays silent when the message is not in the
// transcript.
void AssistantState::removeMessage(const ChatMessage *message)
{
    const auto before = m_messages.size();
    std::erase_if(m_messages, [&](const auto &m) { return m.get() == message; });
    if (m_messages.size() != before) notify(Field::Messages);
}

bool AssistantState::containsMessage(const ChatMessage *message) const
{
    return std::any_of(m_messages.begin(), m_messages.end(), [&](const auto &m) { return m.get() == message; });
}

std::shared_ptr<ChatMessage> AssistantState::newMessage(ChatMessage::Init init) const
{
    return std::make_shared<ChatMessage>(std::move(init), &m_hub->clock());
}

void AssistantState::setUnreadAnchorID(std::optional<std::string> id)
{
    // Compared before the move below, which leaves `id` unusable. An unchanged mark neither
    // recounts the badge nor asks for a save.
    const bool changedValue = id != m_unreadAnchorID;
    observe(m_unreadAnchorID, std::move(id), Field::UnreadAnchorID);
    if (!changedValue) return;
    updateDockBadge();
    if (!loading) scheduleDraftSave();
}

void AssistantState::setRevealAnchorRequest(std::optional<std::string> id)
{
    observe(m_revealAnchorRequest, std::move(id), Field::RevealAnchorRequest);
}

// While loading, or when the text is the same, the field is written without side effects: the
// history stash stays and neither a save nor a title timer starts.
void AssistantState::setDraft(std::string text)
{
    if (loading || text == m_composer.draft) {
        observe(m_composer.draft, std::move(text), Field::Draft);
        return;
    }
    observe(m_composer.draft, std::move(text), Field::Draft);
    // A draft equal to historyEcho leaves the stashed draft alone; any other text ends history
    // browsing and drops the stash. During a queued edit the stash is kept in either case, since
    // cancelling the edit brings the stashed composer back.
    if ((!m_composer.historyEcho || *m_composer.historyEcho != m_composer.draft) && !m_sendQueue.editingQueuedID) {
        forgetStashedDraft();
    }
    // The echo excuses one write. Left in place, it would also match a later draft that happens to
    // have the same text.
    m_composer.historyEcho.reset();
    scheduleDraftSave();
    scheduleDraftTitle();
}

void AssistantState::setAttachments(std::vector<AssistantAttachment> attachments)
{
    m_composer.attachments = std::move(attachments);
    notify(Field::Attachments);
}

// A drag in progress is dropped with each write of the queue, as its landing was worked out
// against the previous rows. setEditingQueuedID() does the same, because the message under edit
// leaves the visible list.
void AssistantState::setQueued(std::vector<PendingMessage> queued)
{
    m_sendQueue.queued = std::move(queued);
    notify(Field::Queued);
    setQueuedDrag(std::nullopt);
    if (!loading) scheduleDraftSave();
}

void AssistantState::setQueueHeld(bool held) { observe(m_sendQueue.queueHeld, held, Field::QueueHeld); }

void AssistantState::setEditingQueuedID(std::optional<std::string> id)
{
    const bool changedValue = id != m_sendQueue.editingQueuedID;
    observe(m_sendQueue.editingQueuedID, std::move(id), Field::EditingQueuedID);
    if (changedValue) setQueuedDrag(std::nullopt);
}

void AssistantState::setQueuedDrag(std::optional<QueuedDrag> drag) { observe(m_sendQueue.queuedDrag, std::move(drag), Field::QueuedDrag); }

void AssistantState::setIsResponding(bool value)
{
    const bool old = m_turnState.isResponding;
    observe(m_turnState.isResponding, value, Field::IsResponding);
    // Passing this point means a real transition. Without the check, a repeated `true` would move
    // openedAt forward and shorten the turn's span that dueSchedules() relies on.
    if (old == value) return;
    updateDockBadge();
    if (value) m_turnState.turns.openedAt = now();
    else m_turnState.turns.close(now());
}

std::optional<AssistantTurnKind> AssistantState::turnKind() const
{
    if (!m_turn) return std::nullopt;
    return m_turn->kind;
}

// Permission requests and the question count together as open cards, so `hadCards` looks at both,
// and before the write. The chat is saved at once rather than after the quiet delay, and
// cardsDidChange() then compares the two states.
void AssistantState::setPendingPermissions(std::vector<AssistantPermissionRequest> requests)
{
    const bool hadCards = !m_cards.pendingPermissions.empty() || m_cards.pendingQuestion.has_value();
    m_cards.pendingPermissions = std::move(requests);
    notify(Field::PendingPermissions);
    flushDraftSave();
    cardsDidChange(hadCards);
}

void AssistantState::setPendingQuestion(std::optional<AssistantQuestionRequest> request)
{
    const bool hadCards = m_cards.pendingQuestion.has_value() || !m_cards.pendingPermissions.empty();
    m_cards.pendingQuestion = std::move(request);
    notify(Field::PendingQuestion);
    flushDraftSave();
    cardsDidChange(hadCards);
}

void AssistantState::setQuestionProgress(std::optional<AssistantQuestionProgress> progress)
{
    // Taken before `progress` is moved. Progress on a card uses the delayed save, unlike the card
    // itself, which setPendingQuestion() flushes.
    const bool changedValue = progress != m_cards.questionProgress;
    observe(m_cards.questionProgress, std::move(progress), Field::QuestionProgress);
    if (!loading && changedValue) scheduleDraftSave();
}

void AssistantState::setPlanProgress(std::optional<PlanCardProgress> progress)
{
    const bool changedValue = progress != m_cards.planProgress;
    observe(m_cards.planProgress, std::move(progress), Field::PlanProgress);
    if (!loading && changedValue) scheduleDraftSave();
}

void AssistantState::setExpandedUserBubbles(std::set<std::string> ids)
{
    // The presentation record reports whether the set changed, and watchers are told only then.
    if (m_presentation.setExpandedUserBubbles(std::move(ids))) notify(Field::ExpandedUserBubbles);
}

void AssistantState::setStatusGlyphLifted(bool lifted)
{
    if (m_presentation.setStatusGlyphLifted(lifted)) notify(Field::StatusGlyphLifted);
}

void AssistantState::setStatusStatsLifted(bool lifted)
{
    if (m_presentation.setStatusStatsLifted(lifted)) notify(Field::StatusStatsLifted);
}

void AssistantState::setBackgroundWork(BackgroundWorkState work)
{
    const bool hadTasks = !m_agentWork.backgroundWork.tasks.empty();
    observe(m_agentWork.backgroundWork, std::move(work), Field::BackgroundWork);
    // The badge is affected by having tasks, not by how many: going from 2 to 3 emits nothing,
    // going from 3 to 0 does.
    if (hadTasks != !m_agentWork.backgroundWork.tasks.empty()) updateDockBadge();
    // Running tasks replace the list of schedules that just ended; an empty task list leaves that
    // list standing.
    if (!m_agentWork.backgroundWork.tasks.empty()) observe(m_agentWork.scheduledJustEnded, {}, Field::ScheduledJustEnded);
}


std::vector<std::pair<AssistantSchedule, AssistantScheduledWakeup>> AssistantState::dueSchedules() const
{
    const Date moment = now();
    // The span, when there is one, keeps a wake-up owed although its time passed while the agent
    // was busy with a turn.
    const std::optional<TurnSpans::Span> span = m_turnState.turns.span(moment);
    std::vector<std::pair<AssistantSchedule, AssistantScheduledWakeup>> due;
    for (const auto &schedule : m_agentWork.schedules) {
        if (const auto *wakeup = std::get_if<AssistantScheduledWakeup>(&schedule)) {
            // A wake-up counts while its `until` lies ahead or falls inside the span. With a span
            // from 9:00 and the time now 9:10, an `until` of 9:05 is still due; one of 8:50 is
            // not.
            if (wakeup->until > moment || (span && span->contains(wakeup->until))) due.emplace_back(schedule, *wakeup);
            continue;
        }
        const auto &job = std::get<AssistantCronJob>(schedule);
        std::optional<AssistantScheduledWakeup> next;
        if (span) {
            // The search starts at the span's start, so a fire that fell within the turn is found.
            // Starting at the present moment would skip it.
            next = job.nextWakeup(span->start);
            // If that first result is neither ahead nor inside the span, it is stale, and the
            // search is repeated from now.
            if (next && !(next->until > moment || span->contains(next->until))) next = job.nextWakeup(moment);
        } else {
            next = job.nextWakeup(moment);
        }
        if (next) due.emplace_back(schedule, *next);
    }
    return due;
}

void AssistantState::setTaskSuggestions(std::vector<AssistantTaskSuggestion> suggestions)
{
    // The old list is copied because the position of a vanished suggestion can be found only
    // there.
    std::vector<AssistantTaskSuggestion> old = m_agentWork.taskSuggestions;
    observe(m_agentWork.taskSuggestions, std::move(suggestions), Field::TaskSuggestions);
    if (m_agentWork.shownTaskSuggestionID) {
        const std::string shown = *m_agentWork.shownTaskSuggestionID;
        const auto has = [&](const auto &list) {
            return std::any_of(list.begin(), list.end(), [&](const auto &s) { return s.id == shown; });
        };
        // When the shown suggestion is gone, the one now at its position takes over, or the last
        // one if the list became shorter. With A, B, C showing C (position 2) and a new list A, B,
        // min(2, 1) = 1 shows B. An empty list clears the shown id.
        if (!has(m_agentWork.taskSuggestions)) {
            size_t position = 0;
            for (size_t i = 0; i < old.size(); ++i)
                if (old[i].id == shown) position = i;
            if (m_agentWork.taskSuggestions.empty()) setShownTaskSuggestionID(std::nullopt);
            else setShownTaskSuggestionID(m_agentWork.taskSuggestions[std::min(position, m_agentWork.taskSuggestions.size() - 1)].id);
        }
    }
    flushDraftSave();
}

void AssistantState::setShownTaskSuggestionID(std::optional<std::string> id)
{
    observe(m_agentWork.shownTaskSuggestionID, std::move(id), Field::ShownTaskSuggestionID);
}

void AssistantState::setNeedsAction(bool value)
{
    const bool changedValue = value != m_notices.needsAction;
    observe(m_notices.needsAction, value, Field::NeedsAction);
    if (!loading && changedValue) scheduleDraftSave();
}

// Acts on the step between no card and some card: a second card beside an open one changes
// nothing. While loading, the badge is still recounted, but restored cards do not ask for
// attention.
void AssistantState::cardsDidChange(bool hadCards)
{
    const bool hasCards = !m_cards.pendingPermissions.empty() || m_cards.pendingQuestion.has_value();
    if (hasCards == hadCards) return;
    updateDockBadge();
    if (!hasCards || loading) return;
    attentionRequested.emit();
}

void AssistantState::updateDockBadge() { badgeChanged.emit(); }

// --- Saving ---------------------------------------------------------------------------

std::shared_ptr<WorkItem> AssistantState::after(double seconds, std::function<void(AssistantState &)> work)
{
    // The timer holds the chat weakly, so it does not prolong the chat's life. The returned item
    // lets the caller cancel the work before it falls due.
    std::weak_ptr<AssistantState> weak = weak_from_this();
    const auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
    return m_hub->clock().schedule(delay, m_hub->queue(), [weak, work = std::move(work)] {
        if (auto chat = weak.lock()) work(*chat);
    });
}

Date AssistantState::now() const { return Date::fromReference(m_hub->clock().secondsSinceReferenceDate()); }

// Records the time of the change and starts a timer when none is pending. unsavedSince is set only
// in that case, so it marks the first unsaved change and bounds the total wait.
void AssistantState::scheduleDraftSave()
{
    const auto now = m_hub->clock().now();
    m_saving.lastUnsavedChange = now;
    // The pending save looks at the last change when it falls due: a change
    // costs no new timer, however fast the changes come.
    if (m_saving.draftSaveWork) return;
    m_saving.unsavedSince = now;
    armDraftSave(draftSaveQuiet);
}

void AssistantState::armDraftSave(double seconds)
{
    m_saving.draftSaveWork = after(seconds, [](AssistantState &chat) {
        const auto now = chat.m_hub->clock().now();
        const auto seconds = [](double value) {
            return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
        };
        const auto due = std::min(chat.m_saving.lastUnsavedChange + seconds(draftSaveQuiet), chat.m_saving.unsavedSince + seconds(draftSaveLongestWait));
        if (now < due) {
            chat.armDraftSave(std::chrono::duration<double>(due - now).count());
            return;
        }
        // Cleared before the hook runs, so that a change made during the save arms a new timer
        // instead of counting as covered by this one.
        chat.m_saving.draftSaveWork.reset();
        if (!chat.loading && chat.m_links.onPersist) chat.m_links.onPersist();
    });
}

// Saves now and cancels the pending timer, which would otherwise write the same state again. While
// loading it returns early and leaves a pending timer as it is; that timer checks `loading` itself
// when it fires.
void AssistantState::flushDraftSave()
{
    if (loading) return;
    if (m_saving.draftSaveWork) m_saving.draftSaveWork->cancel();
    m_saving.draftSaveWork.reset();
    if (m_links.onPersist) m_links.onPersist();
}

// Unlike flushDraftSave(), this leaves a pending draft save running, so a second save may follow.
void AssistantState::persistAtOnce()
{
    if (!loading && m_links.onPersist) m_links.onPersist();
}

// --- Title ---------------------------------------------------------------------------------

namespace {
// `length` is written only when the result is true and gives the bytes the break takes up.
bool isLineBreakAt(std::string_view text, size_t i, size_t &length)
{
    const unsigned char c = text[i];
    if (c == '\n' || c == '\v' || c == '\f') return (length = 1), true;
    if (c == '\r') {
        // A carriage return followed by a line feed is one break of two bytes; taken singly, it
        // would yield an extra empty line.
        length = (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        return true;
    }
    // The UTF-8 forms of the remaining Unicode breaks: C2 85 is U+0085, E2 80 A8 is U+2028 and E2
    // 80 A9 is U+2029. The size checks come first, so a sequence cut off at the end of the text is
    // not read past.
    if (c == 0xC2 && i + 1 < text.size() && (unsigned char)text[i + 1] == 0x85) return (length = 2), true;
    if (c == 0xE2 && i + 2 < text.size() && (unsigned char)text[i + 1] == 0x80
        && ((unsigned char)text[i + 2] == 0xA8 || (unsigned char)text[i + 2] == 0xA9))
        return (length = 3), true;
    return false;
}
} // namespace

std::string titleLine(std::string_view text)
{
    // A view until the end: the draft's whole text comes here as it grows.
    std::string_view line = text;
    size_t start = 0;
    // The loop also visits i == text.size(), which closes a last line that has no break after it.
    // For "\r\n  Fix\nrest" the first candidate is empty, start moves to 2, and the next candidate
    // trims to "Fix". If no line has text, `line` stays the whole input.
    for (size_t i = 0; i <= text.size();) {
        size_t length = 0;
        const bool atEnd = i == text.size();
        if (atEnd || isLineBreakAt(text, i, length)) {
            const std::string_view candidate = trimmed(text.substr(start, i - start), WhiteSpace::Unicode);
            if (!candidate.empty()) {
                line = candidate;
                break;
            }
            if (atEnd) break;
            i += length;
            start = i;
        } else {
            // Stepping by single bytes cannot mistake the middle of a character for a break: in
            // valid UTF-8 none of the bytes tested first occurs as a continuation byte.
            ++i;
        }
    }
    return leadingGraphemes(line, AssistantState::titleStorageCap);
}

// The first non-blank text of the given role, trimmed; despite the name, it is not tied to user
// messages.
std::optional<std::string> AssistantState::userMessageText(Role role) const
{
    for (const auto &message : m_messages) {
        if (message->role() != role) continue;
        std::string text = std::string(trimmed(message->text(), WhiteSpace::Unicode));
        if (!text.empty()) return text;
    }
    return std::nullopt;
}

// The order of preference is the generated title, the first line of the first user message with
// text, and last the title taken from the draft, which may be empty.
std::string AssistantState::title() const
{
    if (m_titleState.generatedTitle && !m_titleState.generatedTitle->empty()) return *m_titleState.generatedTitle;
    if (auto text = userMessageText(Role::User)) return titleLine(*text);
    return m_titleState.settledDraftTitle;
}

// A title that comes from the draft alone does not count: such a chat is still untitled although
// title() returns text.
bool AssistantState::isUntitled() const
{
    return (!m_titleState.generatedTitle || m_titleState.generatedTitle->empty()) && !userMessageText(Role::User);
}

// An emptied draft clears its title at once; otherwise the title follows after a delay, so it does
// not flicker with each key.
void AssistantState::scheduleDraftTitle()
{
    // Every key comes here: the draft is looked at, not copied.
    const std::string_view clean = trimmed(m_composer.draft, WhiteSpace::Unicode);
    if (clean.empty()) {
        settleDraftTitle();
        return;
    }
    // The running timer is not pushed back by further typing. It reads the draft when it fires, so
    // text typed in between is included and the title moves on at least while typing goes on.
    if (m_titleState.draftTitleWork) return;
    // Typing below the first line leaves the title unchanged, and then no timer is needed.
    if (titleLine(clean) == m_titleState.settledDraftTitle) return;
    m_titleState.draftTitleWork = after(0.6, [](AssistantState &chat) {
        chat.m_titleState.draftTitleWork.reset();
        const std::string clean = std::string(trimmed(chat.m_composer.draft, WhiteSpace::Unicode));
        std::string title = clean.empty() ? std::string() : titleLine(clean);
        if (title != chat.m_titleState.settledDraftTitle) chat.observe(chat.m_titleState.settledDraftTitle, std::move(title), Field::SettledDraftTitle);
    });
}

void AssistantState::settleDraftTitle()
{
    // The pending timer is dropped because the title is worked out from the current draft right
    // here.
    if (m_titleState.draftTitleWork) m_titleState.draftTitleWork->cancel();
    m_titleState.draftTitleWork.reset();
    const std::string clean = std::string(trimmed(m_composer.draft, WhiteSpace::Unicode));
    observe(m_titleState.settledDraftTitle, clean.empty() ? std::string() : titleLine(clean), Field::SettledDraftTitle);
}

void AssistantState::setGeneratedTitle(std::optional<std::string> title)
{
    observe(m_titleState.generatedTitle, std::move(title), Field::GeneratedTitle);
}

namespace {

// The first 1,500 characters of a message's text, trimmed, for the title's
// prompt: read from the head of a long reply, not from a copy of all of it.
std::string titleHead(const ChatMessage &message)
{
    constexpr int64_t characters = 1500;
    constexpr size_t headBytes = 64 * 1024;
    std::string head;
    for (const ContentBlock &block : message.content()) {
        const auto *text = block.as<ContentBlock::Text>();
        if (!text) continue;
        for (size_t at = 0; at < text->text.size(); at += headBytes) {
            head.append(text->text, at, headBytes);
            // Enough once the characters end well before the head's end (a
            // character's end is decided by the few bytes after it).
            const std::string_view shown = trimmed(head, WhiteSpace::Unicode);
            // The head must exceed one 64 KiB chunk before an early return is considered. A reply
            // of 100,000 ASCII bytes passes after its second chunk: the first 1,500 characters
            // take 1,500 bytes, and 1,500 + 256 < 100,000. The 256 bytes of margin keep a
            // character split at the chunk's edge out of the result; failing that, more text is
            // read.
            if (shown.size() > headBytes) {
                std::string first = leadingGraphemes(shown, characters);
                if (first.size() + 256 < shown.size()) return first;
            }
        }
    }
    return leadingGraphemes(trimmed(head, WhiteSpace::Unicode), characters);
}

} // namespace

void AssistantState::requestTitle()
{
    // A chat with a title or a request under way asks for nothing, so this may be called after any
    // turn.
    if (m_titleState.generatedTitle || m_titleState.titleTask) return;
    // The kind of the existing session decides; the account's kind counts only while there is no
    // session. No title is requested for Claude chats.
    if (m_backendSession.sessionProviderKind) {
        if (*m_backendSession.sessionProviderKind == ProviderKind::Claude) return;
    } else if (account().kindRawValue == std::string("claude")) {
        return;
    }
    const ChatMessage *question = nullptr;
    const ChatMessage *reply = nullptr;
    // The reply is searched for after the question, never before it. Failed and blank replies are
    // passed over, so an exchange that went wrong is not used as the source.
    for (const auto &message : m_messages) {
        if (carriesNotice(*message)) continue;
        if (!question) {
            if (message->role() == Role::User && hasNonBlankText(*message)) question = message.get();
            continue;
        }
        if (message->role() == Role::Assistant && !message->failed() && hasNonBlankText(*message)) {
            reply = message.get();
            break;
        }
    }
    if (!question || !reply) return;
    auto chosen = provider();
    if (!chosen) return;
    const std::string prompt = "User: " + titleHead(*question) + "\n\nAssistant: " + titleHead(*reply);
    auto token = std::make_shared<TaskToken>();
    // Stored before the provider is called: if the callback ran at once, its reset would otherwise
    // be undone by this assignment.
    m_titleState.titleTask = token;
    std::weak_ptr<AssistantState> weak = weak_from_this();
    const std::string conversation = conversationID;
    chosen->generateTitle(conversation, prompt, [weak, token, conversation](std::optional<std::string> answer) {
        auto chat = weak.lock();
        // An answer is dropped when the request was cancelled or the chat has moved on to another
        // conversation, whose title it must not become.
        if (!chat || token->cancelled || chat->conversationID != conversation) return;
        // Freed before the answer is examined, so a missing or blank answer lets a later call try
        // again. A title set in the meantime wins over the answer.
        chat->m_titleState.titleTask.reset();
        if (chat->m_titleState.generatedTitle || !answer) return;
        std::string title = leadingGraphemes(std::string(trimmed(*answer, WhiteSpace::Unicode)), titleStorageCap);
        if (title.empty()) return;
        chat->setGeneratedTitle(std::move(title));
        chat->persistAtOnce();
    });
}

// --- Errors, notices, attention ---------------------------------------------------------

void AssistantState::showReadFailure(const std::string &text)
{
    setErrorText(text);
    // Copied back from the stored error, which setErrorText() may have clipped; keeping the raw
    // `text` could make the comparison in shownReadFailure() fail.
    m_notices.readFailure = m_notices.errorText;
}

// The failure counts as shown while the error line still holds its text. Clearing the line or
// showing another error ends it, without readFailure having to be reset.
std::optional<std::string> AssistantState::shownReadFailure() const
{
    if (m_notices.readFailure && m_notices.errorText == m_notices.readFailure) return m_notices.readFailure;
    return std::nullopt;
}

// Clearing the error leaves a notice alone, whereas a new error removes the notice together with
// its expiry timer.
void AssistantState::setErrorText(std::optional<std::string> text)
{
    if (!text) {
        observe(m_notices.errorText, std::optional<std::string>(), Field::ErrorText);
        return;
    }
    observe(m_notices.errorText, std::optional<std::string>(clipLongOutput(*text)), Field::ErrorText);
    if (m_notices.noticeExpiry) m_notices.noticeExpiry->cancel();
    m_notices.noticeExpiry.reset();
    observe(m_notices.noticeText, std::optional<std::string>(), Field::NoticeText);
}

void AssistantState::setOutdatedCLI(std::optional<OutdatedCLIPrompt> prompt)
{
    observe(m_notices.outdatedCLI, std::move(prompt), Field::OutdatedCLI);
}

void AssistantState::showNotice(const std::string &text, double lifetimeSeconds)
{
    // The previous notice's timer must go first, or it would take down the new notice before its
    // own lifetime is over.
    if (m_notices.noticeExpiry) m_notices.noticeExpiry->cancel();
    observe(m_notices.noticeText, std::optional<std::string>(clipLongOutput(text)), Field::NoticeText);
    m_notices.noticeExpiry = after(lifetimeSeconds, [](AssistantState &chat) {
        chat.m_notices.noticeExpiry.reset();
        chat.observe(chat.m_notices.noticeText, std::optional<std::string>(), Field::NoticeText);
    });
}

bool AssistantState::wantsAttention() const { return m_notices.needsAction || m_unreadAnchorID.has_value(); }

bool AssistantState::markUnread(const std::string &messageID)
{
    // A message counts as seen only when the chat is on view and its window is key; then no mark
    // is set and the result is false.
    if (isViewing && isWindowKey) return false;
    setUnreadAnchorID(messageID);
    return true;
}

// The order matters: open cards come first, as the user has to answer them even while a turn runs.
// Activity then hides an unread mark until the work is over.
std::optional<AssistantStateTint> AssistantState::tint() const
{
    if (!m_cards.pendingPermissions.empty() || m_cards.pendingQuestion) return AssistantStateTint::Attention;
    if (m_turnState.isResponding || !m_agentWork.backgroundWork.tasks.empty()) return AssistantStateTint::Activity;
    if (wantsAttention()) return AssistantStateTint::Attention;
    return std::nullopt;
}

// --- Suggestions ---------------------------------------------------------------------------

void AssistantState::clearSuggestion()
{
    // The token is flagged before it is dropped, because the running task keeps its own reference
    // and can learn of the cancellation only through it.
    if (m_nextMove.suggestionTask) m_nextMove.suggestionTask->cancelled = true;
    m_nextMove.suggestionTask.reset();
    observe(m_nextMove.suggestion, std::optional<std::string>(), Field::Suggestion);
    m_nextMove.suggestionVerdict.reset();
}

void AssistantState::offerSuggestion(const std::string &text, const std::string &reason, ChatMessage *message)
{
    // A fixed offer the chat makes on its own ("resume please"), decided
    // without a round; `reason` is the outcome's phrase.
    using AssistantSuggester::Outcome;
    // Stands when `reason` matches none of the phrases compared below, so an unmatched phrase is
    // recorded as an interrupted turn.
    Outcome outcome = Outcome::TurnInterrupted;
    for (Outcome candidate : {Outcome::TurnInterrupted, Outcome::QueuedFollowUpIsNext, Outcome::ReplyCarriedOn, Outcome::NothingToPredictFrom})
        if (AssistantSuggester::phrase(candidate) == reason) outcome = candidate;
    setSuggestion(text, AssistantSuggester::Verdict{AssistantSuggester::Round::NoRound, outcome, std::nullopt, std::nullopt}, message);
}

// Chooses what to offer after a turn: a fixed text after a stop, limit or failure, a generated
// suggestion after a completed one. Claude chats and turns that are unsolicited or of unknown kind
// get none of it.
void AssistantState::resumeOrRetryPlan(TurnOutcome outcome, std::optional<AssistantTurnKind> kind, ChatMessage *reply)
{
    if (providerKind() == ProviderKind::Claude) return;
    if (!kind || *kind == AssistantTurnKind::Unsolicited) return;
    switch (outcome) {
    case TurnOutcome::Stopped:
    case TurnOutcome::Limited:
        clearSuggestion();
        offerSuggestion("resume please", "turn interrupted");
        return;
    case TurnOutcome::Failed:
        clearSuggestion();
        offerSuggestion("retry please", "turn interrupted");
        return;
    case TurnOutcome::Completed:
        // Queued messages already settle what comes next, so a running suggestion task is
        // cancelled and the verdict is recorded without a text.
        if (!m_sendQueue.queued.empty()) {
            if (m_nextMove.suggestionTask) m_nextMove.suggestionTask->cancelled = true;
            m_nextMove.suggestionTask.reset();
            setSuggestion(std::nullopt,
                          AssistantSuggester::Verdict{AssistantSuggester::Round::NoRound, AssistantSuggester::Outcome::QueuedFollowUpIsNext,
                                                      std::nullopt, std::nullopt},
                          reply);
            return;
        }
        // A replayed turn starts no suggestion task; the check comes after the queue's, so the
        // queue verdict is still recorded for a replay.
        if (m_turnState.turnIsReplay) return;
        if (reply) startSuggestion(*reply);
        return;
    }
}

// Prints the enumerator's position, so the number changes when fields are inserted or reordered.
std::ostream &operator<<(std::ostream &out, AssistantState::Field field) { return out << "Field(" << int(field) << ")"; }

} // namespace tamb
