#pragma once

#include <optional>
#include <string>
#include <vector>

#include "assistant/chat/ChatRecords.h"

namespace tamb {

// The messages a chat holds back to send after the running turn, in send
// order: whether the queue is held (it drains only when not), the one
// opened in the composer for editing in place, and the drag that reorders
// the rows. The chat writes them through its observed setters; an edited
// message stays in `queued` (the composer lists the rest) until the edit is
// committed or cancelled.
struct ChatSendQueue {
    std::vector<PendingMessage> queued;
    bool queueHeld = false;
    std::optional<std::string> editingQueuedID;
    std::optional<QueuedDrag> queuedDrag;
};

} // namespace tamb
