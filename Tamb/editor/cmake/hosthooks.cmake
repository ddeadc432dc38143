# What the editor host installs on the pane and on its views: the pane's
# hooks and the views' callbacks, the diagnostics presenter, the scroll
# smoother, navigation points and the text's insets.
if(TARGET tamb_syntax)
    list(APPEND EDITOR_SOURCES
        host/EditorCoordinatorHooks.cpp
        host/EditorViewCallbacks.cpp
    )
    list(APPEND EDITOR_PUBLIC_DEPS tamb_language_presenter)
    list(APPEND EDITOR_PRIVATE_DEPS tamb_assistant_ui tamb_window tamb_window_view tamb_language_view)
endif()
