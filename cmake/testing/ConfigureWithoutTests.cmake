# A build of the application alone configures: `cmake -DTAMB_BUILD_TESTS=OFF`
# into a folder of its own, from nothing, succeeds, so a sanitizer or
# release build of tamb without the tests (and without GoogleTest) can be
# made. Run by CTest: cmake -DSOURCE=<tree> -DSCRATCH=<folder> -DGENERATOR=<g> -P <this>.
# Nothing is built; the folder goes afterwards.

string(RANDOM LENGTH 12 suffix)
set(folder ${SCRATCH}/configure-without-tests-${suffix})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${folder} -G ${GENERATOR} --fresh -DTAMB_BUILD_TESTS=OFF
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE ${folder})
if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring with -DTAMB_BUILD_TESTS=OFF failed:\n${output}")
endif()
