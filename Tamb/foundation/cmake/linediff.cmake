# The line diff (Myers' with a time budget) that the diff views, the editor's
# change runs and the formatter's caret mapping share.
list(APPEND FOUNDATION_SOURCES LineDiff.cpp)
list(APPEND FOUNDATION_TEST_SOURCES tests/LineDiffTest.cpp)
