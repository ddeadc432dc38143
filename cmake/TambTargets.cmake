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

# Cold-build cost. Each library and test executable compiles its sources in
# batches (CMake unity builds) over shared precompiled headers, so headers
# are parsed and inline code is compiled once per batch rather than once per
# file. A file that cannot share a batch (an internal name clashing with a
# neighbour's) is kept out with the SKIP_UNITY_BUILD_INCLUSION source
# property. -DTAMB_UNITY_BUILD=OFF compiles file by file.
#
# Batches are sized by cost, not by count: sources join a batch in their
# listed order until it holds TAMB_UNITY_BATCH_BYTES of source (a test file
# of 5,000 lines stands alone; thirty small ones share one), at most
# TAMB_UNITY_BATCH_SIZE of them. Fewer batches parse and compile the shared
# inline code fewer times; none grows past what one compiler job handles
# in a reasonable time and memory. A test executable's batches hold three
# times as much (TAMB_UNITY_TEST_BATCH_BYTES): most of a test batch's time
# went to the app's inline code that each of its sources includes alike,
# so the chat window tests' 26 sources compiled in 103 processor seconds
# in two batches against 166 in seven, and all the tests' sources in 1,484
# against 1,810 (2.4 GB at most for one compile). A library's batches stay
# as they are: its time is its own code, optimised, and larger batches
# made the shell's no cheaper.
option(TAMB_UNITY_BUILD "Compile library and test sources in batches" ON)
set(TAMB_UNITY_BATCH_SIZE 32 CACHE STRING "Most sources per unity batch")
set(TAMB_UNITY_BATCH_BYTES 160000 CACHE STRING "Most bytes of source per unity batch")
set(TAMB_UNITY_TEST_BATCH_BYTES 480000 CACHE STRING "Most bytes of source per unity batch of a test executable")
option(TAMB_PRECOMPILED_HEADERS "Use the shared precompiled headers" ON)

function(tamb_unity_build target)
    cmake_parse_arguments(ARG "" "BATCH_BYTES" "" ${ARGN})
    if(NOT TAMB_UNITY_BUILD)
        return()
    endif()
    if(NOT ARG_BATCH_BYTES)
        set(ARG_BATCH_BYTES ${TAMB_UNITY_BATCH_BYTES})
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP TAMB_UNITY_BATCH_BYTES ${ARG_BATCH_BYTES})
    # GCC takes every source in a batch for a header and warns when a
    # type of its own anonymous namespace is used by a named one.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    # Sources may still be added (target_sources, a folder's own list):
    # they are grouped once the whole tree is configured.
    # (A deferred call reads its variables when it runs: the name goes in as text.)
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL tamb_group_unity_sources [[${target}]])")
endfunction()

function(tamb_group_unity_sources target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(folder ${target} SOURCE_DIR)
    get_target_property(batch_bytes ${target} TAMB_UNITY_BATCH_BYTES)
    set(batch 0)
    set(bytes 0)
    set(count 0)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
            continue()
        endif()
        if(IS_ABSOLUTE "${source}")
            set(path "${source}")
        else()
            set(path "${folder}/${source}")
        endif()
        set(size 0)
        if(EXISTS "${path}")
            file(SIZE "${path}" size)
        endif()
        math(EXPR after "${bytes} + ${size}")
        if(count GREATER 0 AND (count GREATER_EQUAL TAMB_UNITY_BATCH_SIZE OR after GREATER batch_bytes))
            math(EXPR batch "${batch} + 1")
            set(bytes 0)
            set(count 0)
        endif()
        math(EXPR bytes "${bytes} + ${size}")
        math(EXPR count "${count} + 1")
        set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "batch_${batch}")
    endforeach()
endfunction()

# The precompiled headers are built once each, by small host targets, and
# reused by every target that asks for one. GCC accepts a precompiled header
# only when the macros it was built with are defined alike and -fPIC agrees,
# so a host defines no QT_<module>_LIB, and host and users share -fPIC,
# -pthread and QT_NO_DEBUG. Users also get the hosts' include paths,
# so that the header text would still compile if GCC refused the binary.
set(TAMB_PCH_CONFIG_DEFINITIONS $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>)
# -pthread defines _REENTRANT; some targets get it from glib's flags.
set(TAMB_PCH_OPTIONS -fPIC -pthread)
function(tamb_add_pch_host host header)
    cmake_parse_arguments(ARG "" "" "QT_MODULES;LINK" ${ARGN})
    add_library(${host} OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch/PchHost.cpp)
    set(includes)
    foreach(module IN LISTS ARG_QT_MODULES)
        list(APPEND includes $<TARGET_PROPERTY:Qt6::${module},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    target_include_directories(${host} SYSTEM PUBLIC ${includes})
    target_compile_definitions(${host} PRIVATE ${TAMB_PCH_CONFIG_DEFINITIONS})
    target_compile_options(${host} PRIVATE ${TAMB_PCH_OPTIONS})
    target_link_libraries(${host} PRIVATE ${ARG_LINK})
    target_precompile_headers(${host} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/${header})
    set_target_properties(${host} PROPERTIES TAMB_PCH_INCLUDES "${includes}")
endfunction()

# Called once from the top-level CMakeLists, after Qt and GoogleTest are found.
function(tamb_add_pch_hosts)
    if(NOT TAMB_PRECOMPILED_HEADERS)
        return()
    endif()
    tamb_add_pch_host(tamb_pch_qtcore QtCorePch.h QT_MODULES Core)
    tamb_add_pch_host(tamb_pch_qtgui QtGuiPch.h QT_MODULES Core Gui Widgets)
    if(TAMB_BUILD_TESTS)
        tamb_add_pch_host(tamb_pch_tests TestsPch.h QT_MODULES Core LINK GTest::gtest)
        # Widget tests parse the widgets headers in every batch otherwise.
        tamb_add_pch_host(tamb_pch_tests_gui TestsGuiPch.h QT_MODULES Core Gui Widgets LINK GTest::gtest)
    endif()
endfunction()

function(tamb_use_pch target host)
    if(NOT TAMB_PRECOMPILED_HEADERS)
        return()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${host})
    get_target_property(includes ${host} TAMB_PCH_INCLUDES)
    target_include_directories(${target} SYSTEM PRIVATE ${includes})
    target_compile_definitions(${target} PRIVATE ${TAMB_PCH_CONFIG_DEFINITIONS})
    target_compile_options(${target} PRIVATE ${TAMB_PCH_OPTIONS})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # Lets ccache's preprocessor mode see which precompiled header the
        # source used, so that those compilations are cached too.
        target_compile_options(${target} PRIVATE -fpch-preprocess)
    endif()
endfunction()

# tamb_library(<name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [QT_PCH CORE|GUI])
# One static library per subsystem folder. QT_PCH picks the precompiled
# header; by default it follows the Qt modules among the dependencies.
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
    tamb_unity_build(${name})
    # Libraries that use Qt share a precompiled header of Qt and the standard
    # library: the widgets one when they use QtGui or QtWidgets.
    if(NOT ARG_QT_PCH)
        set(deps ${ARG_PUBLIC_DEPS} ${ARG_PRIVATE_DEPS})
        if("Qt6::Widgets" IN_LIST deps OR "Qt6::Gui" IN_LIST deps)
            set(ARG_QT_PCH GUI)
        elseif("Qt6::Core" IN_LIST deps)
            set(ARG_QT_PCH CORE)
        endif()
    endif()
    if(ARG_QT_PCH STREQUAL "CORE")
        tamb_use_pch(${name} tamb_pch_qtcore)
    elseif(ARG_QT_PCH STREQUAL "GUI")
        tamb_use_pch(${name} tamb_pch_qtgui)
    elseif(ARG_QT_PCH)
        tamb_fatal("tamb_library(${name}): QT_PCH is CORE or GUI, not ${ARG_QT_PCH}")
    endif()
endfunction()

# The fonts every test sees: a fontconfig file of the build tree's own that
# accepts only the faces the setup installs (scripts/packages/base.txt), so
# text measures alike on a bare machine and on a desktop with more fonts.
# Tests get it as FONTCONFIG_FILE; the app keeps the user's configuration.
set(TAMB_TEST_FONTS
    dejavu/DejaVuSans.ttf dejavu/DejaVuSans-Bold.ttf dejavu/DejaVuSans-Oblique.ttf dejavu/DejaVuSans-BoldOblique.ttf
    dejavu/DejaVuSans-ExtraLight.ttf dejavu/DejaVuSansCondensed.ttf dejavu/DejaVuSansCondensed-Bold.ttf
    dejavu/DejaVuSansCondensed-Oblique.ttf dejavu/DejaVuSansCondensed-BoldOblique.ttf
    dejavu/DejaVuSansMono.ttf dejavu/DejaVuSansMono-Bold.ttf dejavu/DejaVuSansMono-Oblique.ttf
    dejavu/DejaVuSansMono-BoldOblique.ttf
    dejavu/DejaVuSerif.ttf dejavu/DejaVuSerif-Bold.ttf dejavu/DejaVuSerif-Italic.ttf dejavu/DejaVuSerif-BoldItalic.ttf
    dejavu/DejaVuSerifCondensed.ttf dejavu/DejaVuSerifCondensed-Bold.ttf dejavu/DejaVuSerifCondensed-Italic.ttf
    dejavu/DejaVuSerifCondensed-BoldItalic.ttf dejavu/DejaVuMathTeXGyre.ttf
    noto/NotoColorEmoji.ttf)
set(TAMB_TEST_FONTCONFIG_FILE ${CMAKE_BINARY_DIR}/testing/fonts.conf)
function(tamb_write_test_fontconfig)
    set(TAMB_FONTCONFIG_CACHE ${CMAKE_BINARY_DIR}/testing/fontconfig-cache)
    set(TAMB_FONTCONFIG_ACCEPTED)
    foreach(font IN LISTS TAMB_TEST_FONTS)
        string(APPEND TAMB_FONTCONFIG_ACCEPTED "\t\t\t<glob>/usr/share/fonts/truetype/${font}</glob>\n")
    endforeach()
    string(STRIP "${TAMB_FONTCONFIG_ACCEPTED}" TAMB_FONTCONFIG_ACCEPTED)
    set(TAMB_FONTCONFIG_ACCEPTED "\t\t\t${TAMB_FONTCONFIG_ACCEPTED}")
    configure_file(${CMAKE_SOURCE_DIR}/cmake/testing/fonts.conf.in ${TAMB_TEST_FONTCONFIG_FILE} @ONLY)
endfunction()
if(TAMB_BUILD_TESTS)
    tamb_write_test_fontconfig()
endif()

# The tests' own code compiles with -Og in the optimised builds: most of a
# test batch's compile time went to optimising test bodies at -O2 (three
# quarters of it in the costliest), which buys nothing, while the code under
# test is the libraries', still at -O2. The benchmarks stay at -O2. -Og
# compiles a test batch in 13-16 % less processor time than -O1 (the
# documents window tests' first batch 35.3 s against 40.5, the assistant
# view tests' second 26.1 against 30.9, medians of three); a crash it once
# showed in a text engine layout test was that test reading a fragment of a
# line never typeset, mended. (-O0, TAMB_TEST_OPTIMIZATION_LEVEL, compiled
# the tests' code cold in 766-808 processor seconds against 891-1,067 at
# -O1, but the syntax tests then ran three times as long: not taken. GCC
# skips the precompiled test headers, built at -O2, for a level
# without __OPTIMIZE__, with a warning.)
# (GCC's may-be-uninitialized analysis reports std::optional's own moves
# at the lower levels, where it sees too little of the flow to be right.)
set(TAMB_TEST_OPTIMIZATION_LEVEL -Og CACHE STRING "Optimisation of the tests' own code in the optimised builds")
set(TAMB_TEST_OPTIMIZATION $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:${TAMB_TEST_OPTIMIZATION_LEVEL} -Wno-maybe-uninitialized>)

# The seconds the longest tests take (cmake/testing/test-costs.txt), as
# their CTest COST: ctest -j starts the costliest first. A fresh build has
# no timings of its own yet, and without them CTest started the random
# sessions, the longest test of all, among the last, so that a two-job run
# ended on it alone. After a run CTest's own averages
# (Testing/Temporary/CTestCostData.txt) take over.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/testing/test-costs.txt)
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/testing/test-costs.txt tamb_test_cost_lines REGEX "^[A-Za-z]")
foreach(line IN LISTS tamb_test_cost_lines)
    if(NOT line MATCHES "^([^ \t]+)[ \t]+([0-9]+)$")
        tamb_fatal("cmake/testing/test-costs.txt: \"${line}\" is not a test name and its whole seconds")
    endif()
    set_property(GLOBAL PROPERTY TAMB_TEST_COST_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
unset(tamb_test_cost_lines)

# tamb_test_cost(<test> ...): gives each test (added in the calling folder)
# its cost from the table, when it has one.
function(tamb_test_cost)
    foreach(test IN LISTS ARGN)
        get_property(cost GLOBAL PROPERTY TAMB_TEST_COST_${test})
        if(cost)
            set_tests_properties(${test} PROPERTIES COST ${cost})
        endif()
    endforeach()
endfunction()

# tamb_tests(<name> SOURCES ... DEPS ... [LABELS ...] [ENVIRONMENT ...] [SHARDS n])
# One GoogleTest executable per library, registered with CTest. Every test
# process runs with isolated defaults and a private HOME/XDG tree (see
# foundation/testing/TestEnvironment). An executable whose tests take long
# is registered as n runs (`<name>.1` … `<name>.n`), each of a share of its
# tests by GoogleTest's own sharding, so that ctest -j spreads them and
# every test still runs exactly once.
function(tamb_tests name)
    if(NOT TAMB_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
    tamb_existing_sources(ARG_SOURCES ${ARG_SOURCES})
    if(NOT ARG_SOURCES)
        if(TAMB_SKIP_MISSING_SOURCES)
            return()
        endif()
        tamb_fatal("tamb_tests(${name}) lists no sources")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${TAMB_WARNINGS} ${TAMB_TEST_OPTIMIZATION})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} tamb_testsupport GTest::gtest GTest::gmock Threads::Threads)
    tamb_unity_build(${name} BATCH_BYTES ${TAMB_UNITY_TEST_BATCH_BYTES})
    if("Qt6::Widgets" IN_LIST ARG_DEPS OR "Qt6::Gui" IN_LIST ARG_DEPS)
        tamb_use_pch(${name} tamb_pch_tests_gui)
    else()
        tamb_use_pch(${name} tamb_pch_tests)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    set(environment "TAMB_ISOLATED_DEFAULTS=1;QT_QPA_PLATFORM=offscreen;FONTCONFIG_FILE=${TAMB_TEST_FONTCONFIG_FILE};TAMB_SOURCE_DIR=${CMAKE_SOURCE_DIR};TAMB_BINARY_DIR=${CMAKE_BINARY_DIR};${ARG_ENVIRONMENT};${TAMB_SANITIZER_TEST_ENVIRONMENT}")
    if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}" ENVIRONMENT "${environment}")
        tamb_test_cost(${name})
        return()
    endif()
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(index RANGE ${last})
        math(EXPR number "${index} + 1")
        add_test(NAME ${name}.${number} COMMAND ${name})
        set_tests_properties(${name}.${number} PROPERTIES
            TIMEOUT ${ARG_TIMEOUT}
            LABELS "${ARG_LABELS}"
            ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index};${environment}")
        tamb_test_cost(${name}.${number})
    endforeach()
endfunction()

# tamb_test_support(<name> SOURCES ... DEPS ...)
# Helpers that the tests of several libraries share (a stand-in agent's
# driver, git fixtures), compiled once into a library of their own rather
# than into a batch of every test executable that uses them.
function(tamb_test_support name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(TAMB_BUILD_TESTS)
        add_library(${name} STATIC ${ARG_SOURCES})
        target_link_libraries(${name} PUBLIC ${ARG_DEPS} tamb_testsupport GTest::gtest Threads::Threads)
        target_compile_options(${name} PRIVATE ${TAMB_WARNINGS} ${TAMB_TEST_OPTIMIZATION})
        tamb_use_pch(${name} tamb_pch_tests)
    endif()
endfunction()

# tamb_test_app(<name> SOURCES ... DEPS ... FOR <tests>)
# A program that the tests of <tests> start in a process of its own (a
# "previous application instance" whose children the real session keeper
# holds): built only with the tests, and before them, with the keeper.
function(tamb_test_app name)
    cmake_parse_arguments(ARG "" "FOR" "SOURCES;DEPS" ${ARGN})
    if(TAMB_BUILD_TESTS)
        add_executable(${name} ${ARG_SOURCES})
        target_link_libraries(${name} PRIVATE ${ARG_DEPS})
        target_compile_options(${name} PRIVATE ${TAMB_WARNINGS})
        # The tests' executable is made further down its folder.
        cmake_language(EVAL CODE "cmake_language(DEFER CALL add_dependencies [[${ARG_FOR}]] [[${name}]] wl-supervisor)")
    endif()
endfunction()

# tamb_reads_tree_sitter_internals(<source>)
# <source> reads the tree-sitter runtime's private records: it is compiled
# with the runtime's own headers as system headers, on its own (out of the
# unity batches, without the precompiled header).
function(tamb_reads_tree_sitter_internals source)
    get_target_property(runtime_includes tree_sitter_runtime INCLUDE_DIRECTORIES)
    list(FILTER runtime_includes INCLUDE REGEX "/src$")
    set(runtime_options)
    foreach(folder IN LISTS runtime_includes)
        list(APPEND runtime_options -isystem ${folder})
    endforeach()
    set_source_files_properties(${source} PROPERTIES
        SKIP_UNITY_BUILD_INCLUSION ON
        SKIP_PRECOMPILE_HEADERS ON
        COMPILE_OPTIONS "${runtime_options}")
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
    # Each benchmark source included Qt's headers afresh: the widgets
    # header serves them all.
    tamb_use_pch(${name} tamb_pch_qtgui)
endfunction()

# tamb_skip_pch_gcc12_string_bounds(<target> <source> ...)
# GCC 12 reports out-of-bounds copies inside std::string's operator+ that
# cannot happen (its bug 105651) in a few sources compiled over the
# precompiled headers, and the command line cannot silence them there.
# Those sources compile without the precompiled header.
function(tamb_skip_pch_gcc12_string_bounds target)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13 AND TARGET ${target})
        set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()
