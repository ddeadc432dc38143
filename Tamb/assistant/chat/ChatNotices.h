#pragma once

#include <memory>
#include <optional>
#include <string>

#include "assistant/chat/ChatRecords.h"

namespace tamb {

class WorkItem;

// What a chat says to the user beside its transcript: the error line (and
// whether it is the unreadable-transcript line), the sign-in failure with
// the account it names and the verdict count that judged it, the
// outdated-agent card, the passing notice with its expiry, and the mark
// that the chat needs the user's action. The error line replaces a notice;
// the chat writes them through its observed setters.
struct ChatNotices {
    std::optional<std::string> errorText;
    // The error line's text while it says that the saved transcript could
    // not be read.
    std::optional<std::string> readFailure;
    std::optional<std::string> authFailure;
    std::optional<OutdatedCLIPrompt> outdatedCLI;
    std::optional<std::string> noticeText;
    std::shared_ptr<WorkItem> noticeExpiry;
    bool needsAction = false;
    std::optional<std::string> authFailureAccountID;
    int authFailureVerdict = 0;
};

} // namespace tamb
