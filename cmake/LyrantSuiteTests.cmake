# lyrant_discover_tests(target [TEST_FILTER f] [DISCOVERY_TIMEOUT s] [PROPERTIES ...])
# Natively: gtest_discover_tests, one CTest test per test case. Under an
# emulator (the 32-bit run through qemu-i386) every start of a test program
# costs about half a second of translation, more than most cases take: there
# each test suite runs as one CTest test ("Suite.*"), every case still run.
include(GoogleTest)
set(LYRANT_SUITE_TESTS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/LyrantSuiteTestsAdd.cmake")

function(lyrant_discover_tests target)
  cmake_parse_arguments(ARG "" "TEST_FILTER;DISCOVERY_TIMEOUT" "PROPERTIES" ${ARGN})
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR OR (ARG_TEST_FILTER AND NOT ARG_TEST_FILTER MATCHES "^-"))
    gtest_discover_tests(${target} ${ARGN})
    return()
  endif()
  if(NOT ARG_DISCOVERY_TIMEOUT)
    set(ARG_DISCOVERY_TIMEOUT 60)
  endif()
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}"
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_EXECUTOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
            -D "TEST_FILTER=${ARG_TEST_FILTER}"
            -D "TEST_PROPERTIES=${ARG_PROPERTIES}"
            -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "DISCOVERY_TIMEOUT=${ARG_DISCOVERY_TIMEOUT}"
            -D "CTEST_FILE=${ctest_file}"
            -P "${LYRANT_SUITE_TESTS_SCRIPT}"
    BYPRODUCTS "${ctest_file}"
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${ctest_file}")
endfunction()
