# Bounded caches: least recently used entries go first.
list(APPEND FOUNDATION_TEST_SOURCES tests/LruCacheTest.cpp)
