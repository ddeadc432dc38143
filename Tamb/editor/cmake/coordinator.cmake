# The gutter beside the editor's text (numbers, current-line band, change
# marks, their glides and line selection by pointer) and the editor's
# coordinator, with their plain-code models tested on their own.
list(APPEND EDITOR_SOURCES
    gutter/GutterGeometry.cpp
    gutter/GutterView.cpp
)
list(APPEND EDITOR_TEST_SOURCES
    tests/GutterGeometryTest.cpp
    tests/GutterViewTest.cpp
)
list(APPEND EDITOR_TEST_DEPS Qt6::Test)
