# The split tree of a window's panes and the drag payload of a torn-out tab:
# plain records the editor's panes, the workspace model and the window share.
list(APPEND FOUNDATION_SOURCES panes/PaneLayout.cpp panes/TabTransfer.cpp)
