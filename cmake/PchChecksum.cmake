# Writes <gch>.sum, which ccache hashes in place of the precompiled header
# itself (sloppiness pch_external_checksum). GCC's .gch names the folder it
# was built in, so two checkouts in different folders never share one and
# every compilation over it would miss the cache. The sum is made from what
# decides the header's meaning and nothing that names a folder: the
# compiler's version, the flags without include paths, and the header's
# text as the compiler reads it, preprocessed without line markers.
#
# cmake -DCOMPILER=... -DHEADER=... -DOUTPUT=... -DFLAGS=... -DINCLUDES=...
#       -DDEFINES=... -P PchChecksum.cmake
foreach(variable COMPILER HEADER OUTPUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "PchChecksum.cmake: ${variable} is not given")
    endif()
endforeach()

execute_process(COMMAND ${COMPILER} --version
    OUTPUT_VARIABLE version RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "PchChecksum.cmake: ${COMPILER} --version failed")
endif()

set(arguments)
foreach(directory IN LISTS INCLUDES)
    list(APPEND arguments "-I${directory}")
endforeach()
foreach(definition IN LISTS DEFINES)
    list(APPEND arguments "-D${definition}")
endforeach()
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
# Only flags that change the preprocessed text or the code: the prefix maps
# name the folder and are left out of the sum (not of the run).
set(kept_flags)
foreach(flag IN LISTS flags)
    if(NOT flag MATCHES "^-f(macro|file|debug)-prefix-map=")
        list(APPEND kept_flags "${flag}")
    endif()
endforeach()
execute_process(COMMAND ${COMPILER} ${flags} ${arguments} -x c++-header -E -P ${HEADER}
    OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "PchChecksum.cmake: preprocessing ${HEADER} failed:\n${errors}")
endif()
string(SHA256 sum "${version}\n${kept_flags}\n${DEFINES}\n${text}")
# Rewritten only when it changes, so an unchanged sum leaves what depends on
# it alone.
set(previous "")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL "${sum}\n")
    file(WRITE "${OUTPUT}" "${sum}\n")
endif()
