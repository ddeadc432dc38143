# Agent command descriptions, runners, launch and availability.
list(APPEND AGENTS_SOURCES
    AgentCLI.cpp
    AgentCLIAvailability.cpp
    AgentRunner.cpp
    ChildTimeout.cpp
)
list(APPEND AGENTS_TEST_SOURCES
    tests/AgentCLITest.cpp
    tests/AgentRunnerTest.cpp
    tests/TestApplication.cpp
)
# The login-shell tool PATH lives with the terminal sessions.
list(APPEND AGENTS_PUBLIC_DEPS tamb_terminal)
