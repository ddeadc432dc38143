#pragma once

// Internals shared by the AssistantState source files.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/chat/AssistantState.h"
#include "assistant/ui/ShortTime.h"

namespace tamb {

// A cancellable piece of main-thread work (a title request, a suggestion):
// the completion checks the token before it acts.
struct AssistantState::TaskToken {
    bool cancelled = false;
};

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
    bool separatorPending = false;
    bool liveMessageReplaceable = false;

    // Once per turn.
    bool freshSessionRetried = false;
    bool agentUpdateRetried = false;
    bool sessionInUseRetried = false;
    bool forkTipRetried = false; // the agent could not cut the parent's session; forked at its tip
    bool reconnecting = false; // a retry ran: later streams start reconnecting
    int toolContinuations = 0;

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

std::string trimmedText(std::string_view text);
// The text without white space at either end, as a view into it.
std::string_view trimmedView(std::string_view text);
// The message's text blocks hold something besides white space.
bool hasNonBlankText(const ChatMessage &message);
bool isBlank(std::string_view text);
std::string lowercased(std::string_view text);
// The first `count` user-perceived characters.
std::string prefixCharacters(std::string_view text, size_t count);
// Standard Base64 without line breaks.
std::string base64(const std::string &bytes);
std::optional<std::string> fromBase64(const std::string &text);
bool carriesNotice(const ChatMessage &message);
bool hasContent(const ChatMessage &message);
std::string_view kindName(AssistantTurnKind kind);

} // namespace chat_detail
} // namespace tamb
