# The editor's font choice and the catalogue of installed monospaced
# families.
list(APPEND EDITOR_SOURCES fonts/EditorFonts.cpp)
list(APPEND EDITOR_TEST_SOURCES tests/EditorFontsTest.cpp)
