# Host details: the editor's places in the back/forward history, how
# wrapped lines are indented, and a held editor shown by a tab swap.
list(APPEND EDITOR_TEST_SOURCES
    tests/NavigationPointsTest.cpp
    tests/EditorWrapIndentTest.cpp
    tests/EditorSwapRevealTest.cpp
)
