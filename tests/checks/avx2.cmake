# The AVX2 build of the jis2shift core may define no symbol but its entry
# point: an inline function it defined with external linkage could be merged
# with the baseline build's copy and run AVX2 code on any processor.
#
# Included by tests/CMakeLists.txt, this file adds the test; run with -P, it
# is the test (NM and OBJECT set by the caller).
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${NM} -g --defined-only ${OBJECT}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${OBJECT}")
  endif()
  string(REGEX REPLACE "\n$" "" symbols "${symbols}")
  string(REPLACE "\n" ";" symbols "${symbols}")
  set(others "")
  foreach(line ${symbols})
    if(NOT line MATCHES "jis_decode_part_32")
      list(APPEND others "${line}")
    endif()
  endforeach()
  if(others OR NOT symbols)
    message(FATAL_ERROR "the AVX2 object defines other global symbols: ${others}")
  endif()
  return()
endif()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_NM)
  add_test(NAME avx2_isolation COMMAND ${CMAKE_COMMAND}
    -DNM=${CMAKE_NM}
    "-DOBJECT=$<FILTER:$<TARGET_OBJECTS:tegamix_objects>,INCLUDE,jis_decode_avx2>"
    -P ${CMAKE_CURRENT_LIST_FILE})
endif()
