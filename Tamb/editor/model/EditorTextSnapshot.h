#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

// What a pane's live editor reports of its text: the line count, the caret
// and the selections as positions, and the selected text. The editor
// installs a hook on its pane that builds it; the window's MCP server hands
// it to the agents.

// 1-based line and column; column 1 lies before the line's first character.
struct EditorPosition {
    int64_t line = 1;
    int64_t column = 1;
    friend bool operator==(const EditorPosition &, const EditorPosition &) = default;
};

struct EditorSelectionSpan {
    EditorPosition start;
    EditorPosition end;  // just after the last selected character
    int64_t length = 0;  // UTF-16 code units; 0 for a bare caret
    friend bool operator==(const EditorSelectionSpan &, const EditorSelectionSpan &) = default;
};

struct EditorTextSnapshot {
    int64_t lineCount = 0;
    std::optional<EditorPosition> cursor;
    std::vector<EditorSelectionSpan> selections;
    std::string selectedText;
    friend bool operator==(const EditorTextSnapshot &, const EditorTextSnapshot &) = default;
};

} // namespace tamb
