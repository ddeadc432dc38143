#pragma once

#include "editor/commands/TextEdit.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb::editor {

struct CommentSyntax;

// Pure line transforms over a whole text and one selection, shared by the
// editor (on the union of its selections) and the diff view (on its
// editable side). Offsets are UTF-16 units. A selection handed in is
// clamped to the text first. No result means nothing to do: the caller
// leaves the text alone. Callable from any thread.
struct LineEdits {
    LineEdits() = delete;

    struct Result {
        TextRange range;          // of the old text, to replace
        std::u16string replacement;
        TextRange selection;      // in the new text
        friend bool operator==(const Result &, const Result &) = default;
    };

    // One planned change inside a block of lines.
    struct Splice {
        TextRange range; // of the old text; empty for an insertion
        std::u16string text;
        bool sticky = false; // a position equal to range's start moves with it
        friend bool operator==(const Splice &, const Splice &) = default;
    };

    static std::optional<Result> deleteLine(std::u16string_view text, TextRange selection);
    static std::optional<Result> duplicate(std::u16string_view text, TextRange selection, std::u16string_view lineBreak);
    static std::optional<Result> sortLines(std::u16string_view text, TextRange selection, std::u16string_view lineBreak);
    static std::optional<Result> moveLine(bool up, std::u16string_view text, TextRange selection);
    static std::optional<Result> applySplices(TextRange block, std::u16string_view text, std::vector<Splice> splices,
                                              TextRange selection);
    static std::optional<Result> toggleComment(std::u16string_view text, TextRange selection, const CommentSyntax &syntax);
    static std::ptrdiff_t mapOffset(std::ptrdiff_t offset, const std::vector<Splice> &splices);

    // The line block of a selection: from its first line's start to the end
    // (after the break) of the line holding its last unit. An empty
    // selection takes its own line; one ending right after a break does not
    // take the next line.
    static TextRange lineBlock(std::u16string_view text, TextRange selection);
    // Digit runs compare by value, letters without regard to case first;
    // stands in for the platform's Finder-like ordering.
    static int compareNaturally(std::u16string_view a, std::u16string_view b);
};

std::ostream &operator<<(std::ostream &out, const LineEdits::Result &result);

} // namespace tamb::editor
