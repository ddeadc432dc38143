# Syntax colouring of the editor: the highlighter bound to the text storage
# and layout manager, and the render delegate that lays glide colours over
# lines as they are typeset. Needs the highlighter core (absent when the
# grammars are not installed).
if(TARGET tamb_syntax)
    list(APPEND EDITOR_SOURCES
        host/EditorHighlightView.cpp
        host/EditorHighlighting.cpp
        host/EditorPerfParse.cpp
        host/HighlightRenderDelegate.cpp
    )
    list(APPEND EDITOR_PUBLIC_DEPS tamb_syntax)
    # The diff documents' line reading, for colouring patch files.
    list(APPEND EDITOR_PRIVATE_DEPS tamb_git_diff)
    list(APPEND EDITOR_TEST_DEPS tamb_git_diff)
    list(APPEND EDITOR_TEST_SOURCES
        tests/EditorFixture.cpp
        tests/EditorFontColoringTest.cpp
        tests/EditorHighlightingTest.cpp
        tests/EditorPerfParseTest.cpp
        tests/HighlightRenderDelegateTest.cpp
    )
endif()
