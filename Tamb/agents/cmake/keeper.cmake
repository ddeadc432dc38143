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

# The "previous application instance" of the hand-over tests: it starts
# real children, registers them with a real keeper, then waits to be
# killed.
tamb_test_app(keeper_test_app SOURCES tests/KeeperTestApp.cpp DEPS tamb_agents FOR tamb_agents_tests)
