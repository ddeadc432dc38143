#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <set>
#include <vector>

namespace tamb {

class ChatMessage;
struct MessageBlockItem;

// The chat's messages a transcript's rows were built from, by id; the
// blocks of each message met in one pass (a pass clears them when it
// ends); the ids of the messages the last full reload saw, so a message
// of the user's not among them starts a new turn; and the user bubbles
// unfolded when the rows last heard of them, so a bubble folded or
// unfolded since (here or in another view of the chat) is measured
// again. A message that
// left the chat leaves the lookup at once, so no row reads what is gone.
// Main thread.
class RowMessages {
public:
    const ChatMessage *find(const std::string &id) const;
    bool has(const std::string &id) const { return m_byID.count(id) > 0; }
    void clear() { m_byID.clear(); }
    void add(const ChatMessage &message);
    // Only the messages of `messages` already looked up stay.
    void keepOnly(const std::vector<std::shared_ptr<ChatMessage>> &messages);

    const std::vector<MessageBlockItem> *blocksMet(const std::string &id) const;
    void meet(const std::string &id, const std::vector<MessageBlockItem> *blocks) { m_blocksMet.emplace(id, blocks); }
    // The pass ends: the blocks met are asked for again by the next one.
    void endPass() { m_blocksMet.clear(); }

    bool known(const std::string &id) const { return m_known.count(id) > 0; }
    void knowAll(const std::vector<std::shared_ptr<ChatMessage>> &messages);

    // The bubbles unfolded as the rows first hear of them.
    void hearBubbles(std::set<std::string> expanded) { m_expandedBubbles = std::move(expanded); }
    // The bubbles folded or unfolded since the rows last heard, who now hear `expanded`.
    std::set<std::string> toggledBubbles(const std::set<std::string> &expanded);

private:
    std::unordered_map<std::string, const ChatMessage *> m_byID;
    std::unordered_map<std::string, const std::vector<MessageBlockItem> *> m_blocksMet;
    std::set<std::string> m_known;
    std::set<std::string> m_expandedBubbles;
};

} // namespace tamb
