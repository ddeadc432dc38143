# Keyword and tag pairs around the caret, read from the syntax tree.
list(APPEND EDITOR_SOURCES commands/KeywordPairs.cpp)
list(APPEND EDITOR_TEST_SOURCES tests/KeywordPairsTest.cpp)
