/*
 * Connects the editor's commands to the planning functions that work on plain text and ranges.
 * Most commands take the selections and text from the view, pass them to a planner, and hand the
 * optional plan to apply() for line edits or applyCursors() for cursor changes. An absent plan
 * changes nothing. Adding a cursor above or below is the exception and works on the view directly.
 */
#include "editor/commands/EditorCommands.h"

#include "editor/commands/CommentSyntax.h"

#include "editor/view/EditorTextView.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"

namespace tamb::editor {

namespace {

// Gives the planners something they can always call, even when no syntax source was set. The
// fallback is static because it is returned by reference.
const CommentSyntaxAt &orNone(const CommentSyntaxAt &syntaxAt)
{
    static const CommentSyntaxAt none = [](std::ptrdiff_t) { return std::optional<CommentSyntax>(); };
    return syntaxAt ? syntaxAt : none;
}

} // namespace

EditorCommands::EditorCommands(EditorTextView *view) : m_view(view) {}

IndentUnit EditorCommands::indentation() const
{
    if (!m_view) return {false, 2};
    return m_view->indentUnit;
}

std::u16string EditorCommands::lineEndingString() const
{
    if (!m_view) return u"\n";
    // The configured ending wins even when the text uses another one; detection is asked only when
    // none is configured.
    if (m_view->configuredLineEnding) return std::u16string(wordloom::rawValue(*m_view->configuredLineEnding));
    if (auto *layout = m_view->layoutManager()) return std::u16string(wordloom::rawValue(layout->detectedLineEnding()));
    return u"\n";
}

void EditorCommands::apply(const std::optional<LineCommandPlan> &plan)
{
    if (!m_view || !plan) return;
    QPointer<EditorTextView> view = m_view;
    // Works on a copy, so the view's own auto-indent hook replaces that one entry for this run
    // while the public `hooks` stay as they were set.
    LineCommandHooks withAutoIndent = hooks;
    // Captures a weak pointer instead of `this`, so a call after the view is gone does nothing.
    withAutoIndent.recordPendingAutoIndent = [view] {
        if (view) view->recordPendingAutoIndent();
    };
    applyLineCommand(*m_view, *plan, withAutoIndent);
}

void EditorCommands::applyCursors(const std::optional<CursorPlan> &plan)
{
    if (m_view && plan) applyCursorPlan(*m_view, *plan);
}

// Declares `selections` and `text` in the calling method and returns from it early without a view,
// a selection manager or a selection. The bare returns limit it to void methods, and it must come
// before any use of the two names.
#define TAMB_WITH_SELECTIONS                                                                                           \
    if (!m_view || !m_view->selectionManager()) return;                                                                \
    const auto selections = selectedRanges(*m_view);                                                                   \
    if (selections.empty()) return;                                                                                    \
    const auto text = viewText(*m_view);

void EditorCommands::addCursor(bool below)
{
    if (m_view) addCursorVertically(*m_view, below);
}

void EditorCommands::addCursorsToLineEnds()
{
    TAMB_WITH_SELECTIONS
    applyCursors(MultiCursor::addCursorsToLineEnds(text, selections));
}

void EditorCommands::addNextOccurrence()
{
    TAMB_WITH_SELECTIONS
    applyCursors(MultiCursor::addNextOccurrence(text, selections));
}

void EditorCommands::selectAllOccurrences()
{
    TAMB_WITH_SELECTIONS
    applyCursors(MultiCursor::selectAllOccurrences(text, selections));
}

void EditorCommands::deleteLine()
{
    TAMB_WITH_SELECTIONS
    apply(LineCommands::deleteLine(text, selections));
}

void EditorCommands::sortLines()
{
    // The line ending is passed along because the planner sees only text and ranges, not the
    // view's configuration.
    TAMB_WITH_SELECTIONS
    apply(LineCommands::sortLines(text, selections, lineEndingString()));
}

void EditorCommands::duplicateSelection()
{
    TAMB_WITH_SELECTIONS
    apply(LineCommands::duplicateSelection(text, selections, lineEndingString()));
}

void EditorCommands::insertLineAbove()
{
    TAMB_WITH_SELECTIONS
    apply(LineCommands::insertLineAbove(text, selections, indentation(), lineEndingString()));
}

void EditorCommands::insertLineBelow()
{
    TAMB_WITH_SELECTIONS
    apply(LineCommands::insertLineBelow(text, selections, indentation(), lineEndingString()));
}

void EditorCommands::moveLine(bool up)
{
    TAMB_WITH_SELECTIONS
    apply(LineCommands::moveLine(up, text, selections));
}

void EditorCommands::indentLines()
{
    // Indenting and outdenting take the same unit, read from the view at each call, so a changed
    // setting applies to the next command.
    TAMB_WITH_SELECTIONS
    apply(LineCommands::indentLines(text, selections, indentation()));
}

void EditorCommands::outdentLines()
{
    TAMB_WITH_SELECTIONS
    apply(LineCommands::outdentLines(text, selections, indentation()));
}

void EditorCommands::toggleComment()
{
    // Each offset can have its own syntax, so the lookup function is passed on instead of one
    // fixed syntax.
    TAMB_WITH_SELECTIONS
    apply(LineCommands::toggleComment(text, selections, orNone(commentSyntaxAt)));
}

void EditorCommands::toggleBlockComment()
{
    TAMB_WITH_SELECTIONS
    apply(LineCommands::toggleBlockComment(text, selections, orNone(commentSyntaxAt)));
}

#undef TAMB_WITH_SELECTIONS

bool EditorCommands::canToggleBlockComment() const
{
    // Repeats the macro's first checks by hand because this method must return a value. It decides
    // from the ranges and the syntax lookup without reading the text, and changes nothing.
    if (!m_view || !m_view->selectionManager()) return false;
    return LineCommands::canToggleBlockComment(selectedRanges(*m_view), orNone(commentSyntaxAt));
}

} // namespace tamb::editor
