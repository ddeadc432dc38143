#pragma once

// Internals shared by the AssistantState source files.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/chat/AssistantState.h"

#include "foundation/AsciiCase.h"
#include "foundation/ShortTime.h"

namespace tamb {

// A cancellable piece of main-thread work (a title request, a suggestion):
// the completion checks the token before it acts.
// One turn: the task that runs the runner and the turn-local values of the
// stream it currently consumes.
struct AssistantState::TurnTask {
    enum class Stage { AwaitingContext, Streaming, AwaitingTools, Done };

    AssistantTurnKind kind = AssistantTurnKind::Send;
    std::shared_ptr<AssistantProvider> provider;
    std::optional<std::string> highlight;
    std::optional<std::string> editorState;
    Stage stage = Stage::AwaitingContext;
    bool cancelled = false;
    bool ended = false; // end steps ran (or were skipped for good)
    // A stop that expects the back-end to go on (a confirmed interrupt, an
    // unsolicited turn) keeps its background work and session.
    bool keepsBackendWork = false;

    std::shared_ptr<AssistantEventStream> stream;
    // Whether the conversation had started when the current stream opened,
    // and whether its request had a fork parent.
    bool startedAtOpen = false;
    bool hadForkParent = false;

    // Turn-local values of the current stream.
    struct Completion {
        Role role = Role::Assistant;
        std::vector<ContentBlock> content;
        StopReason stopReason;
    };
    std::shared_ptr<ChatMessage> live;
    std::optional<Completion> completion;
    std::optional<bool> lastIsFinalAnswer;
    bool sawToolUse = false;
    bool compactedThisTurn = false;
    long long tokensAfterCompaction = 0;
    bool peerWake = false;
    // The reasons of dropped output this turn has already shown a row for.
    std::set<DroppedOutputNotice::Reason> droppedOutputShown;
    bool separatorPending = false;
    bool liveMessageReplaceable = false;
    // A turn taken up after a restart continues the reply saved with it:
    // that reply, and what it held when the turn was taken up.
    std::shared_ptr<ChatMessage> resumedReply;
    std::vector<ContentBlock> resumedContent;

    // Once per turn.
    bool freshSessionRetried = false;
    bool agentUpdateRetried = false;
    bool sessionInUseRetried = false;
    bool forkTipRetried = false; // the agent could not cut the parent's session; forked at its tip
    bool reconnecting = false; // a retry ran: later streams start reconnecting
    int toolContinuations = 0;
    // A turn taken back after a restart: the count its reply had then, which
    // the new stream's own count (from what it has seen) never lowers.
    long long keptTokens = 0;

    std::optional<TurnPhase> startPhase() const
    {
        if (reconnecting) return TurnPhase::plain(TurnPhase::Kind::Reconnecting);
        if (kind == AssistantTurnKind::Unsolicited) return std::nullopt;
        return TurnPhase::plain(TurnPhase::Kind::Waiting);
    }
    void resetLocals()
    {
        completion.reset();
        lastIsFinalAnswer.reset();
        sawToolUse = false;
        compactedThisTurn = false;
        tokensAfterCompaction = 0;
        peerWake = false;
        separatorPending = false;
        liveMessageReplaceable = false;
        resumedReply.reset();
        resumedContent.clear();
    }
};

template<class T>
void AssistantState::observe(T &storage, T value, Field field)
{
    if (storage == value) {
        storage = std::move(value);
        return;
    }
    storage = std::move(value);
    notify(field);
}

namespace chat_detail {

// How many content blocks the saves have made their stored form of since
// start-up: what the tests count a save's work by.
size_t &storedBlocksMade();

// The message's text blocks hold something besides white space.
bool hasNonBlankText(const ChatMessage &message);
// Standard Base64 without line breaks.
std::string base64(const std::string &bytes);
std::optional<std::string> fromBase64(const std::string &text);
bool carriesNotice(const ChatMessage &message);
// The history as a request may carry it: every tool call is answered in
// the message right after it (results first, in call order), a call that
// never ran (a capped, stopped or interrupted round) by a result saying
// so, and a result that answers no call right before it is left out.
std::vector<APIMessage> withEveryToolCallAnswered(std::vector<APIMessage> messages);
// The content of a reply taken up after a restart once the agent's final
// message is in: what was saved of the reply (`saved`) up to the part the
// final message repeats, then the final message. The message in flight at
// the restart streamed a beginning that the final message holds whole.
std::vector<ContentBlock> resumedReplyContent(const std::vector<ContentBlock> &saved, const std::vector<ContentBlock> &final);
inline constexpr const char *toolDidNotRunText = "The tool did not run: the turn ended before its result came back.";

} // namespace chat_detail
} // namespace tamb
