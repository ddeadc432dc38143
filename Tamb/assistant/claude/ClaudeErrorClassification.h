#pragma once

#include <optional>
#include <string_view>

#include "assistant/config/CLIVersion.h"

namespace tamb::claude_errors {

// What kind of failure an error text from claude (a `result` line, its
// standard error, an API error) describes. Pure functions of the text; any
// thread. Phrases are matched as plain substrings of the lower-cased text.

// The account's credentials were refused or have run out.
bool isAuthenticationError(std::string_view text);
// The account hit its usage limit.
bool isUsageLimitError(std::string_view text);
// The conversation to resume no longer exists.
bool isMissingConversationError(std::string_view text);

// The installed agent is too old: the version the text asks for, and the
// version it mentions before that one, when any.
struct OutdatedAgentVersions {
    std::optional<CLIVersion> installed;
    CLIVersion required;
    friend bool operator==(const OutdatedAgentVersions &, const OutdatedAgentVersions &) = default;
};
// Nothing unless the text names claude and asks for "<version> or newer".
std::optional<OutdatedAgentVersions> outdatedAgentVersions(std::string_view text);

} // namespace tamb::claude_errors
