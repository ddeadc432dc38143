// A turn's start, its end, and stopping it.

#include <algorithm>

#include <malloc.h>

#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/UsageService.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/ui/side/PeerMessage.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "foundation/AsciiCase.h"
#include "foundation/WhiteSpace.h"
#include "assistant/chat/UsageLimitNotices.h"
#include "assistant/chat/WorkspaceContext.h"
#include "assistant/claude/ClaudeErrorClassification.h"
#include "assistant/model/CodexErrorClassification.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/AssistantLog.h"
#include "assistant/model/StatusCaptions.h"
#include "foundation/Dispatch.h"
#include "foundation/Uuid.h"

namespace tamb {

using namespace chat_detail;

namespace {

// Seconds after a turn's end that the heaps' free pages go back.
constexpr double heapTrimAfterTurnSeconds = 1.0;

bool contains(const std::string &haystack, std::string_view needle) { return haystack.find(needle) != std::string::npos; }

// Returns a random UUID in upper case, so "3fa8" in it reads "3FA8". The id is not checked for
// being free here; startFreshConversation does that by claiming it.
std::string newConversationID()
{
    std::string id = Uuid::random().toString();
    // The lambda takes an unsigned char because toupper is undefined for the negative values a
    // plain char can hold.
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return id;
}
} // namespace

namespace chat_detail {

std::vector<APIMessage> withEveryToolCallAnswered(std::vector<APIMessage> messages)
{
    std::vector<APIMessage> out;
    out.reserve(messages.size());
    for (size_t index = 0; index < messages.size(); ++index) {
        APIMessage message = std::move(messages[index]);
        // The ids are read from the last message kept in `out`, not from the one before in the
        // input. A message dropped below therefore does not hide the calls that the next one has
        // to answer.
        std::vector<std::string> calls;
        if (!out.empty() && out.back().role == Role::Assistant)
            for (const ContentBlock &block : out.back().content)
                if (const auto *use = block.as<ContentBlock::ToolUse>()) calls.push_back(use->id);
        if (message.role == Role::User) {
            // The results, in the order of the calls they answer, come
            // first; a result for no call of the message before is dropped.
            std::vector<ContentBlock> results(calls.size());
            // Runs parallel to `calls` and `results`: answered[i] tells whether results[i] holds a
            // real block or is still the default one.
            std::vector<bool> answered(calls.size(), false);
            std::vector<ContentBlock> rest;
            for (ContentBlock &block : message.content) {
                const auto *result = block.as<ContentBlock::ToolResult>();
                if (!result) {
                    rest.push_back(std::move(block));
                    continue;
                }
                const auto call = std::find(calls.begin(), calls.end(), result->toolUseID);
                // For an unknown id this equals calls.size(), one past the end. The next line
                // tests for that first, so answered[at] is not read then.
                const size_t at = size_t(call - calls.begin());
                // The first result for an id is kept; a second one for the same call is dropped,
                // as is a result for an unknown call.
                if (call == calls.end() || answered[at]) continue;
                answered[at] = true;
                results[at] = std::move(block);
            }
            // The blocks worth keeping have been moved out by now. The message is refilled from
            // `results` and `rest`, which also puts the results ahead of the user's text.
            message.content.clear();
            for (size_t call = 0; call < calls.size(); ++call)
                message.content.push_back(answered[call] ? std::move(results[call])
                                                         : ContentBlock::toolResult(calls[call], toolDidNotRunText, true));
            for (ContentBlock &block : rest) message.content.push_back(std::move(block));
            // This happens when the message before made no calls and the user message held nothing
            // but stray results, or nothing at all. With calls to answer, the loop above has added
            // at least one block.
            if (message.content.empty()) continue;
        } else if (!calls.empty()) {
            // No user message after the calls: one that answers them goes
            // between.
            APIMessage answers{Role::User, {}};
            for (const std::string &call : calls) answers.content.push_back(ContentBlock::toolResult(call, toolDidNotRunText, true));
            out.push_back(std::move(answers));
        }
        out.push_back(std::move(message));
    }
    // The loop answers calls when it reaches the message after them, so calls in the very last
    // message are still open here.
    if (!out.empty() && out.back().role == Role::Assistant) {
        APIMessage answers{Role::User, {}};
        for (const ContentBlock &block : out.back().content)
            if (const auto *use = block.as<ContentBlock::ToolUse>())
                answers.content.push_back(ContentBlock::toolResult(use->id, toolDidNotRunText, true));
        // A last reply that made no calls adds no blocks, and no empty user message is appended
        // for it.
        if (!answers.content.empty()) out.push_back(std::move(answers));
    }
    return out;
}

namespace {
// Whether `later` is `earlier` grown: the same block, or the same kind of
// text whose text starts with the earlier one.
bool grewInto(const ContentBlock &earlier, const ContentBlock &later)
{
    // A prefix test, so "Hel" grew into "Hello", equal texts match, and an empty earlier text
    // matches any later text. A text compared with a block of another kind falls through to plain
    // equality, as tool calls do.
    if (const auto *text = earlier.as<ContentBlock::Text>())
        if (const auto *grown = later.as<ContentBlock::Text>()) return grown->text.starts_with(text->text);
    if (const auto *thought = earlier.as<ContentBlock::Thinking>())
        if (const auto *grown = later.as<ContentBlock::Thinking>()) return grown->text.starts_with(thought->text);
    return earlier == later;
}
} // namespace

// Joins what was saved of a reply with the final message that repeats its end. With saved blocks
// "A", a tool call and "Hel", and a final message of just "Hello", the tail starting at index 2
// matches; the result is "A", the tool call, "Hello". If no tail matches, the final blocks go
// after all the saved ones.
std::vector<ContentBlock> resumedReplyContent(const std::vector<ContentBlock> &saved, const std::vector<ContentBlock> &final)
{
    // The earliest tail of the saved blocks that the final message starts
    // with, block by block.
    size_t start = saved.size();
    // Going from the front tries the longest tail first, so the largest overlap is the one
    // replaced. Trying short tails first could leave repeated blocks in the reply.
    for (size_t from = 0; from < saved.size(); ++from) {
        const size_t count = saved.size() - from;
        // A tail with more blocks than the final message cannot be its beginning. Skipping it also
        // keeps final[index] in range below.
        if (count > final.size()) continue;
        bool repeats = true;
        for (size_t index = 0; repeats && index < count; ++index) repeats = grewInto(saved[from + index], final[index]);
        if (repeats) {
            start = from;
            break;
        }
    }
    // Blocks before the overlap come from the saved reply; the overlap itself is taken from the
    // final message, where its text may be longer.
    std::vector<ContentBlock> content(saved.begin(), saved.begin() + long(start));
    content.insert(content.end(), final.begin(), final.end());
    return content;
}

} // namespace chat_detail

// --- Error texts by back-end ----------------------------------------------------------

bool AssistantState::isUsageLimitText(const std::string &text) const { return readsAsUsageLimit(text, providerKind()); }

// Sorts by the current back-end, since each words its errors differently. Any kind other than
// Codex is read by the Claude rules; isMissingSessionText does the same.
bool AssistantState::isSignInFailureText(const std::string &text) const
{
    if (providerKind() == ProviderKind::Codex) return codex_errors::isAuthenticationError(text);
    return claude_errors::isAuthenticationError(text);
}

bool AssistantState::isMissingSessionText(const std::string &text) const
{
    if (providerKind() == ProviderKind::Codex) return codex_errors::isMissingThreadError(text);
    return claude_errors::isMissingConversationError(text);
}

// Looks back from the newest message for the previous reply and compares its limit text with this
// one. settleFinishedStream removes the new reply when this returns true, so the same notice is
// not shown twice in a row.
bool AssistantState::repeatsUsageLimitNotice(const std::string &limitText, const std::vector<ContentBlock> &content,
                                             const std::string &replyID) const
{
    if (!blocksAreOnlyText(limitText, content)) return false;
    for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it) {
        const ChatMessage &earlier = **it;
        // The reply being judged may already be in the list and would match itself.
        if (earlier.id() == replyID) continue;
        // A message with neither content nor a failure shows no limit text, so the search goes on
        // past it.
        if (earlier.content().empty() && !earlier.failure()) continue;
        // The previous reply is what the notice would repeat: the user's
        // message that started this turn is not one.
        if (earlier.role() == Role::User) continue;
        const std::optional<std::string> earlierText = messageLimitText(earlier, providerKind());
        // The first message that gets past the skips decides. An equal notice further back, with a
        // different reply in between, does not count as a repeat.
        return earlierText && *earlierText == limitText;
    }
    return false;
}

// --- Helpers of the turn's end ----------------------------------------------------------

void AssistantState::spliceMessage(std::shared_ptr<ChatMessage> message, std::shared_ptr<ChatMessage> &current, bool &trimBreak,
                                   const std::optional<TurnPhase> &phase, bool &opened)
{
    current->setIsStreaming(false);
    if (trimBreak && !current->content().empty()) {
        // The break was written for text that would follow; the message
        // comes between instead.
        if (const auto *text = current->content().back().as<ContentBlock::Text>(); text && text->text.ends_with("\n\n")) {
            // The blocks are edited in a copy and set back through setContent, because the message
            // hands out its content read-only here. "Done\n\n" becomes "Done".
            std::vector<ContentBlock> content = current->content();
            auto &last = std::get<ContentBlock::Text>(content.back().value).text;
            last.resize(last.size() - 2);
            current->setContent(std::move(content));
        }
    }
    trimBreak = false;
    // A reply that had received nothing yet would stay behind as an empty message above the
    // inserted one.
    if (current->content().empty()) removeMessagesWithID(current->id());
    appendMessage(std::move(message));
    current = appendLiveReply(phase);
    opened = true;
}

std::shared_ptr<ChatMessage> AssistantState::appendLiveReply(const std::optional<TurnPhase> &phase)
{
    ChatMessage::Init init;
    init.role = Role::Assistant;
    init.isStreaming = true;
    auto reply = newMessage(std::move(init));
    reply->setStreamedLive(true);
    reply->setPhase(phase);
    appendMessage(reply);
    return reply;
}

void AssistantState::removeMessagesWithID(const std::string &id)
{
    // Listeners are told about a change when the count shows that something was removed; an
    // unknown id causes no notification.
    const auto before = m_messages.size();
    std::erase_if(m_messages, [&](const auto &m) { return m->id() == id; });
    if (m_messages.size() != before) notify(Field::Messages);
}

// buildRequest turns these fields into a fork request. They are cleared once the fork has been
// made or the conversation replaced; otherwise the next request would fork again.
void AssistantState::clearForkFields()
{
    m_backendSession.forkParent.reset();
    m_backendSession.forkParentBackendID.reset();
    m_backendSession.forkCut.reset();
}

// Ties the back-end's last fork point to the number of messages present now, so the two must be
// recorded at the same moment. Without a fork point the earlier stable point stays.
void AssistantState::markStablePoint()
{
    if (m_backendSession.lastForkPoint) setStablePoint(StablePoint{*m_backendSession.lastForkPoint, int(m_messages.size())});
}

// Gives the chat a new conversation id and forgets everything bound to the old back-end session.
// The messages are left alone. Any call that needs the old id, such as endSession, has to be made
// before this.
void AssistantState::startFreshConversation()
{
    LiveConversations::release(conversationID, this);
    // Draws ids until one can be claimed, so two live chats never share one. shared_from_this
    // needs the chat to be owned by a shared_ptr at this point.
    do {
        conversationID = newConversationID();
    } while (!LiveConversations::claim(conversationID, shared_from_this()));
    // This becomes `resume` in the next request, which then asks for a new session instead of
    // continuing one.
    m_backendSession.conversationStarted = false;
    m_backendSession.sessionStoreDir.reset();
    m_backendSession.sessionAccountID.reset();
    m_backendSession.sessionRunner.reset();
    m_backendSession.sessionProviderKind.reset();
    m_backendSession.backendSessionID.reset();
    m_backendSession.liveTurnID.reset();
    clearForkFields();
    m_backendSession.lastForkPoint.reset();
    setStablePoint(std::nullopt);
}

// Swaps a session the back-end no longer knows for a fresh one and prepares a recap to carry the
// conversation over. It does not send anything: the callers remove the live reply first, so the
// recap does not see it, and restart the turn afterwards.
void AssistantState::resumeBackendSession(const std::string &failureText)
{
    assistantLog("session " + conversationID + " could not be resumed (" + failureText + ") — starting a fresh one");
    clearBackgroundWork();
    // Has to come before startFreshConversation, which replaces conversationID; afterwards this
    // would name the new session.
    if (auto chosen = provider()) chosen->endSession(conversationID);
    startFreshConversation();
    backendSessionConfig();
    // A condensed replay of the conversation so far, for the new session.
    // The last user message is sent again on the fresh session, so the
    // recap leaves it out.
    m_backendSession.pendingContextRecap = contextRecap(true);
    // Appended after the recap has been built, so the notice is not part of what the recap was
    // made from.
    ChatMessage::Init notice;
    notice.sessionReset = SessionResetNotice{failureText};
    appendMessage(newMessage(std::move(notice)));
}

// The account the turn in progress runs on. If accountID() changes in the middle of a turn, limits
// and sign-in state are still booked to the account that was used. Between turns it falls back to
// the current account.
std::string AssistantState::turnAccountID() const { return m_turnState.inFlightAccountID.value_or(accountID()); }

// --- Starting a turn ----------------------------------------------------------------------

void AssistantState::startTurn(std::shared_ptr<AssistantProvider> chosen, AssistantTurnKind kind, const std::optional<std::string> &editorContext)
{
    // Tested before anything is changed, so a refused start leaves the running turn's state as it
    // was.
    if (m_turn) {
        assistantLog("refusing to start a " + std::string(turnKindName(kind)) + " turn — one is already running");
        return;
    }
    cancelDeliveryWatches();
    setIsResponding(true);
    // A resumed or continued turn carries on the earlier reply, so a suggestion made for the end
    // of that reply no longer fits. The pending task is flagged as cancelled before it is let go,
    // so that it can tell its result is unwanted.
    if ((kind == AssistantTurnKind::Resumed || kind == AssistantTurnKind::Continuation) && (m_nextMove.suggestion || m_nextMove.suggestionTask)) {
        if (m_nextMove.suggestionTask) m_nextMove.suggestionTask->cancelled = true;
        m_nextMove.suggestionTask.reset();
        observe(m_nextMove.suggestion, std::optional<std::string>(), Field::Suggestion);
        m_nextMove.suggestionVerdict = "no round: the reply carried on";
    }
    // A stream that was delivered to the chat already runs on some account, and that one takes
    // precedence over the account chosen now.
    m_turnState.inFlightAccountID = m_turnState.deliveredAccountID ? m_turnState.deliveredAccountID : std::optional(accountID());
    m_turnState.turnStartAccountID = accountID();
    observe(m_agentWork.foregroundWork.tasks, {}, Field::ForegroundWork);
    m_agentWork.foregroundWork.backgrounded.clear();
    persistAtOnce();

    auto task = std::make_shared<TurnTask>();
    task->kind = kind;
    task->provider = std::move(chosen);
    task->highlight = editorContext;
    // Set before the task is queued: a second startTurn arriving before runTurn begins is then
    // refused.
    m_turn = RunningTurn{kind, task};
    // The queued block holds the chat weakly. A chat that goes away before the block runs is not
    // kept alive by it, and the turn is then not started.
    std::weak_ptr<AssistantState> weak = weak_from_this();
    m_hub->queue().async([weak, task] {
        if (auto chat = weak.lock()) chat->runTurn(task);
    });
}

// Collects the editor's context, which may arrive later, and then opens the stream.
void AssistantState::runTurn(const std::shared_ptr<TurnTask> &task)
{
    // Worked out again because the account may have changed between queueing the task and running
    // it.
    m_turnState.inFlightAccountID = m_turnState.deliveredAccountID ? m_turnState.deliveredAccountID : std::optional(accountID());
    std::weak_ptr<AssistantState> weak = weak_from_this();
    // Each way out of this method ends here, at once or when the editor's block arrives. The chat
    // is looked up again since it may be gone by then.
    auto proceed = [weak, task](std::optional<std::string> context) {
        auto chat = weak.lock();
        if (!chat) return;
        task->editorState = std::move(context);
        // Before streaming, cancelTurnTask does no more than set the flag. This check is what then
        // ends the stopped turn.
        if (task->cancelled) return chat->leaveCancelledTurn(task);
        chat->openStream(task);
    };
    task->stage = TurnTask::Stage::AwaitingContext;
    // The stream is already running and no request will be built for it, so there is nothing to
    // attach context to.
    if (m_turnState.deliveredStream) {
        proceed(std::nullopt);
        return;
    }
    // A passage the user highlighted in the chat goes after the editor's
    // note, headed as context for the message that follows.
    auto context = m_links.workspace.lock();
    if (!context) {
        proceed(joinWithHighlightContext(std::nullopt, task->highlight, now()));
        return;
    }
    context->editorContextBlock([proceed, highlight = task->highlight, weak](std::optional<std::string> block) {
        auto chat = weak.lock();
        if (!chat) return;
        proceed(joinWithHighlightContext(block, highlight, chat->now()));
    });
}

// Builds the request from the chat's state as it is now and changes nothing. The fork fields and
// the recap therefore go out again with a retry, until settleFinishedStream clears them.
AssistantRequest AssistantState::buildRequest(const std::shared_ptr<TurnTask> &task) const
{
    AssistantRequest request;
    request.model = requestModelID();
    bool editorTools = false;
    if (auto chosen = provider()) {
        request.system = systemPrompt(*chosen);
        editorTools = chosen->usesEditorTools();
        if (editorTools) request.tools = AssistantHub::editorToolDefinitions();
    }
    request.maxTokens = maxTokens;
    for (const auto &message : m_messages) {
        // Notices are the chat's own messages to the user, not part of the talk with the model.
        // Messages without content are left out as well.
        if (carriesNotice(*message)) continue;
        if (message->content().empty()) continue;
        request.messages.push_back(APIMessage{message->role(), message->content()});
    }
    // The chat runs the tools of such a back-end itself, and a round cut
    // short (the round cap, a stop, a quit) leaves calls without results,
    // which the Messages API refuses in every later request of the chat.
    if (editorTools) request.messages = withEveryToolCallAnswered(std::move(request.messages));
    request.conversationID = conversationID;
    request.resume = m_backendSession.conversationStarted;
    // The back-end's own id for the parent is preferred; the parent's conversation id is used when
    // there is none.
    request.forkFrom = m_backendSession.forkParentBackendID ? m_backendSession.forkParentBackendID : m_backendSession.forkParent;
    request.forkCut = m_backendSession.forkCut;
    request.effort = requestEffort();
    request.sessionFlags = requestFlags();
    request.permissionsRevision = permissionsRevision();
    request.contextRecap = m_backendSession.pendingContextRecap;
    request.sessionStoreDir = m_backendSession.sessionStoreDir;
    request.accountID = turnAccountID();
    request.runner = runner();
    request.backendSessionID = m_backendSession.backendSessionID;
    request.editorState = task->editorState;
    return request;
}

// Opens one stream of the turn: takes the delivered stream or asks the provider for one, picks the
// reply the events go to, and starts consuming. It runs again for each tool round and retry, so
// whatever must last for the whole turn cannot be set up here.
void AssistantState::openStream(const std::shared_ptr<TurnTask> &task)
{
    if (!m_backendSession.conversationStarted && !m_backendSession.forkParentBackendID && !m_backendSession.forkParent) backendSessionConfig();
    // Taken out of the chat's state, so it is used once. A later round or retry of the same turn
    // finds none and builds a request.
    std::shared_ptr<AssistantEventStream> stream = std::move(m_turnState.deliveredStream);
    m_turnState.deliveredStream.reset();
    m_turnState.deliveredAccountID.reset();
    // Built before the reply is chosen below. Otherwise a reused reply would go into the request
    // with the paragraph break added to it.
    std::optional<AssistantRequest> request;
    if (!stream) {
        m_turnState.inFlightAccountID = accountID();
        m_turnState.turnStartAccountID = accountID();
        request = buildRequest(task);
    }
    // Read once and emptied. If a resumed turn is restarted, `saved` is empty the second time and
    // a new reply is opened instead of the old one being reused.
    const std::optional<PersistedTurnInFlight> saved = std::exchange(m_backendSession.savedTurn, std::nullopt);

    task->resetLocals();
    const AssistantTurnKind kind = task->kind;
    const std::optional<TurnPhase> startPhase = task->startPhase();
    // Whether the events may go on in the last reply. A resumed turn may do so if that reply was
    // still streaming when it was saved; if it had ended, the turn gets a reply of its own.
    const bool mayReuse = kind == AssistantTurnKind::Unsolicited || kind == AssistantTurnKind::Continuation
        || (kind == AssistantTurnKind::Resumed && saved && saved->lastMessageStreaming);
    std::shared_ptr<ChatMessage> last = m_messages.empty() ? nullptr : m_messages.back();
    if (mayReuse && last && last->role() == Role::Assistant && !carriesNotice(*last)) {
        last->setIsStreaming(true);
        last->setPhase(kind == AssistantTurnKind::Unsolicited && !task->reconnecting ? std::nullopt : startPhase);
        if ((kind == AssistantTurnKind::Unsolicited || kind == AssistantTurnKind::Continuation) && !last->content().empty()
            && last->content().back().kind() == ContentBlock::Kind::Text) {
            // Keeps the new text from running into the old, so "Done." and "Next" do not become
            // "Done.Next". separatorPending records that the break stands there with nothing after
            // it yet.
            last->appendText("\n\n");
            task->separatorPending = true;
        }
        notify(Field::Messages);
        task->live = last;
        // True means that the reply held content from before this stream. settleFinishedStream
        // then does not overwrite it with the final message, which would erase the earlier part,
        // and removes it if it is still empty.
        task->liveMessageReplaceable = true;
        if (kind == AssistantTurnKind::Resumed) {
            // Kept from before any new delta arrives; resumedReplyContent later compares this copy
            // with the final message.
            task->resumedReply = last;
            task->resumedContent = last->content();
        }
    } else {
        task->live = appendLiveReply(startPhase);
        task->liveMessageReplaceable = false;
    }

    if (kind == AssistantTurnKind::Resumed && saved && saved->startedAt) {
        // The count does not go backwards after a restart: with 500 kept and 300 saved, 500 stays.
        task->keptTokens = std::max(task->keptTokens, saved->liveTokens.value_or(0));
        task->live->resumeStreaming(*saved->startedAt, saved->liveTokens);
    }

    // Remembered as they were at the opening, since both fields change while the turn runs. The
    // error handling needs to know whether this stream expected an existing session.
    task->startedAtOpen = m_backendSession.conversationStarted;
    task->hadForkParent = m_backendSession.forkParent || m_backendSession.forkParentBackendID;
    // `request` holds a value here, because it is built above exactly when there is no delivered
    // stream.
    if (!stream) stream = task->provider->stream(*request);
    task->stream = stream;
    // Set before consuming starts, since streamEnded ignores an end that is reported in any other
    // stage.
    task->stage = TurnTask::Stage::Streaming;
    std::weak_ptr<AssistantState> weak = weak_from_this();
    stream->consume(
        [weak, task](AssistantEvent &&event) {
            if (auto chat = weak.lock()) chat->applyEvent(task, std::move(event));
        },
        [weak, task](const std::optional<AssistantError> &failure) {
            if (auto chat = weak.lock()) chat->streamEnded(task, failure);
        },
        &m_hub->queue());
}

// Opens the next stream of the same turn, unless a stop came in meanwhile. `afterRetry` is true
// when a failed attempt is repeated and false when tool results are being sent.
void AssistantState::restartTurn(const std::shared_ptr<TurnTask> &task, bool afterRetry)
{
    if (task->cancelled) return leaveCancelledTurn(task);
    if (afterRetry) task->reconnecting = true;
    openStream(task);
}

// --- The end of a stream -------------------------------------------------------------

namespace {
// Reads the outcome from the reply first and the stop reason second: a stop by the user outranks a
// usage limit, and a limit outranks an ordinary failure. A refusal or an ending at the tool cap
// gives no outcome, and the caller then leaves the resume or retry plan alone.
std::optional<AssistantState::TurnOutcome> turnOutcome(const AssistantState &chat, const ChatMessage &live, const StopReason &reason)
{
    using O = AssistantState::TurnOutcome;
    if (live.stoppedManually()) return O::Stopped;
    if (live.failure() && live.failure()->isUsageLimit) return O::Limited;
    switch (reason.kind) {
    case StopReason::Kind::Failed: return chat.isUsageLimitText(reason.detail) ? O::Limited : O::Failed;
    case StopReason::Kind::Other: return O::Failed;
    case StopReason::Kind::EndTurn: return O::Completed;
    default: return std::nullopt;
    }
}
} // namespace

void AssistantState::streamEnded(const std::shared_ptr<TurnTask> &task, const std::optional<AssistantError> &failure)
{
    if (task->cancelled || task->stage != TurnTask::Stage::Streaming) return;
    // Leaving the Streaming stage makes a second end of the same stream a no-op. From here on a
    // stop just sets the flag, which the next step has to check.
    task->stage = TurnTask::Stage::AwaitingTools; // between streams
    if (failure) streamFailed(task, failure->errorDescription());
    else streamFinished(task);
}

// Handles a stream that closed without a transport error, though its stop reason may still be a
// failure. A lost session is retried, a sign-in failure ends the turn, other failures go through
// handleAgentRefusal, and the rest is settled.
void AssistantState::streamFinished(const std::shared_ptr<TurnTask> &task)
{
    std::shared_ptr<ChatMessage> live = task->live;
    live->setIsStreaming(false);
    // A stream that closes without a final message counts as a normal end of turn.
    const StopReason stopReason = task->completion ? task->completion->stopReason : StopReason::endTurn();
    const bool failedStop = stopReason.kind == StopReason::Kind::Failed;
    const ProviderKind kind = providerKind();

    // Applies if this stream relied on an existing session or a fork parent, and once per task, so
    // a fresh session that fails the same way does not loop.
    if ((task->startedAtOpen || task->hadForkParent) && !task->freshSessionRetried && failedStop && kind != ProviderKind::Claude
        && isMissingSessionText(stopReason.detail)) {
        task->freshSessionRetried = true;
        // Before resumeBackendSession, so that the failed reply is not taken into the recap.
        removeMessage(live.get());
        resumeBackendSession(stopReason.detail);
        restartTurn(task, true);
        return;
    }

    std::optional<std::string> failureText;
    if (failedStop) {
        if (isSignInFailureText(stopReason.detail)) {
            failTurn(stopReason.detail, live, task->kind, std::nullopt);
            m_turnState.inFlightAccountID.reset();
            m_turnState.turnStartAccountID.reset();
            returnFromRunner(task);
            return;
        }
        // The answer comes through a callback. Each branch either restarts the turn or brings it
        // to its end; a branch that did neither would leave the chat responding for ever.
        handleAgentRefusal(stopReason.detail, task, [this, task, detail = stopReason.detail](AgentCheck check) {
            switch (check) {
            case AgentCheck::Retry: restartTurn(task, true); return;
            case AgentCheck::Handled:
                m_turnState.inFlightAccountID.reset();
                m_turnState.turnStartAccountID.reset();
                returnFromRunner(task);
                return;
            case AgentCheck::NotHandled: settleFinishedStream(task, std::string(trimmed(detail, WhiteSpace::Unicode))); return;
            }
        });
        return;
    }
    // failureText is still empty at this point. settleFinishedStream looks for a limit notice in
    // the reply itself.
    settleFinishedStream(task, failureText);
}

// Gives the reply its final state and content, then goes on to the tools or to the end of the
// turn. The order matters: failure and removal are decided first, the content is replaced next,
// and the session fields are updated before another request can be built.
void AssistantState::settleFinishedStream(const std::shared_ptr<TurnTask> &task, std::optional<std::string> failureText)
{
    std::shared_ptr<ChatMessage> live = task->live;
    const StopReason stopReason = task->completion ? task->completion->stopReason : StopReason::endTurn();
    const bool failedStop = stopReason.kind == StopReason::Kind::Failed;
    // A usage limit can arrive as the text of a reply that ended normally. Finding it here makes
    // such a reply a failure too.
    if (!failedStop) failureText = replyLimitNotice(task->completion ? task->completion->content : live->content(), providerKind());

    bool recordFailure = false;
    if (live->stoppedManually()) {
        // When the user has stopped the turn, a usage limit is still recorded as one; any other
        // failure text gives way to the interrupted mark.
        if (failureText && isUsageLimitText(*failureText)) {
            live->setFailed(true);
            recordFailure = true;
        } else {
            live->setFailed(false);
            live->setFailure(TurnFailure::interruptedFailure());
        }
    } else {
        live->setFailed(failureText.has_value());
        recordFailure = failureText.has_value();
    }
    if (recordFailure) {
        TurnFailure failure;
        failure.text = clipLongOutput(*failureText);
        failure.isUsageLimit = isUsageLimitText(*failureText);
        if (failure.isUsageLimit) {
            failure.resetsAt = usageLimitResetDate();
            failure.availableResets = usableResetCount(turnAccountID());
            failure.accountID = turnAccountID();
        }
        live->setFailure(failure);
        // The repeated reply leaves the list, but task->live still points to it. Code below that
        // needs it to be in the chat asks containsMessage.
        if (failure.isUsageLimit && repeatsUsageLimitNotice(*failureText, live->content(), live->id())) removeMessagesWithID(live->id());
    }
    if (task->liveMessageReplaceable && live->content().empty() && !live->failure()) removeMessage(live.get());

    // The chat is marked unread when it has really come to rest: no queued message about to go
    // out, no background work left, no turn woken by a peer, and the reply still in the list.
    if (!canSendNextQueued() && m_agentWork.backgroundWork.tasks.empty() && !task->peerWake && containsMessage(live.get())) {
        if (!markUnread(live->id()) && !isPaneActive) {
            setUnreadAnchorID(live->id());
            setRevealAnchorRequest(live->id());
        }
    }
    if (task->completion && !task->liveMessageReplaceable) {
        // The final content goes to the reply as it is, unless the turn's
        // tools still read it.
        if (stopReason.kind == StopReason::Kind::ToolUse) live->setContent(task->completion->content);
        else live->setContent(std::move(task->completion->content));
    } else if (task->completion && task->resumedReply == live && !task->completion->content.empty()) {
        // The deltas after the restart went onto what was saved of the
        // reply, repeating its beginning; the agent's final message says
        // how the reply really ends.
        live->setContent(resumedReplyContent(task->resumedContent, task->completion->content));
    }

    // From now on requests resume this session. The fork has been made and the recap delivered, so
    // both are cleared below and are not sent a second time.
    m_backendSession.conversationStarted = true;
    m_hub->settings().accounts().markSignedIn(turnAccountID());
    clearForkFields();
    m_backendSession.pendingContextRecap.reset();

    if (stopReason.kind == StopReason::Kind::ToolUse && task->completion) {
        // The count is raised before the test. With a cap of 3, the counts 1, 2 and 3 run their
        // tools and 4 ends the turn.
        if (++task->toolContinuations > maxToolContinuations) {
            // A model that keeps asking for tools would otherwise run this
            // turn for ever.
            assistantLog("the turn asked for tools " + std::to_string(maxToolContinuations) + " times — ending it");
            showNotice("Stopped after " + std::to_string(maxToolContinuations) + " rounds of tool use in one turn.");
            endTurnAfterLastStream(task, stopReason);
            return;
        }
        // A copy, so the role and blocks handed on do not depend on what becomes of
        // task->completion when the turn restarts.
        const auto completion = *task->completion;
        runTurnTools(task, completion.role, completion.content);
        return;
    }
    endTurnAfterLastStream(task, stopReason);
}

// The common end for a turn whose last stream finished, whether normally, with a settled failure
// or at the tool cap.
void AssistantState::endTurnAfterLastStream(const std::shared_ptr<TurnTask> &task, const StopReason &stopReason)
{
    markStablePoint();
    if (stopReason.kind == StopReason::Kind::Refusal) setErrorText(std::string("The model declined to respond."));
    if (auto outcome = turnOutcome(*this, *task->live, stopReason))
        resumeOrRetryPlan(*outcome, task->kind, task->live.get());
    // Cleared before returnFromRunner, which sends the next queued message. Clearing them
    // afterwards could wipe the ids of the turn started by that.
    m_turnState.inFlightAccountID.reset();
    m_turnState.turnStartAccountID.reset();
    returnFromRunner(task);
    // What the threads that read, parsed and laid out the turn freed stays
    // in their heaps' pages until trimmed: a turn of megabytes leaves
    // about twenty of them resident. Once the turn has settled, and after
    // every computation then waiting, a worker gives them back. The trim
    // holds each heap's lock in turn for the few milliseconds it takes;
    // the main thread is idle by then.
    after(heapTrimAfterTurnSeconds, [](AssistantState &) { computeQueue().asyncAtLowPriority([] { malloc_trim(0); }); });
}

// Handles a stream that broke off with an error. Three known causes are repaired and retried, each
// once per task; anything else goes to handleAgentRefusal and, if not handled there, fails the
// turn.
void AssistantState::streamFailed(const std::shared_ptr<TurnTask> &task, const std::string &description)
{
    std::shared_ptr<ChatMessage> live = task->live;
    live->setIsStreaming(false);
    const ProviderKind kind = providerKind();
    // Two of the retries below require that nothing had arrived, because they remove the reply and
    // would otherwise throw away text the user has seen.
    const bool empty = live->content().empty();
    // An agent too old to cut a session at an entry: fork at the parent's
    // latest state instead of failing the fork's first turn.
    if (m_backendSession.forkCut && !task->forkTipRetried && contains(asciiLowercased(description), "unknown option")
        && contains(description, "--resume-session-at")) {
        // The fork parent stays set, so the next request still forks, just without a cut.
        m_backendSession.forkCut.reset();
        assistantLog("this claude has no --resume-session-at \xE2\x80\x94 forking at the parent's tip");
        removeMessage(live.get());
        task->forkTipRetried = true;
        if (!task->cancelled) restartTurn(task, true);
        return;
    }
    if ((task->startedAtOpen || task->hadForkParent) && !task->freshSessionRetried && empty && kind != ProviderKind::Claude
        && isMissingSessionText(description)) {
        task->freshSessionRetried = true;
        removeMessage(live.get());
        resumeBackendSession(description);
        restartTurn(task, true);
        return;
    }
    if (!task->startedAtOpen && !task->sessionInUseRetried && empty && contains(asciiLowercased(description), "already in use")) {
        task->sessionInUseRetried = true;
        removeMessage(live.get());
        // The back-end already has a session under this id although the chat took it for a new
        // one. Marking it as started makes the retry resume it, and clearing the fork fields keeps
        // the retry from forking.
        m_backendSession.conversationStarted = true;
        clearForkFields();
        restartTurn(task, true);
        return;
    }
    handleAgentRefusal(description, task, [this, task, description](AgentCheck check) {
        if (check == AgentCheck::Retry) {
            restartTurn(task, true);
            return;
        }
        if (check == AgentCheck::NotHandled) failTurn(description, task->live, task->kind, std::nullopt);
        m_turnState.inFlightAccountID.reset();
        m_turnState.turnStartAccountID.reset();
        returnFromRunner(task);
    });
}

// Runs the editor tools asked for by a reply and, when they are done, opens the next stream of the
// same turn.
void AssistantState::runTurnTools(const std::shared_ptr<TurnTask> &task, Role role, const std::vector<ContentBlock> &content)
{
    // The calls must stand in the chat's messages, as the next request is built from those. If the
    // live reply was removed or shows other content, the completed message is added on its own.
    if (!containsMessage(task->live.get()) || task->live->content() != content) {
        ChatMessage::Init completed;
        completed.role = role;
        completed.content = content;
        appendMessage(newMessage(std::move(completed)));
    }
    // With no stream open, a stop during the tools sets the flag alone; the callback below sees it
    // and leaves the turn.
    task->stage = TurnTask::Stage::AwaitingTools;
    std::weak_ptr<AssistantState> weak = weak_from_this();
    runEditorTools(content, [weak, task] {
        auto chat = weak.lock();
        if (!chat) return;
        if (task->cancelled) return chat->leaveCancelledTurn(task);
        chat->restartTurn(task, false);
    });
}

// --- Leaving the runner ------------------------------------------------------------------

void AssistantState::turnCancelled(const std::shared_ptr<TurnTask> &task)
{
    if (task->live) task->live->setIsStreaming(false);
    // A turn sent right after the stop may already run on this
    // conversation: ending the session now would end that turn.
    const bool anotherTurnRuns = m_turn && m_turn->task != task;
    if (!task->keepsBackendWork && !anotherTurnRuns) {
        clearBackgroundWork();
        if (auto chosen = provider()) chosen->endSession(conversationID);
    }
    leaveCancelledTurn(task);
}

void AssistantState::leaveCancelledTurn(const std::shared_ptr<TurnTask> &task)
{
    // A turn started since the stop owns the account ids now: a card it
    // shows is checked against them.
    if (!m_turn || m_turn->task == task) {
        m_turnState.inFlightAccountID.reset();
        m_turnState.turnStartAccountID.reset();
    }
    returnFromRunner(task);
}

// Cancelling twice has no further effect. Ending the turn is left to turnCancelled if a stream was
// open, or else to whichever step the task is waiting in.
void AssistantState::cancelTurnTask(const std::shared_ptr<TurnTask> &task)
{
    if (task->cancelled) return;
    // Set before the stream is cancelled: if that makes the stream report its end, streamEnded
    // sees the flag and ignores it.
    task->cancelled = true;
    if (task->stage != TurnTask::Stage::Streaming) return; // the pending continuation sees the flag
    if (task->stream) task->stream->cancel();
    std::weak_ptr<AssistantState> weak = weak_from_this();
    // Queued rather than called directly, so that stop(), which calls this, can finish its own
    // changes first.
    m_hub->queue().async([weak, task] {
        if (auto chat = weak.lock()) chat->turnCancelled(task);
    });
}

void AssistantState::returnFromRunner(const std::shared_ptr<TurnTask> &task) { finishTurnTask(task); }

// Returns the chat to rest and then looks for what comes next. Finished, failed and stopped turns
// all end here, and the `ended` flag lets the steps run once per task.
void AssistantState::finishTurnTask(const std::shared_ptr<TurnTask> &task)
{
    if (task->ended) return;
    task->ended = true;
    task->stage = TurnTask::Stage::Done;
    // A stopped turn's task ends after the stop; when another turn has
    // started meanwhile, these steps would end that turn instead.
    if (m_turn && m_turn->task != task) return;
    m_turn.reset();
    // The turn ended by itself after the interrupt, so the timer that would force a stop must not
    // hit a later turn.
    if (m_turnState.interruptFallback) m_turnState.interruptFallback->cancel();
    m_turnState.interruptFallback.reset();
    m_turnState.stopping = false;
    m_turnState.interruptAcknowledged = false;
    setIsResponding(false);
    m_backendSession.liveTurnID.reset();
    m_choices.pickOutranksTurnReports = false;
    // A turn the back-end began on its own did not open the user's cards, so they stay open when
    // it ends.
    if (task->kind != AssistantTurnKind::Unsolicited) closeOpenCards();
    observe(m_agentWork.foregroundWork.tasks, {}, Field::ForegroundWork);
    m_agentWork.foregroundWork.backgrounded.clear();
    persistAtOnce();
    if (task->kind != AssistantTurnKind::Unsolicited) requestTitle();
    if (m_usage->read) m_usage->read(false, m_usage->pollInterval());
    // After m_turn has been emptied and the state saved; startTurn would refuse the queued message
    // while a turn is still set.
    sendNextQueued();
    // A stop that ended the back-end's work leaves nothing to wait for.
    if (task->cancelled && !task->keepsBackendWork) return;
    armExpectation();
    armDroppedReplyWatch();
}

// Denies each waiting permission and cancels the question before the cards are cleared. Clearing
// alone would drop the callbacks and leave the back-end waiting for an answer.
void AssistantState::closeOpenCards()
{
    for (const auto &request : m_cards.pendingPermissions)
        if (request.respond) request.respond(PermissionVerdict::Deny);
    if (m_cards.pendingQuestion && m_cards.pendingQuestion->cancel) m_cards.pendingQuestion->cancel();
    setPendingPermissions({});
    setPendingQuestion(std::nullopt);
    setQuestionProgress(std::nullopt);
    setPlanProgress(std::nullopt);
}

void AssistantState::setPhase(const TurnPhase &phase, ChatMessage &message)
{
    // While a stop is under way the Stopping phase stays, even if late events report other work.
    if (m_turnState.stopping) return;
    if (message.phase() == phase) return;
    message.setPhase(phase);
}

// Changes the phase of the last message if it is still streaming; a finished reply is left as it
// is.
void AssistantState::setLivePhase(const TurnPhase &phase)
{
    if (m_messages.empty() || m_turnState.stopping) return;
    ChatMessage &last = *m_messages.back();
    if (!last.isStreaming()) return;
    setPhase(phase, last);
}

// --- Stop -----------------------------------------------------------------------------------

void AssistantState::stopHoldingQueue(bool hold)
{
    if (hold && !m_sendQueue.queued.empty()) setQueueHeld(true);
    setNeedsAction(false);
    if (m_turnState.isResponding && m_turn && !m_turnState.stopping) requestStop();
    else stop();
}

// Asks the back-end to interrupt and lets the turn end by its own stream if it agrees. Without a
// provider, or without a confirmation, the turn is cut off with stop().
void AssistantState::requestStop()
{
    if (!m_turnState.isResponding || !m_turn || m_turnState.stopping) return;
    auto chosen = provider();
    if (!chosen) {
        stop();
        return;
    }
    // Must come before `stopping` is set, because setLivePhase does nothing once that flag is up.
    setLivePhase(TurnPhase::plain(TurnPhase::Kind::Stopping));
    m_turnState.stopping = true;
    // A strong reference, unlike the weak ones elsewhere here: the chat lives until the back-end
    // has answered.
    auto self = shared_from_this();
    chosen->interrupt(conversationID, [self, chosen](InterruptOutcome outcome) {
        // The turn may have ended, or been stopped outright, before the answer came; a late answer
        // then changes nothing.
        if (!self->m_turnState.stopping || !self->m_turnState.isResponding) return;
        switch (outcome) {
        case InterruptOutcome::Unconfirmed:
            if (chosen->kind() == ProviderKind::Codex)
                self->showNotice("The backend didn't confirm the stop, so it may still be working on this turn.");
            self->stop();
            return;
        case InterruptOutcome::NotRunning: self->stop(); return;
        case InterruptOutcome::Acknowledged:
            self->m_turnState.interruptAcknowledged = true;
            // The stream is still open and will end normally. This mark lets settleFinishedStream
            // and turnOutcome treat that end as a stop rather than a completed turn.
            if (!self->m_messages.empty() && self->m_messages.back()->isStreaming()) self->m_messages.back()->setStoppedManually(true);
            // If the stream has not ended within the grace period, the turn is cut off after all.
            // finishTurnTask cancels this timer when it ends in time.
            self->m_turnState.interruptFallback = self->after(interruptGrace, [](AssistantState &chat) {
                chat.m_turnState.interruptFallback.reset();
                chat.stop();
            });
            return;
        }
    });
}

// Ends the turn at once from the chat's side, without waiting for the stream. The remaining steps,
// such as sending the next queued message, follow in finishTurnTask when the cancelled task is
// left.
void AssistantState::stop()
{
    // Read before m_turn is emptied below; the plan at the end still needs the kind.
    const std::optional<AssistantTurnKind> kind = turnKind();
    // Decided before interruptAcknowledged is reset. An unconfirmed stop of a user's turn ends the
    // background work; a confirmed one, or a stop of an unsolicited turn, leaves it running.
    const bool endsBackground = !(m_turnState.interruptAcknowledged || kind == AssistantTurnKind::Unsolicited);
    if (m_turnState.interruptFallback) m_turnState.interruptFallback->cancel();
    m_turnState.interruptFallback.reset();
    m_turnState.stopping = false;
    closeOpenCards();
    if (m_turn) {
        auto task = m_turn->task;
        m_turn.reset();
        // Set before the task is cancelled, since turnCancelled reads it to decide whether to end
        // the back-end session.
        task->keepsBackendWork = !endsBackground;
        cancelTurnTask(task);
    }
    m_turnState.interruptAcknowledged = false;
    setIsResponding(false);
    setNeedsAction(false);
    observe(m_agentWork.foregroundWork.tasks, {}, Field::ForegroundWork);
    m_agentWork.foregroundWork.backgrounded.clear();
    if (!m_messages.empty() && m_messages.back()->isStreaming()) {
        ChatMessage &last = *m_messages.back();
        last.setStoppedManually(true);
        last.setIsStreaming(false);
        // A failure already recorded, such as a usage limit, says more than the interrupted mark
        // and is kept.
        if (!last.failure()) last.setFailure(TurnFailure::interruptedFailure());
    }
    resumeOrRetryPlan(TurnOutcome::Stopped, kind);
    if (endsBackground) {
        // Counted before the list is cleared, for the notice. With no tasks running, no notice is
        // shown.
        const size_t count = m_agentWork.backgroundWork.tasks.size();
        clearBackgroundWork();
        if (count == 1) showNotice("Stopping also ended the background task.");
        else if (count > 1) showNotice("Stopping also ended " + std::to_string(count) + " background tasks.");
    } else {
        // The back-end goes on (it confirmed the stop, or the turn was its
        // own): what it does next becomes a turn of the chat.
        armExpectation();
    }
}

} // namespace tamb
