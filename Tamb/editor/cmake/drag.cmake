# The payload of a pane title's mode toggle dragged elsewhere in the window.
list(APPEND EDITOR_SOURCES drag/EditorModeDrag.cpp)
list(APPEND EDITOR_TEST_SOURCES tests/EditorModeDragTest.cpp)
