#pragma once

#include <optional>
#include <string>

#include "agents/AgentRunner.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/model/AssistantProvider.h"

namespace tamb {

// The agent session one chat drives: the provider kind, account, runner
// and session store it is bound to once its first turn ran, the agent's
// own session and live turn ids, whether the conversation started there,
// the chat it was forked from (its session and the point cut at) and the
// last fork point the agent named, and what the next turn must carry: a
// recap of the conversation for a session that lost it, and a turn saved
// in flight at the last quit.
struct ChatBackendSession {
    bool conversationStarted = false;
    std::optional<ProviderKind> sessionProviderKind;
    std::optional<std::string> sessionAccountID;
    std::optional<AgentRunner> sessionRunner;
    std::optional<std::string> sessionStoreDir;
    std::optional<std::string> backendSessionID;
    std::optional<std::string> liveTurnID;
    std::optional<std::string> forkParent;
    std::optional<std::string> forkParentBackendID;
    std::optional<std::string> forkCut;
    std::optional<std::string> lastForkPoint;
    std::optional<std::string> pendingContextRecap;
    std::optional<PersistedTurnInFlight> savedTurn;
};

} // namespace tamb
