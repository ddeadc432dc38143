# The window's chrome: the frame ticker of glides and fades and the title
# fade (the cursor arbiter is foundation/view/, the scrollers look/scroll/).
list(APPEND WINDOW_VIEW_SOURCES chrome/FrameTicker.cpp)
# The sidebar's card and its frame in the editor's colour.
list(APPEND WINDOW_VIEW_SOURCES chrome/SidebarCanvasView.cpp)
# Pane titles: the lower pane's strip and the title band's slots, their
# toggle, add and sidebar buttons, their drops, and the top band's scrim.
list(APPEND WINDOW_VIEW_SOURCES
    titles/DiffFileToggle.cpp
    titles/TitleControls.cpp
    titles/TitleDrops.cpp
    titles/PaneTitleView.cpp
    titles/TopBarScrim.cpp
    chrome/TitleBandView.cpp
)
list(APPEND WINDOW_VIEW_PRIVATE_DEPS tamb_look)
# A mode dragged out of the toggle leaves through the application's one drag
# source.
list(APPEND WINDOW_VIEW_PRIVATE_DEPS tamb_assistant_drag_source)
# The window services installed at launch: the frame log's watch and the
# wheel's line scroll.
list(APPEND WINDOW_VIEW_SOURCES chrome/WindowServices.cpp)
list(APPEND WINDOW_VIEW_TEST_SOURCES tests/WindowServicesViewTest.cpp)
# The view of a file that is not text: its image, or its icon and size;
# the image opens in the image window.
list(APPEND WINDOW_VIEW_SOURCES root/BinaryFileView.cpp)
list(APPEND WINDOW_VIEW_PRIVATE_DEPS tamb_preview_view)
list(APPEND WINDOW_VIEW_TEST_SOURCES tests/BinaryFileViewTest.cpp)
# The documents' context menus.
list(APPEND WINDOW_VIEW_PRIVATE_DEPS tamb_editor_doc_menu)
