#pragma once

#include "WordloomTextView/base/TextRange.h"

#include <string>

namespace wordloom {

// One text replacement: `string` replaces `range` of a text that was
// `limit` units long before the change. Offsets are UTF-16 units.
struct StorageMutation {
    std::u16string string;
    TextRange range;
    TextOffset limit = 0;

    friend bool operator==(const StorageMutation &, const StorageMutation &) = default;
};

} // namespace wordloom
