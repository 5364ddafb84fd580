# `tegamix upload` and `tegamix save`, run as a user runs them (under Wine
# when cross-built).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME cli_transfer COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_cli_transfer.py
  ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tegamix_cli>)
set_tests_properties(cli_transfer PROPERTIES TIMEOUT 300)
