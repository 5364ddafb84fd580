# Warnings for our own targets; third-party code (GoogleTest) is left alone.
function(tegamix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion
    # The 16-byte vectors never cross a function boundary that another
    # compiler sees, so the ABI note for targets without SSE does not apply.
    -Wno-psabi)
  if(TEGAMIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
