/*
 * Keeps raw pointers to messages and blocks owned elsewhere, so the lookups hold only while their
 * owners do. Calls to `keepOnly` cut the message lookup down to the current list, while the known
 * ids and unfolded bubbles are plain copies.
 */
#include "assistant/ui/transcript/view/RowMessages.h"

#include "assistant/model/ChatMessage.h"

#include <algorithm>
#include <iterator>

namespace tamb {

const ChatMessage *RowMessages::find(const std::string &id) const
{
    const auto found = m_byID.find(id);
    return found == m_byID.end() ? nullptr : found->second;
}

void RowMessages::add(const ChatMessage &message) { m_byID[message.id()] = &message; }

void RowMessages::keepOnly(const std::vector<std::shared_ptr<ChatMessage>> &messages)
{
    std::unordered_map<std::string, const ChatMessage *> staying;
    // The pointer is taken from `messages`, so an id now carried by another object leads to that
    // one.
    for (const auto &message : messages)
        if (m_byID.count(message->id())) staying.emplace(message->id(), message.get());
    m_byID = std::move(staying);
}

const std::vector<MessageBlockItem> *RowMessages::blocksMet(const std::string &id) const
{
    const auto found = m_blocksMet.find(id);
    return found == m_blocksMet.end() ? nullptr : found->second;
}

void RowMessages::knowAll(const std::vector<std::shared_ptr<ChatMessage>> &messages)
{
    m_known.clear();
    for (const auto &message : messages) m_known.insert(message->id());
}

std::set<std::string> RowMessages::toggledBubbles(const std::set<std::string> &expanded)
{
    std::set<std::string> toggled;
    // If a and b were unfolded before and b and c are now, the result is a and c. The old set must
    // be read before it is replaced below.
    std::set_symmetric_difference(expanded.begin(), expanded.end(), m_expandedBubbles.begin(), m_expandedBubbles.end(),
                                  std::inserter(toggled, toggled.end()));
    m_expandedBubbles = expanded;
    return toggled;
}

} // namespace tamb
