# Warnings for our own targets; third-party code (GoogleTest) is left alone.
function(tegamix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wsign-conversion -Wno-sign-conversion)
  if(TEGAMIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
