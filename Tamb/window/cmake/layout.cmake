# The split tree of a window's panes.
list(APPEND WINDOW_SOURCES PaneLayout.cpp)
list(APPEND WINDOW_TEST_SOURCES tests/PaneLayoutTest.cpp)
