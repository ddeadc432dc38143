# The editing view: the engine's text view with the editor's typing aids,
# clipboard, key routing, pointer and links; and the views around it (the
# gesture axis lock, the overview ruler and the container).
list(APPEND EDITOR_SOURCES
    view/AxisLockScrollView.cpp
    view/EditorClipView.cpp
    view/EditorContainer.cpp
    view/EditorTextView.cpp
    view/EditorTextViewClipboard.cpp
    view/EditorTextViewKeys.cpp
    view/EditorTextViewPointer.cpp
    view/EditorTextViewTyping.cpp
    view/OverviewMarksView.cpp
    view/RichTextCopy.cpp
    view/TypingLatency.cpp
)
list(APPEND EDITOR_PUBLIC_DEPS tamb_editor_find tamb_workspace tamb_preview tamb_git_diff)
list(APPEND EDITOR_TEST_SOURCES
    tests/CasePreserveTest.cpp
    tests/EditorScrollViewsTest.cpp
    tests/EditorTextViewClipboardTest.cpp
    tests/EditorTextViewKeysTest.cpp
    tests/EditorTextViewPointerTest.cpp
    tests/EditorTextViewTypingTest.cpp
    tests/TypingLatencyTest.cpp
)
list(APPEND EDITOR_TEST_DEPS Qt6::Test)
