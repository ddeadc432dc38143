#pragma once

#include <string_view>

namespace tamb::codex_errors {

// What kind of failure an error text from codex (a failed turn's message,
// its standard error) describes. Pure functions of the text; any thread.
// Phrases are matched as plain substrings, ignoring letter case. Beside
// the chat, which reads a failed turn's text, so that both read it alike.

// The account hit its usage limit, spend cap or rate limit.
bool isUsageLimitError(std::string_view text);
// The account's credentials were refused or are missing.
bool isAuthenticationError(std::string_view text);
// The thread to resume no longer exists.
bool isMissingThreadError(std::string_view text);

} // namespace tamb::codex_errors
