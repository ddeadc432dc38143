# How long a selection made by a held arrow key waits before it loads.

list(APPEND FOUNDATION_SOURCES KeyRepeatDelay.cpp)
list(APPEND FOUNDATION_TEST_SOURCES tests/KeyRepeatDelayTest.cpp)
