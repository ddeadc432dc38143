#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// The address an agent handed over for a sign-in, fully encoded, when it is
// an https address with a host; nothing otherwise. The desktop opens
// whatever handler a scheme names, so an agent's answer may name only the
// web: callers open or link nothing else.
std::optional<std::string> httpsSignInAddress(std::string_view text);

} // namespace tamb
