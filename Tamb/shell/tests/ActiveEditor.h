#pragma once

// The editor a window's active pane shows, for tests that check where the
// keyboard went after an open.

#include "editor/host/NativeEditorView.h"
#include "editor/view/EditorTextView.h"
#include "shell/tests/DelegateOnFolder.h"

namespace tamb::shell {

// The editor of the window's active pane while its text holds the
// keyboard; none otherwise.
inline NativeEditorView *activeEditorWithTheKeyboard(const WorkspaceWindow &window)
{
    EditorColumn *column = activeColumnOf(window);
    auto *editor = column ? dynamic_cast<NativeEditorView *>(column->contentView()) : nullptr;
    return editor && editor->textView() && editor->textView()->hasFocus() ? editor : nullptr;
}

} // namespace tamb::shell
