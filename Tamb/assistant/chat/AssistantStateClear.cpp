// Clearing a chat for a fresh conversation, and where the transcript offers
// Resume.

#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"

namespace tamb {

bool AssistantState::canResumeAfterLimit(const std::string &messageID) const
{
    // The empty check also guards back() below, which is undefined on an empty list. Only the last
    // message can offer Resume, and not while a turn is running.
    if (m_turnState.isResponding || m_messages.empty()) return false;
    return m_messages.back()->id() == messageID;
}

void AssistantState::clearConversation()
{
    stop();

    dropQueue();

    // Background work is cleared while the old session still exists, and the session is then ended
    // under the conversation ID in use before startFreshConversation.
    clearBackgroundWork();
    if (auto chosen = provider()) chosen->endSession(conversationID);
    // The flag is set before the pointer is dropped; after the reset the chat could no longer
    // reach the task to cancel it.
    if (m_titleState.titleTask) m_titleState.titleTask->cancelled = true;
    m_titleState.titleTask.reset();

    setMessages({});
    setAttachments({});
    composerUndo.removeAllActions();
    setErrorText(std::nullopt);
    clearAuthFailure();
    setOutdatedCLI(std::nullopt);
    observe(m_choices.resolvedModel, std::optional<std::string>(), Field::ResolvedModel);
    observe(m_choices.lastReplyModel, std::optional<std::string>(), Field::LastReplyModel);
    setNeedsAction(false);
    setRevealAnchorRequest(std::nullopt);
    setUnreadAnchorID(std::nullopt);
    m_presentation.savedScroll() = SavedScroll{};
    clearSuggestion();
    setGeneratedTitle(std::nullopt);
    observe(m_usageReadings.lastStats, std::optional<TurnStats>(), Field::LastStats);
    observe(m_usageReadings.contextUsage, std::optional<ContextUsage>(), Field::ContextUsage);
    observe(m_usageReadings.tokenBreakdown, std::optional<TokenBreakdown>(), Field::TokenBreakdown);
    observe(m_usageReadings.rateLimit, std::optional<RateLimitStatus>(), Field::RateLimit);

    startFreshConversation();
    resetChoices();
    setFastMode(false);
    // Saving comes last, so that what is stored reflects the cleared state and the reset choices.
    persistAtOnce();
}

} // namespace tamb
