# The tegamix command, run as a user runs it (under Wine when cross-built).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME cli COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_cli.py ${PROJECT_VERSION}
  ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:tegamix_cli>)
