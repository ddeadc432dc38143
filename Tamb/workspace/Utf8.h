#pragma once

#include <string_view>

namespace tamb::workspace_detail {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

} // namespace tamb::workspace_detail
