# The build's facts: name, version, build number (the count of commits),
# commit and copyright, for the one reader of them (InfoDictionary).

execute_process(COMMAND git rev-parse --short=12 HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE tamb_build_commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND git rev-list --count HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE tamb_build_number OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
string(TIMESTAMP tamb_build_year "%Y" UTC)
list(APPEND FOUNDATION_SOURCES InfoDictionary.cpp BuildInfoValues.cpp)
list(APPEND FOUNDATION_TEST_SOURCES tests/InfoDictionaryTest.cpp)
set_source_files_properties(BuildInfoValues.cpp PROPERTIES
    SKIP_UNITY_BUILD_INCLUSION ON
    COMPILE_DEFINITIONS "TAMB_BUILD_NAME=\"Tamb\";TAMB_BUILD_VERSION=\"${PROJECT_VERSION}\";TAMB_BUILD_NUMBER=\"${tamb_build_number}\";TAMB_BUILD_COMMIT=\"${tamb_build_commit}\";TAMB_BUILD_COPYRIGHT=\"© 2026 The Tamb developers\"")
