#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editor/model/EditorTextSnapshot.h"

namespace tamb {

class JSONValue;

// What the user is looking at in one window's active editor, as a plain
// value: built on the main thread, handed to any thread. The window's MCP
// server gives it to the coding agents as JSON, as the bare selected text
// and as a few lines of prompt text.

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

} // namespace tamb
