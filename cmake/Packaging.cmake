# Packages made by cpack from the install rules: `cpack -G DEB` on Linux (the
# library, its header and development files, the tegamix command and its
# manual page in one package), and on Windows one zip archive of the DLL, its
# import library, the .def, the header, tegamix.exe and the README: -win32
# from the i686 build, -win64 from the x86-64 one, laid out alike.
set(TEGAMIX_PACKAGE_CONTACT "tegamix developers <tegamix@example.org>" CACHE STRING
  "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME tegamix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "tegamix")
set(CPACK_PACKAGE_CONTACT ${TEGAMIX_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "byte-level work of Japanese Internet mail")
set(CPACK_PACKAGE_DESCRIPTION "tegamix converts Shift_JIS to and from ISO-2022-JP and UTF-8,
encodes and decodes base64 and quoted-printable, and decodes MIME header
lines (RFC 2047 encoded words, RFC 2231 values) for mail clients, behind a
flat C interface of 32 functions. This package holds the shared library,
its header, CMake and pkg-config files, and the tegamix command.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build.*/;/\\\\.git/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TEGAMIX_WINDOWS_PLATFORM win64)
  else()
    set(TEGAMIX_WINDOWS_PLATFORM win32)
  endif()
  set(CPACK_PACKAGE_FILE_NAME tegamix-${PROJECT_VERSION}-${TEGAMIX_WINDOWS_PLATFORM})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Dependencies from the binaries themselves. The shared library's shlibs
  # entry and the ldconfig trigger are written here: cpack's own put ldconfig
  # calls into maintainer scripts, which Debian has replaced by the trigger.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(deb_control ${CMAKE_BINARY_DIR}/package/deb)
  file(WRITE ${deb_control}/shlibs
    "libtegamix ${PROJECT_VERSION_MAJOR} tegamix (>= ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})\n")
  file(WRITE ${deb_control}/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${deb_control}/shlibs ${deb_control}/triggers)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
