# The shared test support's checks: self-repairs fail the running test,
# randomized tests take a fixed seed that the environment may override.
list(APPEND FOUNDATION_TESTSUPPORT_SOURCES testing/EventLoop.cpp testing/RandomSeed.cpp testing/SelfRepairs.cpp
    testing/ObjectWithoutTypeInfo.cpp)
list(APPEND FOUNDATION_TESTSUPPORT_DEPS Qt6::Core)
# An object of a library built without C++ type information, as the web
# engine is (the sanitizer's type check needs the information it lacks).
set_source_files_properties(testing/ObjectWithoutTypeInfo.cpp PROPERTIES COMPILE_OPTIONS "-fno-rtti;$<$<BOOL:${TAMB_SANITIZE}>:-fno-sanitize=vptr>")
