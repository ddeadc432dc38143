#pragma once

#include <string>
#include <string_view>

namespace tamb {

class JSONValue;

// The sentence a user reads for a Codex error object (the "error" of a
// failed turn). Absent or mistyped members fall back; never fails.
std::string codexErrorText(const JSONValue *error);

// Tests on a failure text, ignoring letter case.
bool isUsageLimitText(std::string_view text);
bool isSignInFailureText(std::string_view text);
bool isMissingThreadText(std::string_view text);

} // namespace tamb
