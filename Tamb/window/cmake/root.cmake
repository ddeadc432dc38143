# The root of a workspace window: the mark, the pane column's numbers, the
# activity rules, frame conversion, the collapsed-pane label, the editor
# settings of the columns and the texts of the window's alerts.
list(APPEND WINDOW_SOURCES
    root/EditorColumnMetrics.cpp
    root/EtchedStyle.cpp
    root/PaneActivity.cpp
    root/TambMarkGeometry.cpp
    root/TinyPaneLabel.cpp
    root/TitleWrap.cpp
    root/WorkspaceAlertContent.cpp
)
