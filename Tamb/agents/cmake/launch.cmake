# Agent command descriptions, runners, launch and availability.
list(APPEND AGENTS_SOURCES
    AgentCLI.cpp
    AgentCLIAvailability.cpp
    AgentFolderTrust.cpp
    AgentReleaseCheck.cpp
    BoundedFetch.cpp
    ChildTimeout.cpp
)
# The runner template is a plain record the assistant's data model carries,
# so it sits in the lower library, which the model links.
list(APPEND AGENTS_PROCESS_SOURCES
    AgentRunner.cpp
)
list(APPEND AGENTS_TEST_SOURCES
    tests/AgentCLITest.cpp
    tests/AgentReleaseCheckTest.cpp
    tests/AgentRunnerTest.cpp
    tests/TestApplication.cpp
)
# The login-shell tool PATH lives with the terminal sessions.
list(APPEND AGENTS_PUBLIC_DEPS tamb_tool_path)
# The release checks fetch over HTTP.
list(APPEND AGENTS_PRIVATE_DEPS Qt6::Network)
