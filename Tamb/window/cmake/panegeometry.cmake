# Pane frames, dividers, drop zones and their previews as plain arithmetic,
# so the views over them stay thin.
list(APPEND WINDOW_SOURCES PaneGeometry.cpp DividerDrag.cpp OuterDrop.cpp SplitZoneLanding.cpp DropPreviewGeometry.cpp)
list(APPEND WINDOW_TEST_SOURCES tests/PaneGeometryTest.cpp tests/DividerDragTest.cpp tests/DropGeometryTest.cpp)
