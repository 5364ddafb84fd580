# A file built for an instruction set (AVX2 and AVX-512 on x86-64, SSE2 on i686) may
# define no code but its entry points: an inline function it defined with
# external linkage could be merged with the baseline build's copy and run
# that instruction set's code on any processor. Constant tables are the same
# bytes in every build and may be shared.
#
# Included by tests/CMakeLists.txt, this file adds the test; run with -P, it
# is the test (NM and OBJECTS set by the caller).
if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT OBJECTS)
    message(FATAL_ERROR "no object built for an instruction set was given")
  endif()
  foreach(object ${OBJECTS})
    execute_process(COMMAND ${NM} -g --defined-only ${object}
      OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${NM} failed on ${object}")
    endif()
    string(REGEX REPLACE "\n$" "" symbols "${symbols}")
    string(REPLACE "\n" ";" symbols "${symbols}")
    set(others "")
    foreach(line ${symbols})
      if(line MATCHES "^[0-9a-fA-F]* [TWi] " AND NOT line MATCHES "_(sse2|avx2|avx512)E")
        list(APPEND others "${line}")
      endif()
    endforeach()
    if(others OR NOT symbols)
      message(FATAL_ERROR "${object} defines other global code: ${others}")
    endif()
  endforeach()
  return()
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i686|i586|i486|i386|x86)$" AND CMAKE_NM)
  add_test(NAME isa_isolation COMMAND ${CMAKE_COMMAND}
    -DNM=${CMAKE_NM}
    "-DOBJECTS=$<FILTER:$<TARGET_OBJECTS:tegamix_objects>,INCLUDE,_(sse2|avx2|avx512)\\.cpp>"
    -P ${CMAKE_CURRENT_LIST_FILE})
endif()
