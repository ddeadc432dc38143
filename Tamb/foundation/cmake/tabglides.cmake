# The count of tab-bar glides running, for work that waits them out.
list(APPEND FOUNDATION_SOURCES TabGlides.cpp)
