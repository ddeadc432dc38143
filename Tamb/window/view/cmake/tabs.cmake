# A pane's tab bar: its drag machine, the capsule of one tab, and the bar.
list(APPEND WINDOW_VIEW_SOURCES
    tabs/TabBarController.cpp
    tabs/TabCapsule.cpp
    tabs/TabBarView.cpp
)
list(APPEND WINDOW_VIEW_TEST_SOURCES tests/TabBarControllerTest.cpp tests/TabBarViewTest.cpp)
