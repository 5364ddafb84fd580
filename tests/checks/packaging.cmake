# Installing, packaging and using tegamix from outside the tree
# (tests/packaging/): the Linux install with find_package and pkg-config
# consumers, the Debian package (installed and removed when run as root),
# the Windows archive (win32 or win64, as built) with a mingw-w64 consumer
# under Wine; and the manual page against the command's own list of
# functions.
#
# Sanitized builds are left out: their library needs the sanitizer's runtime
# in every program that loads it.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
if(NOT TEGAMIX_SANITIZE)
  set(packaging_dir ${PROJECT_SOURCE_DIR}/tests/packaging)
  if(WIN32)
    # The consumer builds with this build's own toolchain; the other word
    # size's must be refused by the archive's CMake package.
    if(TEGAMIX_WINDOWS_PLATFORM STREQUAL win64)
      set(other_toolchain mingw-w64-i686.cmake)
    else()
      set(other_toolchain mingw-w64-x86_64.cmake)
    endif()
    add_test(NAME package_zip COMMAND ${Python3_EXECUTABLE} ${packaging_dir}/check_zip.py
      --build ${CMAKE_BINARY_DIR} --work ${CMAKE_BINARY_DIR}/check_zip --version ${PROJECT_VERSION}
      --cc ${CMAKE_C_COMPILER} --dlltool ${TOOLCHAIN_PREFIX}-dlltool --cmake ${CMAKE_COMMAND}
      --platform ${TEGAMIX_WINDOWS_PLATFORM} --toolchain ${CMAKE_TOOLCHAIN_FILE}
      --other-toolchain ${PROJECT_SOURCE_DIR}/cmake/${other_toolchain}
      ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(package_zip PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
  else()
    add_test(NAME install_consumers COMMAND ${Python3_EXECUTABLE} ${packaging_dir}/check_install.py
      --build ${CMAKE_BINARY_DIR} --work ${CMAKE_BINARY_DIR}/check_install --version ${PROJECT_VERSION}
      --cmake ${CMAKE_COMMAND} --configured-prefix ${CMAKE_INSTALL_PREFIX})
    set_tests_properties(install_consumers PROPERTIES TIMEOUT 600)
    add_test(NAME package_deb COMMAND ${Python3_EXECUTABLE} ${packaging_dir}/check_deb.py
      --source ${PROJECT_SOURCE_DIR} --work ${CMAKE_BINARY_DIR}/check_deb --version ${PROJECT_VERSION}
      --cmake ${CMAKE_COMMAND} --jobs 4)
    set_tests_properties(package_deb PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
  endif()
endif()

if(NOT WIN32)
  add_test(NAME manpage COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/packaging/check_manpage.py
    ${PROJECT_SOURCE_DIR}/man/tegamix.1 ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR}/README.md
    ${PROJECT_SOURCE_DIR}/mail/net/account.cpp $<TARGET_FILE:tegamix_cli>)
  if(TARGET tegamix_completion)
    add_test(NAME completion COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/packaging/check_completion.py
      ${CMAKE_BINARY_DIR}/package/tegamix.bash ${CMAKE_BINARY_DIR}/package/_tegamix $<TARGET_FILE:tegamix_cli>)
  endif()
endif()
