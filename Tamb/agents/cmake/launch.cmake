# Agent command descriptions, runners, launch and availability.
list(APPEND AGENTS_SOURCES
    AgentCLI.cpp
    AgentCLIAvailability.cpp
    AgentReleaseCheck.cpp
    AgentRunner.cpp
    ChildTimeout.cpp
)
list(APPEND AGENTS_TEST_SOURCES
    tests/AgentCLITest.cpp
    tests/AgentReleaseCheckTest.cpp
    tests/AgentRunnerTest.cpp
    tests/TestApplication.cpp
)
# The login-shell tool PATH lives with the terminal sessions.
list(APPEND AGENTS_PUBLIC_DEPS tamb_terminal)
# The release checks fetch over HTTP.
list(APPEND AGENTS_PRIVATE_DEPS Qt6::Network)
