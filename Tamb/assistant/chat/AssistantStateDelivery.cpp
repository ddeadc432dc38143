// The two watches an idle chat keeps on its back-end: turns the agent starts
// by itself (a wake-up that came due), and replies nobody was listening for.

#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/AssistantStatePrivate.h"
#include "assistant/model/AssistantLog.h"
#include "foundation/Dispatch.h"

namespace tamb {

using namespace chat_detail;

void AssistantState::armExpectation()
{
    if (m_turnState.expectation || m_turnState.isResponding) return;
    auto chosen = provider();
    if (!chosen) return;
    auto token = std::make_shared<TaskToken>();
    m_turnState.expectation = token;
    std::weak_ptr<AssistantState> weak = weak_from_this();
    const std::string conversation = conversationID;
    // Like a task, the wait starts after the arming returns; a cancellation
    // before then asks nothing of the provider.
    m_hub->queue().async([weak, token, chosen, conversation] {
        if (token->cancelled || weak.expired()) return;
        chosen->nextUnsolicitedTurn(conversation, [weak, token, chosen, conversation](TurnDelivery delivery) {
            auto chat = weak.lock();
            if (delivery.kind == TurnDelivery::Kind::Report) {
                // What the agent said of its work is the chat's, however it
                // waits now; it starts no turn.
                if (!chat || chat->conversationID != conversation) return;
                chat->applyReport(std::move(delivery.report));
                if (token->cancelled) return;
                chat->m_turnState.expectation.reset();
                chat->armExpectation();
                return;
            }
            const auto release = [&delivery] {
                // A turn nobody reads would keep the back-end's turn open.
                if (delivery.turn && delivery.turn->events) delivery.turn->events->cancel();
            };
            if (chat && delivery.kind == TurnDelivery::Kind::Turn && chat->m_turn) {
                // The agent's own turn collided with ours (the wait may have
                // been cancelled by our turn's start): its output cannot
                // reach the transcript, so say that a reply was cut.
                assistantLog("the agent started a turn while one is running — dropping it");
                if (!token->cancelled) chat->m_turnState.expectation.reset();
                release();
                chat->showTruncatedReplyNotice();
                return;
            }
            if (!chat || token->cancelled) {
                release();
                return;
            }
            chat->m_turnState.expectation.reset();
            if (chat->conversationID != conversation) {
                release();
                return;
            }
            switch (delivery.kind) {
            case TurnDelivery::Kind::None:
            case TurnDelivery::Kind::Report: return;
            case TurnDelivery::Kind::BackendGone: chat->clearBackgroundWork(); return;
            case TurnDelivery::Kind::Turn:
                if (!delivery.turn) return;
                chat->m_turnState.deliveredStream = delivery.turn->events;
                chat->m_turnState.deliveredAccountID = delivery.turn->accountID;
                chat->startTurn(chosen, delivery.turn->kind, std::nullopt);
                return;
            }
        });
    });
}

void AssistantState::armDroppedReplyWatch()
{
    if (m_turnState.droppedReplyWatch || m_turnState.isResponding) return;
    auto chosen = provider();
    if (!chosen) return;
    auto token = std::make_shared<TaskToken>();
    m_turnState.droppedReplyWatch = token;
    std::weak_ptr<AssistantState> weak = weak_from_this();
    const std::string conversation = conversationID;
    m_hub->queue().async([weak, token, chosen, conversation] {
        if (token->cancelled || weak.expired()) return;
        chosen->nextDroppedReply(conversation, [weak, token, conversation](bool dropped) {
            auto chat = weak.lock();
            if (!chat || token->cancelled) return;
            chat->m_turnState.droppedReplyWatch.reset();
            if (!dropped || chat->conversationID != conversation) return;
            chat->showTruncatedReplyNotice();
            chat->armDroppedReplyWatch();
        });
    });
}

void AssistantState::cancelDeliveryWatches()
{
    if (m_turnState.expectation) m_turnState.expectation->cancelled = true;
    if (m_turnState.droppedReplyWatch) m_turnState.droppedReplyWatch->cancelled = true;
    m_turnState.expectation.reset();
    m_turnState.droppedReplyWatch.reset();
}

void AssistantState::showTruncatedReplyNotice()
{
    if (!m_messages.empty() && m_messages.back()->truncatedReply()) return;
    ChatMessage::Init init;
    init.role = Role::Assistant;
    init.truncatedReply = TruncatedReplyNotice{};
    auto notice = newMessage(std::move(init));
    appendMessage(notice);
    if (!(isViewing && isWindowKey)) setUnreadAnchorID(notice->id());
    persistAtOnce();
}

} // namespace tamb
