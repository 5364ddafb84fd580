# Dialog 101 as built into tegamix.dll, field by field against its template.
if(WIN32)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_test(NAME dialog_resource COMMAND ${Python3_EXECUTABLE}
    ${CMAKE_CURRENT_LIST_DIR}/check_dialog.py $<TARGET_FILE:tegamix>)
endif()
