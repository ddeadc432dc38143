# The split tree of a window's panes (the tree itself is foundation/panes/).
list(APPEND WINDOW_TEST_SOURCES tests/PaneLayoutTest.cpp)
