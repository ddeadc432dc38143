# The frame meter's sampler, busy tracker and frame timer.
list(APPEND FOUNDATION_SOURCES FrameMeter.cpp)
list(APPEND FOUNDATION_TEST_SOURCES tests/FrameMeterTest.cpp)
