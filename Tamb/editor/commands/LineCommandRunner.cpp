/*
 * Carries out plans for line and cursor commands on a text view, and reads the view's text and
 * selections in the editor's own range type. Ranges are converted field by field on the way in and
 * out, as the engine has a separate type for them. A line command changes the text first, inside
 * one undo group, and sets the selections afterwards; a cursor plan touches only selection and
 * scrolling. The view's storage, layout, selection and undo objects may each be null, and the code
 * then skips the work or returns an empty result.
 */
#include "editor/commands/LineCommandRunner.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QString>

namespace tamb::editor {

namespace {

wordloom::TextRange toEngine(TextRange range)
{
    return {range.location, range.length};
}

std::vector<wordloom::TextRange> toEngine(const std::vector<TextRange> &ranges)
{
    std::vector<wordloom::TextRange> out;
    out.reserve(ranges.size());
    for (const auto &range : ranges) out.push_back(toEngine(range));
    return out;
}

} // namespace

std::vector<TextRange> selectedRanges(const wordloom::TextView &view)
{
    std::vector<TextRange> ranges;
    if (auto *selections = view.selectionManager())
        for (const auto &range : selections->selectedRanges()) ranges.push_back({range.location, range.length});
    return ranges;
}

// Copies the whole document; where the size is enough, viewLength avoids that. Without a storage
// the result is the same as for an empty document.
std::u16string viewText(const wordloom::TextView &view)
{
    // Straight from the storage: one copy, not three through a QString.
    if (auto *storage = view.textStorage()) return storage->string();
    return {};
}

std::ptrdiff_t viewLength(const wordloom::TextView &view)
{
    auto *storage = view.textStorage();
    return storage ? static_cast<std::ptrdiff_t>(storage->length()) : 0;
}

std::u16string viewSubstring(const wordloom::TextView &view, TextRange range)
{
    if (auto *storage = view.textStorage()) return storage->substring({range.location, range.length});
    return {};
}

// The selections in the plan are set once the edits are in, so they must be given in offsets of
// the changed text. Each hook is optional and is tested before use.
void applyLineCommand(wordloom::TextView &view, const LineCommandPlan &plan, const LineCommandHooks &hooks)
{
    auto *undo = view.undoManager();
    // A plan without edits names nothing: the name would otherwise fall to
    // the next typing.
    if (undo && !plan.edits.empty()) undo->setPendingActionName(plan.actionName);
    if (undo) {
        // Coalescing is broken on both sides of the group, so that typing before or after the
        // command does not merge with it in the undo history.
        undo->breakCoalescing();
        undo->beginUndoGrouping();
    }
    if (!plan.edits.empty()) {
        // The caller may have set the flag already, so its old value is put back after the edits
        // rather than false.
        const bool previousSuppress = hooks.suppressCaretFollow ? *hooks.suppressCaretFollow : false;
        if (plan.suppressCaretFollow && hooks.suppressCaretFollow) *hooks.suppressCaretFollow = true;
        std::vector<wordloom::TextView::Edit> edits;
        edits.reserve(plan.edits.size());
        for (const auto &edit : plan.edits) edits.push_back({toEngine(edit.range), edit.string});
        // The edits go in as one batch instead of a loop, in which each edit would shift the
        // ranges of those after it.
        view.replaceCharacters(edits, plan.skipUpdateSelection, false);
        if (plan.suppressCaretFollow && hooks.suppressCaretFollow) *hooks.suppressCaretFollow = previousSuppress;
    }
    if (undo) {
        undo->endUndoGrouping();
        undo->breakCoalescing();
    }
    // A plan without edits stops here, even if it has selections: neither the selection nor a hook
    // is touched.
    if (plan.edits.empty() || plan.selections.empty()) return;
    // Both flags are raised before the selection changes, so that whatever reacts to the change
    // can already see them. Nothing here lowers them again.
    if (plan.followPending && hooks.programmaticFollowPending) *hooks.programmaticFollowPending = true;
    if (plan.followEdgeOnly && hooks.programmaticFollowEdgeOnly) *hooks.programmaticFollowEdgeOnly = true;
    if (auto *selections = view.selectionManager()) selections->setSelectedRanges(toEngine(plan.selections));
    if (plan.refreshAfterEdit && hooks.refreshAfterEdit) hooks.refreshAfterEdit();
    view.viewport()->update();
    if (plan.recordPendingAutoIndent && hooks.recordPendingAutoIndent) hooks.recordPendingAutoIndent();
}

void applyCursorPlan(wordloom::TextView &view, const CursorPlan &plan)
{
    auto *selections = view.selectionManager();
    if (!selections) return;
    // addOnly counts only together with a range in added; otherwise the plan's selections replace
    // the current ones.
    if (plan.addOnly && plan.added)
        selections->addSelectedRange(toEngine(*plan.added));
    else
        selections->setSelectedRanges(toEngine(plan.selections));
    // Asked after the selection was set, so the answer takes the new carets into account.
    if (plan.scrollTo && (!plan.scrollOnlyWhenOutOfView || !view.selectionsFitViewport()))
        view.scrollToRange(toEngine(*plan.scrollTo), plan.scrollCentered, false);
    view.viewport()->update();
}

bool addCursorVertically(wordloom::TextView &view, bool below)
{
    auto *selections = view.selectionManager();
    auto *layout = view.layoutManager();
    if (!selections || !layout) return false;
    const auto reference = MultiCursor::addCursorReference(below, selectedRanges(view));
    if (!reference) return false;
    const auto rect = layout->rectForOffset(*reference);
    const auto line = layout->textLineForOffset(*reference);
    if (!rect || !line) return false;
    const auto target = layout->textLineForIndex(line->index + (below ? 1 : -1));
    // From line index 0 upwards the target would be -1, so the call reports false, as it does
    // below the last line.
    if (!target || line->index + (below ? 1 : -1) < 0) return false;
    // Keeps the reference caret's x and aims at the middle of the target line, clear of its edges:
    // a line at y 40 with height 20 is probed at y 50.
    const auto offset = layout->textOffsetAtPoint(QPointF(rect->left(), target->yPos + target->height / 2));
    if (!offset) return false;
    selections->addSelectedRange({*offset, 0});
    if (!view.selectionsFitViewport()) view.scrollToRange({*offset, 0}, false, false);
    view.viewport()->update();
    return true;
}

} // namespace tamb::editor
