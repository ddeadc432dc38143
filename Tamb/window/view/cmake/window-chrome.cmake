# The window's chrome: the process-wide cursor arbiter, the frame ticker of
# glides and fades, and the title fade.
list(APPEND WINDOW_VIEW_SOURCES chrome/CursorArbiter.cpp chrome/FrameTicker.cpp chrome/TitleFade.cpp)
list(APPEND WINDOW_VIEW_TEST_SOURCES tests/CursorArbiterTest.cpp)
# Context menus made from plain entries.
list(APPEND WINDOW_VIEW_SOURCES menus/DocMenu.cpp)
list(APPEND WINDOW_VIEW_TEST_SOURCES tests/DocMenuTest.cpp)
