#pragma once

#include <string>
#include <string_view>

namespace tamb {

class JSONValue;

// The sentence a user reads for a Codex error object (the "error" of a
// failed turn). Absent or mistyped members fall back; never fails.
std::string codexErrorText(const JSONValue *error);

} // namespace tamb
