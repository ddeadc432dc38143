# The headless pane and tab models live in a library of their own, so that
# the window model can use them without the editor's views.
add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/model)
