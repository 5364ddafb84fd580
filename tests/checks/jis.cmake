# The JIS test vectors come from Python's codecs: regenerate them into the
# build folder and compare them with the checked-in copies.
#
# Included by tests/CMakeLists.txt, this file adds the test; run with -P, it
# is the test (PYTHON, GENERATOR, FIXTURES and OUT set by the caller).
if(CMAKE_SCRIPT_MODE_FILE)
  file(REMOVE_RECURSE ${OUT})
  execute_process(COMMAND ${PYTHON} ${GENERATOR} --out ${OUT} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the JIS fixture generator failed (${status})")
  endif()
  file(GLOB checked_in RELATIVE ${FIXTURES} ${FIXTURES}/*.txt)
  file(GLOB generated RELATIVE ${OUT} ${OUT}/*.txt)
  list(SORT checked_in)
  list(SORT generated)
  if(NOT checked_in STREQUAL generated)
    message(FATAL_ERROR "fixture files differ: checked in '${checked_in}', generated '${generated}'")
  endif()
  set(stale "")
  foreach(name ${generated})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FIXTURES}/${name} ${OUT}/${name}
      RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
      list(APPEND stale ${name})
      find_program(DIFF diff)
      if(DIFF)
        execute_process(COMMAND ${DIFF} -u ${FIXTURES}/${name} ${OUT}/${name})
      endif()
    endif()
  endforeach()
  if(stale)
    message(FATAL_ERROR "tests/fixtures/jis needs to be regenerated (${stale}): "
      "python3 tools/jis_oracle/make_fixtures.py")
  endif()
  return()
endif()

find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME jis_fixtures COMMAND ${CMAKE_COMMAND}
  -DPYTHON=${Python3_EXECUTABLE}
  -DGENERATOR=${PROJECT_SOURCE_DIR}/tools/jis_oracle/make_fixtures.py
  -DFIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures/jis
  -DOUT=${CMAKE_BINARY_DIR}/jis_fixtures
  -P ${CMAKE_CURRENT_LIST_FILE})
