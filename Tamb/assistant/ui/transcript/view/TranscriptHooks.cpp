/*
 * Connects to every message given, so that a change to one calls back with its id.
 */
#include "assistant/ui/transcript/view/TranscriptHooks.h"

#include "assistant/model/ChatMessage.h"

namespace tamb {

void TranscriptHooks::watchMessages(const std::vector<std::shared_ptr<ChatMessage>> &messages,
                                    const std::function<void(const std::string &)> &changed)
{
    m_messages.clear();
    // The slot copies the callback and the id, so it doesn't keep the message alive.
    for (const auto &message : messages)
        m_messages.push_back(message->changed.connect([changed, id = message->id()](ChatMessage::Property) { changed(id); }));
}

} // namespace tamb
