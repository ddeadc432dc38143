# Shared helpers for the subsystem libraries, their tests and benchmarks.

set(TAMB_WARNINGS -Wall -Wextra)

# Stops the configure with one unwrapped line (CMake leaves indented text as
# it is), so the fix it names is easy to read and to search for.
macro(tamb_fatal text)
    message(FATAL_ERROR " ${text}")
endmacro()

# Source lists are strict: a listed file that does not exist stops the
# configure. A developer whose list names a file not yet written can opt out
# for their own build tree with -DTAMB_SKIP_MISSING_SOURCES=ON, which skips
# such files with a warning; CI (CI=true) is strict whatever the option says.
option(TAMB_SKIP_MISSING_SOURCES "Skip listed source files that do not exist (warns)" OFF)
function(tamb_existing_sources out)
    set(kept)
    foreach(source IN LISTS ARGN)
        if(IS_ABSOLUTE "${source}")
            set(path "${source}")
        else()
            set(path "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
        endif()
        if(EXISTS "${path}")
            list(APPEND kept "${source}")
        elseif(TAMB_SKIP_MISSING_SOURCES AND NOT "$ENV{CI}" STREQUAL "true")
            message(WARNING "skipping ${source}: the file does not exist yet (TAMB_SKIP_MISSING_SOURCES)")
        else()
            tamb_fatal("${CMAKE_CURRENT_SOURCE_DIR}: ${source} is listed but does not exist (configure with -DTAMB_SKIP_MISSING_SOURCES=ON to skip missing files while you write them)")
        endif()
    endforeach()
    set(${out} ${kept} PARENT_SCOPE)
endfunction()

# tamb_library(<name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [QT_PCH CORE|GUI])
# One static library per subsystem folder.
function(tamb_library name)
    cmake_parse_arguments(ARG "" "QT_PCH;INCLUDE_ROOT" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
    tamb_existing_sources(ARG_SOURCES ${ARG_SOURCES})
    add_library(${name} STATIC ${ARG_SOURCES})
    if(NOT ARG_INCLUDE_ROOT)
        # Tamb's subsystems include each other as "foundation/X.h",
        # "assistant/model/X.h"; the engine modules as "WordloomTextView/X.h".
        string(FIND "${CMAKE_CURRENT_SOURCE_DIR}/" "${CMAKE_SOURCE_DIR}/Tamb/" under_tamb)
        if(under_tamb EQUAL 0)
            set(ARG_INCLUDE_ROOT ${CMAKE_SOURCE_DIR}/Tamb)
        else()
            set(ARG_INCLUDE_ROOT ${CMAKE_SOURCE_DIR})
        endif()
    endif()
    target_include_directories(${name} PUBLIC ${ARG_INCLUDE_ROOT})
    target_compile_options(${name} PRIVATE ${TAMB_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    if(ARG_QT_PCH STREQUAL "CORE")
        target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/QtCorePch.h)
    elseif(ARG_QT_PCH STREQUAL "GUI")
        target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/QtGuiPch.h)
    endif()
endfunction()

# tamb_tests(<name> SOURCES ... DEPS ... [LABELS ...] [ENVIRONMENT ...])
# One GoogleTest executable per library, registered with CTest. Every test
# process runs with isolated defaults and a private HOME/XDG tree (see
# foundation/testing/TestEnvironment).
function(tamb_tests name)
    if(NOT TAMB_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
    tamb_existing_sources(ARG_SOURCES ${ARG_SOURCES})
    if(NOT ARG_SOURCES)
        if(TAMB_SKIP_MISSING_SOURCES)
            return()
        endif()
        tamb_fatal("tamb_tests(${name}) lists no sources")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${TAMB_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} tamb_testsupport GTest::gtest GTest::gmock Threads::Threads)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${ARG_LABELS}"
        ENVIRONMENT "TAMB_ISOLATED_DEFAULTS=1;QT_QPA_PLATFORM=offscreen;TAMB_SOURCE_DIR=${CMAKE_SOURCE_DIR};TAMB_BINARY_DIR=${CMAKE_BINARY_DIR};${ARG_ENVIRONMENT}")
endfunction()

# tamb_benchmark(<name> SOURCES ... DEPS ...)
# Benchmarks are built with everything else but never run by the tests.
function(tamb_benchmark name)
    if(NOT TAMB_BUILD_BENCHMARKS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${TAMB_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
