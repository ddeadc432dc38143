#pragma once

#include <optional>
#include <string_view>

namespace tamb::editor::detail {

char16_t foldCase(char16_t unit);
// First occurrence of `needle` at or after `from`, without regard to case.
std::optional<std::ptrdiff_t> findIgnoringCase(std::u16string_view text, std::u16string_view needle, std::ptrdiff_t from);

} // namespace tamb::editor::detail
