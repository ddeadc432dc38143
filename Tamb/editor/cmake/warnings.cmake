# The warning pill shown in the active pane's corner, and the corner row
# that holds it beside the problems and language-server status pills.
list(APPEND EDITOR_SOURCES host/EditorWarningPill.cpp)
list(APPEND EDITOR_PUBLIC_DEPS tamb_look)
list(APPEND EDITOR_TEST_SOURCES tests/EditorWarningPillTest.cpp)
if(TARGET tamb_workspace_model)
    list(APPEND EDITOR_SOURCES host/PaneCornerPills.cpp)
    list(APPEND EDITOR_PUBLIC_DEPS tamb_workspace_model)
endif()
