# Agent command descriptions, runners and launch.
list(APPEND AGENTS_SOURCES AgentRunner.cpp)
list(APPEND AGENTS_TEST_SOURCES tests/AgentRunnerTest.cpp)
