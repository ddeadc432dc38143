# The edges of the Claude back-end: error classification, the hand-over
# claimant, one-shot calls, the Messages API provider and the terminal
# integration files.
list(APPEND CLAUDE_SOURCES
    ClaudeErrorClassification.cpp
    ClaudeHandover.cpp
    ClaudeMessagesAPI.cpp
    ClaudeOneShot.cpp
    ClaudeProvider.cpp
    ClaudeTerminalIntegration.cpp
)
list(APPEND CLAUDE_TEST_SOURCES
    tests/ClaudeErrorClassificationTest.cpp
    tests/ClaudeHandoverTest.cpp
    tests/ClaudeOneShotTest.cpp
    tests/ClaudeProviderTest.cpp
    tests/ClaudeRealAgentSmokeTest.cpp
    tests/ClaudeTerminalIntegrationTest.cpp
    tests/ClaudeTestApplication.cpp
)
list(APPEND CLAUDE_PRIVATE_DEPS Qt6::Core Qt6::Network)
list(APPEND CLAUDE_TEST_DEPS Qt6::Network)

# The "previous application instance" of the hand-over tests: it holds
# claude processes with a real keeper, then waits to be killed.
tamb_test_app(claude_handover_test_app SOURCES tests/HandoverTestApp.cpp DEPS tamb_agents FOR tamb_assistant_claude_tests)
