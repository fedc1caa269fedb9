# quillon_unit_test(<name> SOURCES <files...> LIBS <targets...>)
# A GoogleTest executable labelled "unit": the sanitizer build runs these.
function(quillon_unit_test name)
  cmake_parse_arguments(QT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${QT_SOURCES})
  target_link_libraries(${name} PRIVATE ${QT_LIBS} GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endfunction()

# quillon_py_test(<name> <script> [LABELS <labels...>] [TIMEOUT <s>])
# A Python unittest module run against the built programs in ${CMAKE_BINARY_DIR}/bin.
function(quillon_py_test name script)
  cmake_parse_arguments(QP "" "TIMEOUT" "LABELS" ${ARGN})
  if(NOT QP_TIMEOUT)
    set(QP_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${script})
  set_tests_properties(${name} PROPERTIES
    LABELS "${QP_LABELS}" TIMEOUT ${QP_TIMEOUT}
    ENVIRONMENT "QUILLON_BIN=${CMAKE_BINARY_DIR}/bin;QUILLON_SOURCE=${CMAKE_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1")
endfunction()
