# Identifiers: random UUIDs and their canonical text form, and the kernel random bytes they come from.
list(APPEND FOUNDATION_SOURCES Uuid.cpp DragToken.cpp KernelRandom.cpp)
list(APPEND FOUNDATION_TEST_SOURCES tests/UuidTest.cpp tests/KernelRandomTest.cpp)
