#pragma once

#include <optional>
#include <string_view>

namespace tamb::AssistantMarkdown {

// The text of a named character reference, by its name without "&" and
// ";" ("amp" → "&"); nothing for an unknown name. Case matters.
std::optional<std::string_view> htmlEntity(std::string_view name);

} // namespace tamb::AssistantMarkdown
