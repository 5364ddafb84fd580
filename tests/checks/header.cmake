# The header oracle fixture: regenerated from Python's email package into the
# build folder and compared with the checked-in copy.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME header_oracle_fixture
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/header_oracle/make_oracle.py
    --out ${CMAKE_BINARY_DIR}/header_oracle/oracle.txt
    --compare ${PROJECT_SOURCE_DIR}/tests/fixtures/header/oracle.txt)
