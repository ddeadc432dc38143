// The chat's side of agent updates: the outdated-agent card and the offer
// of a newer release of the agent the chat runs on.

#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

using namespace chat_detail;

namespace {
// Handles two notices about the chat's agent: the card for an agent older than required, and the
// offer of a newer release. The card lives in m_notices.outdatedCLI, and a version that meets its
// requirement goes to noteAgentUpdated. The offer is not kept here: it is asked of the hub's
// update checker each time, and a provider kind without a CLI gets none.
const AgentCLI *chatAgent(ProviderKind kind) { return agentCLI(kind); }
} // namespace

void AssistantState::recheckOutdatedCLI()
{
    if (!m_notices.outdatedCLI) return;
    const auto version = m_hub->updates().afterUpdateVersion(m_notices.outdatedCLI->cli, m_notices.outdatedCLI->runner);
    // A version equal to the required one passes; with no version known the card stays as it is.
    if (version && !(*version < m_notices.outdatedCLI->required)) noteAgentUpdated(*version);
}

void AssistantState::updateOutdatedCLI()
{
    if (!m_notices.outdatedCLI) return;
    CLIUpdateCheck &updates = m_hub->updates();
    if (updates.isUpdating(m_notices.outdatedCLI->cli, m_notices.outdatedCLI->runner)) return; // that update will settle the card
    OutdatedCLIPrompt card = *m_notices.outdatedCLI;
    card.updateFailure.reset();
    setOutdatedCLI(card);
    // The update may outlast the chat, so its callback must not keep the chat alive.
    std::weak_ptr<AssistantState> weak = weak_from_this();
    updates.runUpdate(card.cli, card.runner, [weak](std::optional<CLIVersion> version, std::string output) {
        auto chat = weak.lock();
        if (!chat || !chat->m_notices.outdatedCLI) return;
        // Read again rather than captured, since the card may have changed or gone while the
        // update ran.
        OutdatedCLIPrompt card = *chat->m_notices.outdatedCLI;
        // Set even when still too old, so a failed card carries the version now installed.
        if (version) card.installed = version;
        if (!version || *version < card.required) {
            card.updateFailure = CLIUpdateCheck::updateFailureText(output, card.cli, version);
            chat->setOutdatedCLI(card);
            return;
        }
        chat->noteAgentUpdated(*version);
    });
}

std::optional<CLIUpdateCheck::Staleness> AssistantState::staleCLI() const
{
    if (m_turnState.isResponding) return std::nullopt;
    const AgentCLI *cli = chatAgent(providerKind());
    if (!cli) return std::nullopt;
    // The card already covers this agent when its runner is empty; a card for another runner does
    // not hold the offer back.
    if (m_notices.outdatedCLI && m_notices.outdatedCLI->cli == *cli && m_notices.outdatedCLI->runner.isEmpty()) return std::nullopt;
    return m_hub->updates().staleness(*cli);
}

void AssistantState::updateStaleCLI()
{
    if (const AgentCLI *cli = chatAgent(providerKind())) m_hub->updates().runLocalUpdate(*cli);
}

void AssistantState::dismissStaleCLI()
{
    if (const AgentCLI *cli = chatAgent(providerKind())) m_hub->updates().dismiss(*cli);
}

// Unlike staleCLI, this answers during a turn and beside an open card.
std::optional<CLIUpdateCheck::Staleness> AssistantState::agentUpdateOffer() const
{
    const AgentCLI *cli = chatAgent(providerKind());
    if (!cli) return std::nullopt;
    return m_hub->updates().openStaleness(*cli);
}

} // namespace tamb
