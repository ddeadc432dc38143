#pragma once

#include <optional>
#include <string>
#include <vector>

#include "assistant/chat/ChatRecords.h"

namespace tamb {

// What one chat's composer holds beside its undo stack: the draft, the
// attachments (and how many pictures are still being prepared), how many
// selections were dropped into it, the place in the sent history being
// browsed with the composer's own text stashed meanwhile, and the selection
// kept for the next composer that mounts.
struct ChatComposer {
    std::string draft;
    int selectionDropCount = 0;
    std::vector<AssistantAttachment> attachments;
    int pendingAttachments = 0;
    std::optional<ChatRange> carriedSelection;
    std::optional<int> historyIndex;
    std::optional<std::string> stashedDraft;
    std::optional<std::vector<AssistantAttachment>> stashedAttachments;
    std::optional<std::string> historyEcho;
};

} // namespace tamb
