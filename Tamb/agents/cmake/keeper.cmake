# The child process registry, the session keeper link and its wire framing,
# the rendezvous socket location and the hand-over claim at launch.
list(APPEND AGENTS_PROCESS_SOURCES
    ChildHandle.cpp
    ChildProcesses.cpp
    FileHandle.cpp
    OutputReader.cpp
    SupervisorHandover.cpp
    SupervisorRendezvous.cpp
)
list(APPEND AGENTS_TEST_SOURCES
    tests/ChildProcessesTest.cpp
    tests/KeeperWireTest.cpp
    tests/ProcessTestSupport.cpp
    tests/SupervisorHandoverClaimTest.cpp
    tests/SupervisorHandoverTest.cpp
    tests/SupervisorRendezvousTest.cpp
)

# The wire format of the keeper's channels, shared with the keeper itself.
list(APPEND AGENTS_PROCESS_PUBLIC_DEPS wl_wire)

if(TAMB_BUILD_TESTS)
    # The "previous application instance" of the hand-over tests: it starts
    # real children, registers them with a real keeper, then waits to be
    # killed.
    add_executable(keeper_test_app tests/KeeperTestApp.cpp)
    target_compile_options(keeper_test_app PRIVATE ${TAMB_WARNINGS})
    target_link_libraries(keeper_test_app PRIVATE tamb_agents)
    cmake_language(DEFER CALL add_dependencies tamb_agents_tests keeper_test_app wl-supervisor)
endif()
