# Identifiers: random UUIDs and their canonical text form.
list(APPEND FOUNDATION_SOURCES Uuid.cpp DragToken.cpp)
list(APPEND FOUNDATION_TEST_SOURCES tests/UuidTest.cpp)
