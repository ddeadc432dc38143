#pragma once

#include "editor/commands/TextEdit.h"

#include <optional>
#include <string_view>
#include <vector>

namespace tamb::editor {

// What a multi-cursor command does to the selections; none of them edits
// the text or records an undo step.
struct CursorPlan {
    std::vector<TextRange> selections;    // replace every selection (unless addOnly)
    std::optional<TextRange> added;       // with addOnly: the one range added
    bool addOnly = false;
    std::optional<size_t> primaryIndex;   // index into `selections`
    std::optional<TextRange> scrollTo;
    bool scrollCentered = false;
    bool scrollOnlyWhenOutOfView = false; // scroll when the carets do not all fit
    friend bool operator==(const CursorPlan &, const CursorPlan &) = default;
};

// The text-only multi-cursor commands. Add Cursor Above/Below needs the
// layout and lives with the text view (MultiCursorCommands).
struct MultiCursor {
    MultiCursor() = delete;

    static std::optional<CursorPlan> addCursorsToLineEnds(std::u16string_view text,
                                                         const std::vector<TextRange> &selections);
    static std::optional<CursorPlan> addNextOccurrence(std::u16string_view text, const std::vector<TextRange> &selections);
    static std::optional<CursorPlan> selectAllOccurrences(std::u16string_view text,
                                                         const std::vector<TextRange> &selections);
    // The reference of Add Cursor Above/Below: the first selection with the
    // smallest start (its start) or the largest start (its end).
    static std::optional<std::ptrdiff_t> addCursorReference(bool below, const std::vector<TextRange> &selections);
};

} // namespace tamb::editor
