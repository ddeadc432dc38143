#pragma once

#include <optional>
#include <string>

#include "foundation/Date.h"

namespace tamb {

// A message that reached a chat from another chat, or from a background
// agent's hand-back.
struct PeerMessage {
    std::string from;
    std::optional<std::string> fromName;
    std::optional<std::string> mode;
    std::string text;
    std::optional<std::string> msgID;
    Date receivedAt;
    std::optional<std::string> handbackTaskID;
    friend bool operator==(const PeerMessage &, const PeerMessage &) = default;
};

} // namespace tamb
