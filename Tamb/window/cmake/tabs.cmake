# A pane's tab bar as plain numbers: its geometry record with the reveal
# glide, and the rules of reordering, landing, following and pressing.
list(APPEND WINDOW_SOURCES tabs/TabBarGeometry.cpp tabs/TabBarRules.cpp)
list(APPEND WINDOW_TEST_SOURCES tests/TabBarGeometryTest.cpp tests/TabBarRulesTest.cpp)
