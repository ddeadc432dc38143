#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "language/LSPCompletionItem.h"

namespace tamb {

// Orders the items of one completion answer against the prefix typed since
// completion started, for the popup. Pure; any thread.
namespace CompletionRanking {

// A row of the popup. `matchedIndices` are the label's characters (grapheme
// clusters) that the prefix matched, ascending; empty when nothing is to be
// highlighted. Identified by its item's id.
struct Ranked {
    LSPCompletionItem item;
    std::vector<int> matchedIndices;
};

// The popup asks for this many rows.
inline constexpr size_t popupCap = 120;

// With an empty prefix: every item by sortText, then label ignoring case,
// then label. Otherwise only the items whose filterText fuzzy-matches the
// prefix: exact prefix matches first, then prefix matches ignoring case,
// then the rest; within a tier by score (higher first), sortText, label
// length and label. Items equal in every key keep the answer's order.
// At most `cap` rows, best first.
std::vector<Ranked> rank(const std::vector<LSPCompletionItem> &items, std::string_view prefix, size_t cap);

} // namespace CompletionRanking

} // namespace tamb
