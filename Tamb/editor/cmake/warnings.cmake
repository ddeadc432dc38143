# The warning pill shown in the active pane's corner.
list(APPEND EDITOR_SOURCES host/EditorWarningPill.cpp)
list(APPEND EDITOR_TEST_SOURCES tests/EditorWarningPillTest.cpp)
