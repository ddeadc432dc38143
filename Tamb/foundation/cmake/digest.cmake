# Digests: the 128-bit keyed digest of cache keys and fingerprints.
list(APPEND FOUNDATION_SOURCES Digest128.cpp)
list(APPEND FOUNDATION_TEST_SOURCES tests/Digest128Test.cpp)
