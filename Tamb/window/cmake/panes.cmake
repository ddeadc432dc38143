# The drag payloads of a torn-out tab and of a pane title's mode toggle,
# and the pane tree's randomized checks.
list(APPEND WINDOW_SOURCES EditorModeDrag.cpp)
list(APPEND WINDOW_TEST_SOURCES tests/PaneLayoutOperationsTest.cpp tests/PaneLayoutRandomTest.cpp tests/TabTransferTest.cpp
     tests/EditorModeDragTest.cpp)
list(APPEND WINDOW_PUBLIC_DEPS Qt6::Core)
