#pragma once

#include <memory>
#include <optional>
#include <string>

#include "assistant/chat/ChatTaskToken.h"

namespace tamb {

// The next move a chat offers after a turn: the text offered (none when
// nothing is), the verdict line of the decision that chose it, and the one
// suggestion task under way, which a newer reply cancels.
struct NextMoveSuggestion {
    std::optional<std::string> suggestion;
    std::shared_ptr<ChatTaskToken> suggestionTask;
    std::optional<std::string> suggestionVerdict;
};

} // namespace tamb
