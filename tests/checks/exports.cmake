# The export tables of the built artefact against the header, the export
# list and the .def and version script written from it.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(EXPORT_CHECK ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_exports.py
  --header ${PROJECT_SOURCE_DIR}/include/tegamix.h
  --list ${PROJECT_SOURCE_DIR}/res/exports.txt
  --def ${TEGAMIX_DEF_FILE}
  --map ${TEGAMIX_MAP_FILE})
if(WIN32)
  add_test(NAME exports_dll COMMAND ${EXPORT_CHECK} --dll $<TARGET_FILE:tegamix>
    --objdump ${TOOLCHAIN_PREFIX}-objdump)
else()
  add_test(NAME exports_so COMMAND ${EXPORT_CHECK} --so $<TARGET_FILE:tegamix>)
endif()

# The public header is plain C.
add_executable(c_header_test ${CMAKE_CURRENT_LIST_DIR}/c_header_test.c)
target_link_libraries(c_header_test PRIVATE tegamix)
target_compile_options(c_header_test PRIVATE -Wall -Wextra -Wpedantic -Werror -std=c11)
add_test(NAME c_header COMMAND c_header_test)
