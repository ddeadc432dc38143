# Recognising nginx configuration files and lexing them: read by the file
# icons, the highlighter, the editor's commands and the nginx language tools.
list(APPEND FOUNDATION_SOURCES NginxConfig.cpp)
list(APPEND FOUNDATION_TEST_SOURCES tests/NginxConfigTest.cpp)
