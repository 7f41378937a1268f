# Precompiled framework headers, built once per build tree and shared.
#
# Parsing the framework's headers is most of what an own JUCE-using file costs
# to compile (measured: a toolkit file 7 s -> 2.5 s, an on-screen test 46 s ->
# 27 s of CPU). Two headers are precompiled, each in its own small target:
# one for the libraries, one (with GoogleTest) for the test programs; every
# other JUCE-using target reuses one of them instead of building its own.
#
# A precompiled header is used only where the compiler's settings match: the
# reusing targets get the same definitions from lyrant_juce and, for the test
# programs, position-independent code as in libraries (-fPIC after the
# executables' -fPIE). Targets not listed compile as before.

function(_lyrant_pch_provider name header)
  add_library(${name} OBJECT "${CMAKE_SOURCE_DIR}/cmake/pch/Empty.cpp")
  target_link_libraries(${name} PRIVATE lyrant_juce ${ARGN})
  target_precompile_headers(${name} PRIVATE "${header}")
endfunction()

# lyrant_use_juce_pch(LIBRARIES <targets...> TESTS <targets...>)
# Targets that do not exist in this configuration are skipped.
function(lyrant_use_juce_pch)
  cmake_parse_arguments(ARG "" "" "LIBRARIES;TESTS" ${ARGN})
  if(NOT TARGET lyrant_juce OR LYRANT_NO_PCH)
    return()
  endif()
  if(NOT TARGET lyrant_pch_libraries)
    _lyrant_pch_provider(lyrant_pch_libraries "${CMAKE_SOURCE_DIR}/cmake/pch/LibraryHeaders.h")
    _lyrant_pch_provider(lyrant_pch_tests "${CMAKE_SOURCE_DIR}/cmake/pch/TestHeaders.h" GTest::gtest)
  endif()
  foreach(t IN LISTS ARG_LIBRARIES)
    if(TARGET ${t})
      target_precompile_headers(${t} REUSE_FROM lyrant_pch_libraries)
    endif()
  endforeach()
  foreach(t IN LISTS ARG_TESTS)
    if(TARGET ${t})
      target_precompile_headers(${t} REUSE_FROM lyrant_pch_tests)
      target_compile_options(${t} PRIVATE -fPIC)
    endif()
  endforeach()
endfunction()
