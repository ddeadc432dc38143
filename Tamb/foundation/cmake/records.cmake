# Stored records the editor's models hold and the workspace state stores (a
# file's view state, the run tasks), with the strict JSON coding every
# stored record's coder shares.
list(APPEND FOUNDATION_SOURCES records/FileViewState.cpp records/JSONCoding.cpp)
