#pragma once

#include "editor/commands/LineCommands.h"
#include "editor/commands/MultiCursor.h"

#include <functional>

namespace wordloom {
class TextView;
}

namespace tamb::editor {

// The coordinator state that line commands touch, handed in by the caller.
struct LineCommandHooks {
    bool *programmaticFollowPending = nullptr;
    bool *programmaticFollowEdgeOnly = nullptr;
    bool *suppressCaretFollow = nullptr;
    std::function<void()> refreshAfterEdit;         // the post-edit refresh
    std::function<void()> recordPendingAutoIndent;  // the view's pending auto-indent
};

// Applies a plan to the text view as one undo step named after the plan,
// broken off from typing before and after. A plan with no edits still
// opens and closes its group (and so records nothing).
void applyLineCommand(wordloom::TextView &view, const LineCommandPlan &plan, const LineCommandHooks &hooks = {});
// Sets the selections of a cursor plan and scrolls as it asks.
void applyCursorPlan(wordloom::TextView &view, const CursorPlan &plan);
// Add Cursor Above/Below: a caret one layout line up or down at the
// reference caret's x.
bool addCursorVertically(wordloom::TextView &view, bool below);

// The selections of the view, the text as UTF-16, and the line break the
// commands insert (LF unless the caller knows better).
std::vector<TextRange> selectedRanges(const wordloom::TextView &view);
std::u16string viewText(const wordloom::TextView &view);
// The length of the view's text and a part of it, without copying the rest:
// what runs on every caret move reads no more than it needs.
std::ptrdiff_t viewLength(const wordloom::TextView &view);
std::u16string viewSubstring(const wordloom::TextView &view, TextRange range);

} // namespace tamb::editor
