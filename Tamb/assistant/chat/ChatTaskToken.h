#pragma once

namespace tamb {

// The handle of one of a chat's background tasks (a suggestion, a title, a
// delivery watch): the chat drops or cancels it, and the task, holding it,
// sees it was cancelled and does nothing more.
struct ChatTaskToken {
    bool cancelled = false;
};

} // namespace tamb
