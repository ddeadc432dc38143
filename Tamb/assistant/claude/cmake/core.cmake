# The chat sessions: launch, pipes and line routing, message handling, the
# control channel and the agent's requests, approvals, turn end and exit,
# holds, unclaimed turns, the session pool and the streaming provider.
list(APPEND CLAUDE_SOURCES
    CLISession.cpp
    CLISessionControl.cpp
    CLISessionHolds.cpp
    CLISessionMessages.cpp
    CLISessionRequests.cpp
    CLISessionTurnEnd.cpp
    CLISessionUnclaimed.cpp
    ClaudeCodeSessionPool.cpp
    ClaudeCodeStreamingProvider.cpp
    ClaudeSessionConfig.cpp
    ClaudeStreamJSON.cpp
    TambAgentTools.cpp
)
list(APPEND CLAUDE_TEST_SOURCES
    tests/CLISessionAdoptionTest.cpp
    tests/CLISessionReapingTest.cpp
    tests/CLISessionRoutingTest.cpp
    tests/CLISessionTest.cpp
    tests/ClaudeCodeStreamingProviderTest.cpp
    tests/ClaudeProtocolTest.cpp
    tests/ClaudeSessionPoolTest.cpp
    tests/ClaudeSessionTimersTest.cpp
    tests/ClaudeTestSupport.cpp
)

if(TAMB_BUILD_TESTS)
    # The child registry starts the session keeper beside the test binary.
    cmake_language(DEFER CALL add_dependencies tamb_assistant_claude_tests wl-supervisor)
endif()
