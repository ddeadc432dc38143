#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tamb {

// "mcp__tamb__get_editor_context" -> ("Tamb", "Get editor context");
// nothing for names that are not MCP tool names.
std::optional<std::pair<std::string, std::string>> mcpToolLabel(std::string_view toolName);

// Trims, then keeps the first 9 and last 2 of 13+ lines, then the first 1000
// and last 200 of 1201+ user-perceived characters, saying what was dropped.
std::string clipLongOutput(std::string_view text);

} // namespace tamb
