#pragma once

#include <memory>
#include <optional>
#include <string>

#include "assistant/chat/ChatTaskToken.h"

namespace tamb {

class WorkItem;

// Where a chat's title comes from beside its messages: the draft's first
// line once the user paused typing (and the pending settle), and the title
// the agent generated with the one task asking for it.
struct ChatTitleState {
    std::string settledDraftTitle;
    std::shared_ptr<WorkItem> draftTitleWork;
    std::optional<std::string> generatedTitle;
    std::shared_ptr<ChatTaskToken> titleTask;
};

} // namespace tamb
