# The find bar's state and the engine interface behind it, shared by the
# editor, terminal, diff, preview and chat tabs' searches.
list(APPEND FOUNDATION_SOURCES find/FindState.cpp)
