#pragma once

#include "editor/commands/TextEdit.h"

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb::editor {

// The two brackets of a pair, as offsets.
struct BracketPair {
    std::ptrdiff_t open = 0;
    std::ptrdiff_t close = 0;
    friend bool operator==(const BracketPair &, const BracketPair &) = default;
};

// The ( ), [ ] or { } pair at or around the caret: the bracket at the caret,
// then the one before it, then (unless the caret itself is excluded) the
// nearest enclosing pair whose closer lies at or after the caret. No scan
// looks further than `limit` units; excluded offsets (strings, comments)
// never count as brackets.
std::optional<BracketPair> bracketPairAtCaret(std::ptrdiff_t caret, std::u16string_view text, std::ptrdiff_t limit,
                                              const std::function<bool(std::ptrdiff_t)> &isExcluded,
                                              bool caretExcluded);

// Half-open (start, end) spans in document order; binary search.
bool offsetInSpans(std::ptrdiff_t offset, const std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> &spans);

// Occurrence highlighting: the passive outline of every other place that
// holds the selected text.
struct Occurrences {
    Occurrences() = delete;
    static constexpr size_t kCap = 2000;
    static constexpr std::ptrdiff_t kMaxDocumentLength = 2000000;
    static constexpr std::ptrdiff_t kMaxSelectionLength = 500;
    static constexpr std::ptrdiff_t kBracketScan = 4000;

    // The selected text worth searching for, or none: one selection of 1 to
    // 500 units, in a document of at most 2,000,000, without a line break
    // and not all whitespace, and not while the mouse drags one out.
    static std::optional<TextRange> candidate(std::u16string_view text, const std::vector<TextRange> &selections,
                                              bool leftMouseDragging);
    // Case-insensitive, non-overlapping matches of text[selection] from the
    // start, leaving out the one at the selection's own place; at most kCap.
    static std::vector<TextRange> find(std::u16string_view text, TextRange selection, size_t cap = kCap);
};

} // namespace tamb::editor
