# The window's chrome: the process-wide cursor arbiter.
list(APPEND WINDOW_VIEW_SOURCES chrome/CursorArbiter.cpp)
list(APPEND WINDOW_VIEW_TEST_SOURCES tests/CursorArbiterTest.cpp)
