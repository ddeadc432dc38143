# The pane container, its divider handles, the drop previews over panes and
# the alignment probe.
list(APPEND WINDOW_VIEW_SOURCES
    panes/AlignProbe.cpp
    panes/DividerHandleView.cpp
    panes/EditorSplitDrop.cpp
    panes/NewPaneDropPreview.cpp
    panes/OuterDropPreviewView.cpp
    panes/PaneContainerView.cpp
    panes/PaneMinimums.cpp
    panes/SidebarDropBleed.cpp
    panes/SplitZoneDrop.cpp
)
# A search match dropped on a pane lands on its line.
list(APPEND WINDOW_VIEW_PRIVATE_DEPS tamb_workspace_search)
# A pane takes the sidebar's dragged rows.
list(APPEND WINDOW_VIEW_PUBLIC_DEPS tamb_sidebar)
list(APPEND WINDOW_VIEW_TEST_SOURCES
    tests/PaneViewTestApplication.cpp
    tests/PaneContainerViewTest.cpp
    tests/DropPreviewViewTest.cpp
    tests/SplitZoneDropTest.cpp
)
# A file link dragged out of assistant text opens at its line.
list(APPEND WINDOW_VIEW_PRIVATE_DEPS tamb_assistant_drag_source)
