#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class JSONValue;

// What the user is looking at in one window's active editor, as a plain
// value: built on the main thread, handed to any thread. The window's MCP
// server gives it to the coding agents as JSON, as the bare selected text
// and as a few lines of prompt text.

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

// What an editor view reports of its text; never serialised.
struct EditorTextSnapshot {
    int64_t lineCount = 0;
    std::optional<EditorPosition> cursor;
    std::vector<EditorSelectionSpan> selections;
    std::string selectedText;
    friend bool operator==(const EditorTextSnapshot &, const EditorTextSnapshot &) = default;
};

struct EditorContext {
    std::optional<std::string> workspaceRoot;
    std::optional<std::string> activeFile;
    bool isUntitled = false;
    bool modified = false;
    int64_t lineCount = 0;
    std::optional<EditorPosition> cursor;
    std::vector<EditorSelectionSpan> selections;
    bool hasSelection = false;
    std::string selectedText;

    friend bool operator==(const EditorContext &, const EditorContext &) = default;

    static const EditorContext &empty();

    // Pretty-printed JSON, members in sorted order, absent optionals left out.
    static std::string jsonData(const EditorContext &context);
    static JSONValue toJSON(const EditorContext &context);
    // Reads the JSON form back; nothing when a required member is missing
    // or of the wrong type.
    static std::optional<EditorContext> fromJSON(const JSONValue &value);
    // The lines the prompt hook puts before the user's prompt; may be empty.
    static std::string promptText(const EditorContext &context);
};

JSONValue toJSON(const EditorPosition &position);
JSONValue toJSON(const EditorSelectionSpan &span);
std::optional<EditorPosition> editorPositionFromJSON(const JSONValue &value);
std::optional<EditorSelectionSpan> editorSelectionSpanFromJSON(const JSONValue &value);

} // namespace tamb
