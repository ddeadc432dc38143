// How a failed turn ends: an agent that refuses the turn for being too old
// (a probe of the installed version decides between one retry and the
// outdated-agent card), the failed reply, the error line and the card, and
// the resend once the agent is new enough.

#include <algorithm>

#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "foundation/WhiteSpace.h"
#include "assistant/claude/ClaudeErrorClassification.h"
#include "assistant/model/AssistantLog.h"

namespace tamb {

using namespace chat_detail;

void AssistantState::handleAgentRefusal(const std::string &failureText, const std::shared_ptr<TurnTask> &task,
                                        std::function<void(AgentCheck)> then)
{
    const ProviderKind kind = providerKind();
    if (kind == ProviderKind::Claude) return then(AgentCheck::NotHandled);
    const AgentCLI &cli = kind == ProviderKind::Codex ? AgentCLI::codex() : AgentCLI::claude();
    const auto versions = claude_errors::outdatedAgentVersions(failureText);
    if (!versions) return then(AgentCheck::NotHandled);
    const AgentRunner agentRunner = runner();
    const auto &probe = m_hub->environment().installedAgentVersion;
    if (!probe) return agentRefusalProbed(failureText, task, cli, agentRunner, *versions, std::nullopt, std::move(then));
    std::weak_ptr<AssistantState> weak = weak_from_this();
    probe(cli, agentRunner, [weak, failureText, task, cli, agentRunner, versions = *versions,
                             then = std::move(then)](std::optional<CLIVersion> installed) mutable {
        auto chat = weak.lock();
        if (!chat) return;
        // A turn stopped during the probe still takes its end steps (the
        // save, the title, the queue's next message).
        if (task->cancelled) return chat->leaveCancelledTurn(task);
        chat->agentRefusalProbed(failureText, task, cli, agentRunner, versions, installed, std::move(then));
    });
}

void AssistantState::agentRefusalProbed(const std::string &failureText, const std::shared_ptr<TurnTask> &task, const AgentCLI &cli,
                                        const AgentRunner &agentRunner, const claude_errors::OutdatedAgentVersions &versions,
                                        const std::optional<CLIVersion> &installed, std::function<void(AgentCheck)> then)
{
    // Only a probe of this machine's agent says what the shared checker
    // should believe; one through a runner ran somewhere else.
    if (installed && agentRunner.isEmpty()) m_hub->updates().noteProbedVersion(*installed, cli);
    const auto describe = [](const std::optional<CLIVersion> &v) { return v ? v->description() : std::string("?"); };
    assistantLog(cli.executable + " refused the turn: running " + describe(versions.installed) + ", needs "
                 + versions.required.description() + ", installed " + describe(installed));
    if (!installed || *installed < versions.required) {
        failTurn(failureText, task->live, task->kind,
                 OutdatedCLIPrompt{cli, agentRunner, versions.required, installed, failureText, std::nullopt});
        return then(AgentCheck::Handled);
    }
    clearBackgroundWork();
    if (auto chosen = provider()) chosen->endSession(conversationID);
    const std::shared_ptr<ChatMessage> &live = task->live;
    std::shared_ptr<ChatMessage> previous;
    for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it)
        if (!live || (*it)->id() != live->id()) {
            previous = *it;
            break;
        }
    if (task->agentUpdateRetried || task->kind != AssistantTurnKind::Send) return then(AgentCheck::NotHandled);
    if (!previous || previous->role() != Role::User || (live && !live->content().empty())) return then(AgentCheck::NotHandled);
    task->agentUpdateRetried = true;
    if (live) {
        while (containsMessage(live.get())) removeMessage(live.get());
    }
    showNotice(cli.displayName + " " + installed->description() + " is installed.");
    then(AgentCheck::Retry);
}

void AssistantState::failTurn(const std::string &failureText, const std::shared_ptr<ChatMessage> &live, AssistantTurnKind kind,
                              const std::optional<OutdatedCLIPrompt> &prompt)
{
    const bool hadContent = live && !live->content().empty();
    if (live) {
        if (!hadContent) removeMessage(live.get());
        live->setFailed(true);
    }
    if (!prompt) {
        if (isSignInFailureText(failureText)) {
            recordAuthFailure(failureText);
            if (!m_sendQueue.queued.empty()) setQueueHeld(true);
        } else {
            setErrorText(failureText);
            resumeOrRetryPlan(isUsageLimitText(failureText) ? TurnOutcome::Limited : TurnOutcome::Failed, kind);
        }
    } else {
        setOutdatedCLI(prompt);
        if (!m_sendQueue.queued.empty()) setQueueHeld(true);
    }
    // Only a reply the user has not seen becomes the unread anchor.
    if (hadContent) markUnread(live->id());
    clearBackgroundWork();
    if (auto chosen = provider()) chosen->endSession(conversationID);
}

void AssistantState::noteAgentUpdated(const CLIVersion &version)
{
    if (!m_notices.outdatedCLI) return;
    const std::string name = m_notices.outdatedCLI->cli.displayName;
    setOutdatedCLI(std::nullopt);
    showNotice(name + " updated to " + version.description() + ".");
    if (m_turnState.isResponding) return;
    // The running agent is the old one: the resend starts the new.
    clearBackgroundWork();
    if (auto chosen = provider()) chosen->endSession(conversationID);
    resendLastMessage();
}

void AssistantState::resendLastMessage()
{
    if (m_turnState.isResponding || m_turn || m_messages.empty() || m_messages.back()->role() != Role::User) return;
    auto chosen = provider();
    if (!chosen) return;
    setErrorText(std::nullopt);
    startTurn(std::move(chosen), AssistantTurnKind::Send, std::nullopt);
}

} // namespace tamb
