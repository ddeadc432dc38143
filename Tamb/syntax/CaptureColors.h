#pragma once

#include "foundation/RGBColor.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

struct TSQuery;

namespace tamb {
struct SyntaxTheme;
}

namespace tamb::syntax {

// Capture index of a compiled query -> colour; indices without a colour
// are absent and their captures stay uncoloured.
using CaptureColorTable = std::unordered_map<uint32_t, RGBColor>;

// The theme colour for a dotted capture name ("keyword.control.return"):
// the first piece decides, with rules for string, punctuation and text.
std::optional<RGBColor> captureColor(std::string_view captureName, const SyntaxTheme &theme);

CaptureColorTable captureColorTable(const TSQuery *query, const SyntaxTheme &theme);

} // namespace tamb::syntax
