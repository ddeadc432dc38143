# Fuzz targets (fuzz/). With TAMB_FUZZ on and a compiler that has libFuzzer
# (clang), every library is compiled with the fuzzer's coverage and the
# address and undefined-behaviour sanitizers, and each target is a libFuzzer
# program. Otherwise each target is a plain program that runs its corpus
# once (the regression pass CTest runs in every build with tests).
option(TAMB_FUZZ "Build the fuzz targets with libFuzzer and the address and undefined-behaviour sanitizers (needs clang)" OFF)
set(TAMB_FUZZ_ENGINE OFF)
if(TAMB_FUZZ)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer,address,undefined")
    check_cxx_source_compiles(
        "extern \"C\" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }"
        TAMB_COMPILER_HAS_LIBFUZZER)
    unset(CMAKE_REQUIRED_FLAGS)
    if(TAMB_COMPILER_HAS_LIBFUZZER)
        set(TAMB_FUZZ_ENGINE ON)
        # Every library the targets link carries the coverage the fuzzer
        # steers by; a sanitizer report stops the run at once.
        add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
        add_link_options(-fsanitize=address,undefined)
    else()
        message(WARNING "TAMB_FUZZ: ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} cannot build libFuzzer programs (-fsanitize=fuzzer,address,undefined), so the fuzz targets only run their corpus. Configure a build folder with clang 19 for fuzzing: scripts/fuzz.sh does.")
    endif()
endif()
