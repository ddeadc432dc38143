# The developer timing log ("--perf", TAMB_PERF).

list(APPEND FOUNDATION_SOURCES PerfLog.cpp PerfParseBenchmark.cpp)
list(APPEND FOUNDATION_TEST_SOURCES tests/PerfLogTest.cpp tests/PerfParseBenchmarkTest.cpp)
