# The editor palette is a library of its own, so that the window's views can
# paint the editor canvas without the editor host.
add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/palette)
list(APPEND EDITOR_PUBLIC_DEPS tamb_editor_palette)
