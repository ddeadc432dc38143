# The editor's side of the diagnostics presenter's ignore directives.
list(APPEND EDITOR_SOURCES host/EditorIgnoreHooks.cpp)
list(APPEND EDITOR_TEST_SOURCES tests/EditorIgnoreTest.cpp)
