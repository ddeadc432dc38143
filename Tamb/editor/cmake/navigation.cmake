# The editor's places in the back/forward history, and how wrapped lines are indented.
list(APPEND EDITOR_TEST_SOURCES tests/NavigationPointsTest.cpp)
list(APPEND EDITOR_TEST_SOURCES tests/EditorWrapIndentTest.cpp)
