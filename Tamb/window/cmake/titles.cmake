# The arithmetic of pane titles: the toggle's room, the name's inset and ink.
list(APPEND WINDOW_SOURCES root/PaneTitleRules.cpp)
list(APPEND WINDOW_TEST_SOURCES tests/PaneTitleRulesTest.cpp)
# The window's services: the frame log and the quiet switches.
list(APPEND WINDOW_SOURCES chrome/WindowFrameLog.cpp chrome/QuietSwitches.cpp)
list(APPEND WINDOW_TEST_SOURCES tests/WindowServicesTest.cpp)
# The layouts of the image and binary file views.
list(APPEND WINDOW_SOURCES root/FileViewLayout.cpp)
list(APPEND WINDOW_TEST_SOURCES tests/FileViewLayoutTest.cpp)
