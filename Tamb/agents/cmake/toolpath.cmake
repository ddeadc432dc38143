# The login-shell tool PATH that git, the language servers, the run pane and
# the agent commands use to find their programs, and the registration of
# the short-lived children they start, so that the session keeper ends them
# when the application dies.
tamb_library(tamb_tool_path
    SOURCES ChildRegistration.cpp ToolPath.cpp
    PUBLIC_DEPS tamb_foundation
    PRIVATE_DEPS tamb_agents_processes
)
# The library's own test executable: the agents' tests leave the process's
# child registry talking to a keeper, and the captures' tests expect none.
tamb_tests(tamb_tool_path_tests
    SOURCES tests/TestApplication.cpp tests/ToolPathTest.cpp
    DEPS tamb_tool_path tamb_agents_processes Qt6::Core
)
