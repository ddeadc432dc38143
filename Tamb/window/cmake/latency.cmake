# Typing latency: key-down samples matched with the editor's insertions.
list(APPEND WINDOW_SOURCES TypingLatency.cpp)
list(APPEND WINDOW_TEST_SOURCES tests/TypingLatencyTest.cpp)
