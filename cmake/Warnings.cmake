# Warnings for our own targets; third-party code (GoogleTest) is left alone.
# With TEGAMIX_WERROR every warning fails the build.
function(tegamix_warnings target)
  get_target_property(done ${target} TEGAMIX_WARNINGS)
  if(done)
    return()
  endif()
  set_property(TARGET ${target} PROPERTY TEGAMIX_WARNINGS ON)
  # C and C++ only: the DLL's resource script goes to windres.
  set(options -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion
    # The 16-byte vectors never cross a function boundary that another
    # compiler sees, so the ABI note for targets without SSE does not apply.
    -Wno-psabi)
  if(TEGAMIX_WERROR)
    list(APPEND options -Werror)
  endif()
  foreach(option ${options})
    set_property(TARGET ${target} APPEND PROPERTY COMPILE_OPTIONS
      "$<$<COMPILE_LANGUAGE:C,CXX>:${option}>")
  endforeach()
endfunction()

# Every target built from this source tree gets the warnings, whether or not
# its CMakeLists.txt asked: a target added without them could not hide a
# warning from TEGAMIX_WERROR. Run once, after every directory is read.
function(tegamix_warnings_everywhere)
  set(directories ${PROJECT_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirectories})
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${sub}" NORMALIZE ours)
      if(ours)
        list(APPEND directories ${sub})
      endif()
    endforeach()
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        tegamix_warnings(${target})
      endif()
    endforeach()
  endwhile()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL tegamix_warnings_everywhere)
