# The editor's side of the diagnostics presenter's ignore directives.
list(APPEND EDITOR_SOURCES host/EditorPresenterHooks.cpp)
