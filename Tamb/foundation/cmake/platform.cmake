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
    Log.cpp
    ProcessHandle.cpp
    ProcessStartTime.cpp
    Spawn.cpp
)

list(APPEND FOUNDATION_PRIVATE_DEPS PkgConfig::TAMB_FOUNDATION_SYSTEMD)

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
