# The root of a workspace window: the window's content (its columns, the
# pane hosts and columns, the mark, the collapsed-pane placeholder), the
# alerts, and the binding of terminal tabs to the terminal views.
list(APPEND WINDOW_VIEW_SOURCES
    root/ContentView.cpp
    root/DetailView.cpp
    root/EditorColumn.cpp
    root/EditorSplit.cpp
    root/PaneContent.cpp
    root/PaneHostView.cpp
    root/SidebarView.cpp
    root/TambMarkView.cpp
    root/TinyPaneView.cpp
    root/WindowFrameReader.cpp
    root/WorkspaceAlerts.cpp
)
list(APPEND WINDOW_VIEW_PRIVATE_DEPS tamb_terminal_view tamb_terminal tamb_workspace_tools tamb_git wordloom_textview
    tamb_editor_find_view tamb_look)
# The editor canvas behind the panes.
list(APPEND WINDOW_VIEW_PUBLIC_DEPS tamb_look)
list(APPEND WINDOW_VIEW_TEST_SOURCES
    tests/root/WindowRootModelTest.cpp
    tests/root/WindowRootViewTest.cpp
)
list(APPEND WINDOW_VIEW_TEST_DEPS tamb_terminal_view tamb_terminal tamb_agents tamb_assistant_claude)
