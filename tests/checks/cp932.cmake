# Code page 932 on Linux must give the bytes of the Windows build under Wine.
#
# cp932_tables: regenerates the converter's tables from Wine (mingw-w64 and
# Wine needed, skipped without them) and compares them with the checked-in
# ones, saying which Wine and locale made each.
# cp932_differential: runs cp932_vectors from this build and from the Windows
# build under Wine and compares every result (skipped unless
# TEGAMIX_WIN_BUILD_DIR names a Windows build that has the program);
# cp932_differential_win64 the same with the 64-bit build in
# TEGAMIX_WIN64_BUILD_DIR, when that is given.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(TEGAMIX_WIN_BUILD_DIR "" CACHE PATH "The mingw-w64 build to compare code page 932 results with")
set(TEGAMIX_WIN64_BUILD_DIR "" CACHE PATH "The 64-bit mingw-w64 build to compare them with too")

add_executable(cp932_vectors ${CMAKE_CURRENT_LIST_DIR}/../differential/cp932_vectors.cpp)
target_link_libraries(cp932_vectors PRIVATE tegamix)
target_include_directories(cp932_vectors PRIVATE ${PROJECT_SOURCE_DIR}/include)
tegamix_warnings(cp932_vectors)

if(NOT WIN32)
  add_test(NAME cp932_tables COMMAND ${Python3_EXECUTABLE}
    ${PROJECT_SOURCE_DIR}/tools/cp932/regenerate.py --build ${CMAKE_BINARY_DIR}/cp932_tables --check)
  set_tests_properties(cp932_tables PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

  add_test(NAME cp932_differential COMMAND ${Python3_EXECUTABLE}
    ${PROJECT_SOURCE_DIR}/tests/differential/compare.py
    --linux $<TARGET_FILE:cp932_vectors>
    --windows "${TEGAMIX_WIN_BUILD_DIR}/bin/cp932_vectors.exe"
    --work ${CMAKE_BINARY_DIR}/cp932_differential)
  set_tests_properties(cp932_differential PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)

  if(TEGAMIX_WIN64_BUILD_DIR)
    add_test(NAME cp932_differential_win64 COMMAND ${Python3_EXECUTABLE}
      ${PROJECT_SOURCE_DIR}/tests/differential/compare.py
      --linux $<TARGET_FILE:cp932_vectors>
      --windows "${TEGAMIX_WIN64_BUILD_DIR}/bin/cp932_vectors.exe"
      --work ${CMAKE_BINARY_DIR}/cp932_differential_win64)
    set_tests_properties(cp932_differential_win64 PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
  endif()
endif()
