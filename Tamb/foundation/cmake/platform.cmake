# Platform layer: logging and call stacks, JSON values, clocks and queues, atomic files,
# child processes and process start times.

pkg_check_modules(TAMB_FOUNDATION_SYSTEMD REQUIRED IMPORTED_TARGET GLOBAL libsystemd)

list(APPEND FOUNDATION_SOURCES
    AtomicFile.cpp
    CallStack.cpp
    Clock.cpp
    Dispatch.cpp
    FileTimes.cpp
    JSONValue.cpp
    LoadedLibrary.cpp
    Log.cpp
    ProcessHandle.cpp
    ProcessStartTime.cpp
    Spawn.cpp
)

list(APPEND FOUNDATION_PRIVATE_DEPS PkgConfig::TAMB_FOUNDATION_SYSTEMD ${CMAKE_DL_LIBS})
# The session keeper compiles this file into its own library too: each copy
# stays an object of its own, so a program that links both takes one and
# never pulls in the other with a unity batch it needs for something else.
set_source_files_properties(ProcessStartTime.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

list(APPEND FOUNDATION_TEST_SOURCES
    tests/AtomicFileTest.cpp
    tests/CallStackTest.cpp
    tests/DispatchTest.cpp
    tests/JSONValueTest.cpp
    tests/LogTest.cpp
    tests/ObservableTest.cpp
    tests/ProcessHandleTest.cpp
    tests/ProcessStartTimeTest.cpp
    tests/SpawnTest.cpp
    tests/TestApplication.cpp
)
