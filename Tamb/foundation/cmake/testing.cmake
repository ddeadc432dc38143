# The shared test support's checks: self-repairs fail the running test,
# randomized tests take a fixed seed that the environment may override.
list(APPEND FOUNDATION_TESTSUPPORT_SOURCES testing/EventLoop.cpp testing/RandomSeed.cpp testing/SelfRepairs.cpp)
list(APPEND FOUNDATION_TESTSUPPORT_DEPS Qt6::Core)
