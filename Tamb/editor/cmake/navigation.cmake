# The editor's places in the window's back/forward history.
list(APPEND EDITOR_TEST_SOURCES tests/NavigationPointsTest.cpp)
