/*
 * Keeps the questions asked about one followed chat and takes each from pending to answered or
 * failed. ask appends an exchange, announces it and passes the chat a callback that later finds
 * the exchange again by its id. attach switches chats and clears what belonged to the former one.
 * Signals go out after the state they report has changed.
 */
#include "assistant/ui/side/SideChatState.h"

#include <algorithm>

#include "foundation/ChangedField.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

SideChatState::SideChatState() = default;

SideChatState::~SideChatState() { *m_alive = false; }

void SideChatState::setDraft(std::string draft)
{
    if (storeIfChanged(m_draft, std::move(draft))) draftChanged.emit();
}

// Looking at the last exchange is enough: ask refuses a new question while it waits, so the
// earlier ones are settled.
bool SideChatState::isAwaitingAnswer() const { return !m_exchanges.empty() && m_exchanges.back().pending(); }

void SideChatState::clear()
{
    const bool had = !m_exchanges.empty();
    m_exchanges.clear();
    if (had) exchangesChanged.emit();
    setDraft("");
}

void SideChatState::attach(const std::shared_ptr<SideChatTarget> &chat)
{
    // Once the followed chat is gone the lock gives null, so attaching null then returns here and
    // keeps the exchanges.
    if (chat == m_conversation.lock()) return;
    m_conversation = chat;
    m_chatWatch = chat ? chat->sideChatChanged.connect([this] { chatChanged.emit(); }) : Connection();
    // Listeners run before clear, so they see the new chat with the old exchanges still in place.
    conversationChanged.emit();
    clear();
}

std::string SideChatState::title() const
{
    const auto chat = m_conversation.lock();
    std::string title = chat ? chat->sideChatTitle() : std::string();
    return title.empty() ? "Assistant" : title;
}

void SideChatState::ask(const std::string &question)
{
    const std::string text(trimmed(question, WhiteSpace::Unicode));
    if (text.empty() || isAwaitingAnswer()) return;
    const std::shared_ptr<SideChatTarget> chat = m_conversation.lock();
    const std::optional<std::string> blocker = chat ? chat->sideQuestionBlocker() : std::nullopt;
    Exchange exchange;
    exchange.id = Uuid::random();
    exchange.question = text;
    if (!chat || blocker) {
        // Without a chat there is no blocker either, so value_or picks goneText.
        exchange.failure = blocker.value_or(goneText);
        m_exchanges.push_back(std::move(exchange));
        exchangesChanged.emit();
        return;
    }
    // Only earlier answers the agent really gave go with the question.
    std::vector<SideChatTarget::Earlier> history;
    for (const Exchange &earlier : m_exchanges)
        if (earlier.answer && !earlier.synthetic) history.push_back({earlier.question, *earlier.answer, earlier.fallbackNotice});
    // The callback keeps the id, not a reference or index, because the vector may grow or be
    // emptied before the answer comes.
    const Uuid id = exchange.id;
    m_exchanges.push_back(std::move(exchange));
    // The exchange is in the list before the chat is asked, so an answer given at once finds it.
    exchangesChanged.emit();
    std::weak_ptr<bool> alive = m_alive;
    chat->askSideQuestion(text, history, [this, alive, id](std::optional<SideChatTarget::Answer> answer) {
        // The weak pointer expires when the state's members are destroyed; this check must come
        // before any use of `this`.
        if (alive.expired()) return;
        // A clear or another chat took the exchange away meanwhile: the
        // late answer goes nowhere.
        const auto found = std::find_if(m_exchanges.begin(), m_exchanges.end(), [&](const Exchange &e) { return e.id == id; });
        // A settled exchange is left alone, so a second call of the callback changes nothing.
        if (found == m_exchanges.end() || !found->pending()) return;
        if (answer) {
            found->answer = answer->text;
            found->synthetic = answer->synthetic;
            found->fallbackNotice = answer->fallbackNotice;
        } else {
            // The reason is looked up when the answer fails, as the chat may have closed or become
            // blocked since the question.
            const auto chatNow = m_conversation.lock();
            const std::optional<std::string> blockerNow = chatNow ? chatNow->sideQuestionBlocker() : std::nullopt;
            found->failure = !chatNow ? std::string(goneText) : blockerNow.value_or(noAnswerText);
        }
        exchangesChanged.emit();
    });
}

} // namespace tamb
