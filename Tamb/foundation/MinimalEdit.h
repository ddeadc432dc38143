#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/TextRange.h"

namespace tamb {

// The one replacement that turns a text into another: the range of the old
// text between their common prefix and common suffix, and what the new text
// has there. Surrogate pairs stay whole. None when the texts are equal.
struct MinimalEdit {
    TextRange range; // UTF-16 units of the old text
    std::u16string replacement;
    friend bool operator==(const MinimalEdit &, const MinimalEdit &) = default;
};

std::optional<MinimalEdit> minimalEdit(std::u16string_view oldText, std::u16string_view newText);

} // namespace tamb
