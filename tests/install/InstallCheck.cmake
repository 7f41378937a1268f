# Installs the build into a temporary DESTDIR and prefix and checks that
# exactly the two plug-ins arrived, as shared objects, in the VST 2 folder.
#   cmake -DBUILD_DIR=... -DDESTINATION=... -DWORK=... -P InstallCheck.cmake
file(REMOVE_RECURSE "${WORK}")
set(root "${WORK}/root")
set(prefix "${WORK}/prefix")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${root}"
          "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

if(IS_ABSOLUTE "${DESTINATION}")
  set(folder "${root}${DESTINATION}")
else()
  set(folder "${root}${prefix}/${DESTINATION}")
endif()
set(expected "${folder}/lyrant-fx-vst.so;${folder}/lyrant-vst.so")
file(GLOB_RECURSE installed LIST_DIRECTORIES false "${root}/*")
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()
foreach(plugin IN LISTS expected)
  file(READ "${plugin}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    message(FATAL_ERROR "${plugin} is not an ELF file")
  endif()
endforeach()
message(STATUS "installed into ${folder}")
file(REMOVE_RECURSE "${WORK}")
