# The login-shell tool PATH that git, the language servers, the run pane and
# the agent commands use to find their programs, and the registration of
# the short-lived children they start, so that the session keeper ends them
# when the application dies.
tamb_library(tamb_tool_path
    SOURCES ChildRegistration.cpp ToolPath.cpp
    PUBLIC_DEPS tamb_foundation
    PRIVATE_DEPS tamb_agents_processes
)
# Its tests run in the agents' test executable, beside the registry's and
# the keeper's: the registry is connected to a keeper there, as in the
# application.
list(APPEND AGENTS_TEST_SOURCES tests/ToolPathTest.cpp)
