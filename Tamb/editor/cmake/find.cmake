# The document find engine: find and replace in the editor's text, driven
# by the pane's find bar.
list(APPEND EDITOR_SOURCES
    find/DocumentFindEngine.cpp
    host/EditorFindHooks.cpp
)
