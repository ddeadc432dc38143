# The gutter beside the editor's text (numbers, current-line band, change
# marks, their glides and line selection by pointer) and the coordinator's
# helpers (edit bookkeeping and caret follow), with their plain-code models
# tested on their own.
list(APPEND EDITOR_SOURCES
    gutter/GutterGeometry.cpp
    gutter/GutterView.cpp
    coordinator/CaretFollow.cpp
    coordinator/EditBookkeeping.cpp
)
list(APPEND EDITOR_PUBLIC_DEPS tamb_editor_model)
list(APPEND EDITOR_TEST_SOURCES
    tests/GutterGeometryTest.cpp
    tests/GutterViewTest.cpp
    tests/EditBookkeepingTest.cpp
)
list(APPEND EDITOR_TEST_DEPS Qt6::Test)
