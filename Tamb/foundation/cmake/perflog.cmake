# The developer timing log ("--perf", TAMB_PERF).

list(APPEND FOUNDATION_SOURCES PerfLog.cpp)
list(APPEND FOUNDATION_TEST_SOURCES tests/PerfLogTest.cpp)
