# The monospace grid is a library of its own, so that the assistant's diff
# text keeps its fallback characters on the code font's cells without the
# editor host.
add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/grid)
list(APPEND EDITOR_PUBLIC_DEPS tamb_editor_grid)
