#pragma once

#include "workspace-tools/mcp/EditorContext.h"

namespace tamb::mcp_testing {

// An edited file of 40 lines in the workspace /w, its caret at 12:5 and
// one selection from there to 14:2 holding "x\ny".
inline EditorContext workedEditorContext()
{
    EditorContext context;
    context.workspaceRoot = "/w";
    context.activeFile = "/w/src/a.c";
    context.modified = true;
    context.lineCount = 40;
    context.cursor = EditorPosition{12, 5};
    context.selections = {{{12, 5}, {14, 2}, 3}};
    context.hasSelection = true;
    context.selectedText = "x\ny";
    return context;
}

} // namespace tamb::mcp_testing
