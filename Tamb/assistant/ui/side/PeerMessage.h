#pragma once

#include <optional>
#include <string>
#include <string_view>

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

    static constexpr std::string_view handbackMarker = "[Subagent hand-back]";
    static constexpr std::string_view handbackReportStart = "The report follows:";
    static constexpr std::string_view openTag = "<cross-session-message";
    static constexpr std::string_view closeTag = "</cross-session-message>";

    // The message inside a cross-session wrapper in `text` (anything around
    // it ignored); without a wrapper, a plain message from `fallbackSender`
    // when both it and the trimmed text are non-empty; else nothing.
    static std::optional<PeerMessage> parse(std::string_view text, const std::optional<std::string> &fallbackSender,
                                            const std::optional<std::string> &msgID, Date receivedAt);
    // The report of a sub-task's hand-back (the lines after the report
    // marker, common indent removed), else the text trimmed.
    static std::string handbackReport(std::string_view text);
    // A readable name for a chat address: "uds:" and a socket path become
    // "session " and the socket's name without extension; any other
    // address (or an empty name) stays as it is.
    static std::string senderLabel(std::string_view address);
    // The notice's heading: who messaged the chat, or which background
    // agent reported back.
    std::string title() const;

    friend bool operator==(const PeerMessage &, const PeerMessage &) = default;
};

// A passage the user highlighted in the chat, headed by the local time
// ("yyyy-MM-dd HH:mm") at `now`, for the turn that follows.
std::string highlightContextBlock(std::string_view text, Date now);
// The context note and the highlighted passage's block, each when given,
// a blank line between them; none when neither is given.
std::optional<std::string> joinWithHighlightContext(const std::optional<std::string> &contextNote,
                                                    const std::optional<std::string> &highlighted, Date now);

} // namespace tamb
