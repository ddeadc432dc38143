# The live editor of a document pane: the text view that shows the pane's
# active document, its coordinator (the text view's delegate and the
# pane's hooks) and the tab swap. Needs the highlighter core, like the
# colouring it drives.
if(TARGET tamb_syntax)
    list(APPEND EDITOR_SOURCES
        host/EditorCoordinator.cpp
        host/EditorCommentSyntax.cpp
        host/EditorCoordinatorEditing.cpp
        host/EditorPaneServices.cpp
        host/EditorPassiveHighlights.cpp
        host/EditorTabSwap.cpp
        host/EditorUpdatePass.cpp
        host/NativeEditorView.cpp
        host/PaneTextWriter.cpp
    )
    list(APPEND EDITOR_PUBLIC_DEPS tamb_editor_model tamb_workspace_model tamb_settings)
    list(APPEND EDITOR_TEST_SOURCES
        tests/EditorCoordinatorTest.cpp
        tests/PaneTextWriterTest.cpp
        tests/StringAndCommentSpansTest.cpp
    )
endif()
list(APPEND EDITOR_TEST_DEPS Qt6::Test)
# The inline blame column of the live editor.
if(TARGET tamb_syntax AND TARGET tamb_git_view)
    list(APPEND EDITOR_SOURCES host/EditorBlameColumn.cpp)
    list(APPEND EDITOR_PUBLIC_DEPS tamb_git_view tamb_git_diff)
endif()
