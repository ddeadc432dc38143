# The editor's side of the diagnostics presenter's ignore directives.
list(APPEND EDITOR_SOURCES host/EditorPresenterHooks.cpp)
list(APPEND EDITOR_TEST_SOURCES tests/EditorPresenterHooksTest.cpp)
