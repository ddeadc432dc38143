#pragma once

#include "foundation/Observable.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tamb {

class ChatMessage;

// The hooks a transcript holds on what tells it of changes: the chat's
// own changes, each of its messages' changes, the canvas's text gestures,
// and the huge replies whose blocks were made off the main thread. A hook
// ends when another takes its place, and all of them end with the view,
// so nothing calls into a transcript that is gone. Main thread.
class TranscriptHooks {
public:
    void holdChat(Connection chat) { m_chat = std::move(chat); }
    void holdGestures(Connection gestures) { m_gestures = std::move(gestures); }
    void holdProseMade(Connection made) { m_proseMade = std::move(made); }
    // Watches each of `messages`, in the place of the messages watched
    // before; `changed` hears the id of the message that changed.
    void watchMessages(const std::vector<std::shared_ptr<ChatMessage>> &messages, const std::function<void(const std::string &)> &changed);
    // No message is watched (the view has no chat).
    void unwatchMessages() { m_messages.clear(); }
    size_t watchedMessages() const { return m_messages.size(); }

private:
    Connection m_chat;
    Connection m_gestures;
    std::vector<Connection> m_messages;
    Connection m_proseMade;
};

} // namespace tamb
