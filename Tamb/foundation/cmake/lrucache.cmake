# Bounded caches: least recently used entries go first; the shared one
# any thread may use.
list(APPEND FOUNDATION_TEST_SOURCES tests/LruCacheTest.cpp tests/SharedCacheTest.cpp)
