# What `cmake --install` puts where (GNUInstallDirs), and how other projects
# find it: the CMake package tegamix (target tegamix::tegamix) from an install
# prefix or from this build folder, and tegamix.pc for pkg-config.
include(CMakePackageConfigHelpers)

set(TEGAMIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tegamix)

install(TARGETS tegamix EXPORT tegamixTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/tegamix.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tegamix_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Installed under a prefix of its own, the command finds the library beside
# it; under /usr the system's search path does (and Debian wants no RPATH).
if(NOT WIN32 AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(tegamix_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
endif()

if(WIN32)
  # MSVC users make their import library from the .def: lib /def:tegamix.def
  install(FILES ${TEGAMIX_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
else()
  # Manual pages are installed compressed, without a time stamp in the gzip
  # header, so that the same source gives the same package.
  set(manpage ${CMAKE_BINARY_DIR}/package/tegamix.1.gz)
  add_custom_command(OUTPUT ${manpage}
    COMMAND sh -c "gzip -9nc '${PROJECT_SOURCE_DIR}/man/tegamix.1' > '${manpage}'"
    DEPENDS ${PROJECT_SOURCE_DIR}/man/tegamix.1 VERBATIM)
  add_custom_target(tegamix_manpage ALL DEPENDS ${manpage})
  install(FILES ${manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # bash and zsh completion, written from the built command's own option
  # lists (the ones its usage and the manual are checked against).
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_FOUND AND NOT CMAKE_CROSSCOMPILING)
    set(completion_bash ${CMAKE_BINARY_DIR}/package/tegamix.bash)
    set(completion_zsh ${CMAKE_BINARY_DIR}/package/_tegamix)
    add_custom_command(OUTPUT ${completion_bash} ${completion_zsh}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/completion/make_completion.py
        ${completion_bash} ${completion_zsh} $<TARGET_FILE:tegamix_cli>
      DEPENDS tegamix_cli ${PROJECT_SOURCE_DIR}/tools/completion/make_completion.py VERBATIM)
    add_custom_target(tegamix_completion ALL DEPENDS ${completion_bash} ${completion_zsh})
    install(FILES ${completion_bash} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
      RENAME tegamix)
    install(FILES ${completion_zsh} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The CMake package, installed...
install(EXPORT tegamixTargets NAMESPACE tegamix:: DESTINATION ${TEGAMIX_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tegamixConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/tegamixConfig.cmake
  INSTALL_DESTINATION ${TEGAMIX_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/tegamixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/tegamixConfig.cmake
  ${CMAKE_BINARY_DIR}/package/tegamixConfigVersion.cmake DESTINATION ${TEGAMIX_CMAKE_DIR})

# ...and in the build folder: find_package(tegamix) with
# -Dtegamix_DIR=<build folder> (or the folder in CMAKE_PREFIX_PATH).
export(EXPORT tegamixTargets NAMESPACE tegamix:: FILE ${CMAKE_BINARY_DIR}/tegamixTargets.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/tegamixConfig.cmake
  "# The tegamix package of this build folder; written by cmake/Install.cmake.\n"
  "include(\"\${CMAKE_CURRENT_LIST_DIR}/tegamixTargets.cmake\")\n")
write_basic_package_version_file(${CMAKE_BINARY_DIR}/tegamixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)

# pkg-config: paths relative to the .pc file, so that the files can be
# unpacked anywhere (the Windows archive) or installed under another prefix
# than the configured one.
file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
set(TEGAMIX_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/tegamix.pc.in ${CMAKE_BINARY_DIR}/package/tegamix.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/tegamix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
