#pragma once

#include "editor/commands/TextEdit.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb::editor {

struct CommentSyntax;

// What one editor command does to the text view: the edits (applied in
// order as one edit), the selections afterwards, and how the coordinator
// follows. Applied by applyLineCommand() as one named undo step.
struct LineCommandPlan {
    std::u16string actionName;
    std::vector<TextEdit> edits;
    bool skipUpdateSelection = true;
    std::vector<TextRange> selections;
    bool followPending = false;   // the coordinator's programmaticFollowPending
    bool followEdgeOnly = false;  // ... and programmaticFollowEdgeOnly
    bool refreshAfterEdit = false;
    bool recordPendingAutoIndent = false;
    bool suppressCaretFollow = false; // raised only while the edits apply
    friend bool operator==(const LineCommandPlan &, const LineCommandPlan &) = default;
};

// The comment syntax at an offset of the text, or none.
using CommentSyntaxAt = std::function<std::optional<CommentSyntax>(std::ptrdiff_t)>;

// The editor's line, comment and indentation commands over all of its
// selections, as pure plans. No plan: nothing to do, no undo step. Every
// offset is a UTF-16 unit of `text`, read once.
struct LineCommands {
    LineCommands() = delete;

    static std::optional<LineCommandPlan> deleteLine(std::u16string_view text, const std::vector<TextRange> &selections);
    static std::optional<LineCommandPlan> sortLines(std::u16string_view text, const std::vector<TextRange> &selections,
                                                    std::u16string_view lineBreak);
    static std::optional<LineCommandPlan> duplicateSelection(std::u16string_view text,
                                                             const std::vector<TextRange> &selections,
                                                             std::u16string_view lineBreak);
    static std::optional<LineCommandPlan> insertLineAbove(std::u16string_view text,
                                                          const std::vector<TextRange> &selections, IndentUnit indent,
                                                          std::u16string_view lineBreak);
    static std::optional<LineCommandPlan> insertLineBelow(std::u16string_view text,
                                                          const std::vector<TextRange> &selections, IndentUnit indent,
                                                          std::u16string_view lineBreak);
    static std::optional<LineCommandPlan> moveLine(bool up, std::u16string_view text,
                                                   const std::vector<TextRange> &selections);
    static std::optional<LineCommandPlan> indentLines(std::u16string_view text, const std::vector<TextRange> &selections,
                                                      IndentUnit indent);
    static std::optional<LineCommandPlan> outdentLines(std::u16string_view text,
                                                       const std::vector<TextRange> &selections, IndentUnit indent);

    // Toggle Line Comment. A plan with no edits when no line takes part
    // (its empty undo group is still opened and closed).
    static std::optional<LineCommandPlan> toggleComment(std::u16string_view text,
                                                        const std::vector<TextRange> &selections,
                                                        const CommentSyntaxAt &syntaxAt);
    // Toggle Block Comment, per selection with the pair at its start.
    static std::optional<LineCommandPlan> toggleBlockComment(std::u16string_view text,
                                                             const std::vector<TextRange> &selections,
                                                             const CommentSyntaxAt &syntaxAt);
    static bool canToggleBlockComment(const std::vector<TextRange> &selections, const CommentSyntaxAt &syntaxAt);
};

} // namespace tamb::editor
