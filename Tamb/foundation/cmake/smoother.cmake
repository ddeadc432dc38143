# The display-link scroller that glides a scroll view to a target.

list(APPEND FOUNDATION_SOURCES ScrollSmoother.cpp)
list(APPEND FOUNDATION_TEST_SOURCES tests/ScrollSmootherTest.cpp)
