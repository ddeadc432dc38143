# The drag payload of a torn-out tab, and the pane tree's randomized checks.
list(APPEND WINDOW_SOURCES TabTransfer.cpp)
list(APPEND WINDOW_TEST_SOURCES tests/PaneLayoutOperationsTest.cpp tests/PaneLayoutRandomTest.cpp tests/TabTransferTest.cpp)
list(APPEND WINDOW_PUBLIC_DEPS Qt6::Core)
