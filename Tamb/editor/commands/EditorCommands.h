#pragma once

#include "editor/commands/LineCommandRunner.h"
#include "editor/commands/MultiCursorEngine.h"

#include <QPointer>

namespace tamb {
class EditorTextView;
}

namespace tamb::editor {

// The line, comment and multi-cursor commands of one editor text view: reads
// the view's text and selections once, asks the pure plans, and applies the
// result as one named undo step. The coordinator owns one and answers the
// menus' MultiCursorEngine calls through it. The view is held weakly: once
// it is gone every command does nothing (and canToggleBlockComment is
// false). Main thread only.
class EditorCommands final : public MultiCursorEngine {
public:
    explicit EditorCommands(EditorTextView *view = nullptr);

    void setTextView(EditorTextView *view) { m_view = view; }
    EditorTextView *textView() const { return m_view.data(); }

    // The coordinator's follow flags and post-edit refresh.
    LineCommandHooks hooks;
    // The comment syntax at an offset (the highlighter's languages, else the
    // file's); without it nothing is commented.
    CommentSyntaxAt commentSyntaxAt;

    // The unit inserted by the commands (two spaces without a view) and the
    // line break (the configured one, else the text's, else LF).
    IndentUnit indentation() const;
    std::u16string lineEndingString() const;

    void addCursor(bool below) override;
    void addCursorsToLineEnds() override;
    void addNextOccurrence() override;
    void selectAllOccurrences() override;
    void deleteLine() override;
    void sortLines() override;
    void duplicateSelection() override;
    void insertLineAbove() override;
    void insertLineBelow() override;
    void moveLine(bool up) override;
    void indentLines() override;
    void outdentLines() override;
    void toggleComment() override;
    void toggleBlockComment() override;
    bool canToggleBlockComment() const override;

private:
    void apply(const std::optional<LineCommandPlan> &plan);
    void applyCursors(const std::optional<CursorPlan> &plan);

    QPointer<EditorTextView> m_view;
};

} // namespace tamb::editor
