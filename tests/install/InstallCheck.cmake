# Installs the build into a temporary DESTDIR and prefix and checks that
# exactly the two plug-ins arrived, as shared objects, in the VST 2 folder,
# and (PROGRAM=ON) the standalone program in bin/ with its desktop entry in
# share/applications and its icon in share/icons under the prefix.
#   cmake -DBUILD_DIR=... -DDESTINATION=... -DWORK=... [-DPROGRAM=ON] -P InstallCheck.cmake
cmake_minimum_required(VERSION 3.25)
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
set(plugins "${folder}/lyrant-fx-vst.so;${folder}/lyrant-vst.so")
set(expected ${plugins})
if(PROGRAM)
  list(APPEND expected
    "${root}${prefix}/bin/lyrant"
    "${root}${prefix}/share/applications/lyrant.desktop"
    "${root}${prefix}/share/icons/hicolor/scalable/apps/lyrant.svg")
endif()
list(SORT expected)
file(GLOB_RECURSE installed LIST_DIRECTORIES false "${root}/*")
list(SORT installed)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()
if(PROGRAM)
  list(APPEND plugins "${root}${prefix}/bin/lyrant")
  file(STRINGS "${root}${prefix}/share/applications/lyrant.desktop" entry)
  foreach(line "Exec=lyrant" "Icon=lyrant" "Type=Application")
    if(NOT line IN_LIST entry)
      message(FATAL_ERROR "the desktop entry lacks ${line}")
    endif()
  endforeach()
endif()
foreach(plugin IN LISTS plugins)
  file(READ "${plugin}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    message(FATAL_ERROR "${plugin} is not an ELF file")
  endif()
endforeach()
message(STATUS "installed into ${folder}")
file(REMOVE_RECURSE "${WORK}")
