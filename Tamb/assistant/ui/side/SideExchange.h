#pragma once

#include <optional>
#include <string>

namespace tamb {

// An earlier exchange of a side chat that goes with the next question: the
// question, the agent's answer and the notice shown with it, if any.
struct SideExchange {
    std::string question;
    std::string response;
    std::optional<std::string> fallbackNotice;
};

// The answer to a side question; `synthetic` when no agent gave it.
struct SideAnswer {
    std::string text;
    bool synthetic = false;
    std::optional<std::string> fallbackNotice;
};

} // namespace tamb
